#include "management/readWidgetDict.h"

#include "configuration/instrumentSettings.h"
#include "errors/errorLog.h"
#include "link/QORD_Dicts.h"

#include <QLabel>
#include <map>
#include <utility>
#include <vector>

QStringList readWidgetKeys(const QString& model)
{
    // Everything but the "VQ-27SR Plus+" shadow-band system is a direct and diffuse system: it
    // has no band, no manual GPS and no status flags, but a sensitivity.
    const bool shadowBand = model == kModelVQ27;
    QStringList keys{QStringLiteral("firmwareVersion"), QStringLiteral("serialNo"),
                     QStringLiteral("pyr1_sensor"),     QStringLiteral("timeStamp"),
                     QStringLiteral("GPS_SATS")};
    if (!shadowBand)
        keys << QStringLiteral("mode");
    keys << QStringLiteral("latLong") << QStringLiteral("elevation") << QStringLiteral("azimuth")
         << QStringLiteral("GHI") << QStringLiteral("DHI") << QStringLiteral("DNI");
    if (shadowBand)
        keys << QStringLiteral("pyr1_reading");
    keys << QStringLiteral("pyr1_temp") << QStringLiteral("pyr1_tiltX")
         << QStringLiteral("pyr1_tiltY") << QStringLiteral("pyr1_RH");
    if (shadowBand)
        keys << QStringLiteral("calibrationValue") << QStringLiteral("mode")
             << QStringLiteral("manGPS_date") << QStringLiteral("manGPS_time")
             << QStringLiteral("manGPS_lat") << QStringLiteral("manGPS_long")
             << QStringLiteral("STATUS_FLAGS");
    keys << QStringLiteral("pyr2_sensor") << QStringLiteral("pyr2_irradiance")
         << QStringLiteral("pyr2_temp") << QStringLiteral("pyr2_tiltX")
         << QStringLiteral("pyr2_tiltY") << QStringLiteral("pyr2_RH")
         << QStringLiteral("baudrate") << QStringLiteral("parity") << QStringLiteral("stopbits")
         << QStringLiteral("NODE_ID") << QStringLiteral("pyr1_node_addr")
         << QStringLiteral("pyr2_node_addr");
    if (!shadowBand)
        keys << QStringLiteral("sensitivity");
    return keys;
}

