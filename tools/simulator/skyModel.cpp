#include "skyModel.h"

#include <algorithm>
#include <cmath>

namespace sky {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kSecondsPerDay = 86400.0;
// Julian date of the Unix epoch, and of the J2000.0 epoch the orbital terms count from.
constexpr double kJulianUnixEpoch = 2440587.5;
constexpr double kJulianJ2000 = 2451545.0;
constexpr double kSolarConstant = 1361.0; // W/m²
// Refraction and the sun's radius lift the visible sun this much at the horizon.
constexpr double kSunriseElevation = -0.833;
// Sunrise search: coarse steps that cannot skip a whole day, refined to a second.
constexpr double kSunriseScanStep = 600.0;
constexpr double kSunriseTolerance = 1.0;
// Meinel's clear-sky beam transmittance and the Liu–Jordan diffuse share that goes with it.
constexpr double kBeamTransmittance = 0.7;
constexpr double kBeamAirMassExponent = 0.678;
constexpr double kDiffuseBase = 0.271;
constexpr double kDiffusePerBeam = 0.294;
// A sunlit site stands where it is two hours before local solar noon: the sun is well up and
// climbs for a while, and the day has hours of daylight left to show.
constexpr double kSunlitHourAngle = -30.0;
// Mid-latitudes on the summer side of the equator: a long day with a high sun.
constexpr double kSunlitLatitude = 35.0;

double wrapDegrees(double degrees)
{
    degrees = std::fmod(degrees, 360.0);
    return degrees < 0 ? degrees + 360.0 : degrees;
}

double daysSinceJ2000(double unixSeconds)
{
    return unixSeconds / kSecondsPerDay + kJulianUnixEpoch - kJulianJ2000;
}

// Kasten and Young's relative air mass, which stays finite down to the horizon.
double airMass(double elevation)
{
    const double zenith = 90.0 - elevation;
    return 1.0 / (std::cos(zenith * kDeg) + 0.50572 * std::pow(96.07995 - zenith, -1.6364));
}

} // namespace

namespace {

struct SolarCoordinates {
    double rightAscension = 0; // radians
    double declination = 0;    // radians
    double greenwichSidereal = 0; // degrees, 0 to 360
};

SolarCoordinates solarCoordinates(double unixSeconds)
{
    // The low-precision solar coordinates of the Astronomical Almanac: about 0.01° until 2050.
    const double n = daysSinceJ2000(unixSeconds);
    const double meanLongitude = wrapDegrees(280.460 + 0.9856474 * n);
    const double meanAnomaly = wrapDegrees(357.528 + 0.9856003 * n) * kDeg;
    const double eclipticLongitude =
        (meanLongitude + 1.915 * std::sin(meanAnomaly) + 0.020 * std::sin(2 * meanAnomaly)) * kDeg;
    const double obliquity = (23.439 - 0.0000004 * n) * kDeg;

    SolarCoordinates c;
    c.rightAscension =
        std::atan2(std::cos(obliquity) * std::sin(eclipticLongitude), std::cos(eclipticLongitude));
    c.declination = std::asin(std::sin(obliquity) * std::sin(eclipticLongitude));
    c.greenwichSidereal = wrapDegrees(280.46061837 + 360.98564736629 * n);
    return c;
}

} // namespace

SunPosition sunPosition(double unixSeconds, double latitude, double longitude)
{
    const SolarCoordinates c = solarCoordinates(unixSeconds);
    const double declination = c.declination;
    const double hourAngle = wrapDegrees(c.greenwichSidereal + longitude) * kDeg - c.rightAscension;

    const double lat = latitude * kDeg;
    const double sinElevation = std::sin(lat) * std::sin(declination) +
                                std::cos(lat) * std::cos(declination) * std::cos(hourAngle);
    SunPosition sun;
    sun.elevation = std::asin(std::clamp(sinElevation, -1.0, 1.0)) / kDeg;
    sun.azimuth =
        wrapDegrees(std::atan2(-std::cos(declination) * std::sin(hourAngle),
                               std::sin(declination) * std::cos(lat) -
                                   std::cos(declination) * std::cos(hourAngle) * std::sin(lat)) /
                    kDeg);
    return sun;
}

Site sunlitSite(double unixSeconds)
{
    const SolarCoordinates c = solarCoordinates(unixSeconds);
    // The hour angle is the local sidereal time less the sun's right ascension; the longitude
    // that makes it kSunlitHourAngle is where the local solar time reads mid-morning now.
    double longitude =
        wrapDegrees(c.rightAscension / kDeg - c.greenwichSidereal + kSunlitHourAngle);
    if (longitude > 180.0)
        longitude -= 360.0;
    Site site;
    site.latitude = c.declination >= 0 ? kSunlitLatitude : -kSunlitLatitude;
    // Whole hundredths: the position registers hold no finer steps, and a unit that reports
    // its place rounded must still see the sun where the rounded place sees it.
    site.latitude = std::round(site.latitude * 100) / 100;
    site.longitude = std::round(longitude * 100) / 100;
    return site;
}

double extraterrestrialNormal(double unixSeconds)
{
    // The earth's orbit brings it 3.3 % nearer the sun in early January than in early July.
    const double dayOfYear = std::fmod(daysSinceJ2000(unixSeconds), 365.25);
    return kSolarConstant * (1.0 + 0.033 * std::cos(2 * kPi * dayOfYear / 365.25));
}

Irradiance clearSky(double elevation, double unixSeconds)
{
    Irradiance sky;
    if (elevation <= 0)
        return sky;
    const double normal = extraterrestrialNormal(unixSeconds);
    const double beamShare =
        std::pow(kBeamTransmittance, std::pow(airMass(elevation), kBeamAirMassExponent));
    const double cosZenith = std::sin(elevation * kDeg);
    sky.dni = normal * beamShare;
    sky.dhi = normal * cosZenith * std::max(0.0, kDiffuseBase - kDiffusePerBeam * beamShare);
    sky.ghi = sky.dhi + sky.dni * cosZenith;
    return sky;
}

DayLight sunriseSunset(double unixSeconds, double latitude, double longitude)
{
    const double solarOffset = longitude / 360.0 * kSecondsPerDay;
    const double dayStart =
        std::floor((unixSeconds + solarOffset) / kSecondsPerDay) * kSecondsPerDay - solarOffset;
    const auto above = [&](double t) {
        return sunPosition(t, latitude, longitude).elevation - kSunriseElevation;
    };
    const auto crossing = [&](double from, double to) {
        const bool risingAtFrom = above(from) < 0;
        while (to - from > kSunriseTolerance) {
            const double middle = (from + to) / 2;
            ((above(middle) < 0) == risingAtFrom ? from : to) = middle;
        }
        return qint64(std::llround(to));
    };

    DayLight light;
    double previous = above(dayStart);
    for (double t = dayStart + kSunriseScanStep; t <= dayStart + kSecondsPerDay;
         t += kSunriseScanStep) {
        const double now = above(t);
        if (previous < 0 && now >= 0 && light.sunrise == 0)
            light.sunrise = crossing(t - kSunriseScanStep, t);
        else if (previous >= 0 && now < 0 && light.sunset == 0)
            light.sunset = crossing(t - kSunriseScanStep, t);
        previous = now;
    }
    return light;
}

} // namespace sky
