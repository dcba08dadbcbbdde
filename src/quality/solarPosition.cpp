/*
 * Computes where the sun stands in an observer's sky at a Unix time. The work has two stages:
 * geocentric sums long periodic series for the sun's place seen from the Earth's centre, which
 * changes slowly, and topocentric turns that into elevation, zenith and azimuth for one place,
 * which follow the Earth's rotation. The free function runs both stages for a single time.
 * Tracker::position keeps two geocentric results at fixed times around the request and
 * interpolates between them, so calls close together in time can skip the series. Results are in
 * degrees, with radians used for the trigonometry.
 */
#include "quality/solarPosition.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace solar {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180.0;
constexpr double kSecondsPerDay = 86400.0;
// The Julian day of Unix time 0. It ends in a half because Julian days begin at noon.
constexpr double kJulianUnixEpoch = 2440587.5;
// Zero point of the centuries and millennia in which the polynomials and series below count time.
constexpr double kJulianJ2000 = 2451545.0;
constexpr double kDaysPerCentury = 36525.0;
constexpr double kEarthRadius = 6378140.0; // metres
constexpr double kEarthFlattening = 0.99664719; // polar over equatorial radius
// Refraction is applied down to the sun's upper limb on the horizon: radius plus the refraction
// at the horizon.
constexpr double kSunRadius = 0.26667;
constexpr double kHorizonRefraction = 0.5667;

// A term A·cos(B + C·τ) of the Earth's periodic series (VSOP87 as truncated by the algorithm).
struct Term {
    // a is in units of 1e-8, b in radians and c in radians per Julian millennium.
    double a, b, c;
};

constexpr Term kL0[] = {
    {175347046, 0, 0}, {3341656, 4.6692568, 6283.07585}, {34894, 4.6261, 12566.1517},
    {3497, 2.7441, 5753.3849}, {3418, 2.8289, 3.5231}, {3136, 3.6277, 77713.7715},
    {2676, 4.4181, 7860.4194}, {2343, 6.1352, 3930.2097}, {1324, 0.7425, 11506.7698},
    {1273, 2.0371, 529.691}, {1199, 1.1096, 1577.3435}, {990, 5.233, 5884.927},
    {902, 2.045, 26.298}, {857, 3.508, 398.149}, {780, 1.179, 5223.694},
    {753, 2.533, 5507.553}, {505, 4.583, 18849.228}, {492, 4.205, 775.523},
    {357, 2.92, 0.067}, {317, 5.849, 11790.629}, {284, 1.899, 796.298},
    {271, 0.315, 10977.079}, {243, 0.345, 5486.778}, {206, 4.806, 2544.314},
    {205, 1.869, 5573.143}, {202, 2.458, 6069.777}, {156, 0.833, 213.299},
    {132, 3.411, 2942.463}, {126, 1.083, 20.775}, {115, 0.645, 0.98},
    {103, 0.636, 4694.003}, {102, 0.976, 15720.839}, {102, 4.267, 7.114},
    {99, 6.21, 2146.17}, {98, 0.68, 155.42}, {86, 5.98, 161000.69},
    {85, 1.3, 6275.96}, {85, 3.67, 71430.7}, {80, 1.81, 17260.15},
    {79, 3.04, 12036.46}, {75, 1.76, 5088.63}, {74, 3.5, 3154.69},
    {74, 4.68, 801.82}, {70, 0.83, 9437.76}, {62, 3.98, 8827.39},
    {61, 1.82, 7084.9}, {57, 2.78, 6286.6}, {56, 4.39, 14143.5},
    {56, 3.47, 6279.55}, {52, 0.19, 12139.55}, {52, 1.33, 1748.02},
    {51, 0.28, 5856.48}, {49, 0.49, 1194.45}, {41, 5.37, 8429.24},
    {41, 2.4, 19651.05}, {39, 6.17, 10447.39}, {37, 6.04, 10213.29},
    {37, 2.57, 1059.38}, {36, 1.71, 2352.87}, {36, 1.78, 6812.77},
    {33, 0.59, 17789.85}, {30, 0.44, 83996.85}, {30, 2.74, 1349.87},
    {25, 3.16, 4690.48}};
