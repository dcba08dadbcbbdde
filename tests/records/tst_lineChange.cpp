#include "records/lineChange.h"
#include "records/textFiles.h"

#include <QTest>

Q_DECLARE_METATYPE(std::optional<OtherLine>)
Q_DECLARE_METATYPE(std::optional<LineSettings>)

namespace {

LineSettings line(int baud, Parity parity, StopBits stop, int node)
{
    return {baud, parity, stop, node};
}

QMap<QString, QString> settingsOf(const QByteArray& text)
{
    return textfile::parseSettings(textfile::splitLines(QString::fromUtf8(text)));
}

} // namespace

class TestLineChange : public QObject {
    Q_OBJECT
private slots:
    void recordLinesReadBack_data()
    {
        QTest::addColumn<std::optional<OtherLine>>("other");
        QTest::addColumn<QByteArray>("lines");
        QTest::newRow("none") << std::optional<OtherLine>() << QByteArray();
        QTest::newRow("previous") << std::optional<OtherLine>(
                                         {OtherLine::Role::Previous,
                                          line(19200, Parity::Even, StopBits::One, 1)})
                                  << QByteArray("previousBaudrate = 19200\npreviousParity = Even\n"
                                                "previousStopbits = 1\npreviousNode = 1\n");
        QTest::newRow("new") << std::optional<OtherLine>(
                                    {OtherLine::Role::New,
                                     line(115200, Parity::Odd, StopBits::Two, 42)})
                             << QByteArray(
                                    "newBaudrate = 115200\nnewParity = Odd\nnewStopbits = 2\n"
                                    "newNode = 42\n");
    }
    void recordLinesReadBack()
    {
        QFETCH(std::optional<OtherLine>, other);
        QFETCH(QByteArray, lines);
        QByteArray written = linechange::recordLines(other);
        written.replace("\r\n", "\n");
        QCOMPARE(written, lines);
        QString problem;
        QCOMPARE(linechange::fromRecord(settingsOf(written), &problem), other);
        QCOMPARE(problem, QString());
    }

    // A broken set is dropped with a reason, never taken in part.
    void brokenSetsAreLeftOut_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("inProblem");
        QTest::newRow("a key missing")
            << QByteArray("previousBaudrate = 19200\npreviousParity = Even\npreviousStopbits = 1\n")
            << "the previous line settings lack previousNode";
        QTest::newRow("unknown parity")
            << QByteArray("newBaudrate = 9600\nnewParity = Mark\nnewStopbits = 1\nnewNode = 1\n")
            << "the new line settings have no usable newParity";
        QTest::newRow("numbers that are none")
            << QByteArray("previousBaudrate = fast\npreviousParity = None\n"
                          "previousStopbits = 1.5\npreviousNode = 0\n")
            << "have no usable previousBaudrate, previousStopbits, previousNode";
    }
    void brokenSetsAreLeftOut()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, inProblem);
        QString problem;
        QCOMPARE(linechange::fromRecord(settingsOf("baudrate = 38400\n" + text), &problem),
                 std::optional<OtherLine>());
        QVERIFY2(problem.contains(inProblem), qPrintable(problem));
    }

    void settingsInWords_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopbits");
        QTest::addColumn<bool>("withNode");
        QTest::addColumn<QString>("text");
        QTest::newRow("even, one")
            << 19200 << int(Parity::Even) << 1 << false << "19200 baud, even parity, 1 stop bit";
        QTest::newRow("none, two, node") << 9600 << int(Parity::None) << 2 << true
                                         << "9600 baud, no parity, 2 stop bits, node 7";
        QTest::newRow("odd") << 115200 << int(Parity::Odd) << 1 << false
                             << "115200 baud, odd parity, 1 stop bit";
    }
    void settingsInWords()
    {
        QFETCH(int, baud);
        QFETCH(int, parity);
        QFETCH(int, stopbits);
        QFETCH(bool, withNode);
        QFETCH(QString, text);
        QCOMPARE(
            linechange::settingsText(line(baud, Parity(parity), StopBits(stopbits), 7), withNode),
            text);
    }

    void reportedByTheUnit_data()
    {
        QTest::addColumn<QString>("baud");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("node");
        QTest::addColumn<std::optional<LineSettings>>("reported");
        QTest::newRow("even, one")
            << "19200"
            << "513"
            << "1" << std::optional(line(19200, Parity::Even, StopBits::One, 1));
        QTest::newRow("115200 as the register holds it")
            << "11520"
            << "258"
            << "7" << std::optional(line(115200, Parity::Odd, StopBits::Two, 7));
        QTest::newRow("none, two")
            << "9600"
            << "2"
            << "100" << std::optional(line(9600, Parity::None, StopBits::Two, 100));
        QTest::newRow("not read") << "N/A"
                                  << "N/A"
                                  << "N/A" << std::optional<LineSettings>();
        QTest::newRow("no such code") << "9600"
                                      << "770"
                                      << "1" << std::optional<LineSettings>();
    }
    void reportedByTheUnit()
    {
        QFETCH(QString, baud);
        QFETCH(QString, code);
        QFETCH(QString, node);
        QFETCH(std::optional<LineSettings>, reported);
        const ValueTable values = {{"baudrate", baud}, {"parityStopbits", code}, {"NODE_ID", node}};
        QCOMPARE(linechange::reportedLine(values), reported);
    }

    // The node is named only when the two sets differ in it.
    void answeredSaysWhichSet()
    {
        const LineSettings tried = line(38400, Parity::Even, StopBits::One, 1);
        const QString previous = linechange::answeredText(
            "/dev/ttyUSB0", tried,
            {OtherLine::Role::Previous, line(19200, Parity::Even, StopBits::One, 1)});
        QCOMPARE(previous, QStringLiteral("No answer from the instrument on /dev/ttyUSB0 at 38400 "
                                          "baud, even parity, 1 stop bit; the instrument answered "
                                          "at its previous settings 19200 baud, even parity, 1 "
                                          "stop bit, which the record holds again"));
        const QString sent = linechange::answeredText(
            "COM3", tried, {OtherLine::Role::New, line(38400, Parity::Even, StopBits::One, 7)});
        QVERIFY2(sent.contains("at 38400 baud, even parity, 1 stop bit, node 1;") &&
                     sent.contains("the new settings 38400 baud, even parity, 1 stop bit, node 7 "
                                   "that were sent to it"),
                 qPrintable(sent));
    }
};

QTEST_GUILESS_MAIN(TestLineChange)
#include "tst_lineChange.moc"
