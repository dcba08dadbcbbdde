#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "app/version.h"
#include "configuration/instrumentSettings.h"
#include "errors/errorLog.h"
#include "errors/logCategories.h"
#include "link/QORD_Dicts.h"
#include "netlink/netAddress.h"
#include "records/QORD_Class.h"
#include "updates/updatePopups.h"
#include "updates/updateScripts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>
#include <QUrl>

namespace {

// After "Update Complete" the unit restarts into the new firmware; the user is told what to do
// once it has had a moment.
constexpr int kAfterFlashMs = 1000;

// The two values of `type`. Comparisons test for one and treat anything else as the other:
// downloadControls and checkUpdates fall back to firmware, fileChange to software.
const QString kSoftware = QStringLiteral("software");
const QString kFirmware = QStringLiteral("firmware");

void setStatus(QLabel* label, const QString& text, bool error)
{
    if (!label)
        return;
    label->setStyleSheet(updatepopups::statusStyle(error));
    label->setText(text);
}

// Makes `action` the button's one click handler. All earlier click connections go first, whoever
// made them; otherwise each new check would add a handler, and one click would run the old and the
// new action together. The action is dropped when `context` is destroyed.
void rewire(QPushButton* button, QObject* context, std::function<void()> action)
{
    if (!button)
        return;
    QObject::disconnect(button, &QPushButton::clicked, nullptr, nullptr);
    QObject::connect(button, &QPushButton::clicked, context, [a = std::move(action)] { a(); });
}

// The page's controls of one kind of download.
struct DownloadControls {
    QLabel* status = nullptr;
    QLineEdit* file = nullptr;
    QPushButton* begin = nullptr;
    QWidget* firstRow = nullptr; // "Available Updates:", where "Downloading..." shows
};

DownloadControls downloadControls(instrumentPage& page, const QString& type)
{
    if (type == kSoftware)
        return {page.downloadingSUpdates_Lbl, page.updates_selectFileS_LE, page.beginSUpdate_Btn,
                page.availableSUpdates_LE};
    return {page.downloadingFUpdates_Lbl, page.updates_selectFFile_LE, page.beginFUpdate_Btn,
            page.availableFUpdates_LE};
}

// The download's rows in view, from "Available Updates:" to UPDATE, when "Downloading..." would
// not show. The page's foot is no longer the updates section (sections of later features follow
// it), and a page whose row is in view stays where the user scrolled it.
void showDownloadRows(instrumentPage& page, const DownloadControls& c)
{
    QScrollArea* area = page.settingsScrollArea;
    if (!area || !c.firstRow || !c.begin)
        return;
    const QRect row(c.firstRow->mapTo(area->viewport(), QPoint(0, 0)), c.firstRow->size());
    if (area->viewport()->rect().contains(row))
        return;
    area->ensureWidgetVisible(c.begin, 0, 0);
    area->ensureWidgetVisible(c.firstRow, 0, 0);
}

// Shows the page's updates section and starts the one download worker on `version`.
void startDownload(MainWindow& w, const QString& type, const QString& version,
                   void (MainWindow::*finished)())
{
    instrumentPage* page = w.arrayOfInstPages.value(0);
    if (w.arrayOfInstruments.empty() || !page)
        return;
    const DownloadControls c = downloadControls(*page, type);
    w.instPageInit(1);
    showDownloadRows(*page, c);
    c.file->setFocus();
    if (!w.dlThread)
        w.dlThread = new ::downloadFile(&w);
    // One worker serves every download: a second waits for the first to end.
    if (w.dlThread->isRunning())
        return;
    setStatus(c.status, updatepopups::kDownloading, false);
    c.file->clear();
    w.dlThread->versionNumber = version;
    w.dlThread->type = type;
    QObject::disconnect(w.dlThread, &QThread::finished, nullptr, nullptr);
    QObject::connect(w.dlThread, &QThread::finished, &w, finished);
    w.dlThread->start();
}

// Runs on the window's thread after the worker has ended, so its result fields no longer change.
// The page is looked up again because the instrument may have been removed during the download.
void downloadEnded(MainWindow& w, const QString& type)
{
    instrumentPage* page = w.arrayOfInstPages.value(0);
    if (!w.dlThread || w.arrayOfInstruments.empty() || !page)
        return;
    const DownloadControls c = downloadControls(*page, type);
    if (w.dlThread->errorFlag) {
        setStatus(c.status, updatepopups::kDownloadError, true);
        return;
    }
    setStatus(c.status, {}, false);
    // Setting the text can run fileChange through textChanged; the explicit enabling after it has
    // the last word on the Begin button.
    c.file->setText(updatepopups::downloadedFileText(w.dlThread->path));
    c.begin->setEnabled(true);
}

// One feed serves both rows, so both tell of its absence; any check that reaches the feed
// takes the note away again.
void markFeedNotConfigured(instrumentPage* page, bool notConfigured, const QString& why)
{
    if (!page)
        return;
    for (readingLabel* row : {page->availableSUpdates_LE, page->availableFUpdates_LE}) {
        if (!row)
            continue;
        if (notConfigured) {
            row->setText(updatepopups::kFeedNotConfigured);
            row->setToolTip(updatepopups::feedNotConfiguredTip(why));
        } else if (row->text() == updatepopups::kFeedNotConfigured) {
            row->clear();
            row->setToolTip({});
        }
    }
}

// The notes of a published version, with Close and Download.
void showInfoPopup(MainWindow& w, QPointer<popupWindow>& dialog, const QString& title,
                   const QStringList& notes, void (MainWindow::*close)(),
                   void (MainWindow::*download)())
{
    // `close` must close the same dialog that is passed here, as SUP_close does for SUpdateDlg and
    // FUP_close for FUpdateDlg. The buttons call back into the window by reference, so the window
    // must outlive the popup.
    runPopup(w.fadedBackgroundScreen, dialog,
             updatepopups::infoLayout(
                 title, notes, [&w, close] { (w.*close)(); }, [&w, download] { (w.*download)(); }),
             QSize(w.desktopResWidth, w.desktopResHeight));
}

} // namespace

