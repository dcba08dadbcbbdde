// The rules behind the graph's controls: the palette and the time shift of graph-file lines.
#include "errors/errorLog.h"
#include "graphs/graphControls.h"
#include "graphs/graphRules.h"
#include "records/textFiles.h"

#include <QTest>

#include <array>

namespace {

// The conversion as it was first written, a line and a text at a time: the byte-level one must
// give the same bytes, and refuse the same lines.
QByteArray lineByLine(const QByteArray& content, int shiftSecs, int firstShifted)
{
    QByteArray out;
    qsizetype pos = 0;
    int lineNo = 0;
    while (pos < content.size()) {
        // end stops before the newline and next starts after it. On a last line without a newline
        // both become the content's size, which ends the loop.
        qsizetype next = content.indexOf('\n', pos);
        const qsizetype end = next < 0 ? content.size() : next;
        next = next < 0 ? content.size() : next + 1;
        QByteArray line = content.mid(pos, end - pos);
        // Takes off one carriage return only. With "3\r\r\n" the last field keeps the other one.
        if (line.endsWith('\r'))
            line.chop(1);
        // Headings and samples before firstShifted are copied with their own line ends and are not
        // parsed. With firstShifted 1, the line with index 2 is copied and the one with index 3 is
        // shifted.
        if (lineNo < 2 || lineNo - 2 < firstShifted) {
            out += content.mid(pos, next - pos);
        } else {
            // One comma anywhere makes the comma the separator, and tabs are then plain data:
            // "20:30:15\t1,2,3,4" has a tab inside its first field.
            const char separator = line.contains(',') ? ',' : '\t';
            const QList<QByteArray> fields = line.split(separator);
            // Too few fields count as no time, so both reasons to refuse a line share the branch
            // below. An empty line splits into one field and ends up here too.
            const std::optional<int> time =
                fields.size() < 4 ? std::nullopt
                                  : graph::parseClockText(QString::fromLatin1(fields[0]));
            // The refusal is returned as the result, dropping the lines converted so far, so that
            // it can be compared with the text byteLevel() makes from the exception.
            if (!time)
                return "refused at line " + QByteArray::number(lineNo + 1);
            // The sum may leave the day, and clockText has to wrap it: 20:30:15 is 73815 s, plus
            // 32400 gives 106215, less a day 19815, which is 05:30:15.
            out += graph::clockText(std::chrono::seconds(*time + shiftSecs)).toLatin1();
            // Exactly three values follow the time; further fields are dropped.
            for (int i = 1; i < 4; ++i)
                out += separator + fields[i];
            // Added to each shifted line, even to a last line that came without an end.
            out += textfile::lineEnd();
        }
        ++lineNo;
        pos = next;
    }
    return out;
}

// Runs the converter under test and turns its exception into the same text lineByLine() returns,
// so one comparison covers both the bytes and the number of the refused line.
QByteArray byteLevel(const QByteArray& content, int shiftSecs, int firstShifted)
{
    try {
        return shiftedGraphFile(content, shiftSecs, firstShifted).content;
    } catch (const TesselError& e) {
        const QString text = e.message();
        // The number is taken from after "line " up to the next space, so the message must not put
        // punctuation directly behind it.
        const qsizetype at = text.indexOf(QStringLiteral("line "));
        return "refused at line " + text.mid(at + 5).section(u' ', 0, 0).toLatin1();
    }
}

// A day of samples a second apart as the dashboard writes them, with `odd` in place of the
// sample line `at` (none when empty): big enough to be shifted in pieces.
QByteArray dayOfLines(qsizetype at = -1, const QByteArray& odd = {})
{
    // With the default of -1 no second matches, and the day has all of its 86400 lines.
    QByteArray out;
    for (int s = 0; s < 24 * 3600; ++s) {
        if (s == at) {
            // odd goes in as it is and must bring its own newline; leaving it out at the last
            // second makes a file with an unfinished last line.
            out += odd;
            continue;
        }
        // The first value runs from 0 to 999, so the lines differ in length and a piece of the
        // file cannot be found by multiplying.
        out += QStringLiteral("%1:%2:%3,%4,801.2,95.3\n")
                   .arg(s / 3600, 2, 10, QLatin1Char('0'))
                   .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                   .arg(s % 60, 2, 10, QLatin1Char('0'))
                   .arg(s % 1000)
                   .toLatin1();
    }
    return out;
}

} // namespace

