#pragma once

// The sun's place in the sky for a time and a place on the ground, by the Solar Position
// Algorithm of Reda and Andreas (NREL, 2004/2008): Earth's heliocentric position from the
// truncated VSOP87 series, nutation, aberration, sidereal time, then parallax and refraction
// for the observer. Its stated uncertainty is ±0.0003° from −2000 to 6000, far inside the 0.01°
// that the quality tests and the position check need.
namespace solar {

struct Observer {
    double latitude = 0;  // degrees, north positive
    double longitude = 0; // degrees, east positive
    double altitude = 0;  // metres above sea level
    double pressure = 1010;   // hPa, for refraction
    double temperature = 10;  // °C, for refraction
};

// Terrestrial minus universal time, in seconds. 69 s is its value over the 2020s (IERS); an
// error of a few seconds here moves the sun by well under 0.001°.
inline constexpr double kDefaultDeltaT = 69.0;

struct Position {
    double zenith = 0;             // topocentric, refraction included, degrees
    double azimuth = 0;            // eastward from north, 0 to 360 degrees
    double elevation = 0;          // 90 − zenith
    double geometricElevation = 0; // topocentric, without refraction
    double earthSunDistance = 1;   // astronomical units
};

// The whole algorithm for one instant, given in seconds since 1970-01-01 00:00 UTC.
Position position(double unixSeconds, const Observer& observer, double deltaT = kDefaultDeltaT);

// The same for a stream of instants close together (a day of samples). The part that depends
// only on time (the Earth's orbit, nutation, the sun's right ascension and declination) changes
// by less than 0.05° an hour and smoothly, so it is computed exactly at nodes ten minutes apart
// and interpolated linearly in between; that adds under 1e-6° and leaves only the observer's part
// (hour angle, parallax, refraction) to each sample.
class Tracker {
public:
    explicit Tracker(double deltaT = kDefaultDeltaT) : deltaT_(deltaT) {}
    Position position(double unixSeconds, const Observer& observer);

    // The interpolation interval; nodes lie on multiples of it since 1970.
    static constexpr double kNodeSeconds = 600.0;

    struct Geocentric {
        double rightAscension = 0; // degrees, unwrapped between the two nodes
        double declination = 0;    // degrees
        double distance = 1;       // astronomical units
        double nutationInRa = 0;   // Δψ·cos ε: apparent minus mean sidereal time, degrees
    };

private:
    double deltaT_;
    double nodeStart_ = 0;
    bool haveNodes_ = false;
    Geocentric first_;
    Geocentric second_;
};

// Sa: the irradiance outside the atmosphere on a surface facing the sun, W/m², from the solar
// constant and the Earth–sun distance.
inline constexpr double kSolarConstant = 1361.0;
inline double extraterrestrialNormal(double earthSunDistance)
{
    return kSolarConstant / (earthSunDistance * earthSunDistance);
}

// One line naming the method, for file headers.
const char* algorithmName();

} // namespace solar
