#pragma once

#include "app/shellRules.h"
#include "dashboard/dashboardState.h"
#include "errors/errorPopup.h"
#include "errors/repeatedFailures.h"
#include "link/commands_QORD.h"
#include "link/serialLine.h"
#include "management/readWidgetDict.h"
#include "station/freedMemory.h"
#include "station/pollCadence.h"
#include "station/stationPipeline.h"

#include <QColor>
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QListWidget;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSystemTrayIcon;
class QTimer;
class QWidget;
class QORD;
class commThread;
class autodetectResultsWidget;
class autodetectThread;
class button;
class dataFormatChangeThread;
class downloadFile;
class firmwareUpdateThread;
class graphTimeConversionThread;
class calibrationGuide;
class initStackedWidget;
class installationGuide;
class instrumentPage;
class listenThread;
class mainStackedWidget;
class newInstStackedWidget;
class popupGraph;
struct DashboardView;
class resultsCardHost;
class scrollArea;
class SVcheckbox;

// The one window of the application. Its operations are the application's actions; they are
// defined next to the subsystem they serve (src/<subsystem>/mainwindow_*.cpp). Everything here
// lives on the GUI thread; workers report through their signals and are read in the slots.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(int width, int height, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Screen and sizes.
    int desktopResWidth;
    int desktopResHeight;
    int stand4SpacerSize;
    int stand8SpacerSize;
    int designColumnSize;
    QString stand2PadSize;
    QString menuWidth;
    int contentMarginSize = 24;

    // Paths.
    QString programDir;
    QString styleFilePath;
    QString imageDir;
    QString settingsFilepath;
    QString errorLogFilepath;

    // The clock tick's logging decision; the state names below are its fields, which the
    // handlers of mode changes and of the dashboard set and read directly.
    PollCadence cadence;
    int& timeCount = cadence.timeCount;
    bool& modeChangeFlag = cadence.modeChangeFlag;
    bool& DNI_update = cadence.DNI_update;

    // The state a poll reads and changes; the names below are its fields, which the handlers of
    // modes, manual GPS, the second pyranometer and adding instruments set and read directly.
    DashboardState dashboard;
    QString& STATUS_FLAGS = dashboard.STATUS_FLAGS;
    QString& mode = dashboard.mode;
    bool& demoMode = dashboard.demoMode;
    bool& manualGPSMode = dashboard.manualGPSMode;
    QString& addingCheckpoint = dashboard.addingCheckpoint;
    QMap<QString, bool>& editingFlagsDict = dashboard.editingFlagsDict;
    QMap<QString, int>& editingTimersDict = dashboard.editingTimersDict;
    int& modeUpdatingCount = dashboard.modeUpdatingCount;
    int& changeManualToStopCount = dashboard.changeManualToStopCount;
    int& manualGPSTransitionTimer = dashboard.manualGPSTransitionTimer;
    bool& startingManualGPS = dashboard.startingManualGPS;
    bool& updatePyr2StatFlag = dashboard.updatePyr2StatFlag;
    bool& changingPyr2Check = dashboard.changingPyr2Check;

    bool errorPopupShowing = false;
    bool skipFlag = false;
    bool cancelScreenChange = false;
    bool savePrefFlag = false;
    bool changingCommsFlag = false;
    bool restartInstrumentFlag = false;
    bool manualAngleValid = true;
    bool offsetAngleValid = true;
    bool dateInputError = false;
    bool timeInputError = false;
    bool latitudeError = false;
    bool longitudeError = false;
    bool changedStoredVariables = true;
    bool instRemovedFlag = false;
    bool removeAndAdd_Flag = false;
    bool removeAndConnectFlag = false;
    bool editingGHINodeFlag = false;
    bool editingEXTNodeFlag = false;
    bool editingSensitivityFlag = false;
    bool editingCommsFlag = false;
    QStringList baudrates;
    QStringList parities;
    QStringList stopbits;
    QList<autodetectThread*> arrayOfAutodetectThreads;
    QTimer* abortAutodetectTimer = nullptr;
    QList<QColor> colorArray;
    QStringList colorHashArray;
    QStringList colorIconArray;
    QStringList graphingVariables;

    // Error capture: the last error text and the header icon's blinking.
    QString latestError;
    bool blinkingFlag = false;

    // Per poll worker: the logging path of its instrument (when its polls start, whether the
    // instrument answers, the files and the extensions).
    std::map<const ::commThread*, station::StationPipeline> pipelines;
    station::StationPipeline& pipelineOf(const ::commThread* worker);
    // Failures of the dashboard's update, which would otherwise come back at every poll.
    RepeatedFailures dashboardFailures;
    bool errorON = false;

    // Menu looks, made from the screen's menu width; the names below are its fields.
    MenuLooks menuLook;
    QString& menuBtnsStyle = menuLook.menuBtnsStyle;
    QString& menuBtnSelStyle = menuLook.menuBtnSelStyle;
    QString& menuBtnsStyleClps = menuLook.menuBtnsStyleClps;
    QString& menuBtnSelStyleClps = menuLook.menuBtnSelStyleClps;
    QString& menuWgtStyle = menuLook.menuWgtStyle;
    QString& menuWgtSelStyle = menuLook.menuWgtSelStyle;
    QString& menuWgtStyleClps = menuLook.menuWgtStyleClps;
    QString& menuWgtSelStyleClps = menuLook.menuWgtSelStyleClps;

    // Long-lived workers.
    ::listenThread* listenThread = nullptr;
    ::dataFormatChangeThread* dataFormatChangeThread = nullptr;
    graphTimeConversionThread* graphTimeChangeThread = nullptr;

    // Saved instruments: parallel lists, index 0 the first instrument.
    QStringList instrumentList;
    QStringList serialNoList;
    int numberOfInstruments = 0;
    std::vector<std::unique_ptr<QORD>> arrayOfInstruments;
    QList<instrumentPage*> arrayOfInstPages;

    // Welcome screen.
    initStackedWidget* stack1 = nullptr;
    scrollArea* scrollWidget = nullptr;
    QPushButton* connect_Btn = nullptr;
    QSystemTrayIcon* trayIcon = nullptr;

    // Main screen.
    mainStackedWidget* stack2 = nullptr;
    scrollArea* mainScreenWidget = nullptr;
    QWidget* homePageWidget = nullptr;
    scrollArea* homeScrollWidget = nullptr;
    bool menuCollapsed = false;
    QString btnSelected = QStringLiteral("Home");
    QWidget* menuWidget = nullptr;
    QPushButton* menulineBtn = nullptr;
    QPushButton* homeBtn = nullptr;
    QPushButton* inst1Btn = nullptr;
    QPushButton* inst2Btn = nullptr;
    QPushButton* addInstBtn = nullptr;
    QPushButton* helpCenterBtn = nullptr;
    QPushButton* hideMenuBtn = nullptr;
    QWidget* menulineBtnWidget = nullptr;
    QWidget* homeBtnWidget = nullptr;
    QWidget* inst1BtnWidget = nullptr;
    QWidget* inst2BtnWidget = nullptr;
    QWidget* addInstBtnWidget = nullptr;
    QWidget* helpCenterBtnWidget = nullptr;
    QWidget* hideMenuBtnWidget = nullptr;
    QList<QPushButton*> arrayOfInstBtns;
    QList<QWidget*> arrayOfInstWidgets;

    QGroupBox* headerWidget = nullptr;
    QLabel* utcTimeLbl = nullptr;
    QTimer* set_UTC_Time_Timer = nullptr;
    QPushButton* updateHeader_Lbl = nullptr;
    QPushButton* errorNotification = nullptr;
    QLabel* headerStatusLBL = nullptr;

    QList<QLabel*> arrayOfInstLbls;
    QList<QLabel*> arrayOfStatusDots;
    QList<QLabel*> arrayOfTimestampLbls;
    QList<QLabel*> arrayOfGHILbls;
    QList<QLabel*> arrayOfDNILbls;
    QList<QLabel*> arrayOfDHILbls;
    QList<QLabel*> arrayOfTempLbls;
    QList<QLabel*> arrayOfHmdLbls;
    QList<QLabel*> arrayOfTiltLbls;
    QList<QLabel*> arrayOfRollLbls;
    QList<QLabel*> arrayOfMeasLabels;
    QLabel* statGBInst1MeasLbl = nullptr;

    popupGraph* lastmeasImg = nullptr;
    QRadioButton* tenMin_RB = nullptr;
    QRadioButton* allDay_RB = nullptr;
    QRadioButton* UTC_RB = nullptr;
    QRadioButton* local_RB = nullptr;
    QCheckBox* loggingToggle_CB = nullptr;
    QList<QList<QLabel*>> arrayOfLastMeasInstVarLbls;
    QList<QList<QPushButton*>> arrayOfLastMeasInstColorBtns;
    QList<QList<QPushButton*>> arrayOfLastMeasInstVisBtns;
    QList<QList<QWidget*>> arrayOfLastMeasInstVarWgts;

    // What the program does beside logging (quality checks, publishing: src/station/extension.h),
    // made afresh for each window; the logging path hands every poll on to them.
    station::Extensions extensions;
    // The main screen's parts the extensions build, in one widget (nothing when none builds one).
    QWidget* buildScreenParts(station::Extension::ScreenPart part);
    QList<bool> visIconStatus{true, true, true};
    ::button* clearGraph_Btn = nullptr;
    QPointer<QWidget> colorPopupWindow;

    // The dashboard graph's controls, for the first instrument.
    void connectGraphControls();
    void timeWindowChange();
    void graphTimeChoiceChange();
    void timeChoiceChangeComplete();
    // The conversion left the file as it was: the switch is undone.
    void timeChoiceChangeFailed();
    void colorPopup(QORD* instrument, int index, QWidget* widget);
    void curveColorChange(QORD* instrument, int index, int colorIndex);
    void visChange(QORD* instrument, int index);
    void clearGraph();

    bool startupAutoFlag = false;

    // Register name to the widgets that show its value, for the first instrument.
    ReadWidgetDict readValueWidgetDict;

    // Start-up and welcome screen.
    void initUI();
    // The full recording level: the console, the log and the blinking header icon.
    void errorCatch(const QString& errorText, bool logIt = true);

    // Main screen and navigation.
    void mainScreenInit();
    void homePageInit();
    void instPageInit(int index);
    void collapseMenu();
    void expandMenu();

    // The clock tick.
    void set_UTC_TimeChange();

    // Page wiring.
    void makeInstpageSignalConnections(QORD* record);
    void makeReadWidgetDict(QORD* record, instrumentPage* page);

    // Preferences: the widgets' states into the settings file.
    void saveSettings();

    // The poll worker's slots.
    void updateDashValues(QORD* instrument, const QVariantList& response,
                          const QString& detailedResponse, bool errorFlag);
    void writeResponse(const QString& errorMessage, bool errorFlag);
    // The end of a poll as the worker reports it, before the dashboard sees it: the logging
    // decision of the tick that asked for it, and contact lost or regained.
    void pollEnded(QORD* instrument);
    // The worker's run is over: a tick that found it busy starts its poll now.
    void pollWorkerFree(::commThread* worker);
    // While a change of the line settings is unconfirmed, the record follows the set a poll
    // answered at, and drops the other once the unit reports that set as its own.
    void lineSettingsPolled(QORD* instrument);

    // Live monitoring: the poll's state, the page's buttons, the graph feed and the popups of
    // the dashboard, the error log and the contact list.
    QPointer<::fadedBackgroundScreen> fadedBackgroundScreen; // the veil of the popup on top
    QPointer<popupWindow> statusDlg;
    QPointer<popupWindow> errorDlg; // its own slot: an error popup may open over another popup
    QPointer<popupWindow> errorLogDlg;
    QPointer<popupWindow> contactDlg;
    QPointer<QListWidget> errorLogList;
    void disableButtons();
    void enableButtons();
    void statusFlagsPopup();
    void statusFlags_close();
    void updateDashGraph(QORD* instrument);
    void errorPopup(const QString& detailedResponse = kDefaultErrorPopupMessage);
    void errorPopup_close(const QString& report = {});
    void openErrorNotifications();
    void errorNotifications_close(const QString& report = {});
    void clearErrorLog();
    void openErrorLogFolderLocation();
    void contactPopup();
    void contactPopup_close();
    // Once the window is up: the settings and record files that could not be read at start, in
    // one error popup (nothing when all were read).
    void startupProblemsPopup();

    // Connecting instruments: the add-instrument dialog, autodetect, registering and removing.
    // The dialog's widgets go with the dialog when it closes; answers that come later find null.
    struct CardInstrument {
        QString model;
        QString serialNo;
        QString firmwareVersion;
        QString comport;
    };
    struct ResultCardWidgets {
        QPointer<QLabel> model_LE;
        QPointer<QLabel> SN_LE;
        QPointer<QLabel> FV_LE;
        QPointer<QLabel> comport_LE;
        QPointer<QLabel> Img;
        QPointer<QWidget> widget_inner;
        QPointer<QWidget> Widget;
        // The instrument the card holds, if any; the labels only show it.
        std::optional<CardInstrument> instrument;
    };
    QPointer<popupWindow> addInstrument_Window;
    QPointer<newInstStackedWidget> newInstPopupLayout;
    QPointer<autodetectResultsWidget> resultsWidget;
    std::array<ResultCardWidgets, 4> autodetectCards; // card N at index N - 1
    QPointer<QPushButton> autodetect_leftArrowBtn;
    QPointer<QPushButton> autodetect_rightArrowBtn;
    QPointer<QComboBox> newInstrumentComport_CB;
    QPointer<QComboBox> manualAddComport_CB;
    QPointer<QComboBox> manualAddBaudrate_CB;
    QPointer<QComboBox> manualAddParity_CB;
    QPointer<QComboBox> manualAddStopbits_CB;
    QPointer<QComboBox> manualAddNode_CB;
    QPointer<popupWindow> RIP_Window;
    QPointer<QPushButton> RIP_cancel_Btn;
    QPointer<QPushButton> RIP_remove_Btn;
    QPointer<popupWindow> instLimitPopup_Window;
    int resultsIndexSelected = 0;
    int comportsChecked = 0;
    int listenTries = 0;
    int listen_Node = 1;
    int listen_Baudrate = 19200;
    QString listen_Parity;
    QString listen_Stopbits;
    QString listenComport;  // the port of the listen under way
    int autodetectPass = 0; // answers of an earlier pass or of a closed dialog count for nothing
    std::unique_ptr<resultsCardHost> resultsCardHost_;
    void addInstrumentPopup();
    void cancelNewInstrument();
    void refreshComports(QComboBox* comboBox);
    void connectToInstrument(const QString& name, const QString& port, const QString& baudrate,
                             const QString& parity, const QString& stopbits, const QString& node);
    void listenToSettings(const QString& port);
    void listenToSettingsResult();
    void autodetect();
    void autodetectStep2();
    void autoDetectResult(const QString& port, const QStringList& ports, const QString& serialNo,
                          const QString& firmwareVersion, const QString& modelCode, bool errorFlag,
                          const QString& errorText);
    void autodetect_scrollRight();
    void autodetect_scrollLeft();
    void abortAutodetect();
    void saveAutodetectInstruments();
    void saveInstrument(const QString& model, const QString& serialNo,
                        const QString& firmwareVersion, const QString& port, int baudrate,
                        Parity parity, StopBits stopbits, int node);
    void removeInstrumentPopup(int index);
    void RIPCancel();
    void removeInstrument(int index);
    void removeAndAddPopup();
    void instLimitPopup_close();
    void removeAndConnect();
    // The menu's add button: "Add System" while none is registered, else "Add New System".
    void setAddButtonAction();
    // The page's port-list refresh and its remove control, which removes instrument `index`.
    void connectManagementControls(instrumentPage* page, int index);

    // Configuring the instrument: its line and sensor settings, the logging preferences, the
    // measurement mode and manual GPS. Every action works on the first instrument and its page;
    // every write goes to its poll worker through writeRegister.
    void writeRegister(const WriteList& list);
    void editCommSettings();
    void saveCommSettings();
    void changeCommSettings(QORD* record, const QStringList& changes, const QList<int>& values);
    void editNodeAddress(const QString& nodeType); // "GHI" pyranometer 1, "EXT" pyranometer 2
    void changeNodeAddress(const QString& nodeType);
    void editSensitivity();
    void changeSensitivity();
    void enablePyr2();
    QPointer<popupWindow> storedVariablesDlg;
    QList<QPointer<SVcheckbox>> arrayOfSVCBs;
    void storedVariablesPopup();
    void storedVariables_close();
    void storedVariables_save();
    // The folder dialog of chooseDataFolder (title, start folder); the platform's when unset.
    std::function<QString(const QString&, const QString&)> folderChooser;
    void chooseDataFolder(QORD* record);
    void saveFormat();
    void loggingToggleChanged();
    // The "Log Data" switch calls loggingToggleChanged while exactly one instrument is held.
    void connectLoggingToggle();
    void checkOffsetAngle();
    void manualAngleCheck();
    void beginMode();
    void dateInputCheck();
    void timeInputCheck();
    void latitudeInputCheck();
    void longitudeInputCheck();
    void manualGPSSetBtnEnable();
    void beginManualGPS();
    void stopManualGPSMode();
    // The manual GPS button's form ("STOP" or "SET") with its one connection, and the displays
    // or the fields that go with it.
    void setManualGpsButtonForm(instrumentPage& page, bool stop);
    void connectConfigurationControls(instrumentPage* page);

    // Field procedures: the installation guide, the band calibration guide and the factory
    // reset, on the first instrument. Each guide's stack and popup are built anew each time.
    QString preInstallationMode; // the mode when the installation guide started
    bool calbMode = false;       // calibration mode entered, band position not saved
    QString lastMode;            // the mode when calibration mode was entered
    QPointer<::installationGuide> installStack;
    QPointer<::calibrationGuide> calibStack;
    QPointer<popupWindow> installationDlg;
    QPointer<popupWindow> calibrationDlg;
    QPointer<popupWindow> resetDlg;
    void startInstallation();
    void installationPopup();
    void closeInstallWindow();
    void calibrationPopup();
    void initiateCalbMode();
    void saveBandPosition();
    void closecalibWindow();
    void resetPopup();
    void beginReset();
    void closeResetWindow();
    // The settings page's BEGIN and RESET buttons of the procedures.
    void connectProcedureControls(instrumentPage* page);

    // Updates: the feed's last answers, the one download worker and the update popups.
    QString newSVersion;
    QStringList SUpdateNotes;
    QString newFVersion;
    QStringList FUpdateNotes;
    ::downloadFile* dlThread = nullptr;
    QPointer<popupWindow> SUpdateDlg;
    QPointer<popupWindow> FUpdateDlg;
    QPointer<popupWindow> installDlg;
    QPointer<popupWindow> updateWarningDlg;
    // The end of a flash (the power-off step, or a failure), held until the operator's OK.
    QPointer<popupWindow> flashResultDlg;
    void checkUpdates(const QString& type, const QString& currentVersion);
    void SUpdateInfoPopup(const QString& versionNumber, const QStringList& notes);
    void SUP_close();
    void FUpdateInfoPopup(const QString& versionNumber, const QStringList& notes);
    void FUP_close();
    void downloadSFile();
    void SdlFinished();
    void downloadFFile();
    void FdlFinished();
    void fileChange(const QString& type);
    void chooseSUpdateFile(QORD* instrument);
    void chooseFUpdateFile(QORD* instrument);
    void updateSPopup();
    void upR_close();
    void installRestart();
    void updateWarningPopup(QORD* instrument);
    void closeUpdatePopup(QORD* instrument);
    void updateFirmware(QORD* instrument);
    void updateProgress(QORD* instrument, bool errorFlag, const QString& message);
    // The run's end: after a good run the power-off step, after a failure its message, each in
    // a popup held until OK.
    void flashEnded(QORD* instrument, const firmwareUpdateThread& worker);
    void flashResultPopup(const QString& title, const QStringList& lines);
    void flashResult_close();
    // The page's update controls and the firmware worker's reports, for the first instrument.
    void connectUpdateControls(instrumentPage* page, QORD* record);
    // The checks of the main screen's start: firmware of the first instrument, then software.
    void startupUpdateChecks();

    // Settings backups of the first instrument (src/backups/mainwindow_backups.cpp). Each step
    // waits for the next good poll and works on what it read: no run of its own on the port.
    enum class BackupStep { None, Backup, Compare, ReadBack, AfterFlash };
    BackupStep backupStep = BackupStep::None;
    QString backupFile;         // the file a step compares with, restores or has written
    QStringList restoreWritten; // the settings a restore wrote, read back after it
    int readBackPolls = 0;      // polls since the restore's write, good or not
    ValueTable lastGoodValues;  // of the first instrument's last good poll
    // The bootloader question, once in each spell of polls without an answer.
    bool bootloaderAsked = false;
    bool bootloaderProbeRunning = false;
    // The file dialogs (title, start path) of backups; the platform's when unset.
    std::function<QString(const QString&, const QString&)> backupOpenChooser;
    std::function<QString(const QString&, const QString&)> backupSaveChooser;
    std::function<QString(const QString&, const QString&)> recoveryImageChooser;
    QPointer<popupWindow> backupDlg;
    void connectBackupControls(instrumentPage* page);
    void backupSettings();
    void restoreSettings();
    // From the poll slot of every instrument; acts for the first.
    void backupPolled(QORD* instrument);
    void restoreDifferences();
    void backupPopup_close();
    void backupMessagePopup(const QString& title, const QStringList& lines);
    // Before a flash: the last good poll's settings into Backups/; the file, or empty (logged)
    // when there was nothing to save or it could not be written.
    QString backupBeforeFlash(QORD& instrument);
    void offerRestoreAfterFlash();
    void recoverFromBootloader(QORD* instrument);
    // The record's steps around a write that moves the unit to other line settings: both sets
    // on disk before the write, the record at the new ones after the hand-over.
    void handOverLineChange(QORD& record, const LineSettings& chosen, const WriteList& list);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    FreedMemoryClock freedMemory_;
    // The first record and page; IndexError when there is none.
    QORD& firstRecord() const;
    instrumentPage& firstPage() const;
    // writeRegister's hand-over without a guard of its own, for actions that stop at a failure.
    void handOverWrite(const WriteList& list);
    // The same for the steps of a procedure: a list still waiting is written first.
    void handOverWriteAfter(const WriteList& list);
    // A mode change handed over: the next tick takes it, the mode displays wait for it.
    void showModeUpdating();
    // Runs step now, or once the record's poll worker has ended its run.
    void afterWorkerRun(QORD& record, std::function<void()> step);
    // Steps waiting for a worker's run to end; a kept poll waits for them, or a silent
    // instrument polled back to back would never leave them a gap.
    std::map<const ::commThread*, int> stepsAfterRun;
    void checkManualGpsField(QLineEdit* field, bool valid, bool& errorFlag);
    void applyMainStyleSheet();
    void loadSavedInstruments();
    void dropSavedInstruments();
    void buildWelcomeScreen();

    QWidget* buildMenu();
    QWidget* makeMenuEntry(QPushButton*& btn, QWidget*& container, const QString& text,
                           const QString& icon, QSize iconSize, int height);
    QGroupBox* buildHeader();
    QWidget* buildDashboard();
    QWidget* buildStatusTable();
    QWidget* buildLatestMeasurement();
    QWidget* buildGraphControls();
    QWidget* optionRow(const QString& title, const QList<QWidget*>& controls);
    void makeDashboardGraph();
    void startGraphTimeConversion(const QString& choice, bool undo, int firstShiftedLine);
    void setGraphTimeTitle(const QString& title);
    void showPage(int index, bool instrumentPageShown);
    void setMenuLooks();
    void setEntryLook(QPushButton* btn, QWidget* container, bool selected);
    bool isHideMenu(const QPushButton* btn) const;

    QIcon blankIcon_;
    QIcon errorIcon_;
};
