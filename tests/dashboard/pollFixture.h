/*
 * Builds a table of readings, settings and identity values for tests that need a poll that
 * succeeded. Each call makes a new table, so a test can change or remove entries without affecting
 * another. Values are text throughout, numbers included, and replacements have to be text too.
 */
#pragma once

#include "link/QORD_Dicts.h"

// A shadow-band system in RSB mode that has been answering for a while, as the poll worker's
// table holds it.
inline ValueTable goodPoll()
{
    // Some entries repeat one another and should change together: GHI and pyr1_reading are both
    // 523.4, latitude 35.68 is 3568 in manGPS_lat, and the time stamp agrees with the manGPS date
    // and time.
    return {{"firmwareVersion", "112"},
            {"serialNo", "1234"},
            {"sensorModel", "1"},
            {"STATUS_FLAGS", "0"},
            {"mode", "1"},
            {"timeStamp", "06/21/2024 13:05:09"},
            {"GHI", "523.4"},
            {"DHI", "95.3"},
            {"DNI", "801.2"},
            {"pyr1_reading", "523.4"},
            {"pyr1_temp", "24.5"},
            {"pyr1_tiltX", "0.3"},
            {"pyr1_tiltY", "-0.2"},
            {"pyr1_RH", "41.0"},
            {"pyr2_irradiance", "96.1"},
            {"pyr2_temp", "23.9"},
            {"pyr2_tiltX", "0.1"},
            {"pyr2_tiltY", "0.4"},
            {"pyr2_RH", "40.5"},
            {"GPS_SATS", "9"},
            {"latitude", "35.68"},
            {"longitude", "139.69"},
            {"elevation", "45.2"},
            {"azimuth", "180.5"},
            {"calibrationValue", "512"},
            {"rsb_enc", "100"},
            {"baudrate", "19200"},
            {"parityStopbits", "513"},
            {"NODE_ID", "1"},
            {"pyr1_sensor", "1"},
            {"pyr1_node_addr", "2"},
            {"pyr2_sensor", "1"},
            {"pyr2_node_addr", "3"},
            {"PYR2_ENABLED", "1"},
            {"Manual_GPS_mode", "0"},
            {"manGPSYear", "2024"},
            {"manGPSMonth", "6"},
            {"manGPSDay", "21"},
            {"manGPSHour", "13"},
            {"manGPSMinute", "5"},
            {"manGPS_lat", "3568"},
            {"manGPS_long", "13969"},
            {"demo_mode", "0"},
            {"bandOffset", "5"}};
}