// The leading term is about 6283.32 rad per millennium, roughly 1000 turns: the Earth's yearly
// motion.
constexpr Term kL1[] = {
    {628331966747, 0, 0}, {206059, 2.678235, 6283.07585}, {4303, 2.6351, 12566.1517},
    {425, 1.59, 3.523}, {119, 5.796, 26.298}, {109, 2.966, 1577.344},
    {93, 2.59, 18849.23}, {72, 1.14, 529.69}, {68, 1.87, 398.15},
    {67, 4.41, 5507.55}, {59, 2.89, 5223.69}, {56, 2.17, 155.42},
    {45, 0.4, 796.3}, {36, 0.47, 775.52}, {29, 2.65, 7.11},
    {21, 5.34, 0.98}, {19, 1.85, 5486.78}, {19, 4.97, 213.3},
    {17, 2.99, 6275.96}, {16, 0.03, 2544.31}, {16, 1.43, 2146.17},
    {15, 1.21, 10977.08}, {12, 2.83, 1748.02}, {12, 3.26, 5088.63},
    {12, 5.27, 1194.45}, {12, 2.08, 4694}, {11, 0.77, 553.57},
    {10, 1.3, 6286.6}, {10, 4.24, 1349.87}, {9, 2.7, 242.73},
    {9, 5.64, 951.72}, {8, 5.3, 2352.87}, {6, 2.65, 9437.76},
    {6, 4.67, 4690.48}};
constexpr Term kL2[] = {
    {52919, 0, 0}, {8720, 1.0721, 6283.0758}, {309, 0.867, 12566.152},
    {27, 0.05, 3.52}, {16, 5.19, 26.3}, {16, 3.68, 155.42},
    {10, 0.76, 18849.23}, {9, 2.06, 77713.77}, {7, 0.83, 775.52},
    {5, 4.66, 1577.34}, {4, 1.03, 7.11}, {4, 3.44, 5573.14},
    {3, 5.14, 796.3}, {3, 6.05, 5507.55}, {3, 1.19, 242.73},
    {3, 6.12, 529.69}, {3, 0.31, 398.15}, {3, 2.28, 553.57},
    {2, 4.38, 5223.69}, {2, 3.75, 0.98}};
constexpr Term kL3[] = {{289, 5.844, 6283.076}, {35, 0, 0},          {17, 5.49, 12566.15},
                        {3, 5.2, 155.42},       {1, 4.72, 3.52},     {1, 5.3, 18849.23},
                        {1, 5.97, 242.73}};
constexpr Term kL4[] = {{114, 3.142, 0}, {8, 4.13, 6283.08}, {1, 3.84, 12566.15}};
constexpr Term kL5[] = {{1, 3.14, 0}};

// Heliocentric latitude. It is tiny because the ecliptic follows the Earth's own orbit: the
// largest term is 2.8e-6 rad.
constexpr Term kB0[] = {{280, 3.199, 84334.662}, {102, 5.422, 5507.553}, {80, 3.88, 5223.69},
                        {44, 3.7, 2352.87},      {32, 4, 1577.34}};
constexpr Term kB1[] = {{9, 3.9, 5507.55}, {6, 1.73, 5223.69}};

