#pragma once

#include "app/customWidgets.h"
#include "configuration/infoWidgets.h"
#include "station/extension.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

class QGridLayout;
class QORD;
class QVBoxLayout;

// The text a stored-variables display shows for a list of logging variables.
QString storedVariablesText(const QStringList& variables);
inline constexpr int kStoredVariablesShown = 50;

// Looks of the page's typed number fields; both keep the field's width limits.
QString plainFieldStyle(int maxWidth);
QString validFieldStyle(int maxWidth);
QString errorFieldStyle(int maxWidth);

// The settings page of one instrument, in the form of its model: the shadow-band form
// ("VQ-27SR Plus+") or the sensor-system form ("VQ38-Plus+"). The page only shows and collects;
// the main window wires its controls to the actions and fills its readings after each poll.
// Widgets a form lacks stay null.
class instrumentPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFieldMaxWidth = 172;
    static constexpr int kSensitivityFieldWidth = 200;
    static constexpr int kFieldMinWidth = 20;
    // The mode section's two fields: narrow enough that an info panel fits beside the section
    // on a 1366 px screen, and one width in every look, so that checking a typed value never
    // moves the columns.
    static constexpr int kModeFieldWidth = 120;

    // After its own sections the page shows one for each of `extensions` that builds one, in
    // their order.
    instrumentPage(QORD* record, const QString& stand2PadSize, int stand4SpacerSize,
                   int designColumnSize, const station::Extensions* extensions = nullptr,
                   QWidget* parent = nullptr);

    // Flips the button and shows or hides the section with it.
    void collapse(QWidget* section, collapseButton* button);
    // numberTextInError on a field's text (the band offset field lets 0 through); colours the
    // field and returns true when it is in error.
    bool floatTestSettings(double maxVal, double minVal, QLineEdit* widget,
                           std::optional<int> first = std::nullopt,
                           std::optional<int> second = std::nullopt);
    // The record's node, baud rate, parity and stop bits in the communication lists.
    void showSavedLineSettings();
    // At most one of the two info panels is open.
    void showEdgeAngleExplanation();
    void showModeInfoWindow();
    // A choice list moved by the user marks its reading stale until the next poll.
    void commChange(QLabel* reading);
    void modeToggling();

    bool isSensorSystem() const { return sensorSystem_; }

    QORD* record = nullptr;

    bool noUpdatesFlag = false;
    QStringList baudrates = {QStringLiteral("9600"), QStringLiteral("19200"),
                             QStringLiteral("38400"), QStringLiteral("57600"),
                             QStringLiteral("115200")};
    QStringList parities = {QStringLiteral("None"), QStringLiteral("Even"), QStringLiteral("Odd")};
    QStringList stopbits = {QStringLiteral("1"), QStringLiteral("2")};
    bool modeInfo_Showing = false;
    bool RSB_edgeAngleInfo_Showing = false;
    QString sysStatStyle;
    QString sysStatStyleError;

    headerLabel* pageTitle_Lbl = nullptr;
    scrollArea* settingsScrollArea = nullptr;
    QWidget* settingsWidget = nullptr;

    // Sections in page order, each with its collapse button; a form's missing sections are null.
    QWidget* communicationSection = nullptr;
    collapseButton* communicationCollapse_Btn = nullptr;
    QWidget* modeSection = nullptr;
    collapseButton* modeCollapse_Btn = nullptr;
    QWidget* installationSection = nullptr;
    collapseButton* installationCollapse_Btn = nullptr;
    QWidget* customTimeSection = nullptr;
    collapseButton* customTimeCollapse_Btn = nullptr;
    QWidget* qordSettingsSection = nullptr;
    collapseButton* qordSettingsCollapse_Btn = nullptr;
    QWidget* dataSection = nullptr;
    collapseButton* dataCollapse_Btn = nullptr;
    QWidget* updatesSection = nullptr;
    collapseButton* updatesCollapse_Btn = nullptr;
    // The extensions' sections after them, each with its title row's button and the body the
    // extension built (null when it built none).
    struct ExtensionSection {
        QWidget* section = nullptr;
        collapseButton* button = nullptr;
        QWidget* body = nullptr;
    };
    QList<ExtensionSection> extensionSections;

    // COMMUNICATION: the instrument's line settings and model information.
    settingsSubCategoryLabel* commSettings_Lbl = nullptr;
    settingsSubCategoryLabel* modelInformation_Lbl = nullptr;
    toolButton* editCommSetting_Btn = nullptr;
    toolButton* saveCommSetting_Btn = nullptr;
    toolButton* discardCommSetting_Btn = nullptr;

    varLabel* comportName_Lbl = nullptr;
    varLabel* MODBUSName_Lbl = nullptr;
    varLabel* BaudrateName_Lbl = nullptr;
    varLabel* ParityName_Lbl = nullptr;
    varLabel* stopBitsName_Lbl = nullptr;
    varLabel* CommStatusName_Lbl = nullptr;
    varLabel* SysStatusName_Lbl = nullptr;

    readingLabel* comportReading_Lbl = nullptr;
    readingLabel* MODBUSReading_Lbl = nullptr;
    readingLabel* BaudrateReading_Lbl = nullptr;
    readingLabel* ParityReading_Lbl = nullptr;
    readingLabel* stopBitsReading_Lbl = nullptr;
    readingLabel* CommStatus_LE = nullptr;
    readingLabel* SysStatus_LE = nullptr;
    MyQComboBox* comport_CB = nullptr;
    toolButton* refreshBtn = nullptr;
    MyQComboBox* MODBUS_CB = nullptr;
    MyQComboBox* Baudrate_CB = nullptr;
    MyQComboBox* Parity_CB = nullptr;
    MyQComboBox* stopBits_CB = nullptr;
    QPushButton* sysStatusInfo_Btn = nullptr;

    readingLabel* instSerialNo_LE = nullptr;
    readingLabel* instFirmVer_LE = nullptr;
    readingLabel* GPS_SATS_LE = nullptr;
    readingLabel* GPSTimestamp_LE = nullptr;
    readingLabel* LatLong_LE = nullptr;
    readingLabel* elevation_LE = nullptr;
    readingLabel* azimuth_LE = nullptr;

    // Sensor-system form: the sensitivity.
    settingsSubCategoryLabel* vq38Settings_Lbl = nullptr;
    varLabel* sensitivityName_Lbl = nullptr;
    readingLabel* sensitivityReading_Lbl = nullptr;
    QLineEdit* sensitivity_LE = nullptr;
    toolButton* sensitivity_Btn = nullptr;
    toolButton* saveSensitivity_Btn = nullptr;
    toolButton* discardSensitivity_Btn = nullptr;

    // The two pyranometers.
    varLabel* GHI_NodeName_Lbl = nullptr;
    readingLabel* GHI_NodeReading_Lbl = nullptr;
    MyQComboBox* GHI_Node_CB = nullptr;
    toolButton* GHI_Node_Btn = nullptr;
    toolButton* save_GHI_Node_Btn = nullptr;
    toolButton* discard_GHI_Node_Btn = nullptr;
    readingLabel* GHI_connectionStatus_LE = nullptr;
    readingLabel* GHI_sensor_LE = nullptr;
    readingLabel* pyr1_irr_LE = nullptr;
    readingLabel* pyr1_temp_LE = nullptr;
    readingLabel* pyr1_RH_LE = nullptr;
    readingLabel* pyr1_tilt_LE = nullptr;
    readingLabel* pyr1_roll_LE = nullptr;

    varLabel* pyr2_NodeName_Lbl = nullptr;
    readingLabel* pyr2_NodeReading_Lbl = nullptr;
    MyQComboBox* pyr2_Node_CB = nullptr;
    toolButton* pyr2_Node_Btn = nullptr;
    toolButton* save_pyr2_Node_Btn = nullptr;
    toolButton* discard_pyr2_Node_Btn = nullptr;
    readingLabel* pyr2_connectionStatus_LE = nullptr;
    QCheckBox* pyr2EnabledToggle_CB = nullptr;
    readingLabel* pyr2_sensor_LE = nullptr;
    readingLabel* pyr2_Irradiance_LE = nullptr;
    readingLabel* pyr2_Temp_LE = nullptr;
    readingLabel* pyr2_RH_LE = nullptr;
    readingLabel* pyr2_tiltX_LE = nullptr;
    readingLabel* pyr2_roll_LE = nullptr;

    // MEASUREMENT MODE (shadow-band form).
    toolButton* modeInfo_Btn = nullptr;
    QRadioButton* mode_RSB_RB = nullptr;
    QRadioButton* mode_TSB_RB = nullptr;
    QRadioButton* mode_manual_RB = nullptr;
    varLabel* BAoffsetName_Lbl = nullptr;
    QLineEdit* mode_BAoffset_LE = nullptr;
    toolButton* RSB_edgeAngleInfo_Btn = nullptr;
    varLabel* manualAngleName_Lbl = nullptr;
    QLineEdit* mode_manualAngle_LE = nullptr;
    greenButton* beginMode_Btn = nullptr;
    varLabel* currentModeName_Lbl = nullptr;
    readingLabel* currentMode_LE = nullptr;
    varLabel* currentAngle_Lbl = nullptr;
    readingLabel* currentAngle_LE = nullptr;
    modeInfo* modeInfoWidget = nullptr;
    edgeAngleInfo* edgeAngleInfoWidget = nullptr;

    // INSTALLATION MODE (shadow-band form).
    greenButton* beginInstall_Btn = nullptr;
    QLabel* installMessage = nullptr;

    // CUSTOM TIME & LOCATION (shadow-band form).
    QLineEdit* dateInput_LE = nullptr;
    QLineEdit* timeInput_LE = nullptr;
    QLineEdit* latitudeInput_LE = nullptr;
    QLineEdit* longitudeInput_LE = nullptr;
    readingLabel* manGPS_date_Reading_Lbl = nullptr;
    readingLabel* manGPS_time_Reading_Lbl = nullptr;
    readingLabel* manGPS_lat_Reading_Lbl = nullptr;
    readingLabel* manGPS_long_Reading_Lbl = nullptr;
    greenButton* beginManualGPS_Btn = nullptr;
    readingLabel* currentTimeLocation_LE = nullptr;

    // QORD SETTINGS.
    readingLabel* calibValue2 = nullptr;
    greenButton* beginCalibration_Btn = nullptr;
    greenButton* beginReset_Btn = nullptr;

    // DATA.
    readingLabel* datafiles_saveto1_LE = nullptr;
    toolButton* saveToBtn1 = nullptr;
    readingLabel* variables_LE = nullptr;
    toolButton* variables_Btn = nullptr;
    MyQComboBox* format_CB = nullptr;

    // UPDATES.
    readingLabel* firmwareVersion_LE = nullptr;
    readingLabel* availableFUpdates_LE = nullptr;
    toolButton* updateF_RefreshInfo_Btn = nullptr;
    QPushButton* update_Fdl_Btn = nullptr;
    QLabel* downloadingFUpdates_Lbl = nullptr;
    QLineEdit* updates_selectFFile_LE = nullptr;
    toolButton* updates_selectFFile_Btn1 = nullptr;
    greenButton* beginFUpdate_Btn = nullptr;
    QLabel* updates_status_Lbl = nullptr;
    readingLabel* softwareVersion_LE = nullptr;
    readingLabel* availableSUpdates_LE = nullptr;
    toolButton* updateS_RefreshInfo_Btn = nullptr;
    QPushButton* update_dl_Btn = nullptr;
    QLabel* downloadingSUpdates_Lbl = nullptr;
    QLineEdit* updates_selectFileS_LE = nullptr;
    toolButton* updates_selectFileS_Btn1 = nullptr;
    greenButton* beginSUpdate_Btn = nullptr;
    // The unit's settings as a file, and back onto the unit.
    greenButton* backupSettings_Btn = nullptr;
    greenButton* restoreSettings_Btn = nullptr;
    QLabel* backupStatus_Lbl = nullptr;

    QPushButton* removeInstrument_Btn = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build(const QString& stand2PadSize, int designColumnSize,
               const station::Extensions* extensions);
    void placeInfoPanels();
    QVBoxLayout* buildFrame(int designColumnSize);
    QGridLayout* addSection(QVBoxLayout* sections, const QString& title, const QString& padSize,
                            QWidget*& section, collapseButton*& button);
    void buildCommunication(QGridLayout* grid);
    void buildMeasurementMode(QGridLayout* grid);
    void buildInstallation(QGridLayout* grid);
    void buildCustomTime(QGridLayout* grid);
    void buildQordSettings(QGridLayout* grid);
    void buildData(QGridLayout* grid);
    void buildUpdates(QGridLayout* grid);
    void presetChoices();

public:
    // Greys the line settings that a Modbus TCP gateway sets on its own serial side, with the
    // reason as their tooltip; on any other link they are as ever.
    void showLinkKind();

private:
    void connectOwnControls();

    bool sensorSystem_ = false;
};