void MainWindow::checkUpdates(const QString& type, const QString& currentVersion)
{
    if (currentVersion == kNA)
        return;
    const bool software = type == kSoftware;
    const auto apply = [this, software](std::optional<updatefeed::UpdateCheck> result,
                                        const QString& why, bool configured) {
        // Without access settings there is no feed to ask: said on the console, not recorded
        // as a failure, so an installation without the feed starts as quietly as before.
        guarded(configured ? Recording::Full : Recording::ConsoleOnly, [&] {
            instrumentPage* page = arrayOfInstruments.empty() ? nullptr : arrayOfInstPages.value(0);
            // The rows say so, or the operator sees nothing come of a refresh.
            markFeedNotConfigured(page, !configured, why);
            if (!result)
                throw TesselError(kind::OSError, QStringLiteral("%1 update check failed: %2")
                                                     .arg(software ? QStringLiteral("Software")
                                                                   : QStringLiteral("Firmware"),
                                                          why));
            if (software) {
                newSVersion = result->version;
                SUpdateNotes = result->notes;
                if (page) {
                    page->availableSUpdates_LE->setText(result->version);
                    page->updateS_RefreshInfo_Btn->setIcon(QIcon(
                        kit::imagePath(result->updateExists ? QStringLiteral("/infoBtnImg.png")
                                                            : QStringLiteral("/refresh.png"))));
                    if (result->updateExists)
                        rewire(page->updateS_RefreshInfo_Btn, this,
                               [this] { SUpdateInfoPopup(newSVersion, SUpdateNotes); });
                    else
                        rewire(page->updateS_RefreshInfo_Btn, this,
                               [this] { checkUpdates(kSoftware, kSoftwareVersion); });
                    page->update_dl_Btn->setVisible(result->updateExists);
                }
                if (updateHeader_Lbl) {
                    updateHeader_Lbl->setText(result->updateExists ? updatepopups::kUpdateAvailable
                                                                   : QString());
                    updateHeader_Lbl->setEnabled(result->updateExists);
                    rewire(updateHeader_Lbl, this,
                           [this] { SUpdateInfoPopup(newSVersion, SUpdateNotes); });
                }
                return;
            }
            newFVersion = result->version;
            FUpdateNotes = result->notes;
            if (!page)
                return;
            page->availableFUpdates_LE->setText(QString(result->version).remove(u'.'));
            page->updateF_RefreshInfo_Btn->setIcon(
                QIcon(kit::imagePath(result->updateExists ? QStringLiteral("/infoBtnImg.png")
                                                          : QStringLiteral("/refresh.png"))));
            if (result->updateExists)
                rewire(page->updateF_RefreshInfo_Btn, this,
                       [this] { FUpdateInfoPopup(newFVersion, FUpdateNotes); });
            else
                rewire(page->updateF_RefreshInfo_Btn, this, [this] {
                    instrumentPage* first = arrayOfInstPages.value(0);
                    if (first && first->firmwareVersion_LE)
                        checkUpdates(kFirmware, first->firmwareVersion_LE->text());
                });
            page->update_Fdl_Btn->setVisible(result->updateExists);
        });
    };
    if (software)
        updatefeed::checkForUpdates(currentVersion, this, apply);
    else
        updatefeed::checkForFirmwareUpdates(currentVersion, this, apply);
}

