// The clock and sun-position checks, today's shares, and the day's QC file.
#include "quality/qcFile.h"
#include "quality/qualityChecks.h"
#include "quality/qualityMonitor.h"
#include "records/textFiles.h"
#include "support/testHome.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quality;

namespace {

// A whole second, so kNowMs / 1000 loses nothing and can serve as the expected value of the
// midsummer stamp in stampsAreRead_data.
constexpr qint64 kNowMs = 1'718'975'109'000; // 21 June 2024 13:05:09 UTC

// A poll every second for `seconds`, the instrument `aheadS` ahead; the poll's reply comes 150 ms
// after the stamp's second began.
void feed(ClockCheck& clock, int seconds, qint64 aheadS, qint64 startMs = kNowMs)
{
    for (int i = 0; i < seconds; ++i) {
        const qint64 atMs = startMs + i * 1000 + 150;
        // The integer division drops the 150 ms, so the stamp is a whole second like the
        // instrument's. With aheadS = 0 the stamp lies 0.15 s before the reply, which is why the
        // callers allow a difference of 1 s.
        clock.add((atMs / 1000) + aheadS, atMs);
    }
}

// A file that cannot be opened gives an empty list, so the caller's line count fails before a line
// is indexed. Empty parts are skipped because the text ends with a line end; blank lines would go
// uncounted too.
QStringList linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QString::fromLatin1(textfile::lineEnd()),
                                                   Qt::SkipEmptyParts);
}

ValueTable sunnyPoll(const QString& stamp)
{
    // Bern on midsummer's day, 13:05 UTC: the sun stands 60° up in the south-west.
    return {{"timeStamp", stamp}, {"latitude", "46.95"}, {"longitude", "7.45"},
            {"GHI", "850.0"},     {"DNI", "880.0"},      {"DHI", "110.0"},
            {"elevation", "N/A"}, {"azimuth", "N/A"}};
}

} // namespace

class tst_qualityChecks : public QObject {
    Q_OBJECT

private slots:
    void clockIsSmoothedOverAMinute();
    void clockWarningTexts_data();
    void clockWarningTexts();
    void positionDifferences_data();
    void positionDifferences();
    void stampsAreRead_data();
    void stampsAreRead();
    void monitorTestsLoggedPollsAndCountsToday();
    void qcFileStartsWithItsHeaderAndAppends();
    void sharesAreReadBackFromTheDaysFile_data();
    void sharesAreReadBackFromTheDaysFile();
    void qcRowsAreDatedInUtc_data();
    void qcRowsAreDatedInUtc();
    void qcPositionColumns_data();
    void qcPositionColumns();
};

