// The monitor against Debian's mosquitto: stations as Tessel's publishing client and the load
// generator play them.
#include "logbook/logbookExtension.h"
#include "monitorState.h"
#include "networkMonitor.h"
#include "publishing/mqttClient.h"
#include "publishing/sampleMessage.h"
#include "publishing/samplePublisher.h"
#include "quality/qualityExtension.h"
#include "support/mqttBroker.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <memory>

using namespace network;

namespace {

constexpr int kWaitMs = 15000;

QStringList fileLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (!l.isEmpty())
            out << QString::fromUtf8(l);
    return out;
}

int linesWith(const QString& path, const QString& a, const QString& b = {})
{
    int n = 0;
    for (const QString& l : fileLines(path))
        n += l.contains(a) && l.contains(b);
    return n;
}

// One station as Tessel runs it: the publishing client with its status and last will.
struct Station {
    QString prefix;
    std::unique_ptr<publishing::MqttClient> client;

    Station(int port, const QString& serial) : prefix(QStringLiteral("tessel/") + serial)
    {
        publishing::BrokerSettings b;
        b.host = QStringLiteral("127.0.0.1");
        b.port = port;
        b.clientId = QStringLiteral("station-") + serial;
        b.statusTopic = prefix + QStringLiteral("/status");
        client = std::make_unique<publishing::MqttClient>(b);
        client->start();
    }
    bool connected()
    {
        return QTest::qWaitFor(
            [&] { return client->state() == publishing::MqttClient::State::Connected; }, kWaitMs);
    }
    void send(std::optional<bool> closure = std::nullopt, double ghi = 500)
    {
        publishing::SampleInput in;
        in.serialNo = prefix.section(u'/', -1);
        in.model = kModelVQ27;
        in.loggingVariables = {QStringLiteral("GHI"), QStringLiteral("DNI"), QStringLiteral("DHI")};
        in.values = {{QStringLiteral("GHI"), QString::number(ghi)},
                     {QStringLiteral("DNI"), QStringLiteral("600")},
                     {QStringLiteral("DHI"), QStringLiteral("100")}};
        in.computerUtcMs = QDateTime::currentMSecsSinceEpoch();
        if (closure) {
            quality::Results results;
            results[size_t(quality::Test::Closure)].outcome =
                *closure ? quality::Outcome::Pass : quality::Outcome::Fail;
            in.findings.insert(QStringLiteral("quality"), quality::outcomeFlags(results));
        }
        client->publish(prefix + QStringLiteral("/sample"), publishing::sampleMessage(in));
    }
    void sendRaw(const QString& topic, const QByteArray& payload) { client->publish(topic, payload); }
};

BrokerOptions optionsFor(int port, const QString& id)
{
    BrokerOptions o;
    o.host = QStringLiteral("127.0.0.1");
    o.port = port;
    o.clientId = id;
    o.filter = QStringLiteral("tessel/#");
    return o;
}

bool connected(NetworkMonitor& m)
{
    return QTest::qWaitFor([&] { return m.brokerState() == BrokerLink::State::Connected; },
                           kWaitMs);
}

const StationRecord* waitForSamples(NetworkMonitor& m, const QString& key, quint64 n)
{
    const bool arrived = QTest::qWaitFor(
        [&] {
            const StationRecord* r = m.table().find(key);
            return r && r->samples >= n;
        },
        kWaitMs);
    return arrived ? m.table().find(key) : nullptr;
}

} // namespace

class tst_networkMonitor : public QObject {
    Q_OBJECT
private slots:
    void stationsAppearFromTheirMessages()
    {
        MqttBroker broker;
        QVERIFY(broker.start());
        QTemporaryDir dir;
        NetworkMonitor monitor(dir.path());
        monitor.connectTo(optionsFor(broker.port(), QStringLiteral("monitor-appear")));
        QVERIFY(connected(monitor));
        QVERIFY(monitor.stateLine().startsWith(QStringLiteral("Connected to 127.0.0.1")));

        QProcess load;
        load.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        load.start(QStringLiteral(TESSEL_NETWORK_LOAD_PATH),
                   {QStringLiteral("--port"), QString::number(broker.port()),
                    QStringLiteral("--stations"), QStringLiteral("3"), QStringLiteral("--seconds"),
                    QStringLiteral("3"), QStringLiteral("--first-serial"), QStringLiteral("500"),
                    QStringLiteral("--logbook"), QStringLiteral("2")});
        QVERIFY(load.waitForFinished(kWaitMs));
        QCOMPARE(load.exitCode(), 0);
        QVERIFY(load.readAllStandardOutput().contains("sent 9"));
        for (const QString& serial : {QStringLiteral("500"), QStringLiteral("501"), QStringLiteral("502")}) {
            const QString key = QStringLiteral("tessel/") + serial;
            const StationRecord* r = waitForSamples(monitor, key, 3);
            QVERIFY2(r, qPrintable(key));
            QCOMPARE(r->serial, serial);
            QCOMPARE(r->model, kModelVQ27);
            QVERIFY(r->latitude && r->longitude && r->ghi);
            QCOMPARE(r->tested[size_t(quality::Test::Closure)], 3);
            // The first two stations keep a logbook entry, the third has none.
            if (serial == QStringLiteral("502")) {
                QVERIFY(!r->logbook);
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(monitor.table().find(key)->logbook, kWaitMs);
                QVERIFY(monitor.table().find(key)->logbook->text.contains(serial));
            }
            // The generator's goodbye is Tessel's: "offline", retained.
            QTRY_COMPARE_WITH_TIMEOUT(monitor.table().find(key)->status, Status::Offline, kWaitMs);
        }
        QCOMPARE(monitor.samplesReceived(), quint64(9));
        QCOMPARE(monitor.table().rowCount(), 3);
        QCOMPARE(monitor.damagedMessages(), quint64(0));
    }