// The functions under test are free functions, and each test builds its own content, so no state
// passes from one test to the next.
class tst_graphControls : public QObject {
    Q_OBJECT

private slots:
    void palette();
    void shift_data();
    void shift();
    void shiftedLine_data();
    void shiftedLine();
    void badLine_data();
    void badLine();
    void shiftedFile();
    void shiftedFileFromALine();
    void badFileNamesTheLine();
    void roundTrip();
    void sameAsLineByLine_data();
    void sameAsLineByLine();
};

void tst_graphControls::palette()
{
    const QStringList hashes = {"#0333FF", "#01DE83", "#FF40FF", "#00B0FF", "#FF9400", "#C30000",
                                "#8F7CF8", "#005D34", "#F5BFFF", "#00EFDC", "#A24D10", "#810054"};
    const QList<PaletteEntry>& palette = curvePalette();
    QCOMPARE(palette.size(), hashes.size());
    // The index starts at 0 and the picture names at 1: entry 4 goes with ColorSquare5. The small
    // picture's name begins with a slash, the large one's does not.
    for (int i = 0; i < int(palette.size()); ++i) {
        QCOMPARE(palette[i].hash, hashes[i]);
        QCOMPARE(palette[i].smallSquare, QStringLiteral("/ColorSquare%1.png").arg(i + 1));
        QCOMPARE(palette[i].largeSquare, QStringLiteral("ColorSquare%1Large.png").arg(i + 1));
    }
}

void tst_graphControls::shift_data()
{
    // offset is local time minus UTC in seconds. Going to local adds it, going to UTC subtracts
    // it, so a zone behind UTC gives a positive shift on the way to UTC: -12600 becomes 12600.
    QTest::addColumn<QString>("choice");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("shift");
    QTest::newRow("to local, +9 h") << kLocalTimeTitle << 9 * 3600 << 9 * 3600;
    QTest::newRow("to UTC, +9 h") << kUtcTimeTitle << 9 * 3600 << -9 * 3600;
    QTest::newRow("to local, -3:30") << kLocalTimeTitle << -12600 << -12600;
    QTest::newRow("to UTC, -3:30") << kUtcTimeTitle << -12600 << 12600;
    QTest::newRow("to local, UTC itself") << kLocalTimeTitle << 0 << 0;
}

void tst_graphControls::shift()
{
    QFETCH(QString, choice);
    QFETCH(int, offset);
    QFETCH(int, shift);
    QCOMPARE(graphTimeShiftSecs(choice, offset), shift);
}

