#include "graphs/popupGraphData.h"

#include <QTest>
#include <charconv>
#include <cstring>

using namespace graph;

namespace {

// What a curve draws, as text: "p x,y" for a point, "l x0,y0 x1,y1" for a line.
struct RecordingSink {
    // Entries stay in call order, so comparing the list also pins that a sample's own point comes
    // before the line joining it to its predecessor.
    QStringList drawn;
    void point(double x, double y) { drawn.append(QStringLiteral("p %1,%2").arg(x).arg(y)); }
    void line(double x0, double y0, double x1, double y1)
    {
        drawn.append(QStringLiteral("l %1,%2 %3,%4").arg(x0).arg(y0).arg(x1).arg(y1));
    }
};

// One pixel per second and per unit: the sample (t, v) lies at (t, 100 - v).
const PlotFrame kFrame = PlotFrame::of(0, 100, 0, 100, 0, 100, 0, 100);

QStringList clock(const QList<int>& seconds)
{
    QStringList out;
    for (int s : seconds)
        out.append(clockText(std::chrono::seconds(s)));
    return out;
}

// A curve's texts and the parsed columns of the same texts: two readings every walk over a
// curve must agree on.
struct TwoReadings {
    // Members are initialised in declaration order, not in the order written here. The cached
    // curve needs both lists and both caches to exist already, and the text curve is handed the
    // address of y, so these two must stay declared last.
    TwoReadings(const QStringList& times_, const QStringList& values_)
        : x(times_), y(values_), cached(times.sync(x), &values.sync(y)), texts(x, &y)
    {
    }
    // The flag only picks the overload; index, from and the running range pass through unchanged,
    // so a difference in the result can come only from the reading.
    void widen(bool fromColumns, int index, qsizetype from, double& lowest, double& highest) const
    {
        if (fromColumns)
            widenOver(cached, index, from, lowest, highest);
        else
            widenOver(texts, index, from, lowest, highest);
    }

    const QStringList x;
    const QStringList y;
    ColumnCache<TimeColumn> times;
    ColumnCache<ValueColumn> values;
    const CachedCurve cached;
    const TextCurve texts;
};

} // namespace

class tst_popupGraphData : public QObject {
    Q_OBJECT

private slots:
    void timeColumnParsesInSteps()
    {
        // The third time is earlier than the second, and the last text ends in the letter O
        // instead of a zero, so it cannot be read as a time.
        const QStringList texts = {"00:00:10", "00:00:20", "00:00:15", "0:0:3O"};
        TimeColumn whole;
        whole.source = texts;
        whole.parseUpTo(texts.size());
        TimeColumn stepwise;
        stepwise.source = texts;
        // Stops after 10 and 20, which still rise. The next call must go on at index 2 and compare
        // 15 with the 20 parsed before the stop, or the order would wrongly seem intact.
        stepwise.parseUpTo(2);
        QVERIFY(stepwise.ordered);
        stepwise.parseUpTo(texts.size());
        for (const TimeColumn* c : {&whole, &stepwise}) {
            QCOMPARE(c->parsed, texts.size());
            // A text that is no time gets kBadTime instead of being left out, which keeps
            // seconds[i] matched to source[i].
            QCOMPARE(c->seconds, (std::vector<qint32>{10, 20, 15, kBadTime}));
            QVERIFY(!c->ordered); // a time earlier than the one before, then no time at all
        }
    }

    void valueColumnKinds()
    {
        ValueColumn c;
        // Blank and N/A mean that a value is absent, while "12,3" and "inf" are present but not
        // accepted as numbers. Only the second sort is counted in notNumbers.
        c.source = {"1.5", "", "N/A", "12,3", "inf", "-4"};
        c.parseUpTo(3);
        c.parseUpTo(c.source.size());
        using K = ValueKind;
        QCOMPARE(c.kind, (std::vector<K>{K::Number, K::Gap, K::Gap, K::NotNumber, K::NotNumber,
                                         K::Number}));
        QCOMPARE(c.notNumbers, 2);
        QCOMPARE(c.number[0], 1.5);
        // The index is that of the source text: -4 sits at 5 although the four texts before it
        // gave no number.
        QCOMPARE(c.number[5], -4.0);
    }

