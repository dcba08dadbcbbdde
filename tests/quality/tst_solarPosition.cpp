// The sun's position against the algorithm's published example, sunrise and sunset of that day,
// the Earth-sun distance through the year, and the interpolating tracker against the full
// computation.
#include "quality/solarPosition.h"

#include <QDateTime>
#include <QTest>

#include <cmath>

namespace {

// The example of Reda and Andreas: 17 October 2003, 12:30:30 at UTC-7, Golden, Colorado.
const solar::Observer kGolden{39.742476, -105.1786, 1830.14, 820, 11};
constexpr double kExampleDeltaT = 67.0;
constexpr double kTolerance = 0.01; // degrees, the accuracy the quality checks need

double unixOf(const char* utc)
{
    return double(QDateTime::fromString(QString::fromLatin1(utc), Qt::ISODate).toSecsSinceEpoch());
}

double shortWay(double degrees)
{
    return std::remainder(degrees, 360.0);
}

} // namespace

class tst_solarPosition : public QObject {
    Q_OBJECT

private slots:
    void publishedExample();
    void sunriseAndSunset_data();
    void sunriseAndSunset();
    void transit();
    void earthSunDistanceThroughTheYear();
    void trackerFollowsTheFullComputation_data();
    void trackerFollowsTheFullComputation();
};

void tst_solarPosition::publishedExample()
{
    const solar::Position p =
        solar::position(unixOf("2003-10-17T19:30:30Z"), kGolden, kExampleDeltaT);
    QVERIFY2(std::abs(p.zenith - 50.11162) < kTolerance, qPrintable(QString::number(p.zenith, 'f', 6)));
    QVERIFY2(std::abs(p.azimuth - 194.34024) < kTolerance,
             qPrintable(QString::number(p.azimuth, 'f', 6)));
    // Far inside the tolerance: the algorithm is carried out whole.
    QVERIFY(std::abs(p.zenith - 50.11162) < 1e-4);
    QVERIFY(std::abs(p.azimuth - 194.34024) < 1e-4);
    QCOMPARE(p.elevation, 90.0 - p.zenith);
    QVERIFY(p.geometricElevation < p.elevation); // refraction lifts the sun
}

void tst_solarPosition::sunriseAndSunset_data()
{
    QTest::addColumn<QString>("utc");
    QTest::addColumn<double>("tolerance");
    // The report's sunrise 06:12:43 and sunset 17:20:19 local standard time of the example day.
    // Its rise and set routine interpolates positions taken at 0 h of three days; for this
    // sunset, which falls on the next UTC day, it comes out 88 s after the moment the full
    // position reaches the horizon (an independent almanac agrees with the full position).
    QTest::newRow("sunrise") << "2003-10-17T13:12:43Z" << 10.0;
    QTest::newRow("sunset") << "2003-10-18T00:20:19Z" << 120.0;
}

// At sunrise and sunset the sun's centre stands 0.8333° under the horizon without refraction
// (its radius and the refraction at the horizon).
void tst_solarPosition::sunriseAndSunset()
{
    QFETCH(QString, utc);
    QFETCH(double, tolerance);
    constexpr double kHorizon = -0.8333;
    const double published = unixOf(utc.toLatin1().constData());
    const bool morning = utc.contains("T13:");
    const auto below = [&](double t) {
        return solar::position(t, kGolden, kExampleDeltaT).geometricElevation < kHorizon;
    };
    // The crossing within half an hour of the published time, to a second.
    double early = published - 1800, late = published + 1800;
    QCOMPARE(below(early), morning);
    QCOMPARE(below(late), !morning);
    while (late - early > 1) {
        const double middle = (early + late) / 2;
        (below(middle) == morning ? early : late) = middle;
    }
    QVERIFY2(std::abs(early - published) < tolerance,
             qPrintable(QString::number(early - published)));
}

// The report's sun transit, 11:46:04 local: the sun due south.
void tst_solarPosition::transit()
{
    const double published = unixOf("2003-10-17T18:46:04Z");
    double early = published - 1800, late = published + 1800;
    while (late - early > 0.5) {
        const double middle = (early + late) / 2;
        (solar::position(middle, kGolden, kExampleDeltaT).azimuth < 180 ? early : late) = middle;
    }
    QVERIFY2(std::abs(early - published) < 2, qPrintable(QString::number(early - published)));
}

void tst_solarPosition::earthSunDistanceThroughTheYear()
{
    const solar::Observer anywhere{0, 0};
    const double perihelion = solar::position(unixOf("2024-01-03T00:00:00Z"), anywhere).earthSunDistance;
    const double aphelion = solar::position(unixOf("2024-07-05T00:00:00Z"), anywhere).earthSunDistance;
    QVERIFY(std::abs(perihelion - 0.98333) < 1e-4);
    QVERIFY(std::abs(aphelion - 1.01673) < 1e-4);
    QVERIFY(std::abs(solar::extraterrestrialNormal(perihelion) - 1407.6) < 0.5);
    QVERIFY(std::abs(solar::extraterrestrialNormal(aphelion) - 1316.6) < 0.5);
}

void tst_solarPosition::trackerFollowsTheFullComputation_data()
{
    QTest::addColumn<QString>("dayStart");
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::newRow("example day") << "2003-10-17T00:00:00Z" << 39.742476 << -105.1786;
    // The sun's right ascension passes 360° at the March equinox.
    QTest::newRow("equinox") << "2024-03-20T00:00:00Z" << -33.9 << 18.4;
    QTest::newRow("new year, far north") << "2099-12-31T12:00:00Z" << 69.6 << 18.9;
}

void tst_solarPosition::trackerFollowsTheFullComputation()
{
    QFETCH(QString, dayStart);
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    const double start = unixOf(dayStart.toLatin1().constData());
    const solar::Observer observer{latitude, longitude};
    solar::Tracker tracker;
    double worst = 0;
    // Every 37 s over a day, and once back in time, which the tracker must take as well.
    for (double t = start; t < start + 86400; t += 37) {
        const solar::Position exact = solar::position(t, observer);
        const solar::Position fast = tracker.position(t, observer);
        worst = std::max({worst, std::abs(exact.zenith - fast.zenith),
                          std::abs(shortWay(exact.azimuth - fast.azimuth)) *
                              std::sin(exact.zenith * M_PI / 180)});
        QCOMPARE(fast.earthSunDistance > 0.98, true);
    }
    const solar::Position back = tracker.position(start, observer);
    QVERIFY(std::abs(back.zenith - solar::position(start, observer).zenith) < 1e-5);
    QVERIFY2(worst < 1e-4, qPrintable(QString::number(worst, 'g', 3)));
}

QTEST_APPLESS_MAIN(tst_solarPosition)
#include "tst_solarPosition.moc"