void tst_graphControls::shiftedLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("shift");
    QTest::addColumn<QByteArray>("shifted");
    QTest::newRow("+9 h over midnight") << QByteArray("20:30:15,523.4,801.2,95.3") << 9 * 3600
                                        << QByteArray("05:30:15,523.4,801.2,95.3");
    // 05:30:15 is 19815 s; less 32400 it is -12585, and a day added gives 73815, which is
    // 20:30:15. Negative sums must wrap as well.
    QTest::newRow("-9 h back over midnight") << QByteArray("05:30:15,523.4,801.2,95.3")
                                             << -9 * 3600
                                             << QByteArray("20:30:15,523.4,801.2,95.3");
    QTest::newRow("+5:30") << QByteArray("18:45:00,1,2,3") << 19800
                           << QByteArray("00:15:00,1,2,3");
    QTest::newRow("-3:30 before midnight")
        << QByteArray("01:10:00,1,2,3") << -12600 << QByteArray("21:40:00,1,2,3");
    QTest::newRow("tabs stay tabs") << QByteArray("12:00:00\t1\t2\t3") << 3600
                                    << QByteArray("13:00:00\t1\t2\t3");
    QTest::newRow("a comma decides over tabs")
        << QByteArray("12:00:00,1\tx,2,3") << 60 << QByteArray("12:01:00,1\tx,2,3");
    // A shift of zero is not a plain copy: the line is still cut to four fields.
    QTest::newRow("fields after the fourth are dropped")
        << QByteArray("12:00:00,1,2,3,extra,more") << 0 << QByteArray("12:00:00,1,2,3");
    // The empty text after the last comma counts as the fourth field, so the line is complete.
    QTest::newRow("N/A values kept") << QByteArray("12:00:00,N/A,N/A,") << 1
                                     << QByteArray("12:00:01,N/A,N/A,");
    // The time is written anew with two digits for each part, so a line can become longer than it
    // was.
    QTest::newRow("one-digit hour as written by hand")
        << QByteArray("7:05:09,1,2,3") << 0 << QByteArray("07:05:09,1,2,3");
}

void tst_graphControls::shiftedLine()
{
    QFETCH(QByteArray, line);
    QFETCH(int, shift);
    QFETCH(QByteArray, shifted);
    QCOMPARE(shiftedGraphLine(line, shift), shifted);
}

// Each row lacks either a readable time or four fields.
void tst_graphControls::badLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("empty") << QByteArray();
    // Without a comma the line is split at tabs, and as it has none it stays a single field.
    QTest::newRow("no separator") << QByteArray("12:00:00 1 2 3");
    QTest::newRow("three fields") << QByteArray("12:00:00,1,2");
    QTest::newRow("no time") << QByteArray("noon,1,2,3");
    QTest::newRow("hour 24") << QByteArray("24:00:00,1,2,3");
    QTest::newRow("date and time") << QByteArray("06/21/2024 12:00:00,1,2,3");
}

void tst_graphControls::badLine()
{
    QFETCH(QByteArray, line);
    try {
        shiftedGraphLine(line, 60);
        QFAIL("a line without a time and four fields was shifted");
    } catch (const TesselError& e) {
        QCOMPARE(e.kind(), kind::ValueError);
    }
}

void tst_graphControls::shiftedFile()
{
    // The expected text uses the platform's line end, so the test holds on every system.
    const QByteArray end = textfile::lineEnd();
    // Heading lines keep their own bytes; sample lines get the platform's line end, whatever
    // they came with.
    const QByteArray content = "21/06/2024\r\ntimestamp,GHI,DNI,DHI\r\n"
                               "20:30:15,1,2,3\r\n"
                               "20:30:16,4,5,6\n"
                               "20:30:17,7,8,9";
    const ShiftedGraphFile shifted = shiftedGraphFile(content, 9 * 3600);
    QCOMPARE(shifted.dataLines, 3);
    // The sample lines come with three kinds of end, CRLF, LF and none, and leave with the same
    // one.
    QCOMPARE(shifted.content, "21/06/2024\r\ntimestamp,GHI,DNI,DHI\r\n05:30:15,1,2,3" + end +
                                  "05:30:16,4,5,6" + end + "05:30:17,7,8,9" + end);
    QCOMPARE(graphSampleLines(content), 3);
    // A closing newline does not begin another sample.
    QCOMPARE(graphSampleLines(content + "\n"), 3);
    // A file with one heading has no samples; the count must not fall below zero.
    QCOMPARE(graphSampleLines("21/06/2024\n"), 0);

    const QByteArray headingsOnly = "21/06/2024\ntimestamp,GHI,DNI,DHI\n";
    // With nothing to shift, the content comes back byte for byte.
    QCOMPARE(shiftedGraphFile(headingsOnly, 3600).content, headingsOnly);
    QCOMPARE(shiftedGraphFile(headingsOnly, 3600).dataLines, 0);
}