    // The quick reading of the values this program writes gives, bit for bit, the number the
    // full reading gives; every other text is left to the full reading.
    void plainDecimalsReadAsTheFullReadingDoes()
    {
        const auto fullReading = [](const QByteArray& text) {
            double value = 0;
            const auto [end, ec] = std::from_chars(text.begin(), text.end(), value);
            return ec == std::errc() && end == text.end() ? std::optional(value) : std::nullopt;
        };
        QList<QByteArray> texts = {"0", "-0", "-0.0", "1023", "999999999999999",
                                   "0.000000000000001", "12345678901234.5", "-2147483648.25"};
        for (int i = -20000; i <= 20000; i += 7) {
            texts.append(QByteArray::number(i / 10.0, 'f', 1));
            texts.append(QByteArray::number(i / 1000.0, 'f', 3));
            texts.append(QByteArray::number(i * 1.37e-5, 'f', 9));
        }
        for (const QByteArray& text : texts) {
            const auto quick = plainDecimal(QString::fromLatin1(text));
            const auto full = fullReading(text);
            QVERIFY2(quick && full, text.constData());
            QVERIFY2(std::memcmp(&*quick, &*full, sizeof(double)) == 0, text.constData());
        }
        // Texts the quick reading leaves alone, and what the full reading makes of them.
        const QList<std::pair<QString, std::optional<double>>> others = {
            {"", std::nullopt},         {"-", std::nullopt},   {"12.", 12.0},
            {".5", 0.5},                {"+2.5", 2.5},         {" 2.5 ", 2.5},
            {"1e3", 1000.0},            {"12,3", std::nullopt}, {"1.2.3", std::nullopt},
            {"--1", std::nullopt},      {"N/A", std::nullopt}, {"inf", std::nullopt},
            {"1234567890123456", 1234567890123456.0}};
        for (const auto& [text, number] : others) {
            QVERIFY2(!plainDecimal(text), qPrintable(text));
            QCOMPARE(parseNumber(text), number);
        }
    }

    // The cache parses a day's texts once: a list seen again, or a copy of it grown by
    // appending, keeps its column; any other list gets a new one, and unused columns go.
    void cacheKeepsAColumnWhileItsListLasts()
    {
        ColumnCache<TimeColumn> cache;
        const QStringList day = clock({10, 20});
        // A round brackets the syncs that belong together. A column that is not asked for between
        // beginRound and endRound does not survive into later rounds.
        cache.beginRound();
        const int id = cache.sync(day).id;
        cache.endRound();

        cache.beginRound();
        QCOMPARE(cache.sync(day).id, id);
        cache.endRound();

        QStringList grown = day;
        grown.append(clockText(std::chrono::seconds(30)));
        cache.beginRound();
        const TimeColumn& again = cache.sync(grown);
        QCOMPARE(again.id, id);
        // The times 10 and 20 keep their places and 30 is added behind them, under the same id.
        // The reference is read before the round ends.
        QCOMPARE(again.seconds, (std::vector<qint32>{10, 20, 30}));
        cache.endRound();

        // As long as the grown list but different in its first time, so it is no continuation of
        // the day and must not take over that column.
        const QStringList other = clock({11, 20, 30});
        cache.beginRound();
        const int otherId = cache.sync(other).id;
        QVERIFY(otherId != id);
        cache.endRound();
        // The day's column went with the round that did not ask for it.
        cache.beginRound();
        const int freshId = cache.sync(day).id;
        // Comparing with both earlier ids shows that the id of a dropped column is not handed out
        // again here, so an old id cannot be mistaken for the new column.
        QVERIFY(freshId != id && freshId != otherId);
        cache.endRound();
    }

    void releasedListGrowsInPlaceAndKeepsItsColumn()
    {
        ColumnCache<ValueColumn> cache;
        QStringList values = {"1", "2"};
        cache.beginRound();
        const int id = cache.sync(values).id;
        cache.endRound();
        // QList shares its data between copies until one is changed, so a share held by the cache
        // would make the append copy everything. The release gives up that share and returns the
        // ids of the columns concerned. They are needed to tie the columns to the longer list
        // afterwards.
        const std::vector<int> ids = cache.release(values);
        QCOMPARE(ids, std::vector<int>{id});
        QVERIFY(values.isDetached()); // an append grows it without copying the day
        values.append("3");
        // Must come after the append and before the next sync, so that the sync finds the old
        // column under the longer list and has only "3" left to parse.
        cache.reattach(ids, values);
        cache.beginRound();
        const ValueColumn& column = cache.sync(values);
        QCOMPARE(column.id, id);
        QCOMPARE(column.parsed, 3);
        QCOMPARE(column.number[2], 3.0);
        cache.endRound();
    }

