#include "backups/bootloaderProbe.h"
#include "backups/settingsBackup.h"
#include "backups/unitSession.h"
#include "errors/errorLog.h"
#include "flashOptions.h"
#include "records/directories.h"
#include "link/QORD_Dicts.h"
#include "link/modbusMaster.h"
#include "management/connectRules.h"
#include "updates/firmwareUpdate.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <unistd.h>

namespace {

// Characters of the progress bar between its brackets.
constexpr int kBarWidth = 40;
// The register that holds the model code in both models' maps.
const QString kModelRegister = QStringLiteral("sensorModel");
const QString kWriteProgress = QStringLiteral("Writing complete: ");

void printLine(FILE* stream, const QString& text)
{
    std::fputs((text + u'\n').toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// Prints each report once: the worker repeats its last message in its final report, and many
// chunks of a large image round to the same percent.
class Reporter {
public:
    explicit Reporter(bool terminal) : terminal_(terminal) {}

    void show(const QString& message)
    {
        if (message == last_)
            return;
        last_ = message;
        if (terminal_ && message.startsWith(kWriteProgress)) {
            drawBar(message);
            return;
        }
        endBar();
        printLine(stdout, message);
    }

    void endBar()
    {
        if (!barShown_)
            return;
        std::fputc('\n', stdout);
        barShown_ = false;
    }

private:
    void drawBar(const QString& message)
    {
        const int percent = qBound(0, message.mid(kWriteProgress.size()).chopped(1).toInt(), 100);
        const int filled = percent * kBarWidth / 100;
        const QString bar = QString(filled, u'#') + QString(kBarWidth - filled, u'.');
        std::fprintf(stdout, "\r[%s] %3d%%", bar.toLatin1().constData(), percent);
        std::fflush(stdout);
        barShown_ = true;
    }

    bool terminal_;
    bool barShown_ = false;
    QString last_;
};

// The model's map, from the option or, without one, from the model code the unit reports.
RegisterMap* mapFor(const FlashOptions& options, QString* error)
{
    if (!options.model.isEmpty())
        return &registerMapForModel(options.model);
    RegisterMap* map = nullptr;
    const Failure failure = failureOf([&] {
        ModbusMaster master(options.port, options.node);
        master.setLine(options.baud, options.parity, options.stopbits);
        const int address = VQ27RegisterDictionary().row(kModelRegister).address;
        const quint16 code = master.readRegister(address);
        master.close();
        const QString model = recogniseModel(QString::number(code)).name;
        if (model != kModelVQ27 && model != kModelVQ38)
            throw TesselError(kind::ValueError,
                              QStringLiteral("unknown model code %1; give --model").arg(code));
        map = &registerMapForModel(model);
    });
    if (failure.isEmpty())
        return map;
    *error = QStringLiteral("cannot tell the model of the unit on %1: %2")
                 .arg(options.port, failure.text);
    // No Modbus answer may be a unit left in its bootloader by a flash cut off half way.
    if (linkFailureOf(failure) == LinkFailure::NoAnswer &&
        backups::askForBootloader(options.port).answered)
        *error += QStringLiteral("\n") + backups::kWaitingInBootloader +
                  QStringLiteral(" Flash it with: tessel-flash --port %1 --recover --image FILE")
                      .arg(options.port);
    return map;
}

LineSettings lineOf(const FlashOptions& options)
{
    return LineSettings{options.baud, options.parity, options.stopbits, options.node};
}

void printDifferences(const QList<backups::Difference>& diffs)
{
    for (const backups::Difference& d : diffs)
        printLine(stdout, QStringLiteral("  %1: %2 -> %3")
                              .arg(backups::settingLabel(d.name), d.now, d.fromFile));
}

// The unit's settings as they are now; the failure text, or empty with `backup` filled.
QString takeBackup(backups::UnitSession& unit, const QString& model, backups::SettingsBackup* backup)
{
    const QString failure = unit.poll();
    if (!failure.isEmpty())
        return failure;
    return failureText(
        [&] { *backup = backups::backupFromValues(model, unit.values(), QDateTime::currentDateTimeUtc()); });
}

int backupRun(const FlashOptions& options, RegisterMap& map)
{
    backups::UnitSession unit(options.port, map, lineOf(options));
    backups::SettingsBackup backup;
    QString failure = takeBackup(unit, map.model(), &backup);
    if (failure.isEmpty())
        failure = failureText([&] { backups::writeBackupFile(options.backupFile, backup); });
    if (!failure.isEmpty()) {
        printLine(stderr, QStringLiteral("tessel-flash: backup failed: ") + failure);
        return 1;
    }
    printLine(stdout, QStringLiteral("Settings of %1 saved in %2").arg(backup.serialNo, options.backupFile));
    return 0;
}

int restoreRun(const FlashOptions& options, RegisterMap& map, const backups::SettingsBackup& backup)
{
    const QString refused = backups::refusal(backup, map.model());
    if (!refused.isEmpty()) {
        printLine(stderr, QStringLiteral("tessel-flash: restore refused: ") + refused);
        return 1;
    }
    backups::UnitSession unit(options.port, map, lineOf(options));
    const QString failure = unit.poll();
    if (!failure.isEmpty()) {
        printLine(stderr, QStringLiteral("tessel-flash: restore failed: ") + failure);
        return 1;
    }
    const QString question =
        backups::otherUnitQuestion(backup, unit.values().value(QStringLiteral("serialNo")));
    if (!question.isEmpty() && !options.otherSerial) {
        printLine(stderr, QStringLiteral("tessel-flash: %1 Give --other-serial to go ahead.").arg(question));
        return 1;
    }
    const QList<backups::Difference> diffs = backups::differences(backup, unit.values());
    if (diffs.isEmpty()) {
        printLine(stdout, QStringLiteral("The unit holds the file's settings already"));
        return 0;
    }
    printLine(stdout, QStringLiteral("Restoring %1 settings:").arg(diffs.size()));
    printDifferences(diffs);
    QStringList notTaken;
    const QString written = failureText([&] {
        notTaken = unit.restore(backup, diffs, [](const QString& line) { printLine(stdout, line); });
    });
    if (!written.isEmpty()) {
        printLine(stderr, QStringLiteral("tessel-flash: restore failed: ") + written);
        return 1;
    }
    if (!notTaken.isEmpty()) {
        for (const QString& name : notTaken)
            printLine(stderr, QStringLiteral("tessel-flash: %1 did not take").arg(backups::settingLabel(name)));
        return 1;
    }
    printLine(stdout, QStringLiteral("Settings restored"));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));

    FlashOptions options;
    QString error;
    switch (parseFlashOptions(arguments, &options, &error)) {
    case FlashOptionsOutcome::Help:
        std::fputs(flashUsageText().toLocal8Bit().constData(), stdout);
        return 0;
    case FlashOptionsOutcome::Error:
        std::fprintf(stderr, "tessel-flash: %s\nTry 'tessel-flash --help'.\n",
                     error.toLocal8Bit().constData());
        return 2;
    case FlashOptionsOutcome::Run:
        break;
    }

    QCoreApplication app(argc, argv);

    if (!options.backupFile.isEmpty() || !options.restoreFile.isEmpty()) {
        // A damaged or hand-edited file is refused before the unit is asked anything.
        backups::SettingsBackup backup;
        if (!options.restoreFile.isEmpty()) {
            try {
                backup = backups::readBackupFile(options.restoreFile);
            } catch (const TesselError& e) {
                printLine(stderr, QStringLiteral("tessel-flash: restore refused: ") + e.message());
                return 1;
            }
        }
        RegisterMap* map = mapFor(options, &error);
        if (!map) {
            printLine(stderr, QStringLiteral("tessel-flash: ") + error);
            return 1;
        }
        return options.backupFile.isEmpty() ? restoreRun(options, *map, backup)
                                            : backupRun(options, *map);
    }

    firmwareUpdateThread worker;
    worker.comport = options.port;
    worker.node = options.node;
    worker.baudrate = options.baud;
    worker.parity = options.parity;
    worker.stopbits = options.stopbits;
    worker.updateFile = options.image;
    worker.recover = options.recover;
    Reporter reporter(::isatty(STDOUT_FILENO) == 1);
    // Straight from the worker's thread: every report is seen with its own message.
    QObject::connect(
        &worker, &firmwareUpdateThread::progressSignal, &worker,
        [&] { reporter.show(worker.message); }, Qt::DirectConnection);

    // A missing image is reported before the unit is asked anything, as the worker would. A
    // unit in its bootloader answers no Modbus: nothing is asked of it.
    std::optional<backups::SettingsBackup> before;
    QString backupPath;
    if (QFileInfo::exists(options.image) && !options.recover) {
        worker.registerDict = mapFor(options, &error);
        if (!worker.registerDict) {
            printLine(stdout, QStringLiteral("Connecting..."));
            printLine(stderr, QStringLiteral("tessel-flash: ") + error);
            return 1;
        }
        // The settings first: a new firmware may reset them.
        backups::UnitSession unit(options.port, *worker.registerDict, lineOf(options));
        backups::SettingsBackup backup;
        QString failure = takeBackup(unit, worker.registerDict->model(), &backup);
        if (failure.isEmpty())
            failure = failureText([&] {
                backupPath = backups::writeBackupInto(programDirec() + QStringLiteral("/Backups"), backup);
            });
        if (failure.isEmpty()) {
            printLine(stdout, QStringLiteral("Settings saved in ") + backupPath);
            before = backup;
        } else {
            // The flash goes ahead: a unit that gave no settings tells the update step why it
            // cannot be flashed, in that step's own words.
            printLine(stderr, QStringLiteral("tessel-flash: the settings could not be saved before "
                                             "the flash: %1")
                                  .arg(unit.lastFailure() == LinkFailure::NoAnswer
                                           ? QStringLiteral("the unit did not answer")
                                           : failure));
        }
    }
    worker.start();
    worker.wait();
    reporter.endBar();
    if (worker.errorFlag) {
        printLine(stderr, QStringLiteral("tessel-flash: update failed: ") + worker.message);
        return 1;
    }
    if (before) {
        // The unit restarts with its new firmware; what it changed is offered back.
        backups::UnitSession unit(options.port, *worker.registerDict, lineOf(options));
        QString failure = unit.pollUntilAnswer(backups::UnitSession::kPollsForReturn);
        if (!failure.isEmpty()) {
            printLine(stdout, QStringLiteral("The unit did not answer after the update; once it does, "
                                             "its settings come back with: tessel-flash --port %1 "
                                             "--restore %2").arg(options.port, backupPath));
            return 0;
        }
        const QList<backups::Difference> diffs = backups::differences(*before, unit.values());
        if (diffs.isEmpty()) {
            printLine(stdout, QStringLiteral("The unit kept its settings"));
            return 0;
        }
        printLine(stdout, QStringLiteral("The new firmware changed %1 settings:").arg(diffs.size()));
        printDifferences(diffs);
        printLine(stdout, QStringLiteral("Restore them with: tessel-flash --port %1 --restore %2")
                              .arg(options.port, backupPath));
    }
    return 0;
}
