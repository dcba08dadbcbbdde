#include "errors/errorLog.h"
#include "graphs/data_vis_popupGraph.h"
#include "graphs/graphControls.h"
#include "graphs/graphFileReader.h"
#include "graphs/graphRules.h"
#include "graphs/graphFixture.h"
#include "graphs/graphWidgetFixture.h"
#include "support/files.h"
#include "support/testHome.h"

#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QSaveFile>
#include <QTest>
#include <memory>

namespace {

using graphfixture::newGraph;

// Replaced by a new file under the same name, as a whole-file rewrite does.
bool replaceFile(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes to a temporary file and commit() renames it over the old one, so the path
    // then names a different file instead of the old one with new contents. If opening or writing
    // fails, commit() is not reached and the old file stays. A short write counts as a failure
    // too.
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

// Turns the four parallel columns back into one list per line, so that a mismatch shows the whole
// line. It indexes all four columns by c.size(), so they must be equally long.
QList<QStringList> rows(const GraphFileColumns& c)
{
    QList<QStringList> out;
    for (qsizetype i = 0; i < c.size(); ++i)
        out.append({c.times[i], c.GHI[i], c.DNI[i], c.DHI[i]});
    return out;
}

// Adds one for each line that holds the text, however often it occurs in that line. The log keeps
// the lines of earlier tests, so callers compare counts from before and after a step and don't
// expect an absolute number.
int countLines(const QStringList& lines, const QString& part)
{
    int n = 0;
    for (const QString& line : lines)
        n += line.contains(part);
    return n;
}

} // namespace

class TestGraphFile : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the other tests. If it fails, Qt Test runs none of them, so they can use
    // the folder without checking it.
    void initTestCase() { QVERIFY(home.isValid()); }

