#pragma once

#include <QString>
#include <QtGlobal>

#include <deque>
#include <optional>

// The instrument's own clock and its own sun position, compared with this computer's UTC and
// with Tessel's computation for the instrument's time and place.
namespace quality {

class ClockCheck {
public:
    // A minute of polls: a reply that comes late once moves the median by nothing.
    static constexpr qint64 kWindowMs = 60'000;
    // The median of fewer than this could be one late reply.
    static constexpr int kMinimumSamples = 3;
    // Beyond a poll's wire time and the stamp's whole seconds, a real offset.
    static constexpr double kWarnSeconds = 2.0;
    // No reply is a minute late: an offset that moves by more was set (manual GPS, a GPS fix, the
    // computer's clock), and the polls before it say nothing of the clock as it is now.
    static constexpr double kJumpSeconds = 60.0;

    // The instrument's time stamp (whole seconds since 1970) as read at the computer's UTC time.
    void add(qint64 instrumentSeconds, qint64 computerUtcMs);
    void clear() { samples_.clear(); }
    // Instrument minus computer, seconds; nothing until the window holds enough polls. Always the
    // offset of one of the polls (the lower middle of an even count), never a value none had.
    std::optional<double> offset() const;

private:
    struct Sample {
        qint64 atMs;
        double offset;
    };
    std::deque<Sample> samples_;
};

struct PositionDifference {
    double elevation = 0;          // instrument minus Tessel, degrees
    std::optional<double> azimuth; // the same, the short way round the circle; not compared
                                   // near the zenith
};

// The sun must be this high for the comparison: near the horizon refraction, which the
// instrument may or may not include, and the shadow of the terrain make angles uncertain.
inline constexpr double kPositionMinElevation = 5.0;
inline constexpr double kPositionWarnElevation = 0.5;
inline constexpr double kPositionWarnAzimuth = 1.0;
// Near the zenith the azimuth turns fast with any tiny change of place or time (a hundredth of a
// degree of latitude swings it by degrees), so it is compared only below this elevation.
inline constexpr double kAzimuthMaxElevation = 85.0;

// Nothing while the sun is at most kPositionMinElevation up (by Tessel's geometric elevation).
std::optional<PositionDifference> positionDifference(double instrumentElevation,
                                                     double instrumentAzimuth,
                                                     double elevation, double azimuth);
bool positionWarns(const PositionDifference& d);

// A length of time as an operator reads it: "4.2 s", "46 s", "2 min 4 s", "73 d 1 h 18 min".
QString durationText(double seconds);

// The header's warning texts; empty when there is nothing to warn of.
QString clockWarning(const std::optional<double>& offset);
QString positionWarning(const std::optional<PositionDifference>& d);

} // namespace quality