// Distance from the sun in astronomical units: a constant of 1.00013989, and a yearly swing of
// about 0.0167 from the second term.
constexpr Term kR0[] = {
    {100013989, 0, 0}, {1670700, 3.0984635, 6283.07585}, {13956, 3.05525, 12566.1517},
    {3084, 5.1985, 77713.7715}, {1628, 1.1739, 5753.3849}, {1576, 2.8469, 7860.4194},
    {925, 5.453, 11506.77}, {542, 4.564, 3930.21}, {472, 3.661, 5884.927},
    {346, 0.964, 5507.553}, {329, 5.9, 5223.694}, {307, 0.299, 5573.143},
    {243, 4.273, 11790.629}, {212, 5.847, 1577.344}, {186, 5.022, 10977.079},
    {175, 3.012, 18849.228}, {110, 5.055, 5486.778}, {98, 0.89, 6069.78},
    {86, 5.69, 15720.84}, {86, 1.27, 161000.69}, {65, 0.27, 17260.15},
    {63, 0.92, 529.69}, {57, 2.01, 83996.85}, {56, 5.24, 71430.7},
    {49, 3.25, 2544.31}, {47, 2.58, 775.52}, {45, 5.54, 9437.76},
    {43, 6.01, 6275.96}, {39, 5.36, 4694}, {38, 2.39, 8827.39},
    {37, 0.83, 19651.05}, {37, 4.9, 12139.55}, {36, 1.67, 12036.46},
    {35, 1.84, 2942.46}, {33, 0.24, 7084.9}, {32, 0.18, 5088.63},
    {32, 1.78, 398.15}, {28, 1.21, 6286.6}, {28, 1.9, 6279.55},
    {26, 4.59, 10447.39}};
constexpr Term kR1[] = {{103019, 1.10749, 6283.07585}, {1721, 1.0644, 12566.1517},
                        {702, 3.142, 0},             {32, 1.02, 18849.23},
                        {31, 2.84, 5507.55},         {25, 1.32, 5223.69},
                        {18, 1.42, 1577.34},         {10, 5.91, 10977.08},
                        {9, 1.42, 6275.96},          {9, 0.27, 5486.78}};
constexpr Term kR2[] = {{4359, 5.7846, 6283.0758}, {124, 5.579, 12566.152}, {12, 3.14, 0},
                        {9, 3.63, 77713.77},       {6, 1.87, 5573.14},      {3, 5.47, 18849.23}};
constexpr Term kR3[] = {{145, 4.273, 6283.076}, {7, 3.92, 12566.15}};
constexpr Term kR4[] = {{4, 2.56, 6283.08}};

