#pragma once

#include "dashboard/dashboardState.h"
#include "link/QORD_Dicts.h"
#include "station/extension.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTime>
#include <optional>

// What one poll shows on the dashboard and the instrument page, worked out without a widget.
// The main window's updateDashValues gathers the page's present texts into a DashboardInput, lets
// dashboardView decide, and sets what the returned DashboardView names.

namespace dashtext {

inline const QString kConnecting = QStringLiteral("Connecting...");
inline const QString kConnected = QStringLiteral("Connected");
inline const QString kDisconnected = QStringLiteral("Disconnected");
inline const QString kDeactivated = QStringLiteral("Deactivated");
inline const QString kUpdating = QStringLiteral("Updating...");
inline const QString kConnectedDot = QStringLiteral("green_connected_icon.png");
inline const QString kDisconnectedDot = QStringLiteral("gray_disconnected_icon.png");

} // namespace dashtext

// Sensor-type code of a pyranometer: "2" is the VQ-27M, every other code the VQ-27S/SR.
QString sensorTypeText(const QString& code);

// "N/A", the whole number, or "115200" for 11520: the register cannot hold a baud rate above
// 65535, so the instrument keeps that one divided by ten. ValueError for a text that is not a
// whole number.
QString baudRateText(const QString& value);
// The parity and stop-bit texts of a parityStopbits code; KeyError for a code the table lacks.
QString parityText(const QString& parityStopbits);
QString stopBitsText(const QString& parityStopbits);
QString latLongText(const QString& latitude, const QString& longitude);
// The system-status reading with the time stamp and position after six blanks.
QString timeLocationText(const QString& timeStamp, const QString& latLong);

// The system-status field for the text of the status flags.
struct StatusFlagsDisplay {
    QString text;
    bool errorLook = false;       // sysStatStyleError rather than sysStatStyle
    bool infoButtonShown = false; // the flags do not fit the field: the info button lists them
};
StatusFlagsDisplay statusFlagsDisplay(const QString& flagsText);
// One entry per flag, as the status-flags popup lists them.
QStringList statusFlagsList(const QString& flagsText);

// The mode text of the shadow-band model: demo and custom-GPS variants, and the band offset after
// an RSB mode. `mode` is the rsbModeDict text.
QString modeText(const QString& mode, bool demoMode, bool manualGpsMode, const QString& bandOffset);
// The band angle in whole degrees from the calibration and encoder counts (1024 counts a turn),
// folded into [0, 360) before rounding, a tie going to the even degree; "N/A" without satellites
// or without both counts. ValueError for a count that is not a number.
QString bandAngleText(const QString& mode, const QString& calibration, const QString& encoder);

// The manual GPS displays: "hh:mm", month/day/year as read, and a position register in hundredths
// of a degree. "N/A" where the instrument gave none.
QString manualGpsTimeText(const QString& hour, const QString& minute);
QString manualGpsDateText(const QString& month, const QString& day, const QString& year);
QString manualGpsCoordinateText(const QString& hundredths);

// Whether a pyranometer answers: the direct and diffuse model reports 0 for a missing one, the
// shadow-band model "N/A".
bool pyranometerConnected(const QString& model, const QString& temperature);

// The poll's UTC time and its local time (the date dropped); both "N/A" without a time stamp.
struct PollTimes {
    QString utc;
    QString local;
};
PollTimes pollTimes(const QString& timeStamp, int utcOffsetSecs);

// Whether a poll writes a line to the backup, graph and data files. A failed poll that the worker
// still hides from the screen carries the previous poll's values: a line for it would record a
// measurement that did not happen.

// Enabled states of the page's buttons; nothing where a rule leaves a button as it is. The
// direct and diffuse form lacks the band, manual GPS, calibration and installation buttons.
struct PageButtonStates {
    std::optional<bool> beginFUpdate;
    std::optional<bool> GHI_Node;
    std::optional<bool> pyr2_Node;
    std::optional<bool> beginReset;
    std::optional<bool> removeInstrument;
    std::optional<bool> editCommSetting;
    std::optional<bool> beginMode;
    std::optional<bool> beginManualGPS;
    std::optional<bool> beginCalibration;
    std::optional<bool> beginInstall;
};

// The page's state that enableButtons looks at.
struct ButtonInputs {
    QString model;
    QString statusFlags;             // the main window's STATUS_FLAGS
    bool firmwareFileExists = false; // the chosen firmware update file is there
    QString checkedMode;             // "RSB", "TSB", "Manual" or empty: the checked mode button
    bool manualAngleValid = true;
    bool offsetAngleValid = true;
    bool dateInputError = false;
    bool timeInputError = false;
    bool latitudeError = false;
    bool longitudeError = false;
    bool demoMode = false;
};
PageButtonStates disabledButtons(const QString& model);
PageButtonStates enabledButtons(const ButtonInputs& in);

// The page as it reads when the poll arrives, and the flags of the main window the rules use.
struct DashboardInput {
    QString model;
    // The keys of readValueWidgetDict, in its order.
    QStringList keys;
    QString port;