void tst_graphControls::shiftedFileFromALine()
{
    // Lines before the first one shifted stay byte for byte, even one that could not be shifted.
    const QByteArray end = textfile::lineEnd();
    const QByteArray content = "21/06/2024\ntimestamp,GHI,DNI,DHI\n"
                               "garbage\n"
                               "10:00:00,1,2,3\n"
                               "19:00:00,4,5,6\n";
    // The 2 is the index of the first sample to shift: the bad line is sample 0, 10:00:00 is
    // sample 1, and only 19:00:00 moves, back to 10:00:00.
    const ShiftedGraphFile shifted = shiftedGraphFile(content, -9 * 3600, 2);
    // The count covers all sample lines, including the two left as they were.
    QCOMPARE(shifted.dataLines, 3);
    QCOMPARE(shifted.content, "21/06/2024\ntimestamp,GHI,DNI,DHI\ngarbage\n10:00:00,1,2,3\n"
                              "10:00:00,4,5,6" +
                                  end);
}

void tst_graphControls::badFileNamesTheLine()
{
    const QByteArray content = "21/06/2024\ntimestamp,GHI,DNI,DHI\n"
                               "10:00:00,1,2,3\n"
                               "10:00:01,1,2\n";
    try {
        shiftedGraphFile(content, 60);
        QFAIL("a file with a short line was converted");
    } catch (const TesselError& e) {
        QCOMPARE(e.kind(), kind::ValueError);
        QVERIFY2(e.message().contains(QStringLiteral("line 4")), qPrintable(e.message()));
    }
}

void tst_graphControls::roundTrip()
{
    // Every second of the day comes back where it was, for the offsets of whole and half hours.
    QByteArray content = "21/06/2024\ntimestamp,GHI,DNI,DHI\n";
    // 37 shares no factor with 60, so the seconds run through all 60 values. The lines carry the
    // platform's end because the converter writes that one, and the round trip is compared byte
    // for byte.
    for (int s = 0; s < 24 * 3600; s += 37)
        content += QStringLiteral("%1:%2:%3,1,2,3")
                       .arg(s / 3600, 2, 10, QLatin1Char('0'))
                       .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                       .arg(s % 60, 2, 10, QLatin1Char('0'))
                       .toLatin1() +
                   textfile::lineEnd();
    for (int offset : {9 * 3600, 19800, -12600, 14 * 3600, -12 * 3600}) {
        const QByteArray there = shiftedGraphFile(content, offset).content;
        // Guards the comparison below, which a converter that changed nothing would also pass.
        QVERIFY(there != content);
        QCOMPARE(shiftedGraphFile(there, -offset).content, content);
    }
}