    void columns_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<QStringList>>("expected");
        const QByteArray head = "21/06/2024\ntimestamp,GHI,DNI,DHI\n";
        QTest::newRow("commas") << head + "13:05:09,523.4,801.2,95.3\n13:05:10,524.0,N/A,96.1\n"
                                << QList<QStringList>{{"13:05:09", "523.4", "801.2", "95.3"},
                                                      {"13:05:10", "524.0", "N/A", "96.1"}};
        QTest::newRow("tabs") << QByteArray("21/06/2024\ntimestamp\tGHI\tDNI\tDHI\n"
                                            "13:05:09\t523.4\t801.2\t95.3\n")
                              << QList<QStringList>{{"13:05:09", "523.4", "801.2", "95.3"}};
        QTest::newRow("windows line ends")
            << QByteArray("21/06/2024\r\ntimestamp,GHI,DNI,DHI\r\n13:05:09,523.4,801.2,95.3\r\n")
            << QList<QStringList>{{"13:05:09", "523.4", "801.2", "95.3"}};
        // Split at its commas, the last line's time is "13:05:11\t7", no time: it is skipped.
        QTest::newRow("commas and tabs after a format change: a comma wins")
            << head + "13:05:09\t1\t2\t3\n13:05:10,4,5,6\n13:05:11,7\t8,9,0\n"
                      "13:05:12\t7,8\t9,0,1\n"
            << QList<QStringList>{{"13:05:09", "1", "2", "3"},
                                  {"13:05:10", "4", "5", "6"},
                                  {"13:05:11", "7\t8", "9", "0"}};
        QTest::newRow("fields after the fourth are dropped, empty ones kept")
            << head + "13:05:09,1,,3,extra,more\n"
            << QList<QStringList>{{"13:05:09", "1", "", "3"}};
        QTest::newRow("headings only") << head << QList<QStringList>{};
        QTest::newRow("last line without line end")
            << head + "13:05:09,1,2,3\n13:05:10,4,5,6"
            << QList<QStringList>{{"13:05:09", "1", "2", "3"}, {"13:05:10", "4", "5", "6"}};
        QTest::newRow("the first two lines are skipped whatever they hold")
            << QByteArray("1,2,3,4\n5,6,7,8\n13:05:09,1,2,3\n")
            << QList<QStringList>{{"13:05:09", "1", "2", "3"}};
    }
    void columns()
    {
        QFETCH(QByteArray, file);
        QFETCH(QList<QStringList>, expected);
        const QString path = home.filePath("columns.txt");
        QVERIFY(writeFile(path, file));
        auto g = newGraph();
        const auto read = g->parse_rsboutputFile(path);
        QVERIFY(read);
        QCOMPARE(rows(*read), expected);
    }

    // A day's file holds a few thousand distinct readings among its quarter million fields:
    // equal texts of one read share their string, so the day costs memory by the distinct
    // values, not by the fields.
    void equalReadingsShareTheirText()
    {
        const QString path = home.filePath("shared.txt");
        QByteArray file = "21/06/2024\ntimestamp,GHI,DNI,DHI\n";
        for (int s = 0; s < 7200; ++s)
            file += QString::asprintf("%02d:%02d:%02d,", s / 3600, s / 60 % 60, s % 60).toLatin1() +
                    (s < 3600 ? QByteArray("0.0,0.0,0.0\n") : QByteArray("512.5,801.0,0.0\n"));
        QVERIFY(writeFile(path, file));
        GraphFileReader reader;
        reader.apply(reader.readUpdate(path));
        const GraphFileColumns& c = reader.columns();
        QCOMPARE(c.size(), 7200);
        // Night: every reading the same text, one string for all of them in all three columns.
        QCOMPARE(c.GHI[0], QStringLiteral("0.0"));
        QVERIFY(c.GHI[0].isSharedWith(c.DNI[100]));
        QVERIFY(c.GHI[0].isSharedWith(c.DHI[7000]));
        QCOMPARE(c.GHI[5000], QStringLiteral("512.5"));
        QVERIFY(c.GHI[5000].isSharedWith(c.GHI[7199]));
        // Times make no string per line either: each is the program's one text of its second,
        // the same storage in every read.
        QCOMPARE(c.times[4000], QStringLiteral("01:06:40"));
        for (qsizetype k : {0, 1, 4000, 7199})
            QCOMPARE(c.times[k].constData(), graph::sharedClockText(int(k)).constData());
        GraphFileReader again;
        again.apply(again.readUpdate(path));
        QCOMPARE(again.columns().times[4000].constData(), c.times[4000].constData());
        // Room for the lines the file holds, not for twice as many.
        QVERIFY(c.times.capacity() <= c.times.size() + 3);
    }

    void lineWithoutSeparatorIsSkippedAndLogged()
    {
        const QString path = home.filePath("unknown.txt");
        QVERIFY(writeFile(path, "21/06/2024\ntimestamp,GHI,DNI,DHI\n13:05:09,1,2,3\n"
                                "garbage\n\n13:05:11,4,5,6\n"));
        // Two lines of the file have no separator, "garbage" and the empty one after it, and the
        // empty one counts as well: the log must grow by exactly two, while the good lines on
        // either side are both kept.
        const int before = countLines(home.errorLogLines(), "unknown datafile format");
        auto g = newGraph();
        const auto read = g->parse_rsboutputFile(path);
        QVERIFY(read);
        QCOMPARE(read->times, QStringList({"13:05:09", "13:05:11"}));
        QCOMPARE(countLines(home.errorLogLines(), "unknown datafile format"), before + 2);
    }

    // A line whose time is none is left out and logged once, naming its line, however often the
    // file is read again; the lines around it and those appended later are read as if it were
    // not there.
    void badTimesAreSkippedAndLoggedOnce_data()
    {
        QTest::addColumn<QByteArray>("lines");    // after the headings
        QTest::addColumn<QByteArray>("appended"); // later, as polls add lines
        QTest::addColumn<QStringList>("times");   // read in the end
        QTest::addColumn<QList<int>>("skipped");  // the lines logged, in order
        QTest::newRow("a digit garbled")
            << QByteArray("10:00:00,1,2,3\n10:00:0x,4,5,6\n10:00:02,7,8,9\n")
            << QByteArray("10:00:03,1,1,1\n")
            << QStringList{"10:00:00", "10:00:02", "10:00:03"} << QList<int>{4};
        QTest::newRow("hour past the day, empty time, tabs")
            << QByteArray("24:00:00,1,2,3\n,4,5,6\n10:00:02\t7\t8\t9\n")
            << QByteArray("10:00:03,1,1,1\n") << QStringList{"10:00:02", "10:00:03"}
            << QList<int>{3, 4};
        QTest::newRow("the first sample")
            << QByteArray("noon,1,2,3\n10:00:01,4,5,6\n") << QByteArray()
            << QStringList{"10:00:01"} << QList<int>{3};
        QTest::newRow("one appended later")
            << QByteArray("10:00:00,1,2,3\n") << QByteArray("10:0:1:,1,1,1\n10:00:02,1,1,1\n")
            << QStringList{"10:00:00", "10:00:02"} << QList<int>{4};
        QTest::newRow("the last line, without its line end")
            << QByteArray("10:00:00,1,2,3\n10:00:,4,5,6") << QByteArray()
            << QStringList{"10:00:00"} << QList<int>{4};
        QTest::newRow("the same text on another line is logged again")
            << QByteArray("10:00:00,1,2,3\n10:00:0x,4,5,6\n") << QByteArray("10:00:0x,4,5,6\n")
            << QStringList{"10:00:00"} << QList<int>{4, 5};
    }
    void badTimesAreSkippedAndLoggedOnce()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QByteArray, appended);
        QFETCH(QStringList, times);
        QFETCH(QList<int>, skipped);
        const QByteArray head = "21/06/2024\ntimestamp,GHI,DNI,DHI\n";
        for (const bool caching : {true, false}) {
            const QString path = home.filePath(
                QStringLiteral("badTime-%1-%2.txt").arg(QTest::currentDataTag()).arg(caching));
            QVERIFY(writeFile(path, head + lines));
            auto g = newGraph();
            g->setCaching(caching); // off: every read takes the whole file
            const QStringList before = home.errorLogLines();
            QVERIFY(g->loadGraphFile(path));
            QVERIFY(g->loadGraphFile(path));
            QVERIFY(appendFile(path, appended));
            QVERIFY(g->loadGraphFile(path));
            QVERIFY(g->parse_rsboutputFile(path));
            QCOMPARE(g->timeArray, times);
            QCOMPARE(g->p_graphx.value(0), times);
            QCOMPARE(g->GHI_Array.size(), times.size());

            const QStringList logged = home.errorLogLines().mid(before.size());
            QCOMPARE(logged.size(), skipped.size());
            for (qsizetype i = 0; i < skipped.size(); ++i) {
                const QString where =
                    QStringLiteral("line %1 of %2 is skipped").arg(skipped[i]).arg(path);
                QVERIFY2(logged[i].contains(where), qPrintable(logged[i]));
                QVERIFY2(logged[i].contains(QStringLiteral("<class 'ValueError'>")),
                         qPrintable(logged[i]));
            }
        }
    }

    void failedReadKeepsTheCurves_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("kind");
        QTest::newRow("a line of three fields")
            << QByteArray("d\nh\n13:05:09,1,2,3\n13:05:10,1,2\n") << "IndexError";
        QTest::newRow("a tab line of two fields")
            << QByteArray("d\nh\n13:05:10\t1\n") << "IndexError";
        // The empty array stands for a file that is not written at all, not for an empty file.
        QTest::newRow("no file") << QByteArray() << "FileNotFoundError";
    }
    void failedReadKeepsTheCurves()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, kind);
        const QString good = home.filePath("good.txt");
        QVERIFY(writeFile(good, "d\nh\n13:05:09,1,2,3\n"));
        // The row's name goes into the file name, so the row without a file can't find one that an
        // earlier row left behind.
        const QString bad =
            home.filePath(QStringLiteral("bad-%1.txt").arg(QTest::currentDataTag()));
        if (!file.isEmpty())
            QVERIFY(writeFile(bad, file));

        auto g = newGraph();
        QVERIFY(g->loadGraphFile(good));
        const QStringList linesBefore = home.errorLogLines();
        // The same bad file is read through both entry points. Both must report failure, and
        // neither may touch the curves loaded from the good file. The log is compared over the two
        // calls together, which is how a second entry for the same failure would show.
        QVERIFY(!g->parse_rsboutputFile(bad));
        QVERIFY(!g->loadGraphFile(bad));
        QCOMPARE(g->timeArray, QStringList{"13:05:09"});
        QCOMPARE(g->p_graphy.value(0), QStringList{"1"});

        const QStringList lines = home.errorLogLines();
        QCOMPARE(lines.size(), linesBefore.size() + 1); // the same failure is logged once
        QVERIFY2(lines.last().contains(QStringLiteral("<class '%1'>, line ").arg(kind)),
                 qPrintable(lines.last()));
    }

    // After any change of the file, the widget holds what a first read of the new file gives.
    void changedFilesReadAsAFreshReaderWould_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<int>("how"); // 0 append, 1 rewrite in place, 2 replace by another file
        using namespace graphfixture;
        // The rows with 0 need an "after" that begins with the bytes of "before", because only the
        // rest of it is appended. The rows with 1 and 2 write "after" whole and have no such rule.
        const QByteArray morning = day(6 * 3600);
        QTest::newRow("lines appended")
            << morning << morning + lines(6 * 3600 + 1, 6 * 3600 + 90) << 0;
        QTest::newRow("nothing new") << morning << morning << 0;
        QTest::newRow("cleared and started again: shorter")
            << morning << heading() + lines(6 * 3600, 6 * 3600 + 5) << 2;
        // "05:" and "06:" are equally long, so the replacement leaves the length as it was. A
        // reader that went by the file's size alone would take this for an unchanged file and keep
        // the old times.
        QTest::newRow("times shifted in place, same size")
            << morning << heading() + lines(0, 6 * 3600).replace("05:", "06:") << 1;
        QTest::newRow("times shifted, replaced by a new file")
            << morning << heading() + lines(0, 6 * 3600).replace("05:", "06:") << 2;
        QTest::newRow("a new day, longer")
            << morning << day(7 * 3600).replace("21/06/2024", "22/06/2024") << 2;
        QTest::newRow("delimiter changed in place")
            << heading() + lines(0, 600) << heading() + lines(0, 600, '\t') << 1;
        // The part appended here is ".0\n06:00:02,1,2,3\n". A reader that simply went on from the
        // old end would keep the reading "4" and take ".0" for a line of its own; the unfinished
        // line has to be read again from its start to give "4.0".
        QTest::newRow("a half-written last line completed")
            << morning + "06:00:01,12.5,3.0,4"
            << morning + "06:00:01,12.5,3.0,4.0\n06:00:02,1,2,3\n"
            << 0;
        QTest::newRow("only the date line at first")
            << QByteArray("21/06/2024\n") << heading() + lines(0, 5) << 0;
    }
    void changedFilesReadAsAFreshReaderWould()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(int, how);
        const QString path = home.filePath("changing.txt");
        QVERIFY(writeFile(path, before));
        auto g = newGraph();
        QVERIFY(g->loadGraphFile(path));
        if (how == 0)
            QVERIFY(appendFile(path, after.mid(before.size())));
        else if (how == 1)
            QVERIFY(writeFile(path, after));
        else
            QVERIFY(replaceFile(path, after));
        // The second load on the same graph is the one being tested, since it meets a file that
        // the graph already knows in an earlier state. The graph named fresh has no such past, so
        // its read is the reference.
        QVERIFY(g->loadGraphFile(path));

        auto fresh = newGraph();
        const auto expected = fresh->parse_rsboutputFile(path);
        QVERIFY(expected);
        QCOMPARE(g->timeArray, expected->times);
        QCOMPARE(g->GHI_Array, expected->GHI);
        QCOMPARE(g->DNI_Array, expected->DNI);
        QCOMPARE(g->DHI_Array, expected->DHI);
        // The times appear three times because each of the three curves has its own list of x
        // values, in the same order as the GHI, DNI and DHI lists in p_graphy.
        QCOMPARE(g->p_graphx,
                 (QList<QStringList>{expected->times, expected->times, expected->times}));
        QCOMPARE(g->p_graphy, (QList<QStringList>{expected->GHI, expected->DNI, expected->DHI}));
        // Both ways of reading answer the same after the change.
        const auto again = g->parse_rsboutputFile(path);
        QVERIFY(again);
        QCOMPARE(rows(*again), rows(*expected));
    }

    // A read made from the bytes a rewrite writes (the time-base worker's), taken by the graph,
    // gives what a whole read of the file gives, lines appended since included.
    void readMadeElsewhere_data()
    {
        QTest::addColumn<QByteArray>("read");     // what the graph read before
        QTest::addColumn<QByteArray>("written");  // the rewrite, read as it is written
        QTest::addColumn<QByteArray>("appended"); // after the rewrite
        QTest::addColumn<int>("outcome");         // 0: no read made, 1: not taken, 2: taken
        const QByteArray head = "21/06/2024\ntimestamp,GHI,DNI,DHI\n";
        const QByteArray a = head + "20:30:15,1,2,3\n20:30:16,4,5,6\n20:30:17,7,8,9\n";
        const QByteArray shifted = head + "05:30:15,1,2,3\n05:30:16,4,5,6\n05:30:17,7,8,9\n";
        QTest::newRow("values kept") << a << shifted << QByteArray() << 2;
        QTest::newRow("lines appended since") << a << shifted << QByteArray("05:30:18,1,1,1\n")
                                              << 2;
        QTest::newRow("a value differs midway")
            << a << QByteArray(head + "05:30:15,1,2,3\n05:30:16,4,X,6\n05:30:17,7,8,9\n")
            << QByteArray() << 2;
        QTest::newRow("more lines than were read")
            << QByteArray(head + "20:30:15,1,2,3\n") << shifted << QByteArray() << 2;
        QTest::newRow("nothing read before") << QByteArray() << shifted << QByteArray() << 2;
        QTest::newRow("windows line ends, non-ASCII value")
            << a << QByteArray("21/06/2024\r\ntimestamp,GHI,DNI,DHI\r\n05:30:15,\xc2\xb0,2,3\r\n")
            << QByteArray() << 2;
        // Here a read is made but must be refused when it is offered, unlike the two rows below,
        // where no read comes into being. In all three the load that follows has to do the work.
        QTest::newRow("last line without its end: read again whole")
            << a << QByteArray(head + "05:30:15,1,2,3") << QByteArray() << 1;
        QTest::newRow("a line that would be logged: left to an ordinary read")
            << a << QByteArray(head + "05:30:15,1,2,3\nnonsense\n") << QByteArray() << 0;
        QTest::newRow("a line of three fields: left to an ordinary read")
            << a << QByteArray(head + "05:30:15,1,2\n") << QByteArray() << 0;
    }
    void readMadeElsewhere()
    {
        QFETCH(QByteArray, read);
        QFETCH(QByteArray, written);
        QFETCH(QByteArray, appended);
        QFETCH(int, outcome);
        const QString path = home.filePath("rewritten.txt");
        auto g = newGraph();
        if (!read.isEmpty()) {
            QVERIFY(writeFile(path, read));
            QVERIFY(g->loadGraphFile(path));
        }
        // The read is made from the bytes in memory, together with the columns the graph holds at
        // this moment. The file at the path still has the old contents, or those of an earlier
        // row.
        std::optional<GraphFileReader::Update> made = GraphFileReader::wholeRead(
            path, written, {g->timeArray, g->GHI_Array, g->DNI_Array, g->DHI_Array});
        QVERIFY(replaceFile(path, written));
        // The birth time belongs to the new file and can't be known until the replacement is in
        // place, so it is filled in afterwards. The mark is optional, hence the guard. Appending
        // comes later still, so the mark describes the file as it was before the extra lines.
        if (made && made->mark)
            made->mark->birth = QFileInfo(path).birthTime();
        QVERIFY(appendFile(path, appended));
        QCOMPARE(made.has_value(), outcome > 0);
        if (made)
            QCOMPARE(g->takeGraphFile(path, std::move(*made)), outcome == 2);
        // Runs after a taken read, a refused one and none at all, and the outcome must be the same
        // in each case. With the line of three fields an ordinary read fails, so the load must
        // fail too and there are no rows left to compare.
        const bool loaded = g->loadGraphFile(path);

        auto fresh = newGraph();
        const auto expected = fresh->parse_rsboutputFile(path);
        QCOMPARE(loaded, expected.has_value());
        if (!expected)
            return;
        QCOMPARE(rows(g->parse_rsboutputFile(path).value()), rows(*expected));
        QCOMPARE(g->p_graphx,
                 (QList<QStringList>{expected->times, expected->times, expected->times}));
        QCOMPARE(g->p_graphy, (QList<QStringList>{expected->GHI, expected->DNI, expected->DHI}));
    }

    // The read the time-base rewrite makes as it writes each line is the read an ordinary
    // reader makes of the file written, parsed times included, whatever the graph read before.
    void readMadeWhileShiftingIsAnOrdinaryRead_data()
    {
        QTest::addColumn<QByteArray>("lines");  // after the headings
        QTest::addColumn<int>("firstShifted");
        QTest::addColumn<QByteArray>("before"); // what the graph read before, after the headings
        const QByteArray day = "20:30:15,1,2,3\n20:30:16,4,5,6\n05:30:15,7,8,9\n05:30:16,0,0,0\n";
        QTest::newRow("a day, known") << day << 0 << day;
        QTest::newRow("a day, nothing known") << day << 0 << QByteArray();
        QTest::newRow("known values differ")
            << day << 0 << QByteArray("20:30:15,1,2,3\n20:30:16,4,9,6\n");
        QTest::newRow("known times written short")
            << QByteArray("5:30:15,1,2,3\n20:30:15,1,2,3\n") << 0
            << QByteArray("5:30:15,1,2,3\n20:30:15,1,2,3\n");
        QTest::newRow("tabs, one-digit times, CRLF")
            << QByteArray("20:30:15\t1\t2\t3\r\n5:0:0\tN/A\t\t3\r\n") << 0 << QByteArray();
        QTest::newRow("carriage returns in the last field")
            << QByteArray("20:30:15,1,2,3\r\r\n20:30:16,1,2,3\r,4\n") << 0 << QByteArray();
        QTest::newRow("non-ASCII value") << QByteArray("20:30:15,\xc2\xb0,2,3\n") << 0 << day;
        QTest::newRow("kept lines: bad time, out of order, undone from the third")
            << QByteArray("noon,1,2,3\n20:30:15,1,2,3\n20:30:16,4,5,6\n20:30:17,7,8,9\n") << 2
            << QByteArray("noon,1,2,3\n20:30:15,1,2,3\n");
        QTest::newRow("kept line that an ordinary read logs")
            << QByteArray("nonsense\n20:30:15,1,2,3\n") << 1 << QByteArray();
        QTest::newRow("kept line of three fields")
            << QByteArray("20:30:15,1,2\n20:30:15,1,2,3\n") << 1 << QByteArray();
        QTest::newRow("kept last line without its end")
            << QByteArray("20:30:15,1,2,3\n20:30:16,1,2,3") << 5 << QByteArray();
        // Big enough to be shifted in pieces, each with a read of its own.
        QByteArray fullDay;
        QByteArray shortTimes;
        for (int s = 0; s < 24 * 3600; ++s) {
            fullDay += graph::clockText(std::chrono::seconds(s)).toLatin1() + ',' +
                       QByteArray::number(s % 1000) + ",801.2,95.3\n";
            // "H:M:S" with one digit each, over and over: the file grows by a quarter.
            if (s < 60000)
                shortTimes += QByteArray::number(s / 100 % 10) + ':' +
                              QByteArray::number(s / 10 % 10) + ':' + QByteArray::number(s % 10) +
                              ",1,2,3\n";
        }
        QTest::newRow("a whole day, known") << fullDay << 0 << fullDay;
        QTest::newRow("a whole day, nothing known") << fullDay << 0 << QByteArray();
        QTest::newRow("a whole day with a tab line, known")
            << fullDay + "23:59:59\t1\t2\t3\n" << 0 << fullDay;
        QTest::newRow("a day of one-digit times, growing by a quarter")
            << shortTimes << 0 << QByteArray();
    }
    void readMadeWhileShiftingIsAnOrdinaryRead()
    {
        QFETCH(QByteArray, lines);
        QFETCH(int, firstShifted);
        QFETCH(QByteArray, before);
        const QByteArray head = "21/06/2024\ntimestamp,GHI,DNI,DHI\n";
        const QString path = home.filePath("shiftedRead.txt");
        GraphFileReader graphRead;
        if (!before.isEmpty()) {
            QVERIFY(replaceFile(path, head + before));
            graphRead.apply(graphRead.readUpdate(path));
        }
        GraphReadBuilder builder(graphRead.columns());
        // The read takes its texts from these bytes when it is finished.
        const QByteArray content = head + lines;
        const ShiftedGraphFile shifted = shiftedGraphFile(content, 9 * 3600, firstShifted, &builder);
        std::optional<GraphFileReader::Update> made = builder.finish(path, shifted.content);
        QVERIFY(replaceFile(path, shifted.content));

        GraphFileReader ordinary;
        const int logged = countLines(home.errorLogLines(), QStringLiteral("unknown datafile format"));
        std::optional<GraphFileReader::Update> expected;
        try {
            expected = ordinary.readUpdate(path);
        } catch (const TesselError&) {
        }
        const bool ordinaryRead =
            expected && expected->skipped.empty() &&
            countLines(home.errorLogLines(), QStringLiteral("unknown datafile format")) == logged;
        QCOMPARE(made.has_value(), ordinaryRead);
        if (!made)
            return;
        QCOMPARE(rows(made->rows), rows(expected->rows));
        QCOMPARE(made->mark.has_value(), expected->mark.has_value());
        if (made->mark) {
            QCOMPARE(made->mark->size, expected->mark->size);
            QCOMPARE(made->mark->lines, expected->mark->lines);
            QCOMPARE(made->mark->head, expected->mark->head);
            QCOMPARE(made->mark->tail, expected->mark->tail);
        }
        // A time the graph held already, written out in full, is its storage, not made again.
        const QStringList& known = graphRead.columns().times;
        QHash<QString, qsizetype> knownAt;
        for (qsizetype k = 0; k < known.size(); ++k)
            knownAt.insert(known[k], k);
        for (const QString& t : std::as_const(made->rows.times))
            if (t.size() == 8 && knownAt.contains(t))
                QVERIFY2(t.constData() == known[knownAt.value(t)].constData(), qPrintable(t));
        QCOMPARE(qsizetype(made->timeSeconds.size()), expected->rows.size());
        for (qsizetype j = 0; j < expected->rows.size(); ++j) {
            const std::optional<int> t = graph::parseClockText(expected->rows.times[j]);
            QCOMPARE(made->timeSeconds[std::size_t(j)], t ? *t : graph::kBadTime);
        }
    }

    // The graph that takes the worker's read with its parsed times draws and scales as one that
    // read the file itself, times out of order included (which the drawing cannot look up by
    // halving).
    void takenReadDrawsAsAnOrdinaryRead()
    {
        const QByteArray head = "21/06/2024\ntimestamp,GHI,DNI,DHI\n";
        const QByteArray lines = "21:25:00,400,1,1\n19:00:00,500,2,3\n20:30:15,800,5,6\n"
                                 "19:10:00,300,8,9\n20:30:16,100,1,1\n";
        const QString path = home.filePath("takenDraws.txt");
        QVERIFY(replaceFile(path, head + lines));
        auto g = newGraph();
        QVERIFY(g->loadGraphFile(path));
        GraphReadBuilder builder({g->timeArray, g->GHI_Array, g->DNI_Array, g->DHI_Array});
        const QByteArray content = head + lines;
        // A shift of one hour from index 1 on leaves 21:25:00 as it is and moves the other four.
        // The times were out of order before, and 21:25:00 still stands first after the shift.
        const ShiftedGraphFile shifted = shiftedGraphFile(content, 3600, 1, &builder);
        std::optional<GraphFileReader::Update> made = builder.finish(path, shifted.content);
        QVERIFY(replaceFile(path, shifted.content));
        QVERIFY(made && made->mark);
        made->mark->birth = QFileInfo(path).birthTime();
        // Added after the read was finished, so the taken read doesn't contain it. The graph must
        // have it by the time it is compared, or its curves end before those of the fresh one.
        QVERIFY(appendFile(path, "21:30:19,50,1,1\n"));
        QVERIFY(g->takeGraphFile(path, std::move(*made)));
        QVERIFY(g->loadGraphFile(path));
        auto fresh = newGraph();
        QVERIFY(fresh->loadGraphFile(path));
        for (bool windowView : {false, true}) {
            // Both widgets get the same size, colours, styles and titles, so that a difference in
            // the images can only come from the data or the scaling. autoscale() comes last
            // because the view must be set before the limits are worked out, and the settings per
            // curve have three entries each.
            for (popupGraph* graph : {g.get(), fresh.get()}) {
                graph->resize(900, 400);
                graph->lineVisabilityArray = {true, true, true};
                graph->p_legendColor = {Qt::blue, Qt::green, Qt::magenta};
                graph->p_legendStyle = {Qt::SolidLine, Qt::SolidLine, Qt::SolidLine};
                graph->p_xTitleArray = QStringList(3, QStringLiteral("UTC Time"));
                graph->p_yTitleArray = QStringList(3, QStringLiteral("Irradiance"));
                graph->lastMeasTime = QTime(21, 30, 19);
                graph->windowView = windowView;
                graph->autoscale();
            }
            // The limits are compared before the images, so that a scaling error is reported as a
            // number and not just as differing pictures.
            QCOMPARE(g->p_xMin, fresh->p_xMin);
            QCOMPARE(g->p_yMin, fresh->p_yMin);
            QCOMPARE(g->p_yMax, fresh->p_yMax);
            QCOMPARE(g->grab().toImage(), fresh->grab().toImage());
        }
    }

    void takenReadOfAFileReplacedSinceIsRefused()
    {
        const QString path = home.filePath("replacedAgain.txt");
        const QByteArray head = "21/06/2024\ntimestamp,GHI,DNI,DHI\n";
        auto g = newGraph();
        // No graph has read anything yet, so the known columns are empty. The file isn't there yet
        // either, and the read needs only the bytes.
        std::optional<GraphFileReader::Update> made =
            GraphFileReader::wholeRead(path, head + "05:30:15,1,2,3\n", {});
        QVERIFY(replaceFile(path, head + "05:30:15,1,2,3\n"));
        QVERIFY(made && made->mark);
        // With the birth time filled in, the read fits the file of this moment. What makes it out
        // of date is the removal and new start that follow.
        made->mark->birth = QFileInfo(path).birthTime();
        // Cleared and started again before the graph took the read.
        QVERIFY(QFile::remove(path));
        QVERIFY(writeFile(path, head));
        QVERIFY(!g->takeGraphFile(path, std::move(*made)));
        QVERIFY(g->timeArray.isEmpty());
        QFile::remove(path);
        // The second case: the file is gone altogether when the read is offered. The refused
        // update was moved from, so a new one is made.
        made = GraphFileReader::wholeRead(path, head + "05:30:15,1,2,3\n", {});
        QVERIFY(!g->takeGraphFile(path, std::move(*made)));
    }

private:
    // Made together with the test object, so the folder is there before initTestCase asks for it.
    // Files and log lines carry over from one test and one data row to the next.
    TestHome home;
};

// Supplies main() and creates the application object before the test object, which the graph
// widgets need. The test class is defined in a .cpp file, so the moc output has to be included
// below it.
QTEST_MAIN(TestGraphFile)
#include "tst_graphFile.moc"
