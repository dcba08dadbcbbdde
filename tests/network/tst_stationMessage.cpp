#include "logbook/logbookExtension.h"
#include "publishing/sampleMessage.h"
#include "quality/qualityExtension.h"
#include "stationMessage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

using namespace network;

// A sample as Tessel's publishing builds it, so the reader is checked against the writer.
static QByteArray publishedSample()
{
    publishing::SampleInput in;
    in.serialNo = QStringLiteral("1234");
    in.model = kModelVQ27;
    in.loggingVariables = {QStringLiteral("local_time"), QStringLiteral("GHI"),
                           QStringLiteral("DNI"),        QStringLiteral("DHI"),
                           QStringLiteral("latitude"),   QStringLiteral("longitude")};
    in.values = {{QStringLiteral("timeStamp"), QStringLiteral("12/21/2026 10:15:30")},
                 {QStringLiteral("GHI"), QStringLiteral("812.4")},
                 {QStringLiteral("DNI"), kNA},
                 {QStringLiteral("DHI"), QStringLiteral("104.2")},
                 {QStringLiteral("latitude"), QStringLiteral("46.5")},
                 {QStringLiteral("longitude"), QStringLiteral("7.25")},
                 {QStringLiteral("mode"), QStringLiteral("0")}};
    quality::Results results;
    results[size_t(quality::Test::GhiPossible)].outcome = quality::Outcome::Pass;
    results[size_t(quality::Test::Closure)].outcome = quality::Outcome::Fail;
    in.findings.insert(QStringLiteral("quality"), quality::outcomeFlags(results));
    return publishing::sampleMessage(in);
}

// A logbook entry as the logbook writes it and publishing sends it: the serial beside, a number.
static QByteArray publishedEntry()
{
    QJsonObject entry = logbook::entryJson(
        {QDateTime(QDate(2026, 12, 21), QTime(9, 5, 0), QTimeZone::utc()),
         QStringLiteral("cleaning"), QStringLiteral("dome cleaned, \"dusty\"\nafter the storm"),
         QStringLiteral("anna")});
    entry.insert(QStringLiteral("serial"), 1234);
    return QJsonDocument(entry).toJson(QJsonDocument::Compact);
}

class tst_stationMessage : public QObject {
    Q_OBJECT
private slots:
    void readsWhatPublishingWrites()
    {
        const ParsedSample p = parseSample(publishedSample());
        QVERIFY2(p.sample, qPrintable(p.error));
        const StationSample& s = *p.sample;
        QCOMPARE(s.timeMs, QDateTime(QDate(2026, 12, 21), QTime(10, 15, 30), QTimeZone::utc())
                               .toMSecsSinceEpoch());
        QCOMPARE(s.serial, QStringLiteral("1234"));
        QCOMPARE(s.model, kModelVQ27);
        QCOMPARE(s.ghi, std::optional<double>(812.4));
        QVERIFY(!s.dni); // N/A is null
        QCOMPARE(s.dhi, std::optional<double>(104.2));
        QCOMPARE(s.latitude, std::optional<double>(46.5));
        QCOMPARE(s.longitude, std::optional<double>(7.25));
        QVERIFY(s.tested);
        QCOMPARE(s.quality[size_t(quality::Test::GhiPossible)], std::optional<bool>(true));
        QCOMPARE(s.quality[size_t(quality::Test::Closure)], std::optional<bool>(false));
        QVERIFY(!s.quality[size_t(quality::Test::DniRare)]); // not tested
    }