// Nutation: multiples of the five fundamental arguments (mean elongation of the moon, mean
// anomalies of sun and moon, the moon's argument of latitude, its ascending node) and the
// coefficients of Δψ = (a + b·T)·sin and Δε = (c + d·T)·cos, in units of 0.0001″.
struct NutationTerm {
    // y[j] multiplies x[j] in geocentric, so both must keep the same order.
    int y[5];
    double a, b, c, d;
};
// The first row depends on the ascending node alone. Its −171996 units are about −17.2″, by far
// the largest part of Δψ.
constexpr NutationTerm kNutation[] = {
    {{0, 0, 0, 0, 1}, -171996, -174.2, 92025, 8.9},
    {{-2, 0, 0, 2, 2}, -13187, -1.6, 5736, -3.1},
    {{0, 0, 0, 2, 2}, -2274, -0.2, 977, -0.5},
    {{0, 0, 0, 0, 2}, 2062, 0.2, -895, 0.5},
    {{0, 1, 0, 0, 0}, 1426, -3.4, 54, -0.1},
    {{0, 0, 1, 0, 0}, 712, 0.1, -7, 0},
    {{-2, 1, 0, 2, 2}, -517, 1.2, 224, -0.6},
    {{0, 0, 0, 2, 1}, -386, -0.4, 200, 0},
    {{0, 0, 1, 2, 2}, -301, 0, 129, -0.1},
    {{-2, -1, 0, 2, 2}, 217, -0.5, -95, 0.3},
    {{-2, 0, 1, 0, 0}, -158, 0, 0, 0},
    {{-2, 0, 0, 2, 1}, 129, 0.1, -70, 0},
    {{0, 0, -1, 2, 2}, 123, 0, -53, 0},
    {{2, 0, 0, 0, 0}, 63, 0, 0, 0},
    {{0, 0, 1, 0, 1}, 63, 0.1, -33, 0},
    {{2, 0, -1, 2, 2}, -59, 0, 26, 0},
    {{0, 0, -1, 0, 1}, -58, -0.1, 32, 0},
    {{0, 0, 1, 2, 1}, -51, 0, 27, 0},
    {{-2, 0, 2, 0, 0}, 48, 0, 0, 0},
    {{0, 0, -2, 2, 1}, 46, 0, -24, 0},
    {{2, 0, 0, 2, 2}, -38, 0, 16, 0},
    {{0, 0, 2, 2, 2}, -31, 0, 13, 0},
    {{0, 0, 2, 0, 0}, 29, 0, 0, 0},
    {{-2, 0, 1, 2, 2}, 29, 0, -12, 0},
    {{0, 0, 0, 2, 0}, 26, 0, 0, 0},
    {{-2, 0, 0, 2, 0}, -22, 0, 0, 0},
    {{0, 0, -1, 2, 1}, 21, 0, -10, 0},
    {{0, 2, 0, 0, 0}, 17, -0.1, 0, 0},
    {{2, 0, -1, 0, 1}, 16, 0, -8, 0},
    {{-2, 2, 0, 2, 2}, -16, 0.1, 7, 0},
    {{0, 1, 0, 0, 1}, -15, 0, 9, 0},
    {{-2, 0, 1, 0, 1}, -13, 0, 7, 0},
    {{0, -1, 0, 0, 1}, -12, 0, 6, 0},
    {{0, 0, 2, -2, 0}, 11, 0, 0, 0},
    {{2, 0, -1, 2, 1}, -10, 0, 5, 0},
    {{2, 0, 1, 2, 2}, -8, 0, 3, 0},
    {{0, 1, 0, 2, 2}, 7, 0, -3, 0},
    {{-2, 1, 1, 0, 0}, -7, 0, 0, 0},
    {{0, -1, 0, 2, 2}, -7, 0, 3, 0},
    {{2, 0, 0, 2, 1}, -7, 0, 3, 0},
    {{2, 0, 1, 0, 0}, 6, 0, 0, 0},
    {{-2, 0, 2, 2, 2}, 6, 0, -3, 0},
    {{-2, 0, 1, 2, 1}, 6, 0, -3, 0},
    {{2, 0, -2, 0, 1}, -6, 0, 3, 0},
    {{2, 0, 0, 0, 1}, -6, 0, 3, 0},
    {{0, -1, 1, 0, 0}, 5, 0, 0, 0},
    {{-2, -1, 0, 2, 1}, -5, 0, 3, 0},
    {{-2, 0, 0, 0, 1}, -5, 0, 3, 0},
    {{0, 0, 2, 2, 1}, -5, 0, 3, 0},
    {{-2, 0, 2, 0, 1}, 4, 0, 0, 0},
    {{-2, 1, 0, 2, 1}, 4, 0, 0, 0},
    {{0, 0, 1, -2, 0}, 4, 0, 0, 0},
    {{-1, 0, 1, 0, 0}, -4, 0, 0, 0},
    {{-2, 1, 0, 0, 0}, -4, 0, 0, 0},
    {{1, 0, 0, 0, 0}, -4, 0, 0, 0},
    {{0, 0, 1, 2, 0}, 3, 0, 0, 0},
    {{0, 0, -2, 2, 2}, -3, 0, 0, 0},
    {{-1, -1, 1, 0, 0}, -3, 0, 0, 0},
    {{0, 1, 1, 0, 0}, -3, 0, 0, 0},
    {{0, -1, 1, 2, 2}, -3, 0, 0, 0},
    {{2, -1, -1, 2, 2}, -3, 0, 0, 0},
    {{0, 0, 3, 2, 2}, -3, 0, 0, 0},
    {{2, -1, 0, 2, 2}, -3, 0, 0, 0},
};

// The array's length is part of its type, so a table is summed whole without a count being passed,
// and terms can be added without touching the callers.
template <size_t N>
double series(const Term (&terms)[N], double tau)
{
    double sum = 0;
    for (const Term& t : terms)
        sum += t.a * std::cos(t.b + t.c * tau);
    return sum;
}