void tst_qualityChecks::clockIsSmoothedOverAMinute()
{
    ClockCheck clock;
    feed(clock, ClockCheck::kMinimumSamples - 1, 0);
    QVERIFY(!clock.offset()); // too few polls to judge

    feed(clock, 60, 0);
    QVERIFY(std::abs(*clock.offset()) < 1.0);
    // One reply 30 s late changes nothing.
    clock.add(kNowMs / 1000 + 61, kNowMs + 61'000 + 30'000);
    QVERIFY(clockWarning(clock.offset()).isEmpty());

    // A clock set 120 s ahead warns once it holds the minute's median.
    ClockCheck ahead;
    feed(ahead, 30, 0);
    feed(ahead, 40, 120, kNowMs + 30'000);
    QVERIFY(std::abs(*ahead.offset() - 120) < 1.0);
    QCOMPARE(clockWarning(ahead.offset()),
             QStringLiteral("The instrument's clock is 2 min 0 s ahead of this computer's"));

    // Samples older than the minute drop out; so do ones "from the future" after the computer's
    // clock was set back.
    ClockCheck back;
    feed(back, 10, 300);
    feed(back, 5, 0, kNowMs - 3'600'000);
    QVERIFY(std::abs(*back.offset()) < 1.0);

    // Half old, half new offset: the median is one of them, never the half-way value no poll had.
    ClockCheck even;
    feed(even, 30, 0);
    feed(even, 30, 50, kNowMs + 30'000);
    const double median = *even.offset();
    QVERIFY2(std::abs(median) < 1.0 || std::abs(median - 50) < 1.0, qPrintable(QString::number(median)));
    ClockCheck four;
    for (const double offset : {10.0, 11.0, 30.0, 31.0})
        four.add(kNowMs / 1000 + qint64(offset), kNowMs + 500);
    QCOMPARE(*four.offset(), 11.0);

    // A clock that jumps (set by hand, or a GPS fix) is judged on the polls after the jump alone.
    ClockCheck jumped;
    feed(jumped, 30, 0);
    feed(jumped, ClockCheck::kMinimumSamples - 1, 3'145'143, kNowMs + 30'000);
    QVERIFY(!jumped.offset());
    feed(jumped, 1, 3'145'143, kNowMs + 32'000);
    QVERIFY(std::abs(*jumped.offset() - 3'145'143) < 1.0);
    feed(jumped, 1, 0, kNowMs + 33'000);
    QVERIFY(!jumped.offset());
}

void tst_qualityChecks::clockWarningTexts_data()
{
    QTest::addColumn<double>("offset");
    QTest::addColumn<QString>("text");
    QTest::newRow("2 s is in time") << 2.0 << "";
    QTest::newRow("2.1 s ahead") << 2.1 << "The instrument's clock is 2.1 s ahead of this computer's";
    QTest::newRow("124 s ahead") << 124.3 << "The instrument's clock is 2 min 4 s ahead of this computer's";
    QTest::newRow("behind") << -45.6 << "The instrument's clock is 46 s behind this computer's";
    QTest::newRow("an hour and 5 s") << 3605.0 << "The instrument's clock is 1 h 0 min 5 s ahead of this computer's";
    QTest::newRow("weeks ahead") << 3145143.0 << "The instrument's clock is 36 d 9 h 39 min ahead of this computer's";
    QTest::newRow("days behind") << -(73 * 86400.0 + 3600 + 18 * 60 + 59) << "The instrument's clock is 73 d 1 h 18 min behind this computer's";
}

void tst_qualityChecks::clockWarningTexts()
{
    QFETCH(double, offset);
    QFETCH(QString, text);
    QCOMPARE(clockWarning(offset), text);
}

void tst_qualityChecks::positionDifferences_data()
{
    QTest::addColumn<double>("instrumentElevation");
    QTest::addColumn<double>("instrumentAzimuth");
    QTest::addColumn<double>("elevation");
    QTest::addColumn<double>("azimuth");
    QTest::addColumn<bool>("compared");
    QTest::addColumn<QString>("warning");
    // An azimuth 0.6° off passes while an elevation 0.6° off warns in the next row: the two angles
    // have separate limits.
    QTest::newRow("agrees") << 40.3 << 150.6 << 40.0 << 150.0 << true << "";
    QTest::newRow("elevation 0.6 off")
        << 40.6 << 150.0 << 40.0 << 150.0 << true
        << "The instrument's sun position differs from Tessel's by 0.6°: check its time and position";
    QTest::newRow("azimuth 2.1 off")
        << 40.0 << 152.1 << 40.0 << 150.0 << true
        << "The instrument's sun position differs from Tessel's by 2.1°: check its time and position";
    // Plain subtraction gives -360.2°. Taken the short way round the circle the two azimuths are
    // 0.2° apart.
    QTest::newRow("azimuth across north") << 20.0 << -0.4 << 20.0 << 359.8 << true << "";
    // With the computed sun this low there is no comparison, so differences of 4° and 10° give
    // neither a value nor a warning.
    QTest::newRow("sun 5° up") << 9.0 << 100.0 << 5.0 << 90.0 << false << "";
    // The azimuths are 180° apart, yet so near the zenith they say little. Just the 0.2° in
    // elevation is judged, and it passes.
    QTest::newRow("near the zenith, elevation only") << 87.0 << 300.0 << 87.2 << 120.0 << true << "";
}

void tst_qualityChecks::positionDifferences()
{
    QFETCH(double, instrumentElevation);
    QFETCH(double, instrumentAzimuth);
    QFETCH(double, elevation);
    QFETCH(double, azimuth);
    QFETCH(bool, compared);
    QFETCH(QString, warning);
    const auto d = positionDifference(instrumentElevation, instrumentAzimuth, elevation, azimuth);
    QCOMPARE(d.has_value(), compared);
    QCOMPARE(positionWarning(d), warning);
}

void tst_qualityChecks::stampsAreRead_data()
{
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<qint64>("seconds");
    QTest::newRow("epoch + 1") << "01/01/1970 00:00:01" << qint64(1);
    QTest::newRow("midsummer") << "06/21/2024 13:05:09" << kNowMs / 1000;
    QTest::newRow("leap day") << "02/29/2024 23:59:59" << qint64(1709251199);
    QTest::newRow("N/A") << "N/A" << qint64(-1);
    // The month comes first in a stamp. Read day first this would be a valid 13 January, so the
    // row also guards the order of the fields.
    QTest::newRow("month 13") << "13/01/2024 00:00:00" << qint64(-1);
    QTest::newRow("letters") << "06/2x/2024 13:05:09" << qint64(-1);
}

void tst_qualityChecks::stampsAreRead()
{
    QFETCH(QString, stamp);
    QFETCH(qint64, seconds);
    const std::optional<qint64> read = stampSeconds(stamp);
    // The rows write -1 for a stamp that must give no value; none of the readable stamps comes to
    // -1.
    QCOMPARE(read.value_or(-1), seconds);
}

void tst_qualityChecks::monitorTestsLoggedPollsAndCountsToday()
{
    QualityMonitor monitor;
    const QDate today(2024, 6, 21);
    const PollQuality unlogged =
        monitor.poll(sunnyPoll("06/21/2024 13:05:09"), kNowMs, today, false);
    QVERIFY(!unlogged.tested);
    QCOMPARE(monitor.shares().samples(), 0);

    const PollQuality q = monitor.poll(sunnyPoll("06/21/2024 13:05:10"), kNowMs + 1000, today, true);
    QVERIFY(q.tested);
    QVERIFY(std::abs(q.sun.elevation - 60.0) < 0.1);
    QVERIFY(std::abs(q.sun.azimuth - 226.4) < 0.1);
    QVERIFY(std::abs(q.sa - 1317.9) < 0.5); // the Earth is near aphelion
    QCOMPARE(q.utcSeconds.value_or(-1), kNowMs / 1000 + 1);
    QCOMPARE(markOf(Component::Ghi, q.results), Mark::Pass);

    ValueTable overcast = sunnyPoll("06/21/2024 13:05:11");
    overcast["DHI"] = "900.0"; // above GHI
    const PollQuality bad = monitor.poll(overcast, kNowMs + 2000, today, true);
    QCOMPARE(bad.results[int(Test::DiffuseRatio)].outcome, Outcome::Fail);
    QCOMPARE(monitor.shares().samples(), 2);
    QCOMPARE(*monitor.shares().share(Test::DiffuseRatio), 0.5);
    QCOMPARE(*monitor.shares().share(Test::GhiPossible), 1.0);

    // Without a position nothing is tested, but the sample counts.
    ValueTable lost = sunnyPoll("06/21/2024 13:05:12");
    lost["latitude"] = "N/A";
    QVERIFY(!monitor.poll(lost, kNowMs + 3000, today, true).tested);
    QCOMPARE(monitor.shares().samples(), 3);
    QCOMPARE(*monitor.shares().share(Test::DiffuseRatio), 0.5);

    // Manual GPS set or stopped starts the clock comparison over, even when the clock moved by
    // less than a jump.
    QualityMonitor manual;
    for (int i = 0; i < 5; ++i) {
        ValueTable poll = sunnyPoll(QStringLiteral("06/21/2024 13:05:2%1").arg(i));
        poll["Manual_GPS_mode"] = "0";
        QVERIFY(manual.poll(poll, kNowMs + 11'000 + i * 1000, today, false).clockOffset.has_value() == (i >= 2));
    }
    ValueTable set = sunnyPoll("06/21/2024 13:05:25");
    set["Manual_GPS_mode"] = "1";
    QVERIFY(!manual.poll(set, kNowMs + 16'000, today, false).clockOffset);

    // A new local day starts the shares afresh.
    monitor.poll(sunnyPoll("06/21/2024 13:05:13"), kNowMs + 4000, today.addDays(1), true);
    QCOMPARE(monitor.shares().samples(), 1);
    QCOMPARE(*monitor.shares().share(Test::DiffuseRatio), 1.0);
}

void tst_qualityChecks::qcFileStartsWithItsHeaderAndAppends()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDate today(2024, 6, 21);
    const QString path = qcFilePath(dir.path() + "/", today);
    QVERIFY(path.endsWith("/QC_20240621.txt"));

    QualityMonitor monitor;
    PollQuality first;
    for (int i = 0; i < 3; ++i)
        first = monitor.poll(sunnyPoll("06/21/2024 13:05:0" + QString::number(i)),
                             kNowMs - 9000 + i * 1000, today, true);
    appendQcLine(path, today, "\t", first);
    const PollQuality second = monitor.poll(sunnyPoll("06/21/2024 13:05:03"), kNowMs - 6000, today, true);
    appendQcLine(path, today, "\t", second);

    const QStringList lines = linesOf(path);
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0], QStringLiteral("21/06/2024"));
    QVERIFY(lines[1].startsWith("# Sun position: NREL Solar Position Algorithm"));
    QVERIFY(!lines[1].contains('\t') && !lines[1].contains(','));
    QCOMPARE(lines[2].split('\t'), qcColumns());
    const QStringList fields = lines[4].split('\t');
    QCOMPARE(fields.size(), qcColumns().size());
    QCOMPARE(fields[0], QStringLiteral("2024-06-21T13:05:03Z"));
    QVERIFY(std::abs(fields[1].toDouble() - second.sun.zenith) < 1e-4);
    QCOMPARE(fields[qcColumns().indexOf("GHI_possible")], QStringLiteral("pass"));
    QCOMPARE(fields[qcColumns().indexOf("elevation_diff_deg")], QStringLiteral("N/A"));
    QVERIFY(std::abs(fields[qcColumns().indexOf("clock_offset_s")].toDouble()) < 1.0);

    // A line cut short by a crash is ended before the next one, which keeps its own line.
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write("13:05:04\tpa");
    file.close();
    appendQcLine(path, today, "\t", second);
    const QStringList after = linesOf(path);
    QCOMPARE(after.size(), 7);
    QCOMPARE(after.last(), lines[4]);
}

// The QC file is named by the local day, as the data file is, so away from Greenwich one file
// holds rows of two UTC days: each row must carry its own date for the file read alone to put it
// on the right day.
void tst_qualityChecks::qcRowsAreDatedInUtc_data()
{
    QTest::addColumn<int>("utcOffsetHours"); // the computer's local clock at the site
    QTest::addColumn<QString>("stamp");      // the instrument's UTC time stamp
    QTest::addColumn<QString>("file");       // the local day's file the row belongs in
    QTest::addColumn<QString>("rowTime");
    // Wellington in June, UTC+12: its 22 June runs from 21 June 12:00 to 22 June 12:00 UTC.
    QTest::newRow("Wellington, last second of a UTC day")
        << 12 << "06/21/2026 23:59:59" << "QC_20260622.txt" << "2026-06-21T23:59:59Z";
    QTest::newRow("Wellington, 00:00 UTC")
        << 12 << "06/22/2026 00:00:00" << "QC_20260622.txt" << "2026-06-22T00:00:00Z";
    QTest::newRow("Wellington, before local midnight")
        << 12 << "06/22/2026 11:59:59" << "QC_20260622.txt" << "2026-06-22T11:59:59Z";
    QTest::newRow("Wellington, local midnight")
        << 12 << "06/22/2026 12:00:00" << "QC_20260623.txt" << "2026-06-22T12:00:00Z";
    // Denver in June, UTC-6: its 21 June runs from 21 June 06:00 to 22 June 06:00 UTC.
    QTest::newRow("Denver, last second of a UTC day")
        << -6 << "06/21/2026 23:59:59" << "QC_20260621.txt" << "2026-06-21T23:59:59Z";
    QTest::newRow("Denver, 00:00 UTC")
        << -6 << "06/22/2026 00:00:00" << "QC_20260621.txt" << "2026-06-22T00:00:00Z";
    QTest::newRow("Denver, before local midnight")
        << -6 << "06/22/2026 05:59:59" << "QC_20260621.txt" << "2026-06-22T05:59:59Z";
    QTest::newRow("Denver, local midnight")
        << -6 << "06/22/2026 06:00:00" << "QC_20260622.txt" << "2026-06-22T06:00:00Z";
    QTest::newRow("New Year's Eve at Greenwich")
        << 0 << "12/31/2026 23:59:59" << "QC_20261231.txt" << "2026-12-31T23:59:59Z";
}

void tst_qualityChecks::qcRowsAreDatedInUtc()
{
    QFETCH(int, utcOffsetHours);
    QFETCH(QString, stamp);
    QFETCH(QString, file);
    QFETCH(QString, rowTime);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const qint64 seconds = stampSeconds(stamp).value();
    const QDate today =
        QDateTime::fromSecsSinceEpoch(seconds + utcOffsetHours * 3600, Qt::UTC).date();

    QualityMonitor monitor;
    const PollQuality q = monitor.poll(sunnyPoll(stamp), seconds * 1000 + 150, today, true);
    appendQcLine(qcFilePath(dir.path() + "/", today), today, ",", q);

    const QStringList lines = linesOf(dir.filePath(file));
    QCOMPARE(lines.size(), 4);
    const QString time = lines[3].section(u',', 0, 0);
    QCOMPARE(time, rowTime);
    QCOMPARE(QDateTime::fromString(time, Qt::ISODate).toSecsSinceEpoch(), seconds);
}

// The position columns: a difference in degrees, or "N/A" where the two were not compared. Near
// the zenith only the elevation is compared, and its azimuth column must not read as agreement.
void tst_qualityChecks::qcPositionColumns_data()
{
    QTest::addColumn<double>("instrumentElevation");
    QTest::addColumn<double>("instrumentAzimuth");
    QTest::addColumn<double>("elevation");
    QTest::addColumn<double>("azimuth");
    QTest::addColumn<QString>("elevationDiff");
    QTest::addColumn<QString>("azimuthDiff");
    QTest::newRow("well up") << 40.3 << 150.6 << 40.0 << 150.0 << "0.30" << "0.60";
    QTest::newRow("azimuth across north") << 20.0 << -0.4 << 20.0 << 359.8 << "0.00" << "-0.20";
    QTest::newRow("azimuth agrees") << 50.0 << 150.0 << 50.0 << 150.0 << "0.00" << "0.00";
    QTest::newRow("84.9 deg up") << 84.9 << 121.0 << 84.9 << 120.0 << "0.00" << "1.00";
    QTest::newRow("85 deg up") << 85.05 << 121.0 << 85.0 << 120.0 << "0.05" << "N/A";
    QTest::newRow("near the zenith") << 87.0 << 300.0 << 87.2 << 120.0 << "-0.20" << "N/A";
    QTest::newRow("sun 5 deg up") << 9.0 << 100.0 << 5.0 << 90.0 << "N/A" << "N/A";
}

void tst_qualityChecks::qcPositionColumns()
{
    QFETCH(double, instrumentElevation);
    QFETCH(double, instrumentAzimuth);
    QFETCH(double, elevation);
    QFETCH(double, azimuth);
    QFETCH(QString, elevationDiff);
    QFETCH(QString, azimuthDiff);
    PollQuality q;
    q.position = positionDifference(instrumentElevation, instrumentAzimuth, elevation, azimuth);
    const QStringList values = qcValues(q);
    QCOMPARE(values.size(), qcColumns().size());
    QCOMPARE(values[qcColumns().indexOf("elevation_diff_deg")], elevationDiff);
    QCOMPARE(values[qcColumns().indexOf("azimuth_diff_deg")], azimuthDiff);
}

void tst_qualityChecks::sharesAreReadBackFromTheDaysFile_data()
{
    QTest::addColumn<QString>("delimiter");
    QTest::newRow("comma") << ",";
    QTest::newRow("tab") << "\t";
}

// What the day's file holds gives the same shares as the samples counted as they came.
void tst_qualityChecks::sharesAreReadBackFromTheDaysFile()
{
    QFETCH(QString, delimiter);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDate today(2024, 6, 21);
    const QString path = qcFilePath(dir.path() + "/", today);
    QCOMPARE(DailyShares::fromQcFile(path, today).samples(), 0); // no file yet

    QualityMonitor monitor;
    for (int i = 0; i < 6; ++i) {
        ValueTable poll = sunnyPoll(QStringLiteral("06/21/2024 13:05:1%1").arg(i));
        if (i % 3 == 1)
            poll["DHI"] = "900.0"; // above GHI: the ratio fails
        if (i == 4)
            poll["latitude"] = "N/A"; // counted, not tested
        appendQcLine(path, today, delimiter, monitor.poll(poll, kNowMs + 1000 + i * 1000, today, true));
    }
    // A row of the time-only form an older Tessel wrote, and a torn one a crash may leave.
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    QStringList old = qcValues(monitor.poll(sunnyPoll("06/21/2024 13:05:16"), kNowMs + 7000, today, true));
    old[0] = "13:05:16";
    file.write(old.join(delimiter).toUtf8() + textfile::lineEnd() + "13:05:17" + delimiter.toUtf8() + "12.3");
    file.close();

    const DailyShares read = DailyShares::fromQcFile(path, today);
    QCOMPARE(read.day(), today);
    QCOMPARE(read.samples(), monitor.shares().samples());
    for (int i = 0; i < kTestCount; ++i)
        QCOMPARE(read.share(Test(i)), monitor.shares().share(Test(i)));

    // A monitor that resumes the day goes on counting from there.
    QualityMonitor restarted;
    restarted.resumeDay(path, today);
    restarted.poll(sunnyPoll("06/21/2024 13:05:18"), kNowMs + 9000, today, true);
    QCOMPARE(restarted.shares().samples(), read.samples() + 1);
}

QTEST_GUILESS_MAIN(tst_qualityChecks)
#include "tst_qualityChecks.moc"