// The firmware check needs a page with a version field; the software check compares with the
// program's own version and runs without any instrument. A field that still holds kNA is turned
// away by checkUpdates.
void MainWindow::startupUpdateChecks()
{
    guarded(Recording::Full, [&] {
        instrumentPage* page = arrayOfInstruments.empty() ? nullptr : arrayOfInstPages.value(0);
        if (page && page->instFirmVer_LE)
            checkUpdates(kFirmware, page->instFirmVer_LE->text());
        checkUpdates(kSoftware, kSoftwareVersion);
    });
}

void MainWindow::SUpdateInfoPopup(const QString& versionNumber, const QStringList& notes)
{
    guarded(Recording::Full, [&] {
        showInfoPopup(*this, SUpdateDlg, QStringLiteral("Tessel Version: ") + versionNumber, notes,
                      &MainWindow::SUP_close, &MainWindow::downloadSFile);
    });
}

void MainWindow::SUP_close()
{
    guarded(Recording::ConsoleOnly, [&] { closePopup(SUpdateDlg, fadedBackgroundScreen); });
}

void MainWindow::FUpdateInfoPopup(const QString& versionNumber, const QStringList& notes)
{
    guarded(Recording::Full, [&] {
        showInfoPopup(*this, FUpdateDlg, QStringLiteral("Firmware Version: ") + versionNumber,
                      notes, &MainWindow::FUP_close, &MainWindow::downloadFFile);
    });
}

void MainWindow::FUP_close()
{
    guarded(Recording::ConsoleOnly, [&] { closePopup(FUpdateDlg, fadedBackgroundScreen); });
}

// Reached from the popup's Download button and from the page's own. The popup is closed first, so
// that the section startDownload scrolls to is not covered. The version is the one the last
// successful check stored.
void MainWindow::downloadSFile()
{
    guarded(Recording::Full, [&] {
        if (SUpdateDlg)
            SUP_close(); // the page's own button opens no popup, and closes none
        startDownload(*this, kSoftware, newSVersion, &MainWindow::SdlFinished);
    });
}

void MainWindow::SdlFinished()
{
    guarded(Recording::Full, [&] { downloadEnded(*this, kSoftware); });
}

void MainWindow::downloadFFile()
{
    guarded(Recording::Full, [&] {
        if (FUpdateDlg)
            FUP_close();
        startDownload(*this, kFirmware, newFVersion, &MainWindow::FdlFinished);
    });
}

void MainWindow::FdlFinished()
{
    guarded(Recording::Full, [&] { downloadEnded(*this, kFirmware); });
}

// Runs on each change of a file field, whether typed, chosen in the dialog or filled in by a
// download, and enables that row's Begin button only for a usable path.
void MainWindow::fileChange(const QString& type)
{
    guarded(Recording::Full, [&] {
        instrumentPage* page = arrayOfInstPages.value(0);
        if (!page)
            return;
        if (type == kFirmware)
            page->beginFUpdate_Btn->setEnabled(
                updatepopups::updateFileUsable(page->updates_selectFFile_LE->text()));
        else
            page->beginSUpdate_Btn->setEnabled(
                updatepopups::updateFileUsable(page->updates_selectFileS_LE->text()));
    });
}