void tst_graphControls::sameAsLineByLine_data()
{
    QTest::addColumn<QByteArray>("lines"); // after the headings
    QTest::addColumn<int>("firstShifted");
    QTest::addColumn<int>("shift");
    // Both directions, half hours and a shift of more than half a day, so each case meets sums
    // beyond midnight on either side.
    const std::array<int, 5> shifts = {9 * 3600, -9 * 3600, 19800, -12600, 14 * 3600};
    const struct {
        const char* name;
        QByteArray lines;
        int firstShifted;
    } cases[] = {
        {"over midnight both ways", "23:59:59,1,2,3\n00:00:00,4,5,6\n12:00:00,7,8,9\n", 0},
        {"tabs", "20:30:15\t1\t2\t3\n05:30:15\tN/A\t\t3\n", 0},
        {"a comma decides over tabs", "20:30:15\t1,2,3,4\n", 0},
        {"CRLF and a last line without its end", "20:30:15,1,2,3\r\n20:30:16,4,5,6", 0},
        {"one-digit fields, extra fields dropped", "1:2:3,1,2,3,4,5\n9:59:59,a,b,c\n", 0},
        {"empty values", "12:00:00,,,\n", 0},
        {"a bad line before the first shifted", "garbage\n10:00:00,1,2,3\n", 1},
        {"three fields", "20:30:15,1,2,3\n20:30:16,1,2\n", 0},
        {"no time", "20:30:15,1,2,3\nnoon,1,2,3\n", 0},
        {"hour 24", "24:00:00,1,2,3\n", 0},
        {"three-digit minute", "12:000:00,1,2,3\n", 0},
        {"empty line", "12:00:00,1,2,3\n\n", 0},
        {"time with a date", "06/21/2024 12:00:00,1,2,3\n", 0},
        {"non-ASCII value", "12:00:00,\xc2\xb0,2,3\n", 0},
        {"carriage returns in the last field", "12:00:00,1,2,3\r\r\n12:00:01,1,2,3\r,4\n", 0},
        {"a line end among the fields", "12:00:00,1\n,2,3\n", 0},
        {"empty fields up to the carriage return", "12:00:00,,,\r\n", 0},
    };
    // Each case runs with each shift: 17 cases by 5 shifts make 85 rows. The shift goes into the
    // row's name with its sign.
    for (const auto& c : cases)
        for (int shift : shifts)
            QTest::addRow("%s, %+d s", c.name, shift)
                << c.lines << c.firstShifted << shift;
    // A day's file is shifted in pieces side by side; a line of another kind anywhere, in the
    // first piece or the last, sends it the long way, and a bad one is named by its number.
    QTest::newRow("a day") << dayOfLines() << 0 << 9 * 3600;
    // The first ten samples must come through unchanged, so shifting begins inside the first
    // piece.
    QTest::newRow("a day, from its tenth line") << dayOfLines() << 10 << -9 * 3600;
    // The inserted line replaces the sample at that position; its time need not fit its
    // neighbours.
    QTest::newRow("a day, a CRLF line late") << dayOfLines(80000, "12:00:00,1,2,3\r\n") << 0
                                             << 19800;
    QTest::newRow("a day, a one-digit time early") << dayOfLines(5, "5:0:0,1,2,3\n") << 0
                                                   << -12600;
    QTest::newRow("a day, extra fields in the middle")
        << dayOfLines(43200, "12:00:00,1,2,3,4\n") << 0 << 3600;
    QTest::newRow("a day, a bad line late") << dayOfLines(86000, "noon,1,2,3\n") << 0 << 3600;
    QTest::newRow("a day, the last line without its end")
        << dayOfLines(86399, "23:59:59,1,2,3") << 0 << 3600;
    // A line such as "0:0:0,1,2,3" with its newline has 12 bytes and becomes 15 with a one-byte
    // line end, so the result is clearly larger than the input.
    QByteArray shortTimes;
    // "H:M:S" with one digit each, over and over.
    for (int s = 0; s < 60000; ++s)
        shortTimes += QByteArray::number(s / 100 % 10) + ':' + QByteArray::number(s / 10 % 10) +
                      ':' + QByteArray::number(s % 10) + ",1,2,3\n";
    QTest::newRow("a day of one-digit times, growing by a quarter") << shortTimes << 0 << 3600;
}

void tst_graphControls::sameAsLineByLine()
{
    QFETCH(QByteArray, lines);
    QFETCH(int, firstShifted);
    QFETCH(int, shift);
    // The headings' line ends are copied and must not influence how the sample lines are treated,
    // so each row runs under both kinds.
    for (const QByteArray& headings :
         {QByteArray("21/06/2024\ntimestamp,GHI,DNI,DHI\n"),
          QByteArray("21/06/2024\r\ntimestamp,GHI,DNI,DHI\r\n")}) {
        const QByteArray content = headings + lines;
        QCOMPARE(byteLevel(content, shift, firstShifted), lineByLine(content, shift, firstShifted));
    }
}

// No widget is used, so a core application without a display is enough.
QTEST_GUILESS_MAIN(tst_graphControls)
#include "tst_graphControls.moc"
