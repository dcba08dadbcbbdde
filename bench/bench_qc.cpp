// The quality checks' cost. A whole day of one-second samples through the sun's position and every
// test, next to the same day with the full position algorithm at every sample (the reference,
// measured in the same run); and the extra work one logging poll does for quality: the monitor,
// the dashboard's marks and shares, and the QC file line through the data files' owner.

#include "benchHome.h"
#include "quality/qcFile.h"
#include "quality/qualityMonitor.h"
#include "quality/qualityPanel.h"
#include "quality/qualityTests.h"
#include "quality/solarPosition.h"
#include "support/benchFigures.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>

#include <cmath>
#include <cstdio>

namespace {

constexpr int kDaySamples = 86400;
// A day's archive checked in a tenth of a second: cheap enough for every poll many times over.
constexpr double kDayLimitMs = 100.0;
// A poll comes once a second; its quality work must stay a vanishing part of that.
constexpr double kPollLimitUs = 50.0;
constexpr double kDayStart = 1718928000; // 21 June 2024 00:00 UTC

// A clear day at Bern: the three components of a plausible sky, so that every test runs.
std::vector<quality::Sample> clearDay(const solar::Observer& where)
{
    std::vector<quality::Sample> day;
    day.reserve(kDaySamples);
    for (int i = 0; i < kDaySamples; ++i) {
        const solar::Position p = solar::position(kDayStart + i, where);
        const double mu = std::max(0.0, std::cos(p.zenith * M_PI / 180));
        const double dni = mu > 0 ? 900 * std::pow(mu, 0.3) : 0;
        const double dhi = mu > 0 ? 60 + 60 * mu : 0;
        day.push_back({dhi + dni * mu, dni, dhi});
    }
    return day;
}

template <typename Position>
double dayMs(const std::vector<quality::Sample>& day, const solar::Observer& where,
             Position position, int* passed)
{
    QElapsedTimer timer;
    timer.start();
    int ok = 0;
    for (int i = 0; i < kDaySamples; ++i) {
        const solar::Position p = position(kDayStart + i, where);
        const quality::Results r =
            quality::runTests(day[size_t(i)], p.zenith, solar::extraterrestrialNormal(p.earthSunDistance));
        ok += r[int(quality::Test::Closure)].outcome != quality::Outcome::Fail;
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    *passed = ok;
    return ms;
}

ValueTable pollValues(qint64 seconds)
{
    const QString stamp =
        QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("MM/dd/yyyy HH:mm:ss"));
    return {{"timeStamp", stamp},       {"latitude", "46.95"},   {"longitude", "7.45"},
            {"GHI", "850.0"},           {"DNI", "880.0"},        {"DHI", "110.0"},
            {"elevation", "60.01"},     {"azimuth", "226.45"}};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool quick = bench::quickMode(argc, argv);
    const int runs = quick ? 1 : 7;
    bench::Home home;

    const solar::Observer bern{46.95, 7.45};
    const std::vector<quality::Sample> day = clearDay(bern);

    QList<double> tracked, full;
    int passedTracked = 0, passedFull = 0;
    for (int run = 0; run < runs; ++run) {
        solar::Tracker tracker;
        tracked.append(dayMs(day, bern, [&](double t, const solar::Observer& o) {
            return tracker.position(t, o);
        }, &passedTracked));
        if (!quick || run == 0)
            full.append(dayMs(day, bern, [](double t, const solar::Observer& o) {
                return solar::position(t, o);
            }, &passedFull));
    }
    if (passedTracked != passedFull) {
        std::fprintf(stderr, "the tracker and the full algorithm disagree on the day's tests\n");
        return 1;
    }
    bool ok = bench::report(QStringLiteral("qc day (86400 samples, position + all tests)"),
                            bench::median(tracked), QStringLiteral("ms"), QStringLiteral("<="),
                            kDayLimitMs);
    bench::info(QStringLiteral("qc day, full algorithm at every sample (reference)"),
                bench::median(full), QStringLiteral("ms"));
    bench::info(QStringLiteral("qc day, reference / tracked"),
                bench::median(full) / bench::median(tracked), QStringLiteral("x"));

    // One logging poll's quality work, as the dashboard does it, in a day's QC file that grows.
    quality::QualityMonitor monitor;
    qualityPanel panel;
    const QString folder = home.filePath(QStringLiteral("Data/bench/"));
    QDir().mkpath(folder);
    const QDate today(2024, 6, 21);
    const QString path = quality::qcFilePath(folder, today);
    const int polls = quick ? 200 : 3000;
    QList<double> perPoll;
    const qint64 start = qint64(kDayStart) + 13 * 3600;
    for (int i = 0; i < polls; ++i) {
        const ValueTable values = pollValues(start + i);
        QElapsedTimer timer;
        timer.start();
        const quality::PollQuality q = monitor.poll(values, (start + i) * 1000 + 150, today, true);
        panel.showSample(q, true);
        panel.showShares(monitor.shares());
        quality::appendQcLine(path, today, QStringLiteral(","), q);
        perPoll.append(double(timer.nsecsElapsed()) / 1e3);
    }
    ok = bench::report(QStringLiteral("qc logging poll extra cost"), bench::median(perPoll),
                       QStringLiteral("us"), QStringLiteral("<="), kPollLimitUs) &&
         ok;
    return quick || ok ? 0 : 1;
}