// Σ Xᵢ·τⁱ of the series X0, X1, … in Horner form, from units of 1e-8 radians.
template <typename... Series>
double polynomial(double tau, const Series&... x)
{
    // The pack expands in argument order, so values[i] belongs to τⁱ and callers must pass the
    // series from X0 upwards without a gap.
    const double values[] = {series(x, tau)...};
    double sum = 0;
    // The index is unsigned, so it is tested before it is decremented: i = 0 is still used and the
    // loop then ends. For values 1, 2, 3 and τ = 2 the sum goes 3, 8, 17, which is 1 + 2·2 + 3·4.
    for (size_t i = std::size(values); i-- > 0;)
        sum = sum * tau + values[i];
    // The distance series share this scale, but give astronomical units instead of radians.
    return sum / 1e8;
}

// fmod keeps the sign of its argument, hence the correction: 725 gives 5, and −30 gives 330.
double wrap360(double degrees)
{
    degrees = std::fmod(degrees, 360.0);
    return degrees < 0 ? degrees + 360.0 : degrees;
}

// Works for either time scale: the caller adds deltaT beforehand where it needs terrestrial time.
double julianDay(double unixSeconds)
{
    return unixSeconds / kSecondsPerDay + kJulianUnixEpoch;
}

// Greenwich mean sidereal time, degrees, from the Julian day in universal time.
double meanSiderealTime(double jd)
{
    const double jc = (jd - kJulianJ2000) / kDaysPerCentury;
    // The daily term exceeds 360 because the Earth turns about 0.9856° more than a full circle per
    // day relative to the stars. The terms in jc² and jc³ are slow corrections.
    return wrap360(280.46061837 + 360.98564736629 * (jd - kJulianJ2000) +
                   jc * jc * (0.000387933 - jc / 38710000.0));
}

// The result depends on time alone and not on the observer, which lets Tracker reuse it for any
// place.
Tracker::Geocentric geocentric(double unixSeconds, double deltaT)
{
    // The series run on terrestrial time, which is deltaT seconds ahead of universal time.
    // Sidereal time follows the Earth's actual rotation, so topocentric leaves deltaT out.
    const double jde = julianDay(unixSeconds + deltaT);
    const double jce = (jde - kJulianJ2000) / kDaysPerCentury;
    const double jme = jce / 10.0;

    // The longitude grows by a full turn each year, so it is brought back to one circle.
    const double heliocentricLongitude =
        wrap360(polynomial(jme, kL0, kL1, kL2, kL3, kL4, kL5) / kRad);
    const double heliocentricLatitude = polynomial(jme, kB0, kB1) / kRad;
    const double distance = polynomial(jme, kR0, kR1, kR2, kR3, kR4);
    // From the Earth the sun is seen in the opposite direction to the Earth seen from the sun: the
    // longitude turns by half a circle and the latitude changes sign.
    const double theta = wrap360(heliocentricLongitude + 180.0);
    const double beta = -heliocentricLatitude;

    // In degrees, in the order of NutationTerm::y. They can stay unwrapped because whole multiples
    // of them go straight into sin and cos.
    const double x[5] = {
        297.85036 + jce * (445267.111480 + jce * (-0.0019142 + jce / 189474.0)),
        357.52772 + jce * (35999.050340 + jce * (-0.0001603 - jce / 300000.0)),
        134.96298 + jce * (477198.867398 + jce * (0.0086972 + jce / 56250.0)),
        93.27191 + jce * (483202.017538 + jce * (-0.0036825 + jce / 327270.0)),
        125.04452 + jce * (-1934.136261 + jce * (0.0020708 + jce / 450000.0))};
    double deltaPsi = 0;
    double deltaEpsilon = 0;
    for (const NutationTerm& t : kNutation) {
        double argument = 0;
        for (int j = 0; j < 5; ++j)
            argument += x[j] * t.y[j];
        argument *= kRad;
        deltaPsi += (t.a + t.b * jce) * std::sin(argument);
        deltaEpsilon += (t.c + t.d * jce) * std::cos(argument);
    }
    // From 0.0001″ to degrees: 3600 · 10000 = 36000000.
    deltaPsi /= 36000000.0;
    deltaEpsilon /= 36000000.0;

    // The obliquity polynomial counts time in units of ten millennia and gives arcseconds. Its
    // constant, 84381.448″, is about 23.44°.
    const double u = jme / 10.0;
    const double meanObliquity =
        84381.448 +
        u * (-4680.93 +
             u * (-1.55 +
                  u * (1999.25 +
                       u * (-51.38 +
                            u * (-249.67 +
                                 u * (-39.05 +
                                      u * (7.12 + u * (27.87 + u * (5.79 + u * 2.45)))))))));
    const double epsilon = meanObliquity / 3600.0 + deltaEpsilon;

    // Aberration moves the apparent sun back along its path by 20.4898″, about 0.0057°, at one
    // astronomical unit.
    const double aberration = -20.4898 / (3600.0 * distance);
    const double lambda = (theta + deltaPsi + aberration) * kRad;
    const double eps = epsilon * kRad;
    const double b = beta * kRad;

    Tracker::Geocentric g;
    // atan2 keeps the quadrant that a plain quotient would lose. It returns −180° to 180°, hence
    // the wrap.
    g.rightAscension = wrap360(
        std::atan2(std::sin(lambda) * std::cos(eps) - std::tan(b) * std::sin(eps),
                   std::cos(lambda)) /
        kRad);
    g.declination =
        std::asin(std::sin(b) * std::cos(eps) + std::cos(b) * std::sin(eps) * std::sin(lambda)) /
        kRad;
    g.distance = distance;
    // topocentric adds this to mean sidereal time to get apparent sidereal time. It is stored here
    // because the obliquity is not passed on.
    g.nutationInRa = deltaPsi * std::cos(eps);
    return g;
}