namespace {

// The open-file dialog of the software and firmware rows: the file chosen goes into `field`.
void chooseUpdateFile(QWidget* parent, QLineEdit* field, const QString& filter)
{
    // A cancelled dialog returns an empty string; the field then keeps its earlier path. A new
    // path reaches fileChange through the field's textChanged signal.
    const QString chosen = QFileDialog::getOpenFileName(
        parent, QStringLiteral("Choose Update File"), updatepopups::chooseFileStart(), filter);
    if (!chosen.isEmpty())
        field->setText(chosen);
}

} // namespace

// The record is not used: the chosen file belongs to the first page's software row, whichever
// instrument the button was wired with.
void MainWindow::chooseSUpdateFile(QORD*)
{
    guarded(Recording::Full, [&] {
        if (instrumentPage* page = arrayOfInstPages.value(0))
            chooseUpdateFile(this, page->updates_selectFileS_LE,
                             QStringLiteral("Executable Files (*.exe)"));
    });
}

void MainWindow::chooseFUpdateFile(QORD*)
{
    guarded(Recording::Full, [&] {
        if (instrumentPage* page = arrayOfInstPages.value(0))
            chooseUpdateFile(this, page->updates_selectFFile_LE,
                             QStringLiteral("Binary Files (*.bin)"));
    });
}

// Asks before anything is started. The popup ends through upR_close or installRestart, and both
// close installDlg.
void MainWindow::updateSPopup()
{
    guarded(Recording::Full, [&] {
        runPopup(fadedBackgroundScreen, installDlg,
                 updatepopups::installLayout(
                     newSVersion, [this] { upR_close(); }, [this] { installRestart(); }),
                 QSize(desktopResWidth, desktopResHeight));
    });
}

void MainWindow::upR_close()
{
    guarded(Recording::Full, [&] { closePopup(installDlg, fadedBackgroundScreen); });
}

void MainWindow::installRestart()
{
    guarded(Recording::Full, [&] {
        instrumentPage* page = arrayOfInstPages.value(0);
        if (!page)
            return;
        // The path is copied before the popup closes and tested again here, because the file may
        // have been moved or deleted since Begin was enabled. A path that fails the test throws,
        // and the program keeps running.
        const QString installer = page->updates_selectFileS_LE->text();
        closePopup(installDlg, fadedBackgroundScreen);
        if (!updatepopups::updateFileUsable(installer))
            throw TesselError(kind::FileNotFoundError,
                              QStringLiteral("the installer %1 does not exist").arg(installer));
        if (!updatepopups::canRunInstaller()) {
            // The Windows installer cannot run here: its folder is opened for the user instead,
            // and the program stays.
            const QString folder = QFileInfo(installer).absolutePath();
            QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
            setStatus(page->downloadingSUpdates_Lbl,
                      QStringLiteral("This system cannot run the installer; its folder was "
                                     "opened: ") +
                          folder,
                      false);
            return;
        }
        // A detached process outlives this program, which has to end so that the installer can
        // replace it. If the start fails, the throw comes before close() and quit(), so the user
        // is not left with neither.
        if (!QProcess::startDetached(installer, {}))
            throw TesselError(
                kind::OSError,
                QStringLiteral("the installer %1 could not be started").arg(installer));
        close();
        QApplication::quit();
    });
}

void MainWindow::updateWarningPopup(QORD* instrument)
{
    guarded(Recording::Full, [&] {
        if (!instrument)
            return;
        // Nothing to warn of where nothing can be flashed: the reason at once, polling untouched.
        if (isNetAddress(instrument->comport)) {
            if (instrumentPage* page = arrayOfInstPages.value(0))
                setStatus(page->updates_status_Lbl,
                          updatepopups::flashStatusText(true, networkFlashRefusal(instrument->comport)),
                          true);
            return;
        }
        runPopup(fadedBackgroundScreen, updateWarningDlg,
                 updatepopups::firmwareWarningLayout(
                     instrument->name, [this, instrument] { closeUpdatePopup(instrument); },
                     [this, instrument] { updateFirmware(instrument); }),
                 QSize(desktopResWidth, desktopResHeight));
    });
}

