#pragma once

#include <QtGlobal>

// The sun and a cloudless sky over the simulated station: good enough for readings that move
// plausibly through the day, not for solar engineering.
namespace sky {

struct SunPosition {
    double elevation = 0; // degrees above the horizon, negative at night
    double azimuth = 0;   // degrees from north, clockwise, 0 to 360
};

SunPosition sunPosition(double unixSeconds, double latitude, double longitude);

// Irradiance outside the atmosphere on a surface facing the sun, W/m², for the day of the year.
double extraterrestrialNormal(double unixSeconds);

struct Irradiance {
    double ghi = 0; // global horizontal
    double dni = 0; // direct normal
    double dhi = 0; // diffuse horizontal
};

// ghi is dhi + dni·cos(zenith) by construction; all zero with the sun below the horizon.
Irradiance clearSky(double elevation, double unixSeconds);

struct DayLight {
    qint64 sunrise = 0; // UTC seconds; 0 when the sun does not rise (polar night)
    qint64 sunset = 0;  // UTC seconds; 0 when it does not set (polar day)
};

// Sunrise and sunset of the local solar day that contains the time.
DayLight sunriseSunset(double unixSeconds, double latitude, double longitude);

struct Site {
    double latitude = 0;  // degrees, north positive
    double longitude = 0; // degrees, east positive, -180 to 180
};

// A place where the sun stands well above the horizon at the given time and still climbs, so
// that a demonstration shows daylight at any hour.
Site sunlitSite(double unixSeconds);

} // namespace sky
