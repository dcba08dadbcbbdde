#include "quality/qualityMonitor.h"

#include <QDateTime>
#include <QFile>
#include <cmath>

// With this threshold, debug messages in the category stay off unless a logging rule turns them
// on.
Q_LOGGING_CATEGORY(lcQuality, "tessel.quality", QtInfoMsg)

namespace quality {

namespace {

// A missing name, kNA, unreadable text and a non-finite number all give nothing, so callers have
// one case to handle.
std::optional<double> numberOf(const ValueTable& values, const QString& name)
{
    const auto it = values.constFind(name);
    if (it == values.constEnd() || *it == kNA)
        return std::nullopt;
    bool ok = false;
    const double v = it->toDouble(&ok);
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

} // namespace

void DailyShares::add(const Results& results, const QDate& today)
{
    // day_ starts as a null date, so the first sample passes through here too.
    if (today != day_) {
        day_ = today;
        samples_ = 0;
        passed_.fill(0);
        tested_.fill(0);
    }
    ++samples_;
    for (int i = 0; i < kTestCount; ++i) {
        // An untested outcome counts neither for nor against: of 10 samples with 2 untested and 6
        // passed, the share is 6 / 8 = 0.75.
        if (results[i].outcome == Outcome::NotTested)
            continue;
        ++tested_[i];
        if (results[i].outcome == Outcome::Pass)
            ++passed_[i];
    }
}

DailyShares DailyShares::fromQcFile(const QString& path, const QDate& today)
{
    DailyShares shares;
    shares.day_ = today;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return shares;
    // The test codes stand after the time and the three sun columns.
    constexpr int kFirstTestColumn = 4;
    bool inRows = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!inRows) {
            inRows = line.startsWith(QStringLiteral("UTC_time"));
            continue;
        }
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(line.contains(u'\t') ? u'\t' : u',');
        if (fields.size() < kFirstTestColumn + kTestCount)
            continue;
        ++shares.samples_;
        for (int i = 0; i < kTestCount; ++i) {
            const QString& code = fields[kFirstTestColumn + i];
            if (code == outcomeCode(Outcome::Pass)) {
                ++shares.tested_[i];
                ++shares.passed_[i];
            } else if (code == outcomeCode(Outcome::Fail)) {
                ++shares.tested_[i];
            }
        }
    }
    return shares;
}

std::optional<double> DailyShares::share(Test test) const
{
    const int tested = tested_[int(test)];
    if (tested == 0)
        return std::nullopt;
    return double(passed_[int(test)]) / tested;
}

void QualityMonitor::resumeDay(const QString& qcPath, const QDate& today)
{
    if (shares_.day() != today)
        shares_ = DailyShares::fromQcFile(qcPath, today);
}

PollQuality QualityMonitor::poll(const ValueTable& values, qint64 computerUtcMs, const QDate& today,
                                 bool logged)
{
    PollQuality q;
    q.day = today;
    const QString stamp = values.value(QStringLiteral("timeStamp"), kNA);
    const std::optional<qint64> seconds = stampSeconds(stamp);
    QStringList manualGps;
    for (const char* name : {"Manual_GPS_mode", "manGPSYear", "manGPSMonth", "manGPSDay",
                             "manGPSHour", "manGPSMinute", "manGPS_lat", "manGPS_long"})
        manualGps.append(values.value(QLatin1String(name), kNA));
    const QString manualGpsNow = manualGps.join(u' ');
    if (!manualGps_.isNull() && manualGpsNow != manualGps_)
        clock_.clear();
    manualGps_ = manualGpsNow;
    if (seconds)
        clock_.add(*seconds, computerUtcMs);
    q.clockOffset = clock_.offset();
    q.utcSeconds = seconds;

    const std::optional<double> latitude = numberOf(values, QStringLiteral("latitude"));
    const std::optional<double> longitude = numberOf(values, QStringLiteral("longitude"));
    const bool placed = seconds && latitude && longitude && std::abs(*latitude) <= 90 &&
                        std::abs(*longitude) <= 180;
    if (placed) {
        solar::Observer observer;
        observer.latitude = *latitude;
        observer.longitude = *longitude;
        q.sun = tracker_.position(double(*seconds), observer);
        q.sa = solar::extraterrestrialNormal(q.sun.earthSunDistance);
        const std::optional<double> elevation = numberOf(values, QStringLiteral("elevation"));
        const std::optional<double> azimuth = numberOf(values, QStringLiteral("azimuth"));
        lastPosition_ =
            elevation && azimuth
                ? positionDifference(*elevation, *azimuth, q.sun.geometricElevation, q.sun.azimuth)
                : std::nullopt;
        q.position = lastPosition_;
    } else {
        lastPosition_.reset();
    }

    if (!logged)
        return q;
    if (placed) {
        q.tested = true;
        const Sample sample{numberOf(values, QStringLiteral("GHI")),
                            numberOf(values, QStringLiteral("DNI")),
                            numberOf(values, QStringLiteral("DHI"))};
        q.results = runTests(sample, q.sun.zenith, q.sa);
    }
    shares_.add(q.results, today);
    return q;
}

bool dniDerived(const QString& model)
{
    // Matches part of the name, so text around kModelVQ38 makes no difference.
    return !model.contains(kModelVQ38);
}

} // namespace quality