    void lastWillTurnsTheRowOfflineOnce()
    {
        MqttBroker broker;
        QVERIFY(broker.start());
        QTemporaryDir dir;
        NetworkMonitor monitor(dir.path());
        monitor.connectTo(optionsFor(broker.port(), QStringLiteral("monitor-will")));
        QVERIFY(connected(monitor));
        const QString key = QStringLiteral("tessel/77");
        {
            Station station(broker.port(), QStringLiteral("77"));
            QVERIFY(station.connected());
            station.send();
            QVERIFY(waitForSamples(monitor, key, 1));
            QTRY_COMPARE_WITH_TIMEOUT(monitor.table().find(key)->status, Status::Online, kWaitMs);
            // Gone as a killed program goes: the broker publishes the last will.
            station.client->abandon();
            QTRY_COMPARE_WITH_TIMEOUT(monitor.table().find(key)->status, Status::Offline, kWaitMs);
        }
        QVERIFY(monitor.table().find(key)->alarmed(AlarmKind::Offline));
        // Judged again and again, still one alarm.
        QTest::qWait(NetworkMonitor::kJudgeMs * 2);
        QCOMPARE(linesWith(monitor.alarmPath(), QStringLiteral("\traised\ttessel/77\t"),
                           alarmTitle(AlarmKind::Offline)),
                 1);
        QCOMPARE(monitor.table().data(monitor.table().index(monitor.table().rowOf(key),
                                                            StationTable::StatusCol))
                     .toString(),
                 QStringLiteral("Offline"));
        // Back: "online" clears it, once.
        Station again(broker.port(), QStringLiteral("77"));
        QVERIFY(again.connected());
        QTRY_VERIFY_WITH_TIMEOUT(!monitor.table().find(key)->alarmed(AlarmKind::Offline), kWaitMs);
        QCOMPARE(linesWith(monitor.alarmPath(), QStringLiteral("\tcleared\ttessel/77\t"),
                           alarmTitle(AlarmKind::Offline)),
                 1);
        QVERIFY(!monitor.history().isEmpty());
        QVERIFY(!monitor.history().back().raised);
    }

    void staleAndQualityAlarmsAtTheirThresholdsAndCleared()
    {
        MqttBroker broker;
        QVERIFY(broker.start());
        QTemporaryDir dir;
        NetworkMonitor monitor(dir.path());
        AlarmSettings s;
        s.staleMs = 1500;
        s.minimumTested = 4;
        s.passShareThreshold = 0.5;
        s.contactSilenceMinMs = 60'000; // this case is about staleness
        monitor.setAlarmSettings(s);
        monitor.connectTo(optionsFor(broker.port(), QStringLiteral("monitor-thresholds")));
        QVERIFY(connected(monitor));
        Station station(broker.port(), QStringLiteral("88"));
        QVERIFY(station.connected());
        const QString key = QStringLiteral("tessel/88");

        // Three failing closure tests are too few to judge the day; the fourth judges it.
        for (int i = 0; i < 3; ++i)
            station.send(false);
        QVERIFY(waitForSamples(monitor, key, 3));
        QVERIFY(!monitor.table().find(key)->alarmed(AlarmKind::Quality));
        station.send(false);
        QVERIFY(waitForSamples(monitor, key, 4));
        QVERIFY(monitor.table().find(key)->alarmed(AlarmKind::Quality));
        // Four passing make it half: at the threshold, no longer below it.
        for (int i = 0; i < 3; ++i)
            station.send(true);
        QVERIFY(waitForSamples(monitor, key, 7));
        QVERIFY(monitor.table().find(key)->alarmed(AlarmKind::Quality));
        station.send(true);
        QVERIFY(waitForSamples(monitor, key, 8));
        QVERIFY(!monitor.table().find(key)->alarmed(AlarmKind::Quality));
        QCOMPARE(linesWith(monitor.alarmPath(), QStringLiteral("\traised\t"),
                           alarmTitle(AlarmKind::Quality)),
                 1);
        QCOMPARE(linesWith(monitor.alarmPath(), QStringLiteral("\tcleared\t"),
                           alarmTitle(AlarmKind::Quality)),
                 1);

        // Silence past the threshold raises "No sample"; the next sample clears it.
        QVERIFY(!monitor.table().find(key)->alarmed(AlarmKind::Stale));
        QTRY_VERIFY_WITH_TIMEOUT(monitor.table().find(key)->alarmed(AlarmKind::Stale), kWaitMs);
        const qint64 raisedAt = monitor.table().find(key)->alarmSince[size_t(AlarmKind::Stale)];
        QVERIFY(raisedAt - monitor.table().find(key)->lastReceivedMs > s.staleMs);
        station.send(true);
        QVERIFY(waitForSamples(monitor, key, 9));
        QVERIFY(!monitor.table().find(key)->alarmed(AlarmKind::Stale));
        QCOMPARE(linesWith(monitor.alarmPath(), QStringLiteral("\traised\t"),
                           alarmTitle(AlarmKind::Stale)),
                 1);
        QCOMPARE(linesWith(monitor.alarmPath(), QStringLiteral("\tcleared\t"),
                           alarmTitle(AlarmKind::Stale)),
                 1);
    }