    void damagedMessagesGiveTheirReason_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not JSON") << QByteArray("GHI=812") << "not JSON";
        QTest::newRow("cut short") << publishedSample().left(40) << "not JSON";
        QTest::newRow("an array") << QByteArray("[1,2]") << "not a JSON object";
        QTest::newRow("no time") << QByteArray(R"({"serial":1,"GHI":3})") << "time";
        QTest::newRow("time a number") << QByteArray(R"({"time":5})") << "time";
        QTest::newRow("time no time") << QByteArray(R"({"time":"yesterday"})") << "time";
        QTest::newRow("GHI a text")
            << QByteArray(R"({"time":"2026-12-21T10:15:30Z","GHI":"812"})") << "GHI";
        QTest::newRow("serial an object")
            << QByteArray(R"({"time":"2026-12-21T10:15:30Z","serial":{}})") << "serial";
        QTest::newRow("model a number")
            << QByteArray(R"({"time":"2026-12-21T10:15:30Z","model":27})") << "model";
        QTest::newRow("quality a list")
            << QByteArray(R"({"time":"2026-12-21T10:15:30Z","quality":["pass"]})") << "quality";
        QTest::newRow("quality word")
            << QByteArray(R"({"time":"2026-12-21T10:15:30Z","quality":{"closure":"ok"}})")
            << "closure";
    }
    void damagedMessagesGiveTheirReason()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, reason);
        const ParsedSample p = parseSample(payload);
        QVERIFY(!p.sample);
        QVERIFY2(p.error.contains(reason), qPrintable(p.error));
    }

    void readsWhatTheLogbookWrites()
    {
        const ParsedLogbook p = parseLogbook(publishedEntry());
        QVERIFY2(p.entry, qPrintable(p.error));
        QCOMPARE(p.entry->timeMs,
                 QDateTime(QDate(2026, 12, 21), QTime(9, 5, 0), QTimeZone::utc())
                     .toMSecsSinceEpoch());
        QCOMPARE(p.entry->kind, QStringLiteral("cleaning"));
        QCOMPARE(p.entry->text, QStringLiteral("dome cleaned, \"dusty\"\nafter the storm"));
        QCOMPARE(p.entry->who, QStringLiteral("anna"));
        QCOMPARE(p.entry->serial, QStringLiteral("1234"));
        // Who made it may be unknown, and a station may add fields.
        const ParsedLogbook bare = parseLogbook(
            R"({"time":"2026-12-21T09:05:00Z","kind":"other","text":"x","site":"roof"})");
        QVERIFY2(bare.entry, qPrintable(bare.error));
        QVERIFY(bare.entry->who.isEmpty());
    }

    void damagedLogbookEntriesGiveTheirReason_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not JSON") << QByteArray("cleaned") << "not JSON";
        QTest::newRow("cut short") << publishedEntry().left(30) << "not JSON";
        QTest::newRow("a list") << QByteArray(R"(["cleaned"])") << "not a JSON object";
        QTest::newRow("no time") << QByteArray(R"({"kind":"cleaning","text":"x"})") << "time";
        QTest::newRow("time no time")
            << QByteArray(R"({"time":"last week","kind":"cleaning","text":"x"})") << "time";
        QTest::newRow("no kind") << QByteArray(R"({"time":"2026-12-21T09:05:00Z","text":"x"})")
                                 << "kind";
        QTest::newRow("text a number")
            << QByteArray(R"({"time":"2026-12-21T09:05:00Z","kind":"other","text":5})") << "text";
        QTest::newRow("who a list")
            << QByteArray(R"({"time":"2026-12-21T09:05:00Z","kind":"other","text":"x","who":[]})")
            << "who";
        QTest::newRow("serial an object")
            << QByteArray(
                   R"({"time":"2026-12-21T09:05:00Z","kind":"other","text":"x","serial":{}})")
            << "serial";
    }
    void damagedLogbookEntriesGiveTheirReason()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, reason);
        const ParsedLogbook p = parseLogbook(payload);
        QVERIFY(!p.entry);
        QVERIFY2(p.error.contains(reason), qPrintable(p.error));
    }

    void topicsNameTheStation_data()
    {
        QTest::addColumn<QByteArray>("topic");
        QTest::addColumn<QString>("station");
        QTest::addColumn<int>("kind");
        QTest::newRow("sample") << QByteArray("tessel/1234/sample") << "tessel/1234"
                                << int(TopicKind::Sample);
        QTest::newRow("status") << QByteArray("site/a/roof/status") << "site/a/roof"
                                << int(TopicKind::Status);
        QTest::newRow("logbook") << QByteArray("tessel/1234/logbook") << "tessel/1234"
                                 << int(TopicKind::Logbook);
        QTest::newRow("other") << QByteArray("tessel/1234/probe") << "" << int(TopicKind::Other);
        QTest::newRow("suffix only") << QByteArray("/sample") << "" << int(TopicKind::Other);
        QTest::newRow("suffix inside") << QByteArray("tessel/samples") << ""
                                       << int(TopicKind::Other);
    }
    void topicsNameTheStation()
    {
        QFETCH(QByteArray, topic);
        QFETCH(QString, station);
        QFETCH(int, kind);
        const Topic t = splitTopic(topic);
        QCOMPARE(int(t.kind), kind);
        QCOMPARE(t.station, station);
    }

    void statusWords()
    {
        QCOMPARE(parseStatus("online"), Status::Online);
        QCOMPARE(parseStatus("offline"), Status::Offline);
        QCOMPARE(parseStatus("Online "), Status::Unknown);
        QCOMPARE(parseStatus(""), Status::Unknown);
    }
};

QTEST_GUILESS_MAIN(tst_stationMessage)
#include "tst_stationMessage.moc"
