#include "quality/qualityChecks.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quality {

namespace {

// The stamp counts whole seconds: on average the instrument's clock is half a second further on
// than it says.
constexpr double kStampMidSecond = 0.5;

double shortWay(double degrees)
{
    // The result lies between -180 and 180: azimuths of 359 and 1 differ by 358, which becomes -2.
    return std::remainder(degrees, 360.0);
}

} // namespace

void ClockCheck::add(qint64 instrumentSeconds, qint64 computerUtcMs)
{
    const double offset =
        double(instrumentSeconds) + kStampMidSecond - double(computerUtcMs) / 1000.0;
    if (!samples_.empty() && std::abs(offset - samples_.back().offset) > kJumpSeconds)
        samples_.clear();
    samples_.push_back({computerUtcMs, offset});
    // A computer clock set back must not leave samples "from the future" in the window forever.
    while (!samples_.empty() && (samples_.front().atMs < computerUtcMs - kWindowMs ||
                                 samples_.front().atMs > computerUtcMs))
        samples_.pop_front();
}

std::optional<double> ClockCheck::offset() const
{
    if (int(samples_.size()) < kMinimumSamples)
        return std::nullopt;
    std::vector<double> values;
    values.reserve(samples_.size());
    for (const Sample& s : samples_)
        values.push_back(s.offset);
    const size_t middle = (values.size() - 1) / 2;
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    return values[middle];
}

std::optional<PositionDifference> positionDifference(double instrumentElevation,
                                                     double instrumentAzimuth, double elevation,
                                                     double azimuth)
{
    if (elevation <= kPositionMinElevation)
        return std::nullopt;
    PositionDifference d;
    d.elevation = instrumentElevation - elevation;
    if (elevation < kAzimuthMaxElevation)
        d.azimuth = shortWay(instrumentAzimuth - azimuth);
    return d;
}

bool positionWarns(const PositionDifference& d)
{
    return std::abs(d.elevation) > kPositionWarnElevation ||
           (d.azimuth && std::abs(*d.azimuth) > kPositionWarnAzimuth);
}

QString clockWarning(const std::optional<double>& offset)
{
    if (!offset || std::abs(*offset) <= ClockCheck::kWarnSeconds)
        return {};
    return QStringLiteral("The instrument's clock is %1 %2 this computer's")
        .arg(durationText(std::abs(*offset)),
             *offset > 0 ? QStringLiteral("ahead of") : QStringLiteral("behind"));
}

QString durationText(double seconds)
{
    if (seconds < 10)
        return QStringLiteral("%1 s").arg(QString::number(seconds, 'f', 1));
    qint64 left = std::llround(seconds);
    struct Unit {
        qint64 seconds;
        const char* name;
    };
    static constexpr Unit units[] = {{86'400, "d"}, {3'600, "h"}, {60, "min"}, {1, "s"}};
    // The largest unit that counts and the two below it: "73 d 1 h 18 min", "2 min 4 s".
    QStringList parts;
    for (const Unit& unit : units) {
        if (parts.isEmpty() && left < unit.seconds && unit.seconds > 1)
            continue;
        parts.append(QStringLiteral("%1 %2").arg(left / unit.seconds).arg(QLatin1String(unit.name)));
        left %= unit.seconds;
        if (parts.size() == 3)
            break;
    }
    return parts.join(u' ');
}

QString positionWarning(const std::optional<PositionDifference>& d)
{
    if (!d || !positionWarns(*d))
        return {};
    const double size = std::max(std::abs(d->elevation), std::abs(d->azimuth.value_or(0.0)));
    return QStringLiteral("The instrument's sun position differs from Tessel's by %1°: check its "
                          "time and position")
        .arg(QString::number(size, 'f', 1));
}

} // namespace quality