    bool errorFlag = false;    // the worker's, as the slot gets it
    bool writePending = false; // the worker's writeFlag
    bool pollFailed = false;   // the worker's tries: this poll failed, even while still hidden
    bool loggingTick = false;  // DNI_update
    bool graphTimeLocal = false;
    int utcOffsetSecs = 0;

    bool editingCommsFlag = false;
    bool editingGHINodeFlag = false;
    bool editingEXTNodeFlag = false;

    QString commStatus;          // CommStatus_LE
    QString currentMode;         // currentMode_LE
    QString currentTimeLocation; // currentTimeLocation_LE
    QString pyr2Status;          // pyr2_connectionStatus_LE
    bool pyr2EnabledChecked = false;
    QString manualGpsButtonText;   // beginManualGPS_Btn
    QString calibrationButtonText; // beginCalibration_Btn
    QString updatesStatus;         // updates_status_Lbl
    QString instrumentFirmware;    // instFirmVer_LE
    QString firmwareVersionText;   // firmwareVersion_LE

    QStringList baudTexts;
    QStringList parityTexts;
    QStringList stopBitTexts;

    // The page part; model, statusFlags, demoMode and a mode button the poll checks come from
    // the poll.
    ButtonInputs buttons;
};

// Everything one poll changes on screen; nothing where a field is empty. The main window sets it
// all (the state copied back first: the pyranometer 2 box's handler reads changingPyr2Check),
// then, for a logged poll, writes the backup, graph and data files, which redraws the graph. A
// file that cannot be written is thus reported without hiding that the instrument answers.
struct DashboardView {
    enum class Branch { Connecting, Lost, Good };
    Branch branch = Branch::Good;

    QString portText; // comportReading_Lbl

    // The texts of the keys, in dictionary order: `first` for the key's first widget, `others` for
    // the rest. A key without an entry keeps what its widgets show.
    struct KeyText {
        QString key;
        QString first;
        QString others;
    };
    QList<KeyText> keyTexts;
    std::optional<QString> keyText(const QString& key, bool firstWidget = true) const;

    std::optional<QString> measurementLabel; // the status-table mode cell, outside the key texts
    std::optional<QString> commStatus;
    std::optional<QString> statusDot;
    std::optional<bool> sysStatusInfoShown;
    std::optional<bool> sysStatusErrorLook;
    std::optional<QString> firmwareVersionText;
    std::optional<QString> currentTimeLocation;
    bool restoreCursor = false; // a setting read back after its change: the busy cursor goes

    // Choice lists set to the read values (with noUpdatesFlag held); positions in the lists.
    std::optional<int> baudIndex;
    std::optional<int> parityIndex;
    std::optional<int> stopBitsIndex;
    std::optional<int> nodeIndex;
    std::optional<int> ghiNodeIndex;
    std::optional<int> pyr2NodeIndex;

    std::optional<QString> ghiConnectionStatus;
    std::optional<QString> pyr2ConnectionStatus;
    std::optional<bool> pyr2EnabledChecked; // changingPyr2Check is set in the state already

    // " BEGIN " becomes "BEGIN" and the button opens the calibration guide from now on.
    bool calibrationButtonToGuide = false;
    std::optional<bool> installEnabled; // installMessage shows while it is disabled

    std::optional<QString> currentAngleCaption;
    std::optional<QString> currentAngleText;

    // ToStop: the stop look, wired to stopManualGPSMode, the four readings shown and the four
    // inputs hidden; ToStart the reverse, wired to beginManualGPS.
    enum class ManualGpsButton { Unchanged, ToStop, ToStart };
    ManualGpsButton manualGpsButton = ManualGpsButton::Unchanged;
    std::optional<QString> checkMode; // the mode button to check: "RSB", "TSB" or "Manual"

    // Logging: write the backup, graph and data files, with the graph's lastMeasTime first.
    bool logPoll = false;
    std::optional<QTime> lastMeasTime;

    PageButtonStates buttons;
    // Versions to run a firmware update check with, in order.
    QStringList firmwareChecks;
    bool clearUpdatesStatus = false;

    // The error text of a failure that stopped the update part way: what came before it is in
    // the view and the state, nothing after it. The main window records it at the full level.
    QString failure;
};

// The three ways a poll can end on screen: waiting for the first answer after a listen, the
// instrument lost or a write pending, or a good poll.
DashboardView::Branch pollBranch(const DashboardState& state, const ValueTable& values,
                                 bool errorFlag, bool writePending);

// What the extensions are told of a poll that ended on screen this way; `pollFailed`: the
// worker's tries, a failure it still hides (the values are the last poll's).
station::LoggedSample::Kind sampleKindOf(DashboardView::Branch branch, bool pollFailed);

// One poll. `values` is the worker's table: in manual mode its GHI, DHI and DNI become "N/A", so
// that the files record no irradiance the band cannot measure.
DashboardView dashboardView(ValueTable& values, const DashboardInput& in, DashboardState& state);
