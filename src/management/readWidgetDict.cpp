/*
 * Builds the ordered map from poll values to the widgets that show them, and looks a key up in it.
 * The models share most of the keys; the shadow-band model adds its own group in the middle, and
 * the others end with the sensitivity. Entries are appended in the order in which the dashboard
 * update visits them, so moving a line here can change what the screen shows. A widget that is
 * null stops the build with an error that names it.
 */
#include "management/readWidgetDict.h"

#include "configuration/instrumentSettings.h"
#include "errors/errorLog.h"
#include "link/QORD_Dicts.h"

#include <QLabel>
#include <initializer_list>
#include <utility>

void buildReadWidgetDict(ReadWidgetDict& dict, const QString& model, const instrumentPage& p,
                         const DashboardRowCells& row)
{
    using Named = std::pair<const char*, QWidget*>;
    // The entry joins the map only after all its widgets have passed the check, so a throw leaves
    // complete entries behind and no half-filled one.
    const auto add = [&](const char* key, std::initializer_list<Named> widgets) {
        ReadWidgetEntry entry{QString::fromLatin1(key), {}};
        for (const auto& [name, widget] : widgets) {
            // A missing widget would only show up as a value that never changes on screen.
            if (!widget)
                throw TesselError(kind::KeyError,
                                  QStringLiteral("the value '%1' needs the widget %2, which the %3 "
                                                 "page or the status table lacks")
                                      .arg(QLatin1String(key), QLatin1String(name), model));
            entry.widgets.append(widget);
        }
        dict.append(entry);
    };

    // Everything but the "VQ-27SR Plus+" shadow-band system is a direct and diffuse system: it
    // has no band, no manual GPS and no status flags, but a sensitivity.
    const bool shadowBand = model == kModelVQ27;

    add("firmwareVersion", {{"instFirmVer_LE", p.instFirmVer_LE}});
    add("serialNo", {{"instSerialNo_LE", p.instSerialNo_LE}});
    add("pyr1_sensor", {{"GHI_sensor_LE", p.GHI_sensor_LE}});
    add("timeStamp", {{"GPSTimestamp_LE", p.GPSTimestamp_LE}, {"timestamp cell", row.timestamp}});
    add("GPS_SATS", {{"GPS_SATS_LE", p.GPS_SATS_LE}});
    // These models show the mode in the dashboard cell alone and get it at this place; the
    // shadow-band model adds the key further down, after calibrationValue, with a widget on the
    // page too.
    if (!shadowBand)
        add("mode", {{"measurement mode cell", row.mode}});
    add("latLong", {{"LatLong_LE", p.LatLong_LE}});
    add("elevation", {{"elevation_LE", p.elevation_LE}});
    add("azimuth", {{"azimuth_LE", p.azimuth_LE}});
    // pyr1_irr_LE shows one value per model: pyr1_reading on the shadow-band model, GHI on the
    // others. Listed under both keys, it would be written twice and keep the later value.
    if (shadowBand)
        add("GHI", {{"GHI cell", row.ghi}});
    else
        add("GHI", {{"pyr1_irr_LE", p.pyr1_irr_LE}, {"GHI cell", row.ghi}});
    add("DHI", {{"DHI cell", row.dhi}});
    add("DNI", {{"DNI cell", row.dni}});
    if (shadowBand)
        add("pyr1_reading", {{"pyr1_irr_LE", p.pyr1_irr_LE}});
    add("pyr1_temp", {{"pyr1_temp_LE", p.pyr1_temp_LE}, {"temperature cell", row.temp}});
    add("pyr1_tiltX", {{"pyr1_tilt_LE", p.pyr1_tilt_LE}, {"tilt cell", row.tilt}});
    // The Y tilt is what the screen calls roll, here and for pyr2_tiltY below.
    add("pyr1_tiltY", {{"pyr1_roll_LE", p.pyr1_roll_LE}, {"roll cell", row.roll}});
    add("pyr1_RH", {{"pyr1_RH_LE", p.pyr1_RH_LE}, {"humidity cell", row.humidity}});
    if (shadowBand) {
        add("calibrationValue", {{"calibValue2", p.calibValue2}});
        add("mode", {{"currentMode_LE", p.currentMode_LE}, {"measurement mode cell", row.mode}});
        add("manGPS_date", {{"manGPS_date_Reading_Lbl", p.manGPS_date_Reading_Lbl}});
        add("manGPS_time", {{"manGPS_time_Reading_Lbl", p.manGPS_time_Reading_Lbl}});
        add("manGPS_lat", {{"manGPS_lat_Reading_Lbl", p.manGPS_lat_Reading_Lbl}});
        add("manGPS_long", {{"manGPS_long_Reading_Lbl", p.manGPS_long_Reading_Lbl}});
        add("STATUS_FLAGS", {{"SysStatus_LE", p.SysStatus_LE}});
    }
    // From here on the keys are common to all models again, up to the sensitivity at the end.
    add("pyr2_sensor", {{"pyr2_sensor_LE", p.pyr2_sensor_LE}});
    add("pyr2_irradiance", {{"pyr2_Irradiance_LE", p.pyr2_Irradiance_LE}});
    add("pyr2_temp", {{"pyr2_Temp_LE", p.pyr2_Temp_LE}});
    add("pyr2_tiltX", {{"pyr2_tiltX_LE", p.pyr2_tiltX_LE}});
    add("pyr2_tiltY", {{"pyr2_roll_LE", p.pyr2_roll_LE}});
    add("pyr2_RH", {{"pyr2_RH_LE", p.pyr2_RH_LE}});
    add("baudrate", {{"BaudrateReading_Lbl", p.BaudrateReading_Lbl}});
    add("parity", {{"ParityReading_Lbl", p.ParityReading_Lbl}});
    add("stopbits", {{"stopBitsReading_Lbl", p.stopBitsReading_Lbl}});
    add("NODE_ID", {{"MODBUSReading_Lbl", p.MODBUSReading_Lbl}});
    add("pyr1_node_addr", {{"GHI_NodeReading_Lbl", p.GHI_NodeReading_Lbl}});
    add("pyr2_node_addr", {{"pyr2_NodeReading_Lbl", p.pyr2_NodeReading_Lbl}});
    if (!shadowBand)
        add("sensitivity", {{"sensitivityReading_Lbl", p.sensitivityReading_Lbl}});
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