void MainWindow::closeUpdatePopup(QORD*)
{
    guarded(Recording::Full, [&] { closePopup(updateWarningDlg, fadedBackgroundScreen); });
}

void MainWindow::updateFirmware(QORD* instrument)
{
    const bool ok = guarded(Recording::Full, [&] {
        closePopup(updateWarningDlg, fadedBackgroundScreen);
        instrumentPage* page = arrayOfInstPages.value(0);
        if (!instrument || !page)
            return;
        // The settings first: a new firmware may reset them. A unit in its bootloader has none
        // to give.
        if (!instrument->updateFirmwareThread->recover)
            backupBeforeFlash(*instrument);
        ::commThread& poller = *instrument->commThread;
        poller.writeFlag = false;
        poller.skipFlag = true;
        skipFlag = true;
        // The firmware worker takes the port: a poll under way ends first.
        poller.wait();
        instrument->saveSettings();
        disableButtons();
        if (page->removeInstrument_Btn)
            page->removeInstrument_Btn->setEnabled(false);
        if (page->editCommSetting_Btn)
            page->editCommSetting_Btn->setEnabled(false);
        for (const QList<QLabel*>* cells :
             {&arrayOfTimestampLbls, &arrayOfGHILbls, &arrayOfDNILbls, &arrayOfDHILbls,
              &arrayOfTempLbls, &arrayOfHmdLbls, &arrayOfTiltLbls, &arrayOfRollLbls})
            if (QLabel* cell = cells->value(0))
                cell->setText(kNA);
        if (QLabel* meas = arrayOfMeasLabels.value(0))
            meas->setText(QStringLiteral("Update"));
        firmwareUpdateThread& flasher = *instrument->updateFirmwareThread;
        flasher.comport = instrument->comport;
        flasher.node = instrument->node;
        flasher.updateFile = page->updates_selectFFile_LE->text();
        disconnect(&flasher, &firmwareUpdateThread::progressSignal, this, nullptr);
        // The run goes on after each report and changes the fields again: they are taken as
        // they are at the report, on the flasher's thread, and handed to the GUI's.
        connect(
            &flasher, &firmwareUpdateThread::progressSignal, this,
            [this, instrument, worker = &flasher] {
                QMetaObject::invokeMethod(
                    this,
                    [this, instrument, failed = worker->errorFlag, text = worker->message] {
                        updateProgress(instrument, failed, text);
                    },
                    Qt::QueuedConnection);
            },
            Qt::DirectConnection);
        // The run's last report has reached updateProgress by now: it was queued from the run,
        // before the thread's end.
        disconnect(&flasher, &QThread::finished, this, nullptr);
        connect(&flasher, &QThread::finished, this,
                [this, instrument, worker = &flasher] { flashEnded(instrument, *worker); });
        flasher.start();
    });
    if (!ok) {
        QApplication::restoreOverrideCursor();
        // A flash that did not start must not leave polling held off.
        skipFlag = false;
        if (instrument)
            instrument->commThread->skipFlag = false;
        enableButtons();
    }
}

void MainWindow::updateProgress(QORD* instrument, bool errorFlag, const QString& message)
{
    guarded(Recording::Full, [&] {
        instrumentPage* page = arrayOfInstPages.value(0);
        if (!instrument || !page)
            return;
        setStatus(page->updates_status_Lbl, updatepopups::flashStatusText(errorFlag, message),
                  errorFlag);
        if (errorFlag) {
            instrument->commThread->skipFlag = false;
            skipFlag = false;
            enableButtons();
        }
        // What follows the run's last report waits for the run's end (flashEnded).
    });
}

