#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "app/version.h"
#include "configuration/instrumentSettings.h"
#include "configuration/writeLists.h"
#include "dashboard/dashboardTexts.h"
#include "dashboard/statusFlagsPopup.h"
#include "errors/errorLog.h"
#include "graphs/data_vis_popupGraph.h"
#include "link/commands_QORD.h"
#include "records/QORD_Class.h"
#include "records/preferences.h"
#include "station/dataFiles.h"
#include "station/stationPipeline.h"

#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QRadioButton>

namespace {

// Instrument, page, measurement label and status dot share one index, so this position finds all
// of them. The pointer is only compared, never followed, so a caller may ask about an instrument
// that is already gone; it gets -1.
int positionOf(const MainWindow& w, const QORD* instrument)
{
    for (int i = 0; i < int(w.arrayOfInstruments.size()); ++i)
        if (w.arrayOfInstruments[size_t(i)].get() == instrument)
            return i;
    return -1;
}

QString textOf(const QLabel* label)
{
    return label ? label->text() : QString();
}

QString textOf(const QPushButton* button)
{
    return button ? button->text() : QString();
}

// The firmware update button is only of use with an update file to flash.
bool firmwareFileChosen(const instrumentPage& page)
{
    if (!page.updates_selectFFile_LE)
        return false;
    const QString path = page.updates_selectFFile_LE->text();
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// The first checked button wins, in the order RSB, TSB, Manual. With none checked the result is
// empty.
QString checkedModeOf(const instrumentPage& page)
{
    if (page.mode_RSB_RB && page.mode_RSB_RB->isChecked())
        return QStringLiteral("RSB");
    if (page.mode_TSB_RB && page.mode_TSB_RB->isChecked())
        return QStringLiteral("TSB");
    if (page.mode_manual_RB && page.mode_manual_RB->isChecked())
        return QStringLiteral("Manual");
    return {};
}

// The page's part of the button rules; the poll's part (status flags, demo mode) is the caller's.
ButtonInputs pageButtonInputs(const MainWindow& w, const instrumentPage& page)
{
    ButtonInputs in;
    in.firmwareFileExists = firmwareFileChosen(page);
    in.checkedMode = checkedModeOf(page);
    in.manualAngleValid = w.manualAngleValid;
    in.offsetAngleValid = w.offsetAngleValid;
    in.dateInputError = w.dateInputError;
    in.timeInputError = w.timeInputError;
    in.latitudeError = w.latitudeError;
    in.longitudeError = w.longitudeError;
    return in;
}

// True and false set the widget; no value leaves its present state alone. A missing widget is
// passed over.
void setEnabled(QWidget* widget, const std::optional<bool>& enabled)
{
    if (widget && enabled)
        widget->setEnabled(*enabled);
}

void applyButtonStates(instrumentPage& page, const PageButtonStates& s)
{
    setEnabled(page.beginFUpdate_Btn, s.beginFUpdate);
    setEnabled(page.GHI_Node_Btn, s.GHI_Node);
    setEnabled(page.pyr2_Node_Btn, s.pyr2_Node);
    setEnabled(page.beginReset_Btn, s.beginReset);
    setEnabled(page.removeInstrument_Btn, s.removeInstrument);
    setEnabled(page.editCommSetting_Btn, s.editCommSetting);
    setEnabled(page.beginMode_Btn, s.beginMode);
    setEnabled(page.beginManualGPS_Btn, s.beginManualGPS);
    setEnabled(page.beginCalibration_Btn, s.beginCalibration);
    setEnabled(page.beginInstall_Btn, s.beginInstall);
}

// Collects the window's flags, the worker's state and the texts now on the page. It must run
// before applyView(), which overwrites several of the same labels.
DashboardInput dashboardInput(const MainWindow& w, const QORD& instrument,
                              const instrumentPage& page, bool firstInstrument, bool errorFlag)
{
    const commThread& worker = *instrument.commThread;
    DashboardInput in;
    in.model = instrument.model;
    // The value map shows the first instrument only.
    if (firstInstrument)
        for (const ReadWidgetEntry& entry : w.readValueWidgetDict)
            in.keys.append(entry.key);
    in.port = instrument.comport;
    in.errorFlag = errorFlag;
    in.writePending = worker.writeFlag;
    in.pollFailed = worker.tries > 0;
    in.loggingTick = w.DNI_update;
    in.graphTimeLocal = preferences::graphTime == QStringLiteral("Local");
    in.utcOffsetSecs = LogClock::now().utcOffsetSecs;
    in.editingCommsFlag = w.editingCommsFlag;
    in.editingGHINodeFlag = w.editingGHINodeFlag;
    in.editingEXTNodeFlag = w.editingEXTNodeFlag;

    // The labels themselves hold the earlier state: what they show now is read back, so the rules
    // can compare it with the new readings.
    in.commStatus = textOf(page.CommStatus_LE);
    in.currentMode = textOf(page.currentMode_LE);
    in.currentTimeLocation = textOf(page.currentTimeLocation_LE);
    in.pyr2Status = textOf(page.pyr2_connectionStatus_LE);
    in.pyr2EnabledChecked = page.pyr2EnabledToggle_CB && page.pyr2EnabledToggle_CB->isChecked();
    in.manualGpsButtonText = textOf(page.beginManualGPS_Btn);
    in.calibrationButtonText = textOf(page.beginCalibration_Btn);
    in.updatesStatus = textOf(page.updates_status_Lbl);
    in.instrumentFirmware = textOf(page.instFirmVer_LE);
    in.firmwareVersionText = textOf(page.firmwareVersion_LE);

    in.baudTexts = page.baudrates;
    in.parityTexts = page.parities;
    in.stopBitTexts = page.stopbits;
    in.buttons = pageButtonInputs(w, page);
    return in;
}

void setText(QLabel* label, const std::optional<QString>& text)
{
    if (label && text)
        label->setText(*text);
}

// The dot is told its picture at every poll, mostly the one it shows: reading the picture
// again and setting it would repaint the cell and the card under it for nothing. What this
// set last is known by the picture's key, so a picture set elsewhere is replaced all the same.
void showDot(QLabel& dot, const QString& picture)
{
    static const char kShownName[] = "tesselDotPicture";
    static const char kShownKey[] = "tesselDotKey";
    if (dot.property(kShownName).toString() == picture &&
        dot.property(kShownKey).toLongLong() == dot.pixmap().cacheKey())
        return;
    const QPixmap pixmap(kit::imagePath(picture));
    dot.setPixmap(pixmap);
    dot.setProperty(kShownName, picture);
    dot.setProperty(kShownKey, dot.pixmap().cacheKey());
}

// Several widgets can show one key: the first in the list gets one text, the rest another. With
// three labels, index 0 gets k.first, and 1 and 2 get k.others. A widget that is not a label is
// skipped but still uses up its index.
void applyKeyTexts(const ReadWidgetDict& dict, const QList<DashboardView::KeyText>& texts)
{
    for (const DashboardView::KeyText& k : texts) {
        const QList<QWidget*> widgets = readWidgetsFor(dict, k.key);
        for (qsizetype i = 0; i < widgets.size(); ++i)
            if (auto* label = qobject_cast<QLabel*>(widgets[i]))
                label->setText(i == 0 ? k.first : k.others);
    }
}

// The instrument's read-back settings in the page's lists. The page's handlers would take the
// change for the user's and mark the readings "Updating...", so they are held off meanwhile.
void syncChoiceLists(instrumentPage& page, const DashboardView& view)
{
    // Asked at every poll with what the list mostly shows already; the same index is left
    // alone, as setting it again changes nothing but still costs the list its bookkeeping.
    const auto select = [](QComboBox* list, const std::optional<int>& at) {
        if (list && at && *at >= 0 && *at < list->count() && list->currentIndex() != *at)
            list->setCurrentIndex(*at);
    };
    page.noUpdatesFlag = true;
    select(page.Baudrate_CB, view.baudIndex);
    select(page.Parity_CB, view.parityIndex);
    select(page.stopBits_CB, view.stopBitsIndex);
    select(page.MODBUS_CB, view.nodeIndex);
    select(page.GHI_Node_CB, view.ghiNodeIndex);
    select(page.pyr2_Node_CB, view.pyr2NodeIndex);
    page.noUpdatesFlag = false;
}

void applyView(MainWindow& w, instrumentPage& page, int position, const DashboardView& view)
{
    setText(page.comportReading_Lbl, view.portText);
    applyKeyTexts(w.readValueWidgetDict, view.keyTexts);
    setText(w.arrayOfMeasLabels.value(position), view.measurementLabel);
    if (QLabel* dot = w.arrayOfStatusDots.value(position); dot && view.statusDot)
        showDot(*dot, *view.statusDot);

    syncChoiceLists(page, view);
    applyButtonStates(page, view.buttons);

    setText(page.CommStatus_LE, view.commStatus);
    if (page.sysStatusInfo_Btn && view.sysStatusInfoShown)
        page.sysStatusInfo_Btn->setVisible(*view.sysStatusInfoShown);
    if (page.SysStatus_LE && view.sysStatusErrorLook) {
        // A new style sheet re-polishes the label and its page even when it is the same text.
        const QString& look = *view.sysStatusErrorLook ? page.sysStatStyleError : page.sysStatStyle;
        if (page.SysStatus_LE->styleSheet() != look)
            page.SysStatus_LE->setStyleSheet(look);
    }
    setText(page.firmwareVersion_LE, view.firmwareVersionText);
    setText(page.currentTimeLocation_LE, view.currentTimeLocation);
    // Unset when it is set only: each unset is a round trip to the display.
    if (view.restoreCursor && w.testAttribute(Qt::WA_SetCursor))
        w.unsetCursor();
    setText(page.GHI_connectionStatus_LE, view.ghiConnectionStatus);
    setText(page.pyr2_connectionStatus_LE, view.pyr2ConnectionStatus);
    if (page.pyr2EnabledToggle_CB && view.pyr2EnabledChecked)
        page.pyr2EnabledToggle_CB->setChecked(*view.pyr2EnabledChecked);
    // The calibration guide takes over the button once the guide exists; until then the text
    // says that a motor answers.
    if (page.beginCalibration_Btn && view.calibrationButtonToGuide) {
        page.beginCalibration_Btn->setText(QStringLiteral("BEGIN"));
        QObject::connect(page.beginCalibration_Btn, &QPushButton::clicked, &w,
                         &MainWindow::calibrationPopup, Qt::UniqueConnection);
    }
    if (view.installEnabled) {
        if (page.beginInstall_Btn)
            page.beginInstall_Btn->setEnabled(*view.installEnabled);
        if (page.installMessage)
            page.installMessage->setVisible(!*view.installEnabled);
    }
    setText(page.currentAngle_Lbl, view.currentAngleCaption);
    setText(page.currentAngle_LE, view.currentAngleText);

    if (page.beginManualGPS_Btn) {
        if (view.manualGpsButton == DashboardView::ManualGpsButton::ToStop)
            w.setManualGpsButtonForm(page, true);
        else if (view.manualGpsButton == DashboardView::ManualGpsButton::ToStart)
            w.setManualGpsButtonForm(page, false);
    }
    if (view.checkMode) {
        QRadioButton* button = *view.checkMode == u"RSB"   ? page.mode_RSB_RB
                               : *view.checkMode == u"TSB" ? page.mode_TSB_RB
                                                           : page.mode_manual_RB;
        if (button)
            button->setChecked(true);
    }
    if (page.updates_status_Lbl && view.clearUpdatesStatus)
        page.updates_status_Lbl->clear();
}

// The software and firmware update checks a poll asks for: after a new day's graph file, on
// reconnecting and after a firmware update.
void askForUpdateChecks(MainWindow& w, const QStringList& firmwareVersions, bool softwareToo)
{
    for (const QString& version : firmwareVersions)
        w.checkUpdates(QStringLiteral("firmware"), version);
    if (softwareToo)
        w.checkUpdates(QStringLiteral("software"), kSoftwareVersion);
}

// The dashboard update's own failures, one source for all of them.
const QString kUpdateSource = QStringLiteral("dashboard update");

} // namespace

station::StationPipeline& MainWindow::pipelineOf(const ::commThread* worker)
{
    return pipelines.try_emplace(worker).first->second;
}

void MainWindow::pollEnded(QORD* instrument)
{
    guarded(Recording::Logged, [&] {
        const commThread& worker = *instrument->commThread;
        DNI_update = pipelineOf(&worker).pollEnded(instrument->comport, worker.pollFailure,
                                                   worker.pollFailureKind, worker.readValuesDict,
                                                   DNI_update, QDateTime::currentDateTime());
    });
}

void MainWindow::pollWorkerFree(::commThread* worker)
{
    guarded(Recording::Logged, [&] {
        auto it = pipelines.find(worker);
        if (it == pipelines.end())
            return;
        PollStarts& starts = it->second.starts;
        if (skipFlag) {
            starts.forgetKept();
            return;
        }
        // New line settings waiting for this run's end go in first; the kept poll follows them.
        if (stepsAfterRun.contains(worker)) {
            QMetaObject::invokeMethod(
                this, [this, worker] { pollWorkerFree(worker); }, Qt::QueuedConnection);
            return;
        }
        // A write request may have taken the worker first; the kept tick then waits for it. A
        // result still unread (its slot waits in a dialog) keeps it for the next tick.
        if (worker->resultUnread() || !starts.workerFree() || worker->isRunning())
            return;
        starts.started(!worker->writeFlag && !worker->skipFlag && !worker->writeHandedOver());
        worker->start();
    });
}

void MainWindow::updateDashValues(QORD* instrument, const QVariantList& response,
                                  const QString& detailedResponse, bool errorFlag)
{
    Q_UNUSED(response)
    Q_UNUSED(detailedResponse)
    guarded(Recording::Full, [&] {
        const int position = positionOf(*this, instrument);
        if (position < 0)
            return; // no instrument, or one removed while its poll ran
        instrumentPage* page = arrayOfInstPages.value(position);
        if (!page)
            return;
        commThread& worker = *instrument->commThread;

        const DashboardInput in =
            dashboardInput(*this, *instrument, *page, position == 0, errorFlag);
        // The rules change the window's state before any widget changes: the pyranometer 2
        // box's handler reads changingPyr2Check.
        const DashboardView view = dashboardView(worker.readValuesDict, in, dashboard);
        applyView(*this, *page, position, view);
        const QDateTime now = QDateTime::currentDateTime();
        if (!view.failure.isEmpty()) {
            // A failure that comes back at every poll blinks and is logged once.
            latestError = view.failure;
            if (dashboardFailures.failed(kUpdateSource, view.failure, now))
                blinkingFlag = true;
            return;
        }
        dashboardFailures.clear(kUpdateSource, now);

        // The screen is up to date before any file is touched, so a file that cannot be written
        // never hides that the instrument answers.
        station::LoggedSample sample{*instrument, worker.readValuesDict};
        sample.kind = sampleKindOf(view.branch, worker.tries > 0);
        sample.logged = view.logPoll;
        sample.loggingEnabled = preferences::loggingEnabled;
        sample.shown = position == 0;
        sample.computerTime = LogClock::localNow();
        if (view.logPoll && lastmeasImg)
            lastmeasImg->lastMeasTime = view.lastMeasTime;
        station::StationPipeline::Files files;
        files.graphTimeLocal = in.graphTimeLocal;
        files.changedStoredVariables = &changedStoredVariables;
        files.afterGraphFile = [&] { updateDashGraph(instrument); };
        const station::StationPipeline::Outcome outcome =
            pipelineOf(&worker).polled(sample, files, extensions);
        if (!outcome.failure.isEmpty())
            latestError = outcome.failure;
        if (outcome.newFailure)
            blinkingFlag = true;
        if (outcome.graphRestarted)
            askForUpdateChecks(*this, {textOf(page->firmwareVersion_LE)}, true);
        if (!view.firmwareChecks.isEmpty())
            askForUpdateChecks(*this, view.firmwareChecks, false);
    });
}

void MainWindow::writeResponse(const QString& errorMessage, bool errorFlag)
{
    if (errorFlag) {
        blinkingFlag = true;
        errorlog::console(errorMessage);
        errorlog::error(errorMessage);
    }
    QORD* first = arrayOfInstruments.empty() ? nullptr : arrayOfInstruments.front().get();
    // Before the record changes: its worker still holds what the instrument last reported.
    if (first)
        guarded(Recording::Logged, [&] {
            const ::commThread& worker = *first->commThread;
            const QString change = writtenChangeText(worker.writeArray, worker.readValuesDict);
            station::tell(
                extensions, *first,
                {errorFlag ? station::StationEvent::Kind::ConfigurationWriteFailed
                           : station::StationEvent::Kind::ConfigurationWritten,
                 errorFlag ? change + QStringLiteral(" (%1)").arg(errorMessage) : change});
        });
    if (changingCommsFlag) {
        changingCommsFlag = false;
        if (first)
            guarded(Recording::Full, [&] { first->saveSettings(); });
    }
    if (restartInstrumentFlag) {
        restartInstrumentFlag = false;
        if (first)
            guarded(Recording::Full, [&] { first->reInit(); });
    }
    // Whatever went wrong above, polling goes on: a worker left holding these would never poll
    // again.
    if (first) {
        first->commThread->writeFlag = false;
        first->commThread->skipFlag = false;
    }
}

// Acts on the first page alone. value(0) is null for an empty list, so a call before any page
// exists does nothing.
void MainWindow::disableButtons()
{
    guarded(Recording::Logged, [&] {
        instrumentPage* page = arrayOfInstPages.value(0);
        if (arrayOfInstruments.empty() || !page)
            return;
        applyButtonStates(*page, disabledButtons(arrayOfInstruments.front()->model));
    });
}

// Fills in what pageButtonInputs() leaves to its caller, here from the window: model, status flags
// and demo mode.
void MainWindow::enableButtons()
{
    guarded(Recording::Logged, [&] {
        instrumentPage* page = arrayOfInstPages.value(0);
        if (arrayOfInstruments.empty() || !page)
            return;
        ButtonInputs in = pageButtonInputs(*this, *page);
        in.model = arrayOfInstruments.front()->model;
        in.statusFlags = STATUS_FLAGS;
        in.demoMode = demoMode;
        applyButtonStates(*page, enabledButtons(in));
    });
}

// The dialog and faded background given to runPopup() are the same two that statusFlags_close()
// closes.
void MainWindow::statusFlagsPopup()
{
    guarded(Recording::Full, [&] {
        runPopup(fadedBackgroundScreen, statusDlg,
                 buildStatusFlagsLayout(STATUS_FLAGS, [this] { statusFlags_close(); }),
                 QSize(desktopResWidth, desktopResHeight));
    });
}

void MainWindow::statusFlags_close()
{
    guarded(Recording::Full, [&] { closePopup(statusDlg, fadedBackgroundScreen); });
}
