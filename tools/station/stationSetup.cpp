#include "stationSetup.h"

#include "app/shellRules.h"
#include "errors/errorLog.h"
#include "extensions/builtInExtensions.h"
#include "link/autodetectThread.h"
#include "management/connectRules.h"
#include "records/QORD_Class.h"
#include "records/directories.h"
#include "records/preferences.h"
#include "station/extension.h"

#include <QDeadlineTimer>
#include <memory>
#include <vector>

namespace stationsetup {

namespace {

const QString kMenuIcon = QStringLiteral("/sharp-settings-24px.png");

// A probe that has not ended after every read it makes and a grace time is stuck; it is told to
// stop and left to end by itself.
bool waitFor(autodetectThread& probe)
{
    if (probe.wait(QDeadlineTimer(kAbortAutodetectMs)))
        return true;
    probe.stop();
    return probe.wait(QDeadlineTimer(kProbeStopWaitMs));
}

std::optional<FoundInstrument> outcomeOf(const autodetectThread& probe, QString* why)
{
    if (probe.errorFlag || probe.serialNo.isEmpty()) {
        if (why)
            *why = probe.permissionDenied
                       ? QStringLiteral("the system refuses this user the port %1 (is the user in "
                                        "the dialout group?)")
                             .arg(probe.comport)
                       : QStringLiteral("no QORD answered on %1: %2")
                             .arg(probe.comport,
                                  probe.latestError.isEmpty() ? probe.detailedResponse
                                                              : probe.latestError);
        return std::nullopt;
    }
    return FoundInstrument{recogniseModel(probe.sensorModel).name, probe.serialNo,
                           probe.firmwareVersion, probe.comport};
}

struct Saved {
    QStringList names;
    QStringList serials;
};

Saved savedInstruments()
{
    preferences::init();
    const SavedInstruments saved =
        pairedInstruments(preferences::instrumentList, preferences::serialNoList);
    return {saved.names, saved.serialNumbers};
}

// The preferences as the window saves them before its main screen exists: its switches hold
// what the file said.
void savePreferences(const Saved& saved)
{
    preferences::saveSettings(saved.names, saved.serials, preferences::loggingEnabled,
                              preferences::graphTime == QStringLiteral("Local"),
                              preferences::timeDisplay == QStringLiteral("UTC")
                                  ? QStringLiteral("UTC Time:")
                                  : QStringLiteral("Local Time:"));
}

} // namespace

std::optional<FoundInstrument> probe(const QString& port, const LineSettings& line, QString* why)
{
    autodetectThread probe;
    probe.comport = port;
    static_cast<LineSettings&>(probe) = line;
    probe.start();
    if (!waitFor(probe)) {
        if (why)
            *why = QStringLiteral("the probe of %1 did not end").arg(port);
        return std::nullopt;
    }
    return outcomeOf(probe, why);
}

QList<FoundInstrument> autodetect(const QStringList& registeredSerials,
                                  const QStringList& registeredPorts, QStringList* notes)
{
    const QStringList ports = portsToCheck(availablePortNames(), registeredPorts);
    std::vector<std::unique_ptr<autodetectThread>> probes;
    for (const QString& port : ports) {
        auto probe = std::make_unique<autodetectThread>();
        probe->comport = port;
        probe->start();
        probes.push_back(std::move(probe));
    }
    QList<FoundInstrument> found;
    std::array<QString, 4> cardSerials;
    CardsFilled filled{};
    for (auto& probe : probes) {
        if (!waitFor(*probe)) {
            if (notes)
                notes->append(QStringLiteral("the probe of %1 did not end").arg(probe->comport));
            // Left running, it must outlive this function.
            autodetectThread* stuck = probe.release();
            QObject::connect(stuck, &QThread::finished, stuck, &QObject::deleteLater);
            continue;
        }
        QString why;
        const std::optional<FoundInstrument> answer = outcomeOf(*probe, &why);
        if (!answer) {
            if (notes)
                notes->append(why);
            continue;
        }
        const int card = cardForAnswer(answer->serialNo, registeredSerials, cardSerials, filled);
        if (card <= 0)
            continue;
        cardSerials[size_t(card - 1)] = answer->serialNo;
        filled[size_t(card - 1)] = true;
        found.append(*answer);
    }
    return found;
}

bool registerInstrument(const FoundInstrument& found, const LineSettings& line, QString* why)
{
    Saved saved = savedInstruments();
    if (saved.serials.contains(found.serialNo)) {
        if (why)
            *why = QStringLiteral("QORD %1 is registered already").arg(found.serialNo);
        return false;
    }
    if (!saved.serials.isEmpty()) {
        if (why)
            *why = QStringLiteral("QORD %1 is registered; a program folder keeps one instrument, "
                                  "so remove it first (--remove %1)")
                       .arg(saved.serials.front());
        return false;
    }
    // Before any file: a name that would lead outside the program folder writes nothing.
    if (!isSafeFileLabel(found.model) || !isSafeFileLabel(found.serialNo)) {
        if (why)
            *why = QStringLiteral("the instrument's model or serial number (%1 %2) cannot name "
                                  "its files")
                       .arg(found.model, found.serialNo);
        return false;
    }
    const QString failure = failureText([&] {
        addBuiltInExtensions();
        const station::Extensions extensions = station::makeExtensions();
        saved.names.append(found.model);
        saved.serials.append(found.serialNo);

        QORD record(found.model, found.serialNo);
        record.model = found.model;
        record.comport = storedPort(found.port);
        record.baudrate = line.baudrate;
        record.parity = line.parity;
        record.stopbits = line.stopbits;
        record.node = line.node;
        record.firmwareVersion = found.firmwareVersion;
        const QString imageDir = programDirec() + QStringLiteral("/Images");
        record.menuIconPath = imageDir + kMenuIcon;
        record.menuIconLitePath = imageDir + kMenuIcon;
        for (const auto& extension : extensions)
            extension->recordLoaded(record, {});

        makeDataFolder(programDirec(), found.model, found.serialNo);
        savePreferences(saved);
        record.saveSettings();
    });
    if (failure.isEmpty())
        return true;
    record(Recording::Logged, failure);
    if (why)
        *why = failure;
    return false;
}

bool removeInstrument(const QString& serialNo, QString* why)
{
    Saved saved = savedInstruments();
    const qsizetype at = saved.serials.indexOf(serialNo);
    if (at < 0) {
        if (why)
            *why = saved.serials.isEmpty()
                       ? QStringLiteral("no instrument is registered")
                       : QStringLiteral("no QORD %1 is registered (registered: %2)")
                             .arg(serialNo, saved.serials.join(QStringLiteral(", ")));
        return false;
    }
    const QString failure = failureText([&] {
        addBuiltInExtensions();
        const station::Extensions extensions = station::makeExtensions();
        QORD record(saved.names[at], serialNo);
        // The extensions let go of what they keep for it; a record that cannot be read has
        // nothing of theirs loaded.
        if (!record.loadSettings())
            for (const auto& extension : extensions)
                extension->recordLoaded(record, record.extensionSettings());
        for (const auto& extension : extensions)
            extension->recordRemoved(record);
        saved.names.removeAt(at);
        saved.serials.removeAt(at);
        preferences::instrumentList = saved.names;
        preferences::serialNoList = saved.serials;
        savePreferences(saved);
    });
    if (failure.isEmpty())
        return true;
    record(Recording::Logged, failure);
    if (why)
        *why = failure;
    return false;
}

} // namespace stationsetup