    void runCurve_data()
    {
        QTest::addColumn<QStringList>("x");
        QTest::addColumn<QStringList>("y");
        QTest::addColumn<int>("from");
        QTest::addColumn<QStringList>("drawn");
        // One past the last sample handled, or on a failure the index of the sample that failed.
        // It is 1 even for an empty curve, because sample 0 draws nothing itself and the walk
        // starts at 1.
        QTest::addColumn<int>("drawnUpTo");
        QTest::addColumn<QString>("failure"); // empty: none

        QTest::newRow("no samples")
            << QStringList() << QStringList() << 0 << QStringList() << 1 << QString();
        QTest::newRow("one sample draws nothing")
            << clock({10}) << QStringList{"10"} << 0 << QStringList() << 1 << QString();
        // Sample 1 is (11, 20) and lands at (11, 80) as a point only. Sample 2 lands at (12, 70)
        // and is joined back to sample 1. No line leads from sample 0.
        QTest::newRow("samples joined from the third on")
            << clock({10, 11, 12}) << QStringList{"10", "20", "30"} << 0
            << QStringList{"p 11,80", "p 12,70", "l 11,80 12,70"} << 3 << QString();
        // Sample 2 gets its point but no line, since its predecessor is the gap. Sample 3 is
        // joined again, and the gap does not stop the run, which reaches 4.
        QTest::newRow("an empty value is a gap")
            << clock({10, 11, 12, 13}) << QStringList{"10", "", "30", "40"} << 0
            << QStringList{"p 12,70", "p 13,60", "l 12,70 13,60"} << 4 << QString();
        QTest::newRow("N/A is a gap")
            << clock({10, 11, 12, 13}) << QStringList{"10", "N/A", "30", "40"} << 0
            << QStringList{"p 12,70", "p 13,60", "l 12,70 13,60"} << 4 << QString();
        QTest::newRow("a bad time ends the curve")
            << QStringList{"00:00:10", "00:00:11", "00:00:1x", "00:00:13"}
            << QStringList{"10", "20", "30", "40"} << 0 << QStringList{"p 11,80"} << 2
            << "time data '00:00:1x' does not match format '%H:%M:%S'";
        QTest::newRow("a bad number ends the curve")
            << clock({10, 11, 12}) << QStringList{"10", "abc", "30"} << 0 << QStringList() << 1
            << "could not convert string to float: 'abc'";
        // Sample 2 itself is fine and its point is drawn first. Only the line needs sample 1,
        // whose text then fails, so the point stays in the sink while drawnUpTo remains 2.
        QTest::newRow("a bad predecessor, after the sample's own point")
            << clock({10, 11, 12}) << QStringList{"10", "abc", "30"} << 2 << QStringList{"p 12,70"}
            << 2 << "could not convert string to float: 'abc'";
        QTest::newRow("fewer values than times")
            << clock({10, 11, 12}) << QStringList{"10", "20"} << 0 << QStringList{"p 11,80"} << 2
            << "curve 0 has no value for sample 2";
    }

    // The texts and the parsed columns are two readings of one curve: both draw the same.
    void runCurve()
    {
        QFETCH(QStringList, x);
        QFETCH(QStringList, y);
        QFETCH(int, from);
        QFETCH(QStringList, drawn);
        QFETCH(int, drawnUpTo);
        QFETCH(QString, failure);

        ColumnCache<TimeColumn> times;
        ColumnCache<ValueColumn> values;
        const CachedCurve cached(times.sync(x), &values.sync(y));
        const TextCurve texts(x, &y);
        for (bool fromColumns : {true, false}) {
            RecordingSink sink;
            // The test slot has the same name as the function under test and hides it inside the
            // class, hence the graph:: qualifier.
            const CurveRun run = fromColumns
                                     ? graph::runCurve(cached, 0, kFrame, from, x.size(), sink)
                                     : graph::runCurve(texts, 0, kFrame, from, x.size(), sink);
            QCOMPARE(sink.drawn, drawn);
            QCOMPARE(run.drawnUpTo, drawnUpTo);
            QCOMPARE(run.failure.has_value(), !failure.isEmpty());
            if (run.failure)
                QVERIFY2(run.failure->contains(failure), qPrintable(*run.failure));
        }
    }

    void firstCountedSampleOfAWindow_data()
    {
        QTest::addColumn<int>("xMin");
        QTest::addColumn<int>("first");
        // The first sample at or after 35 is 40, at index 3, and one less gives 2. By the same
        // step a window that starts before sample 0 gives -1, while one that holds no sample gives
        // 0.
        QTest::newRow("window from 00:00:35") << 35 << 2; // 00:00:40 less one
        QTest::newRow("window on a sample") << 40 << 2;
        QTest::newRow("every sample inside") << 0 << -1;
        QTest::newRow("no sample inside") << 100 << 0;
    }

    void firstCountedSampleOfAWindow()
    {
        QFETCH(int, xMin);
        QFETCH(int, first);
        const QStringList x = clock({10, 20, 30, 40, 50, 60});
        const QStringList y(x.size(), QStringLiteral("1"));
        QCOMPARE(firstCountedSample(textCurves({x}, {y}), xMin), first);
    }

