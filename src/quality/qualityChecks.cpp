#include "quality/qualityChecks.h"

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
    return std::remainder(degrees, 360.0);
}

} // namespace

void ClockCheck::add(qint64 instrumentSeconds, qint64 computerUtcMs)
{
    samples_.push_back(
        {computerUtcMs, double(instrumentSeconds) + kStampMidSecond - double(computerUtcMs) / 1000.0});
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
    const size_t middle = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + middle, values.end());
    if (values.size() % 2)
        return values[middle];
    const double upper = values[middle];
    const double lower = *std::max_element(values.begin(), values.begin() + middle);
    return (lower + upper) / 2.0;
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
    const double size = std::abs(*offset);
    const QString amount =
        size < 10 ? QString::number(size, 'f', 1) : QString::number(std::llround(size));
    return QStringLiteral("The instrument's clock is %1 s %2 this computer's")
        .arg(amount, *offset > 0 ? QStringLiteral("ahead of") : QStringLiteral("behind"));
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