Position topocentric(double unixSeconds, const Tracker::Geocentric& g, const Observer& observer)
{
    const double siderealTime = meanSiderealTime(julianDay(unixSeconds)) + g.nutationInRa;
    // East longitudes are positive. The hour angle is 0 when the sun crosses the observer's
    // meridian and grows to the west, by about 15° an hour.
    const double hourAngle = wrap360(siderealTime + observer.longitude - g.rightAscension) * kRad;

    const double phi = observer.latitude * kRad;
    const double delta = g.declination * kRad;
    // The steps from here to hPrime move the viewpoint from the Earth's centre to the observer.
    // The parallax is 8.794″ at one astronomical unit and shrinks with distance.
    const double xi = (8.794 / (3600.0 * g.distance)) * kRad; // equatorial horizontal parallax
    // u is the latitude corrected for the flattening. x and y become the observer's distances from
    // the Earth's axis and from the equatorial plane, in equatorial radii. On the equator at
    // altitude 0, x is 1 and y is 0.
    const double u = std::atan(kEarthFlattening * std::tan(phi));
    const double heightShare = observer.altitude / kEarthRadius;
    const double x = std::cos(u) + heightShare * std::cos(phi);
    const double y = kEarthFlattening * std::sin(u) + heightShare * std::sin(phi);

    const double sinXi = std::sin(xi);
    const double cosH = std::cos(hourAngle);
    const double cosDelta = std::cos(delta);
    // The shift in right ascension caused by the parallax. The declination below needs it, and it
    // is then taken off the hour angle, so it comes first.
    const double deltaAlpha =
        std::atan2(-x * sinXi * std::sin(hourAngle), cosDelta - x * sinXi * cosH);
    const double deltaPrime = std::atan2((std::sin(delta) - y * sinXi) * std::cos(deltaAlpha),
                                         cosDelta - x * sinXi * cosH);
    const double hPrime = hourAngle - deltaAlpha;

    const double sinPhi = std::sin(phi);
    const double cosPhi = std::cos(phi);
    const double cosHPrime = std::cos(hPrime);
    // Rounding can push the sum just past 1 or −1, where asin would return NaN, hence the clamp.
    const double e0 = std::asin(std::clamp(sinPhi * std::sin(deltaPrime) +
                                               cosPhi * std::cos(deltaPrime) * cosHPrime,
                                           -1.0, 1.0)) /
                      kRad;
    double refraction = 0;
    // The cut-off is −0.83337°. Below it the refraction stays 0, and e0 + 5.11 cannot reach zero
    // in the division. At e0 = 0 with pressure 1010 and temperature 10 the formula gives 1.02 /
    // (60·tan 2.016°), about 0.48°.
    if (e0 >= -(kSunRadius + kHorizonRefraction))
        refraction = (observer.pressure / 1010.0) * (283.0 / (273.0 + observer.temperature)) *
                     1.02 / (60.0 * std::tan((e0 + 10.3 / (e0 + 5.11)) * kRad));

    Position p;
    p.geometricElevation = e0;
    p.elevation = e0 + refraction;
    // Taken from the refracted elevation, so this is the apparent zenith angle. geometricElevation
    // keeps the value without refraction.
    p.zenith = 90.0 - p.elevation;
    const double gamma =
        std::atan2(std::sin(hPrime), cosHPrime * sinPhi - std::tan(deltaPrime) * cosPhi) / kRad;
    // gamma counts from south, positive to the west; half a turn makes the azimuth count from
    // north through east. With the sun due south gamma is 0 and the azimuth 180°.
    p.azimuth = wrap360(gamma + 180.0);
    p.earthSunDistance = g.distance;
    return p;
}

} // namespace