void MainWindow::flashEnded(QORD* instrument, const firmwareUpdateThread& worker)
{
    guarded(Recording::Full, [&] {
        const auto stillFirst = [this, instrument] {
            return !arrayOfInstruments.empty() && arrayOfInstruments.front().get() == instrument &&
                   arrayOfInstPages.value(0);
        };
        if (!stillFirst())
            return;
        instrument->updateFirmwareThread->recover = false;
        if (worker.errorFlag) {
            if (updatepopups::failureAsksPowerCycle(worker.message))
                flashResultPopup(updatepopups::kUpdateFailed,
                                 {arrayOfInstPages.value(0)->updates_status_Lbl->text()});
            return;
        }
        if (worker.message != updatepopups::kUpdateComplete)
            return;
        // The poller's table still holds what the unit reported before the flash.
        const QString before =
            instrument->commThread->readValuesDict.value(QStringLiteral("firmwareVersion"), kNA);
        station::StationEvent flashed{station::StationEvent::Kind::FirmwareFlashed,
                                      QStringLiteral("Firmware flashed from %1")
                                          .arg(QFileInfo(worker.updateFile).fileName())};
        flashed.versionBefore = before;
        station::tell(extensions, *instrument, flashed);
        // Here rather than at the "Update Complete" report: the slot reads the worker's latest
        // message, so that report can reach it twice, and the popup must come once.
        QTimer::singleShot(kAfterFlashMs, this, [this, instrument, stillFirst] {
            guarded(Recording::Full, [&] {
                if (!stillFirst())
                    return;
                const bool shadowBand = !instrument->name.contains(QStringLiteral("VQ38-Plus+"));
                if (shadowBand)
                    setStatus(arrayOfInstPages.value(0)->updates_status_Lbl,
                              updatepopups::kPowerCycleRsb, false);
                instrument->commThread->skipFlag = false;
                skipFlag = false;
                addingCheckpoint = QStringLiteral("listen");
                enableButtons();
                // The unit's first good poll after its return shows what the update changed.
                offerRestoreAfterFlash();
                // The next good poll empties the label; the physical step must not go unseen.
                // Polling runs on under the popup.
                flashResultPopup(updatepopups::kUpdateComplete,
                                 shadowBand ? QStringList{updatepopups::kPowerCycleRsb}
                                            : QStringList{});
            });
        });
    });
}

void MainWindow::flashResultPopup(const QString& title, const QStringList& lines)
{
    guarded(Recording::Full, [&] {
        runPopup(fadedBackgroundScreen, flashResultDlg,
                 updatepopups::flashResultLayout(title, lines, [this] { flashResult_close(); }),
                 QSize(desktopResWidth, desktopResHeight));
    });
}

void MainWindow::flashResult_close()
{
    guarded(Recording::ConsoleOnly, [&] { closePopup(flashResultDlg, fadedBackgroundScreen); });
}

// Wires a page's update controls to this window and may be called again for the same page, since
// old connections are removed first. It also puts both refresh buttons back to asking the feed,
// until a check that finds an update turns them into info buttons.
void MainWindow::connectUpdateControls(instrumentPage* page, QORD* record)
{
    if (!page || !record)
        return;
    rewire(page->updateS_RefreshInfo_Btn, this,
           [this] { checkUpdates(kSoftware, kSoftwareVersion); });
    rewire(page->updateF_RefreshInfo_Btn, this, [this] {
        instrumentPage* first = arrayOfInstPages.value(0);
        if (first && first->firmwareVersion_LE)
            checkUpdates(kFirmware, first->firmwareVersion_LE->text());
    });
    rewire(page->update_dl_Btn, this, [this] { downloadSFile(); });
    rewire(page->update_Fdl_Btn, this, [this] { downloadFFile(); });
    rewire(page->updates_selectFileS_Btn1, this, [this, record] { chooseSUpdateFile(record); });
    rewire(page->updates_selectFFile_Btn1, this, [this, record] { chooseFUpdateFile(record); });
    rewire(page->beginSUpdate_Btn, this, [this] { updateSPopup(); });
    rewire(page->beginFUpdate_Btn, this, [this, record] { updateWarningPopup(record); });
    // Only connections to this window are removed, unlike in rewire, so other listeners of the
    // fields keep working. A leftover one would run fileChange twice for each change.
    disconnect(page->updates_selectFileS_LE, &QLineEdit::textChanged, this, nullptr);
    disconnect(page->updates_selectFFile_LE, &QLineEdit::textChanged, this, nullptr);
    connect(page->updates_selectFileS_LE, &QLineEdit::textChanged, this,
            [this] { fileChange(kSoftware); });
    connect(page->updates_selectFFile_LE, &QLineEdit::textChanged, this,
            [this] { fileChange(kFirmware); });
}
