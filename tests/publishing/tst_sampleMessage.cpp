#include "publishing/sampleMessage.h"
#include "quality/qualityExtension.h"
#include "quality/qualityTests.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

using publishing::SampleInput;

class tst_sampleMessage : public QObject {
    Q_OBJECT
private slots:
    void fields_data();
    void fields();
    void qualityFlags();
    void oneLine();
};

void tst_sampleMessage::fields_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QStringList>("valueTable"); // name=value pairs
    QTest::addColumn<QByteArray>("expected");    // compact JSON, keys sorted

    const QString stamp = QStringLiteral("timeStamp=12/21/2026 10:15:30");
    QTest::newRow("numbers, time and mode")
        << QStringLiteral("1234") << QStringList{"GHI", "DNI", "pyr1_temp"}
        << QStringList{stamp, "GHI=812.4", "DNI=0", "pyr1_temp=-3.25", "mode=1"}
        << QByteArray(R"({"DNI":0,"GHI":812.4,"mode":"RSB","model":"VQ-27SR Plus+",)"
                      R"("pyr1_temp":-3.25,"serial":1234,"time":"2026-12-21T10:15:30Z"})");
    QTest::newRow("N/A and missing are null")
        << QStringLiteral("7") << QStringList{"GHI", "DHI"}
        << QStringList{stamp, "GHI=N/A", "mode=N/A"}
        << QByteArray(R"({"DHI":null,"GHI":null,"mode":null,"model":"VQ-27SR Plus+",)"
                      R"("serial":7,"time":"2026-12-21T10:15:30Z"})");
    QTest::newRow("local time left out, text kept")
        << QStringLiteral("7") << QStringList{"local_time", "GPS_SATS", "odd"}
        << QStringList{stamp, "GPS_SATS=9", "odd=abc", "mode=5"}
        << QByteArray(R"({"GPS_SATS":9,"mode":"Manual","model":"VQ-27SR Plus+","odd":"abc",)"
                      R"("serial":7,"time":"2026-12-21T10:15:30Z"})");
    QTest::newRow("no instrument time: the computer's")
        << QStringLiteral("12") << QStringList{} << QStringList{"timeStamp=N/A", "mode=2"}
        << QByteArray(R"({"mode":"TSB","model":"VQ-27SR Plus+","serial":12,)"
                      R"("time":"2027-01-15T08:00:00Z"})");
    QTest::newRow("serial that is no number stays text")
        << QStringLiteral("A12") << QStringList{} << QStringList{stamp, "mode=3"}
        << QByteArray(R"({"mode":"Calibration","model":"VQ-27SR Plus+","serial":"A12",)"
                      R"("time":"2026-12-21T10:15:30Z"})");
}

void tst_sampleMessage::fields()
{
    QFETCH(QString, serial);
    QFETCH(QStringList, variables);
    QFETCH(QStringList, valueTable);
    QFETCH(QByteArray, expected);
    SampleInput in;
    in.serialNo = serial;
    in.model = QStringLiteral("VQ-27SR Plus+");
    in.loggingVariables = variables;
    for (const QString& pair : valueTable)
        in.values.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    in.computerUtcMs =
        QDateTime(QDate(2027, 1, 15), QTime(8, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    QCOMPARE(publishing::sampleMessage(in), expected);
}

void tst_sampleMessage::qualityFlags()
{
    quality::Results results;
    results[int(quality::Test::GhiPossible)].outcome = quality::Outcome::Pass;
    results[int(quality::Test::Closure)].outcome = quality::Outcome::Fail;
    SampleInput in;
    in.serialNo = QStringLiteral("1");
    in.values.insert(QStringLiteral("mode"), QStringLiteral("1"));
    QVERIFY(!QJsonDocument::fromJson(publishing::sampleMessage(in)).object().contains(u"quality"));
    in.findings.insert(QStringLiteral("quality"), quality::outcomeFlags(results));
    const QJsonObject q = QJsonDocument::fromJson(publishing::sampleMessage(in))
                              .object()
                              .value(u"quality")
                              .toObject();
    QCOMPARE(q.size(), quality::kTestCount);
    QCOMPARE(q.value(u"GHI_possible").toString(), QStringLiteral("pass"));
    QCOMPARE(q.value(u"closure").toString(), QStringLiteral("fail"));
    QVERIFY(q.value(u"DNI_rare").isNull());
}

void tst_sampleMessage::oneLine()
{
    // The journal keeps one sample per line: a value with a line break must not split it.
    SampleInput in;
    in.serialNo = QStringLiteral("1");
    in.loggingVariables = {QStringLiteral("x")};
    in.values.insert(QStringLiteral("x"), QStringLiteral("a\nb"));
    // JSON writes the break as a backslash and an n, so the raw byte must not occur.
    QVERIFY(!publishing::sampleMessage(in).contains('\n'));
}

QTEST_GUILESS_MAIN(tst_sampleMessage)
#include "tst_sampleMessage.moc"