// Sums the full series at each call and keeps nothing, which suits single times. deltaT is in
// seconds.
Position position(double unixSeconds, const Observer& observer, double deltaT)
{
    return topocentric(unixSeconds, geocentric(unixSeconds, deltaT), observer);
}

// Interpolates the slow geocentric place alone; topocentric still works out the hour angle for the
// exact time, as the Earth's rotation is too fast to interpolate over the sky position. The
// observer is not cached, so it may change from call to call.
Position Tracker::position(double unixSeconds, const Observer& observer)
{
    // floor rounds to the earlier node for negative times too, so the request lies at or after
    // nodeStart and f below runs from 0 up to 1.
    const double nodeStart = std::floor(unixSeconds / kNodeSeconds) * kNodeSeconds;
    // Inside the current interval no series are summed. Moving on to the next interval costs one
    // geocentric call; the first use, a longer jump or a step back costs two.
    if (!haveNodes_ || nodeStart != nodeStart_) {
        // Going forward by one interval, the old second node is the new first one.
        first_ = haveNodes_ && nodeStart == nodeStart_ + kNodeSeconds
                     ? second_
                     : geocentric(nodeStart, deltaT_);
        // A reused second node can lie outside 0° to 360° after the correction below. Nodes at
        // 359.9° and 0.1° are held as 359.9° and 360.1°; at the next step the 360.1° becomes 0.1°
        // again, to be compared with a fresh node.
        first_.rightAscension = wrap360(first_.rightAscension);
        second_ = geocentric(nodeStart + kNodeSeconds, deltaT_);
        // Right ascension passes 360° once a year: interpolate across it, not around the circle.
        if (second_.rightAscension - first_.rightAscension > 180.0)
            second_.rightAscension -= 360.0;
        else if (second_.rightAscension - first_.rightAscension < -180.0)
            second_.rightAscension += 360.0;
        nodeStart_ = nodeStart;
        haveNodes_ = true;
    }
    const double f = (unixSeconds - nodeStart_) / kNodeSeconds;
    const auto between = [f](double a, double b) { return a + (b - a) * f; };
    Geocentric g;
    // Can come out above 360° near the yearly crossing. topocentric wraps the hour angle it
    // subtracts this from, so the excess has no effect.
    g.rightAscension = between(first_.rightAscension, second_.rightAscension);
    g.declination = between(first_.declination, second_.declination);
    g.distance = between(first_.distance, second_.distance);
    g.nutationInRa = between(first_.nutationInRa, second_.nutationInRa);
    return topocentric(unixSeconds, g, observer);
}

const char* algorithmName()
{
    return "NREL Solar Position Algorithm (Reda and Andreas 2008)";
}

} // namespace solar