    void firstCountedSampleFailsOnABadTime()
    {
        const QStringList x = {"00:00:10", "later", "00:00:30"};
        const QStringList y(x.size(), QStringLiteral("1"));
        try {
            // The window starts at 5, so the sample at 10 already lies inside, yet the bad time
            // behind it must still be reported. A search that stopped at the first match would
            // miss it.
            firstCountedSample(textCurves({x}, {y}), 5);
            QFAIL("a time that is not one was counted");
        } catch (const TesselError& e) {
            QCOMPARE(e.kind(), QStringLiteral("ValueError"));
            QVERIFY(e.message().contains(QStringLiteral("'later'")));
        }
    }

    void widenOverSkipsGapsAndTexts_data()
    {
        QTest::addColumn<QStringList>("y");
        QTest::addColumn<int>("from");
        QTest::addColumn<double>("lowest");
        QTest::addColumn<double>("highest");
        const QStringList mixed = {"5", "", "N/A", "abc", "-3", "12"};
        QTest::newRow("gaps and texts count for nothing") << mixed << 0 << -3.0 << 12.0;
        QTest::newRow("from the last") << mixed << 5 << 12.0 << 12.0;
        // With nothing to count, the two limits must come back exactly as they went in.
        QTest::newRow("from past the end") << mixed << 6 << kNoLowest << kNoHighest;
        QTest::newRow("nothing but gaps") << QStringList{"", "N/A", "x"} << 0 << kNoLowest
                                          << kNoHighest;
        // Past a multiple of four, and with the extremes in every position of a group of four.
        QTest::newRow("eleven, extremes late")
            << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "-9", "10", "99"} << 1 << -9.0
            << 99.0;
        QTest::newRow("extremes early, then gaps")
            << QStringList{"-50", "80", "1", "2", "", "", "N/A", "3", "4"} << 0 << -50.0 << 80.0;
        // Only 2, 7, 3 and 4 count here. The -50 and 80 before index 3 would show up if the range
        // were taken from the whole column or from whole groups.
        QTest::newRow("from inside a group")
            << QStringList{"-50", "80", "1", "2", "7", "", "N/A", "3", "4"} << 3 << 2.0 << 7.0;
    }

    // The texts and the parsed columns give the same range.
    void widenOverSkipsGapsAndTexts()
    {
        QFETCH(QStringList, y);
        QFETCH(int, from);
        QFETCH(double, lowest);
        QFETCH(double, highest);
        QList<int> seconds;
        // Gives as many valid times as there are values, because a curve with fewer values than
        // times throws instead of giving a range.
        for (int s = 0; s < y.size(); ++s)
            seconds.append(s + 1);
        const TwoReadings curve(clock(seconds), y);
        for (bool fromColumns : {true, false}) {
            double low = kNoLowest;
            double high = kNoHighest;
            curve.widen(fromColumns, 0, from, low, high);
            QCOMPARE(low, lowest);
            QCOMPARE(high, highest);
        }
    }

    // A column that grew by appending keeps its extremes up to date with the new numbers.
    void widenOverAGrownColumn()
    {
        QStringList x = clock({1, 2, 3});
        QStringList y = {"5", "-1", "N/A"};
        ColumnCache<TimeColumn> times;
        ColumnCache<ValueColumn> values;
        // Syncs on each call and captures the lists by reference, so the second call sees the
        // appended texts and must update the column parsed by the first.
        auto range = [&] {
            const CachedCurve cached(times.sync(x), &values.sync(y));
            double lowest = kNoLowest;
            double highest = kNoHighest;
            widenOver(cached, 0, 0, lowest, highest);
            return std::pair(lowest, highest);
        };
        QCOMPARE(range(), std::pair(-1.0, 5.0));
        // Both lists grow by two before the next call, so every time keeps a value. The new 40 and
        // -7 both lie outside the old range of -1 to 5.
        x << clockText(std::chrono::seconds(4)) << clockText(std::chrono::seconds(5));
        y << "40" << "-7";
        QCOMPARE(range(), std::pair(-7.0, 40.0));
    }

    void widenOverFailsOnMissingValues()
    {
        const TwoReadings curve(clock({1, 2, 3}), {"5"});
        for (bool fromColumns : {true, false}) {
            double lowest = kNoLowest;
            double highest = kNoHighest;
            try {
                // The index 2 serves to name the curve in the message. The sample named there is
                // the first without a value: 1, as only sample 0 has one.
                curve.widen(fromColumns, 2, 0, lowest, highest);
                QFAIL("a curve with fewer values than times was scaled");
            } catch (const TesselError& e) {
                QCOMPARE(e.kind(), QStringLiteral("IndexError"));
                QCOMPARE(e.message(), QStringLiteral("curve 2 has no value for sample 1"));
            }
        }
    }
};

// The test class is declared in a .cpp file, so the moc output for its Q_OBJECT has to be included
// below it.
QTEST_MAIN(tst_popupGraphData)
#include "tst_popupGraphData.moc"