    void logbookEntryShowsInTheRow()
    {
        MqttBroker broker;
        QVERIFY(broker.start());
        QTemporaryDir dir;
        const QString prefix = QStringLiteral("tessel/64");
        publishing::BrokerSettings b;
        b.host = QStringLiteral("127.0.0.1");
        b.port = broker.port();
        b.clientId = QStringLiteral("station-64");
        b.statusTopic = prefix + QStringLiteral("/status");
        publishing::SamplePublisher publisher(b, prefix, dir.filePath(QStringLiteral("journal")));
        QVERIFY(QTest::qWaitFor(
            [&] { return publisher.state() == publishing::MqttClient::State::Connected; },
            kWaitMs));
        const auto publish = [&](const QDateTime& at, const QString& kind, const QString& text) {
            QJsonObject message = logbook::entryJson({at, kind, text, QStringLiteral("anna")});
            message.insert(QStringLiteral("serial"), 64);
            publisher.publishLogbookEntry(QJsonDocument(message).toJson(QJsonDocument::Compact));
        };
        // Made before the monitor started: the retained entry comes on subscribing.
        const QDateTime visit = QDateTime::currentDateTimeUtc().addSecs(-600);
        publish(visit, QStringLiteral("cleaning"), QStringLiteral("dome cleaned"));

        NetworkMonitor monitor(dir.filePath(QStringLiteral("monitor")));
        monitor.connectTo(optionsFor(broker.port(), QStringLiteral("monitor-logbook")));
        QVERIFY(connected(monitor));
        StationTable& table = monitor.table();
        QTRY_VERIFY_WITH_TIMEOUT(table.find(prefix) && table.find(prefix)->logbook, kWaitMs);
        const int row = table.rowOf(prefix);
        const QModelIndex cell = table.index(row, StationTable::LogbookCol);
        QCOMPARE(table.data(cell).toString(), QStringLiteral("cleaning: dome cleaned"));
        QVERIFY(table.data(cell, Qt::ToolTipRole)
                    .toString()
                    .contains(visit.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                              QStringLiteral(" UTC · anna")));
        QCOMPARE(table.find(prefix)->serial, QStringLiteral("64"));

        // A new entry while it listens replaces the row's; it survives a restart of the monitor.
        publish(QDateTime::currentDateTimeUtc(), QStringLiteral("levelling"),
                QStringLiteral("levelled again"));
        QTRY_COMPARE_WITH_TIMEOUT(table.data(cell).toString(),
                                  QStringLiteral("levelling: levelled again"), kWaitMs);
        QCOMPARE(monitor.damagedMessages(), quint64(0));
        QVERIFY(monitor.saveNow());
        QString error;
        const std::vector<StationRecord> saved = loadState(monitor.statePath(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(saved.size(), size_t(1));
        QVERIFY(saved[0].logbook);
        QCOMPARE(saved[0].logbook->text, QStringLiteral("levelled again"));
    }

    void brokerRestart()
    {
        MqttBroker broker;
        QVERIFY(broker.start());
        QTemporaryDir dir;
        NetworkMonitor monitor(dir.path());
        monitor.connectTo(optionsFor(broker.port(), QStringLiteral("monitor-restart")));
        QVERIFY(connected(monitor));
        broker.stop();
        QTRY_COMPARE_WITH_TIMEOUT(monitor.brokerState(), BrokerLink::State::Waiting, kWaitMs);
        QVERIFY2(monitor.stateLine().startsWith(QStringLiteral("No broker at 127.0.0.1:")),
                 qPrintable(monitor.stateLine()));
        QVERIFY2(monitor.stateLine().contains(QStringLiteral("next try in")),
                 qPrintable(monitor.stateLine()));
        QCOMPARE(linesWith(monitor.logPath(), QStringLiteral("No broker at")), 1);
        QVERIFY(broker.start());
        QVERIFY(connected(monitor));
        QCOMPARE(linesWith(monitor.logPath(), QStringLiteral("Connected to 127.0.0.1")), 1);
        // Subscribed again: a station's samples arrive.
        Station station(broker.port(), QStringLiteral("99"));
        QVERIFY(station.connected());
        station.send();
        QVERIFY(waitForSamples(monitor, QStringLiteral("tessel/99"), 1));
    }

    void damagedMessagesIgnoredWithOneLogLine_data()
    {
        QTest::addColumn<QString>("topic");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not JSON") << "tessel/5/sample" << QByteArray("GHI=812\n\x01") << "not JSON";
        QTest::newRow("wrong type")
            << "tessel/5/sample"
            << QByteArray(R"({"time":"2027-01-01T10:00:00Z","serial":5,"GHI":"bright"})")
            << "GHI is not a number";
        QTest::newRow("time a number") << "tessel/5/sample" << QByteArray(R"({"time":5})")
                                       << "time";
        QTest::newRow("status word") << "tessel/5/status" << QByteArray("maybe") << "maybe";
        QTest::newRow("logbook without text")
            << "tessel/5/logbook" << QByteArray(R"({"time":"2027-01-01T10:00:00Z","kind":"other"})")
            << "text";
    }
    void damagedMessagesIgnoredWithOneLogLine()
    {
        QFETCH(QString, topic);
        QFETCH(QByteArray, payload);
        QFETCH(QString, reason);
        MqttBroker broker;
        QVERIFY(broker.start());
        QTemporaryDir dir;
        NetworkMonitor monitor(dir.path());
        monitor.connectTo(optionsFor(broker.port(), QStringLiteral("monitor-damage")));
        QVERIFY(connected(monitor));
        Station sender(broker.port(), QStringLiteral("6"));
        QVERIFY(sender.connected());
        sender.sendRaw(topic, payload);
        // A good sample after it: the damaged one did not stop the stream.
        sender.send();
        QVERIFY(waitForSamples(monitor, QStringLiteral("tessel/6"), 1));
        QCOMPARE(monitor.damagedMessages(), quint64(1));
        QVERIFY(!monitor.table().find(QStringLiteral("tessel/5")));
        const QStringList log = fileLines(monitor.logPath());
        QCOMPARE(log.size(), 1);
        QVERIFY2(log[0].contains(topic) && log[0].contains(reason), qPrintable(log[0]));
        QVERIFY(!log[0].contains(u'\x01'));
    }

    void restartWithTheSavedState()
    {
        MqttBroker broker;
        QVERIFY(broker.start());
        QTemporaryDir dir;
        const QString key = QStringLiteral("tessel/42");
        {
            NetworkMonitor monitor(dir.path());
            monitor.connectTo(optionsFor(broker.port(), QStringLiteral("monitor-state")));
            QVERIFY(connected(monitor));
            Station station(broker.port(), QStringLiteral("42"));
            QVERIFY(station.connected());
            station.send(false);
            QVERIFY(waitForSamples(monitor, key, 1));
            station.client->abandon();
            QTRY_VERIFY_WITH_TIMEOUT(monitor.table().find(key)->alarmed(AlarmKind::Offline),
                                     kWaitMs);
        }
        QCOMPARE(linesWith(dir.filePath(QStringLiteral("alarms.log")), QStringLiteral("\traised\t")),
                 1);
        NetworkMonitor monitor(dir.path());
        const StationRecord* r = monitor.table().find(key);
        QVERIFY(r);
        QCOMPARE(r->serial, QStringLiteral("42"));
        QCOMPARE(r->status, Status::Offline);
        QVERIFY(r->alarmed(AlarmKind::Offline));
        QCOMPARE(r->tested[size_t(quality::Test::Closure)], 1);
        // The retained "offline" comes again on subscribing; the alarm is not raised twice.
        monitor.connectTo(optionsFor(broker.port(), QStringLiteral("monitor-state-2")));
        QVERIFY(connected(monitor));
        QTest::qWait(500);
        QCOMPARE(monitor.table().find(key)->status, Status::Offline);
        QCOMPARE(linesWith(monitor.alarmPath(), QStringLiteral("\traised\t")), 1);
    }
};

QTEST_MAIN(tst_networkMonitor)
#include "tst_networkMonitor.moc"
