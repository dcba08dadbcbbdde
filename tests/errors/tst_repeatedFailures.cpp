// A failure that comes back at every poll: logged once, summarised on change, hourly and at its
// end, with the time it cleared.
#include "errors/repeatedFailures.h"

#include <QTest>

namespace {

// The clock for all rows: a step at second 5 happens at 10:15:07, the time to look for in the
// expected lines.
const QDateTime kStart(QDate(2026, 12, 15), QTime(10, 15, 2));

// One step of a scripted run: at `secs` after the start, `source` fails with `text`, or (text
// empty) works; `settle` marks the end of a round of a source that settles.
struct Step {
    qint64 secs;
    QString source;
    QString text;
    // Off by default, so ordinary steps need only three values.
    bool settle = false;
};

} // namespace

// Lets a list of steps be a column of the test data. The macro has to stand at global scope, so it
// comes after the unnamed namespace has closed.
Q_DECLARE_METATYPE(QList<Step>)

class tst_repeatedFailures : public QObject {
    Q_OBJECT

private slots:
    // Each row lists the steps and exactly the lines they must write, in order; a line too many
    // fails as well.
    void lines_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QStringList>("expected");
        const QString crc = QStringLiteral("CRC");
        const QString exc = QStringLiteral("exception");

        // Five failures at seconds 0 to 4: the first gets the plain line, the other four are the
        // repeats, and the success at second 5 ends it.
        QList<Step> run;
        for (int s = 0; s < 5; ++s)
            run.append({s, "poll", crc});
        run.append({5, "poll", {}});
        QTest::newRow("repeats, then ends")
            << run
            << QStringList{"CRC", "CRC repeated 4 times since 10:15:02; cleared at 10:15:07"};

        // Without repeats there is nothing to sum up, so the success writes no line, and neither
        // does a second success.
        QTest::newRow("a one-off needs only its own line")
            << QList<Step>{{0, "poll", crc}, {1, "poll", {}}, {2, "poll", {}}}
            << QStringList{"CRC"};

        // The new failure at second 3 sums up CRC's repeats from seconds 1 and 2, but does not end
        // CRC. Both are still open at second 5, so both get a "cleared" line, each with its own
        // start.
        QTest::newRow("a change tells what came before")
            << QList<Step>{{0, "poll", crc}, {1, "poll", crc}, {2, "poll", crc},
                           {3, "poll", exc}, {4, "poll", exc}, {5, "poll", {}}}
            << QStringList{"CRC", "CRC repeated 2 times since 10:15:02", "exception",
                           "CRC repeated 2 times since 10:15:02; cleared at 10:15:07",
                           "exception repeated 1 time since 10:15:05; cleared at 10:15:07"};

        // Both texts are known after second 1, so their return is only counted. A summary at each
        // change would fill the log with a line a second.
        QTest::newRow("two failures alternating write no line per change")
            << QList<Step>{{0, "poll", crc},
                           {1, "poll", exc},
                           {2, "poll", crc},
                           {3, "poll", exc},
                           {4, "poll", crc}}
            << QStringList{"CRC", "exception"};

        // 7,201 failures, so 7,200 repeats. Summaries come at seconds 3600 and 7200, and the
        // success at second 7201 falls on 12:15:03.
        QList<Step> hours;
        for (qint64 s = 0; s <= 7200; ++s)
            hours.append({s, "poll", crc});
        hours.append({7201, "poll", {}});
        QTest::newRow("hourly while it lasts, with a thousands separator")
            << hours
            << QStringList{"CRC", "CRC repeated 3,600 times since 10:15:02",
                           "CRC repeated 7,200 times since 10:15:02",
                           "CRC repeated 7,200 times since 10:15:02; cleared at 12:15:03"};

        // The same text from another source is a failure of its own: "files" gets its plain line
        // and ends without a summary, while "poll" counts just its own repeat.
        QTest::newRow("sources are apart")
            << QList<Step>{{0, "poll", crc},
                           {1, "files", crc},
                           {2, "poll", crc},
                           {3, "files", {}},
                           {4, "poll", {}}}
            << QStringList{"CRC", "CRC", "CRC repeated 1 time since 10:15:02; cleared at 10:15:06"};

        // The files of one logging poll: the backup fails in both rounds, the graph only in the
        // first, so the graph's failure ends with the second round.
        QTest::newRow("rounds: a failure missing from a round has ended")
            << QList<Step>{{0, "files", "backup"}, {0, "files", "graph"},  {0, "files", {}, true},
                           {1, "files", "backup"}, {1, "files", "graph"},  {1, "files", {}, true},
                           {2, "files", "backup"}, {2, "files", {}, true}, {3, "files", {}, true}}
            << QStringList{"backup", "graph",
                           "graph repeated 1 time since 10:15:02; cleared at 10:15:04",
                           "backup repeated 2 times since 10:15:02; cleared at 10:15:05"};

        // 50,000 seconds are 13:53:20, so the repeat comes at 00:08:22 the next day. More than an
        // hour has passed, so a summary is due, and the start now needs its date.
        QTest::newRow("a failure across midnight names the day it began")
            << QList<Step>{{0, "poll", crc}, {50000, "poll", crc}, {50001, "poll", {}}}
            << QStringList{"CRC", "CRC repeated 1 time since 10:15:02 on 15/12/2026",
                           "CRC repeated 1 time since 10:15:02 on 15/12/2026; cleared at "
                           "00:08:23"};
    }
    // Replays the steps with made-up times, so hours pass without waiting.
    void lines()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QStringList, expected);
        QStringList written;
        RepeatedFailures failures([&](const QString& line) { written.append(line); });
        for (const Step& step : steps) {
            const QDateTime now = kStart.addSecs(step.secs);
            // Asked first: a settle step has no text either and would otherwise be taken for a
            // success of the whole source.
            if (step.settle)
                failures.settle(step.source, now);
            else if (step.text.isEmpty())
                failures.clear(step.source, now);
            else
                failures.failed(step.source, step.text, now);
        }
        QCOMPARE(written, expected);
    }

    // failed() returns true only for a failure that is not already open for its source. clear()
    // forgets it, so the same text at second 3 is new again. The written lines do not matter here,
    // hence the empty callback.
    void onlyANewFailureCountsAsNew()
    {
        RepeatedFailures failures([](const QString&) {});
        QVERIFY(failures.failed("poll", "CRC", kStart));
        QVERIFY(!failures.failed("poll", "CRC", kStart.addSecs(1)));
        QVERIFY(failures.failing("poll"));
        failures.clear("poll", kStart.addSecs(2));
        QVERIFY(!failures.failing("poll"));
        QVERIFY(failures.failed("poll", "CRC", kStart.addSecs(3)));
    }
};

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(tst_repeatedFailures)
#include "tst_repeatedFailures.moc"
