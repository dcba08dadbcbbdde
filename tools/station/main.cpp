#include "serviceNotify.h"
#include "stationOptions.h"
#include "stationService.h"
#include "stationSetup.h"
#include "stationStatus.h"

#include "app/instanceLock.h"
#include "app/terminationSignals.h"
#include "errors/errorLog.h"
#include "management/connectRules.h"
#include "records/directories.h"
#include "records/preferences.h"
#include "station/freedMemory.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QTimer>
#include <cstdio>

namespace {

// Exit codes beside 0 and 1: as a second start of the window on a folder in use, and one that
// a service manager should not restart at once (no instrument to poll: a set-up is wanted).
constexpr int kExitFolderInUse = 2;
constexpr int kExitNotConfigured = 78;
constexpr int kExitUsage = 64;

void out(const QString& text)
{
    std::fprintf(stdout, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

void err(const QString& text)
{
    std::fprintf(stderr, "tessel-station: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

int status(const QString& folder, bool json)
{
    QJsonObject answer;
    QString why;
    if (!stationstatus::ask(folder, &answer, &why)) {
        if (json)
            out(QStringLiteral("{\"running\":false}"));
        else
            out(why);
        return stationstatus::kNoService;
    }
    if (json)
        out(QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
    else
        out(stationstatus::statusText(answer));
    return stationstatus::exitCodeOf(answer);
}

void foundLine(const stationsetup::FoundInstrument& f)
{
    out(QStringLiteral("found %1 %2 (firmware %3) on %4")
            .arg(f.model, f.serialNo, f.firmwareVersion, f.port));
}

int add(const StationOptions& o)
{
    const LineSettings line = manualLineSettings(o.baud, o.parity, o.stopbits, o.node);
    QString why;
    const auto found = stationsetup::probe(o.port, line, &why);
    if (!found) {
        err(why);
        return 1;
    }
    foundLine(*found);
    if (!stationsetup::registerInstrument(*found, settingsForSave(kCheckpointManual, {}, line),
                                          &why)) {
        err(why);
        return 1;
    }
    out(QStringLiteral("registered %1 %2").arg(found->model, found->serialNo));
    return 0;
}

int autodetect()
{
    preferences::init();
    QStringList registeredPorts; // a folder keeps one instrument; its port is not probed
    QStringList notes;
    const QList<stationsetup::FoundInstrument> found =
        stationsetup::autodetect(preferences::serialNoList, registeredPorts, &notes);
    for (const QString& note : std::as_const(notes))
        out(note);
    if (found.isEmpty()) {
        err(QStringLiteral("no QORD answered at the listen settings (19200 baud, even parity, "
                           "node 1); power-cycle the instrument and try again within 10 s"));
        return 1;
    }
    for (const auto& f : found)
        foundLine(f);
    // The dialog's first card, saved at the settings autodetect found it with.
    QString why;
    if (!stationsetup::registerInstrument(found.front(),
                                          settingsForSave(kCheckpointAuto, {}, {}), &why)) {
        err(why);
        return 1;
    }
    out(QStringLiteral("registered %1 %2").arg(found.front().model, found.front().serialNo));
    return 0;
}

int remove(const QString& serial)
{
    QString why;
    if (!stationsetup::removeInstrument(serial, &why)) {
        err(why);
        return 1;
    }
    out(QStringLiteral("removed %1; its data files stay").arg(serial));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    keepLargeBlocksApart();
    QCoreApplication app(argc, argv);
    // The lock file names the holder by this, so the window can say that the service holds it.
    QCoreApplication::setApplicationName(QStringLiteral("tessel-station"));
    QCoreApplication::setOrganizationName(QStringLiteral("ORVANE"));

    StationOptions options;
    QString error;
    switch (parseStationOptions(app.arguments().mid(1), &options, &error)) {
    case StationOptionsOutcome::Help:
        out(stationUsageText());
        return 0;
    case StationOptionsOutcome::Error:
        err(error);
        std::fprintf(stderr, "%s", stationUsageText().toLocal8Bit().constData());
        return kExitUsage;
    case StationOptionsOutcome::Run:
        break;
    }
    if (!options.home.isEmpty())
        qputenv("TESSEL_HOME", QDir(options.home).absolutePath().toLocal8Bit());
    const QString folder = programDirec();

    if (options.action == StationOptions::Action::Status)
        return status(folder, options.json);

    // Listening before the lock is taken: no stop can end the process while it holds it.
    bool stopAsked = false;
    station::StationService* service = nullptr;
    TerminationSignals stopSignals;
    if (!stopSignals.isListening())
        err(QStringLiteral("stop signals cannot be handled (%1); they end the program at once")
                .arg(stopSignals.failure()));
    QObject::connect(&stopSignals, &TerminationSignals::received, &app, [&](int number) {
        const QString name = TerminationSignals::signalName(number);
        if (stopAsked) {
            errorlog::console(QStringLiteral("%1: tessel-station is already stopping").arg(name));
            return;
        }
        stopAsked = true;
        errorlog::console(QStringLiteral("%1: tessel-station ends the poll under way and stops")
                              .arg(name));
        servicenotify::stopping();
        if (service)
            service->stop([] { QCoreApplication::exit(0); });
        else
            QCoreApplication::exit(0);
    });

    InstanceLock lock(folder);
    if (lock.state() == InstanceLock::State::HeldElsewhere) {
        err(alreadyRunningText(folder, lock.holder(), false));
        return kExitFolderInUse;
    }
    if (lock.state() == InstanceLock::State::Unavailable)
        err(noInstanceLockText(folder, lock.failure()));

    setUpErrorLog();
    installProgramData();

    switch (options.action) {
    case StationOptions::Action::Add:
        return add(options);
    case StationOptions::Action::Autodetect:
        return autodetect();
    case StationOptions::Action::Remove:
        return remove(options.serial);
    default:
        break;
    }

    station::StationService running;
    QString why;
    if (!running.load(&why)) {
        err(why);
        errorlog::error(QStringLiteral("tessel-station: ") + why);
        return kExitNotConfigured;
    }
    if (stopAsked)
        return 0;
    service = &running;
    if (!running.serveStatus(folder, &why))
        err(QStringLiteral("--status cannot be answered: %1").arg(why));

    // The manager's watchdog sees the clock's ticks: a loop that hangs stops them.
    if (servicenotify::watchdogIntervalMs() > 0)
        QObject::connect(&running, &station::StationService::tickDone, &app,
                         [] { servicenotify::alive(); });
    running.startPolling();
    const QString readyText = QStringLiteral("polling %1 instrument(s) in %2")
                                  .arg(running.instrumentCount())
                                  .arg(QDir::toNativeSeparators(folder));
    errorlog::console(QStringLiteral("tessel-station: ") + readyText);
    servicenotify::ready(readyText);
    const int code = app.exec();
    service = nullptr;
    return code;
}