void buildReadWidgetDict(ReadWidgetDict& dict, const QString& model, const instrumentPage& p,
                         const DashboardRowCells& row)
{
    using Named = std::pair<const char*, QWidget*>;
    const bool shadowBand = model == kModelVQ27;
    // The widgets of each key; the order of the keys is readWidgetKeys', which a program
    // without a window follows as well.
    const std::map<QString, std::vector<Named>> widgetsOf{
        {QStringLiteral("firmwareVersion"), {{"instFirmVer_LE", p.instFirmVer_LE}}},
        {QStringLiteral("serialNo"), {{"instSerialNo_LE", p.instSerialNo_LE}}},
        {QStringLiteral("pyr1_sensor"), {{"GHI_sensor_LE", p.GHI_sensor_LE}}},
        {QStringLiteral("timeStamp"),
         {{"GPSTimestamp_LE", p.GPSTimestamp_LE}, {"timestamp cell", row.timestamp}}},
        {QStringLiteral("GPS_SATS"), {{"GPS_SATS_LE", p.GPS_SATS_LE}}},
        {QStringLiteral("mode"),
         shadowBand ? std::vector<Named>{{"currentMode_LE", p.currentMode_LE},
                                         {"measurement mode cell", row.mode}}
                    : std::vector<Named>{{"measurement mode cell", row.mode}}},
        {QStringLiteral("latLong"), {{"LatLong_LE", p.LatLong_LE}}},
        {QStringLiteral("elevation"), {{"elevation_LE", p.elevation_LE}}},
        {QStringLiteral("azimuth"), {{"azimuth_LE", p.azimuth_LE}}},
        {QStringLiteral("GHI"), shadowBand ? std::vector<Named>{{"GHI cell", row.ghi}}
                                           : std::vector<Named>{{"pyr1_irr_LE", p.pyr1_irr_LE},
                                                                {"GHI cell", row.ghi}}},
        {QStringLiteral("DHI"), {{"DHI cell", row.dhi}}},
        {QStringLiteral("DNI"), {{"DNI cell", row.dni}}},
        {QStringLiteral("pyr1_reading"), {{"pyr1_irr_LE", p.pyr1_irr_LE}}},
        {QStringLiteral("pyr1_temp"),
         {{"pyr1_temp_LE", p.pyr1_temp_LE}, {"temperature cell", row.temp}}},
        {QStringLiteral("pyr1_tiltX"), {{"pyr1_tilt_LE", p.pyr1_tilt_LE}, {"tilt cell", row.tilt}}},
        {QStringLiteral("pyr1_tiltY"), {{"pyr1_roll_LE", p.pyr1_roll_LE}, {"roll cell", row.roll}}},
        {QStringLiteral("pyr1_RH"), {{"pyr1_RH_LE", p.pyr1_RH_LE}, {"humidity cell", row.humidity}}},
        {QStringLiteral("calibrationValue"), {{"calibValue2", p.calibValue2}}},
        {QStringLiteral("manGPS_date"), {{"manGPS_date_Reading_Lbl", p.manGPS_date_Reading_Lbl}}},
        {QStringLiteral("manGPS_time"), {{"manGPS_time_Reading_Lbl", p.manGPS_time_Reading_Lbl}}},
        {QStringLiteral("manGPS_lat"), {{"manGPS_lat_Reading_Lbl", p.manGPS_lat_Reading_Lbl}}},
        {QStringLiteral("manGPS_long"), {{"manGPS_long_Reading_Lbl", p.manGPS_long_Reading_Lbl}}},
        {QStringLiteral("STATUS_FLAGS"), {{"SysStatus_LE", p.SysStatus_LE}}},
        {QStringLiteral("pyr2_sensor"), {{"pyr2_sensor_LE", p.pyr2_sensor_LE}}},
        {QStringLiteral("pyr2_irradiance"), {{"pyr2_Irradiance_LE", p.pyr2_Irradiance_LE}}},
        {QStringLiteral("pyr2_temp"), {{"pyr2_Temp_LE", p.pyr2_Temp_LE}}},
        {QStringLiteral("pyr2_tiltX"), {{"pyr2_tiltX_LE", p.pyr2_tiltX_LE}}},
        {QStringLiteral("pyr2_tiltY"), {{"pyr2_roll_LE", p.pyr2_roll_LE}}},
        {QStringLiteral("pyr2_RH"), {{"pyr2_RH_LE", p.pyr2_RH_LE}}},
        {QStringLiteral("baudrate"), {{"BaudrateReading_Lbl", p.BaudrateReading_Lbl}}},
        {QStringLiteral("parity"), {{"ParityReading_Lbl", p.ParityReading_Lbl}}},
        {QStringLiteral("stopbits"), {{"stopBitsReading_Lbl", p.stopBitsReading_Lbl}}},
        {QStringLiteral("NODE_ID"), {{"MODBUSReading_Lbl", p.MODBUSReading_Lbl}}},
        {QStringLiteral("pyr1_node_addr"), {{"GHI_NodeReading_Lbl", p.GHI_NodeReading_Lbl}}},
        {QStringLiteral("pyr2_node_addr"), {{"pyr2_NodeReading_Lbl", p.pyr2_NodeReading_Lbl}}},
        {QStringLiteral("sensitivity"), {{"sensitivityReading_Lbl", p.sensitivityReading_Lbl}}},
    };
    for (const QString& key : readWidgetKeys(model)) {
        ReadWidgetEntry entry{key, {}};
        for (const auto& [name, widget] : widgetsOf.at(key)) {
            // A missing widget would only show up as a value that never changes on screen.
            if (!widget)
                throw TesselError(kind::KeyError,
                                  QStringLiteral("the value '%1' needs the widget %2, which the %3 "
                                                 "page or the status table lacks")
                                      .arg(key, QLatin1String(name), model));
            entry.widgets.append(widget);
        }
        dict.append(entry);
    }
}

// Searches from the front and returns the first match. A key the model does not have, such as
// "sensitivity" on the shadow-band model, gives an empty list, so a caller can loop over the
// result without a check.
QList<QWidget*> readWidgetsFor(const ReadWidgetDict& dict, const QString& key)
{
    for (const ReadWidgetEntry& entry : dict)
        if (entry.key == key)
            return entry.widgets;
    return {};
}
