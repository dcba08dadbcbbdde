// The main window's settings backups of the first instrument: the page's BACK UP and RESTORE,
// the backup before a flash and the offer after it, and the question a silent unit is asked
// about its bootloader. Every value comes from the poll worker's runs and every write goes to
// it as a hand-over, like the page's own changes.
#include "app/mainwindow.h"
#include "backups/backupPopups.h"
#include "backups/bootloaderProbe.h"
#include "backups/settingsBackup.h"
#include "configuration/instrumentSettings.h"
#include "errors/errorLog.h"
#include "errors/logCategories.h"
#include "link/commands_QORD.h"
#include "records/QORD_Class.h"
#include "records/directories.h"
#include "updates/firmwareUpdate.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <QTimer>

namespace {

// Polls after a restore's write before its read-back gives up: a unit that moved to new line
// settings is found by the record's other set within a few.
constexpr int kReadBackPolls = 10;

QString backupsFolder(const QString& programDir)
{
    return programDir + QStringLiteral("/Backups");
}

void setBackupStatus(instrumentPage* page, const QString& text, bool error)
{
    if (!page || !page->backupStatus_Lbl)
        return;
    page->backupStatus_Lbl->setText(text);
    page->backupStatus_Lbl->setStyleSheet(
        QStringLiteral("color: %1; font-family: 'Open Sans', sans-serif; font-size: 14px;")
            .arg(error ? QStringLiteral("red") : QStringLiteral("black")));
}

QString fileLine(const backups::SettingsBackup& b, const QString& path)
{
    return QStringLiteral("%1 of %2 %3, firmware %4, saved %5 UTC")
        .arg(QFileInfo(path).fileName(), b.model, b.serialNo, b.firmwareVersion,
             b.time.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

} // namespace

void MainWindow::connectBackupControls(instrumentPage* page)
{
    if (!page || !page->backupSettings_Btn || !page->restoreSettings_Btn)
        return;
    disconnect(page->backupSettings_Btn, &QPushButton::clicked, this, nullptr);
    disconnect(page->restoreSettings_Btn, &QPushButton::clicked, this, nullptr);
    connect(page->backupSettings_Btn, &QPushButton::clicked, this, [this] { backupSettings(); });
    connect(page->restoreSettings_Btn, &QPushButton::clicked, this, [this] { restoreSettings(); });
}

void MainWindow::backupSettings()
{
    guarded(Recording::Full, [&] {
        firstRecord();
        backupStep = BackupStep::Backup;
        setBackupStatus(arrayOfInstPages.value(0), QStringLiteral("Reading the settings..."),
                        false);
    });
}

void MainWindow::restoreSettings()
{
    guarded(Recording::Full, [&] {
        const QORD& record = firstRecord();
        const QString title = QStringLiteral("Choose a Settings Backup");
        const QString start = backupsFolder(programDir);
        const QString path =
            backupOpenChooser
                ? backupOpenChooser(title, start)
                : QFileDialog::getOpenFileName(this, title, start,
                                               QStringLiteral("Settings backups (*.json)"));
        if (path.isEmpty())
            return;
        // A damaged or hand-edited file, or one of another model, goes no further.
        QString refused;
        try {
            refused = backups::refusal(backups::readBackupFile(path), record.model);
        } catch (const TesselError& e) {
            refused = e.message();
        }
        if (!refused.isEmpty()) {
            setBackupStatus(arrayOfInstPages.value(0), refused, true);
            backupMessagePopup(QStringLiteral("Restore Refused"), {refused});
            return;
        }
        backupFile = path;
        backupStep = BackupStep::Compare;
        setBackupStatus(arrayOfInstPages.value(0), QStringLiteral("Comparing with the unit..."),
                        false);
    });
}

void MainWindow::backupPolled(QORD* instrument)
{
    guarded(Recording::Full, [&] {
        if (arrayOfInstruments.empty() || arrayOfInstruments.front().get() != instrument)
            return;
        commThread& worker = *instrument->commThread;
        instrumentPage* page = arrayOfInstPages.value(0);
        const bool answered = worker.pollFailure.isEmpty();
        if (answered) {
            lastGoodValues = worker.readValuesDict;
            bootloaderAsked = false;
        }
        if (!answered && worker.errorFlag && worker.pollFailureKind == LinkFailure::NoAnswer &&
            !bootloaderAsked && !bootloaderProbeRunning && !skipFlag) {
            // Only once the polls have told the loss, and once a spell: the question takes the
            // port for a moment, so the polls hold off meanwhile.
            bootloaderAsked = true;
            bootloaderProbeRunning = true;
            skipFlag = true;
            const QString port = instrument->comport;
            // The run that told this has closed its port already; the next waits for skipFlag.
            auto* probe = new backups::BootloaderQuestion(port, this);
            connect(probe, &QThread::finished, this, [this, probe, instrument, port] {
                const backups::BootloaderAnswer answer = probe->answer;
                probe->deleteLater();
                bootloaderProbeRunning = false;
                skipFlag = false;
                qCInfo(lcUpdates) << "bootloader question on" << port << "answered"
                                  << answer.answered << answer.failure;
                if (!answer.answered)
                    return;
                record(Recording::Logged,
                       QStringLiteral("%1 (%2)").arg(backups::kWaitingInBootloader, port));
                guarded(Recording::Full, [&] {
                    if (instrumentPage* p = arrayOfInstPages.value(0))
                        if (p->updates_status_Lbl)
                            p->updates_status_Lbl->setText(backups::kWaitingInBootloader);
                    runPopup(fadedBackgroundScreen, backupDlg,
                             backups::bootloaderLayout(
                                 port, [this] { backupPopup_close(); },
                                 [this, instrument] {
                                     backupPopup_close();
                                     recoverFromBootloader(instrument);
                                 }),
                             QSize(desktopResWidth, desktopResHeight));
                });
            });
            probe->start();
        }
        if (backupStep == BackupStep::None || worker.writeFlag || worker.writeHandedOver() ||
            changingCommsFlag)
            return;

        if (backupStep == BackupStep::ReadBack) {
            ++readBackPolls;
            const bool atRecord = static_cast<const LineSettings&>(worker) ==
                                  instrument->lineSettings();
            if (!answered || !atRecord) {
                if (readBackPolls < kReadBackPolls)
                    return;
                backupStep = BackupStep::None;
                const QString text = QStringLiteral("The settings were written, but the unit "
                                                    "did not answer to read them back.");
                setBackupStatus(page, text, true);
                QTimer::singleShot(0, this, [this, text] {
                    backupMessagePopup(backups::kRestoreTitle, {text});
                });
                return;
            }
            backupStep = BackupStep::None;
            backups::SettingsBackup backup = backups::readBackupFile(backupFile);
            const QStringList notTaken =
                backups::settingsNotTaken(backup, restoreWritten, worker.readValuesDict);
            QStringList lines;
            for (const QString& name : notTaken)
                lines << QStringLiteral("%1 did not take.").arg(backups::settingLabel(name));
            const QString summary =
                notTaken.isEmpty()
                    ? QStringLiteral("%1 settings restored and read back.")
                          .arg(restoreWritten.size())
                    : QStringLiteral("%1 of %2 settings did not take.")
                          .arg(notTaken.size())
                          .arg(restoreWritten.size());
            setBackupStatus(page, summary, !notTaken.isEmpty());
            lines.prepend(summary);
            QTimer::singleShot(0, this, [this, lines] {
                backupMessagePopup(backups::kRestoreTitle, lines);
            });
            return;
        }
        if (!answered)
            return;

        if (backupStep == BackupStep::Backup) {
            backupStep = BackupStep::None;
            const backups::SettingsBackup backup = backups::backupFromValues(
                instrument->model, worker.readValuesDict, QDateTime::currentDateTimeUtc());
            const QString path = backups::writeBackupInto(backupsFolder(programDir), backup);
            backupFile = path;
            setBackupStatus(page, QStringLiteral("Settings saved in %1").arg(path), false);
            // A copy where the operator wants one, as well; the dialog waits outside the slot.
            QTimer::singleShot(0, this, [this, backup, path] {
                guarded(Recording::Full, [&] {
                    const QString title = QStringLiteral("Save a Copy of the Settings");
                    const QString copy =
                        backupSaveChooser
                            ? backupSaveChooser(title, path)
                            : QFileDialog::getSaveFileName(
                                  this, title, path, QStringLiteral("Settings backups (*.json)"));
                    if (copy.isEmpty() || QFileInfo(copy).absoluteFilePath() ==
                                              QFileInfo(path).absoluteFilePath())
                        return;
                    backups::writeBackupFile(copy, backup);
                    setBackupStatus(arrayOfInstPages.value(0),
                                    QStringLiteral("Settings saved in %1 and %2").arg(path, copy),
                                    false);
                });
            });
            return;
        }

        // Compare, or the unit's return after a flash.
        const bool afterFlash = backupStep == BackupStep::AfterFlash;
        backupStep = BackupStep::None;
        const backups::SettingsBackup backup = backups::readBackupFile(backupFile);
        const QList<backups::Difference> diffs =
            backups::differences(backup, worker.readValuesDict);
        if (afterFlash && diffs.isEmpty()) {
            setBackupStatus(page, QStringLiteral("The unit kept its settings through the update."),
                            false);
            return;
        }
        const QString question = backups::otherUnitQuestion(
            backup, worker.readValuesDict.value(QStringLiteral("serialNo")));
        const QString title = afterFlash ? QStringLiteral("The Update Changed Settings")
                                         : backups::kRestoreTitle;
        setBackupStatus(page, QString(), false);
        QTimer::singleShot(0, this, [this, title, question, backup, diffs] {
            guarded(Recording::Full, [&] {
                runPopup(fadedBackgroundScreen, backupDlg,
                         backups::differencesLayout(
                             title, question, fileLine(backup, backupFile), diffs,
                             [this] { backupPopup_close(); },
                             [this, diffs] {
                                 restoreWritten.clear();
                                 for (const backups::Difference& d : diffs)
                                     restoreWritten << d.name;
                                 backupPopup_close();
                                 restoreDifferences();
                             }),
                         QSize(desktopResWidth, desktopResHeight));
            });
        });
    });
}

void MainWindow::restoreDifferences()
{
    guarded(Recording::Full, [&] {
        QORD& record = firstRecord();
        // The file is read again: it may have changed while the view was open.
        const backups::SettingsBackup backup = backups::readBackupFile(backupFile);
        const QString refused = backups::refusal(backup, record.model);
        if (!refused.isEmpty())
            throw TesselError(kind::ValueError, refused);
        const backups::RestorePlan plan =
            backups::restorePlan(backup, restoreWritten, record.lineSettings());
        if (plan.writes.isEmpty())
            return;
        readBackPolls = 0;
        backupStep = BackupStep::ReadBack;
        setBackupStatus(arrayOfInstPages.value(0), QStringLiteral("Restoring..."), false);
        if (plan.newLine) {
            // As the page's own line change: the record follows the unit once the write is done.
            changingCommsFlag = true;
            handOverLineChange(record, *plan.newLine, plan.writes);
            if (instrumentPage* page = arrayOfInstPages.value(0))
                page->showSavedLineSettings();
        } else {
            handOverWrite(plan.writes);
        }
    });
}

void MainWindow::backupPopup_close()
{
    guarded(Recording::ConsoleOnly, [&] { closePopup(backupDlg, fadedBackgroundScreen); });
}

void MainWindow::backupMessagePopup(const QString& title, const QStringList& lines)
{
    guarded(Recording::Full, [&] {
        runPopup(fadedBackgroundScreen, backupDlg,
                 backups::messageLayout(title, lines, [this] { backupPopup_close(); }),
                 QSize(desktopResWidth, desktopResHeight));
    });
}

QString MainWindow::backupBeforeFlash(QORD& instrument)
{
    // The flash goes ahead without one: a unit that gave no settings cannot be made to by
    // refusing it, and the update step tells why it cannot be reached in its own words.
    backupFile.clear();
    const Failure failure = failureOf([&] {
        if (lastGoodValues.isEmpty())
            throw TesselError(kind::ValueError, QStringLiteral("the unit has not answered yet"));
        const backups::SettingsBackup backup = backups::backupFromValues(
            instrument.model, lastGoodValues, QDateTime::currentDateTimeUtc());
        backupFile = backups::writeBackupInto(backupsFolder(programDir), backup);
    });
    if (!failure.isEmpty()) {
        record(Recording::Logged,
               QStringLiteral("The settings could not be saved before the update: %1")
                   .arg(failure.text));
        setBackupStatus(arrayOfInstPages.value(0),
                        QStringLiteral("The settings could not be saved before the update."),
                        true);
        return {};
    }
    setBackupStatus(arrayOfInstPages.value(0),
                    QStringLiteral("Settings saved in %1 before the update").arg(backupFile),
                    false);
    return backupFile;
}

void MainWindow::offerRestoreAfterFlash()
{
    if (!backupFile.isEmpty())
        backupStep = BackupStep::AfterFlash;
}

void MainWindow::recoverFromBootloader(QORD* instrument)
{
    guarded(Recording::Full, [&] {
        instrumentPage* page = arrayOfInstPages.value(0);
        if (!instrument || !page || !page->updates_selectFFile_LE)
            return;
        const QString title = QStringLiteral("Choose a Firmware Image");
        const QString image =
            recoveryImageChooser
                ? recoveryImageChooser(title, downloadDirec())
                : QFileDialog::getOpenFileName(this, title, downloadDirec(),
                                               QStringLiteral("Binary Files (*.bin)"));
        if (image.isEmpty())
            return;
        page->updates_selectFFile_LE->setText(image);
        // The unit cannot answer Modbus: the flash goes to its bootloader at once, and there
        // are no settings to save first.
        instrument->updateFirmwareThread->recover = true;
        updateFirmware(instrument);
    });
}
