#include "publishing/samplePublisher.h"
#include "records/directories.h"
#include "support/mqttBroker.h"
#include "support/testHome.h"

#include <QDateTime>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using publishing::BrokerSettings;
using publishing::MqttClient;
using publishing::SamplePublisher;

namespace {

// Long enough for a reconnect after the back-off has doubled a few times.
constexpr int kDeliveryTimeoutMs = 60000;

// The number identifies the sample, so a lost or reordered one shows in a comparison: sample(3) is
// {"i":3}.
QByteArray sample(int i)
{
    return "{\"i\":" + QByteArray::number(i) + "}";
}

// The end is excluded: samples(0, 3) holds numbers 0, 1 and 2.
QStringList samples(int from, int to)
{
    QStringList out;
    for (int i = from; i < to; ++i)
        out << QString::fromUtf8(sample(i));
    return out;
}

} // namespace

class tst_samplePublisher : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setUpErrorLog(); }
    void samplesArriveInOrder();
    void brokerOutageLosesNothing();
    void killedProgramSendsQueueAtNextStart();
    void wrongPasswordIsToldAndQueueGrows();
    void brokerAwayAtStartIsReachedLater();
    void outageIsOneLineAndItsEndAnother_data();
    void outageIsOneLineAndItsEndAnother();

private:
    // The client id ends in the last part of the prefix: tessel/1001 gives tessel-test-1001. A
    // publisher restarted on the same prefix therefore returns under the same id. The port is read
    // at this call, so it has to stay valid when the broker is started or restarted later.
    BrokerSettings settingsFor(const MqttBroker& broker, const QString& prefix) const
    {
        BrokerSettings s;
        s.host = QStringLiteral("127.0.0.1");
        s.port = broker.port();
        s.clientId = QStringLiteral("tessel-test-") + prefix.section(u'/', -1);
        s.statusTopic = prefix + QStringLiteral("/status");
        return s;
    }
    // The same name gives the same file, which is how a second publisher finds the queue of the
    // first.
    QString journal(const QString& name) const { return home_.filePath(name + QStringLiteral(".journal")); }

    TestHome home_;
};

void tst_samplePublisher::samplesArriveInOrder()
{
    MqttBroker broker;
    QVERIFY(broker.start());
    const QString prefix = QStringLiteral("tessel/1001");
    // The wildcard covers the probe, status and sample topics. Subscribing before the publisher
    // exists lets the test see its first status message.
    MqttSubscriber sub(broker.port(), prefix + QStringLiteral("/#"), QStringLiteral("sub-order"));
    QVERIFY(subscribed(sub, broker.port(), prefix));

    SamplePublisher publisher(settingsFor(broker, prefix), prefix, journal(QStringLiteral("order")));
    QTRY_COMPARE_WITH_TIMEOUT(publisher.state(), MqttClient::State::Connected, kDeliveryTimeoutMs);
    for (int i = 0; i < 60; ++i)
        publisher.publishSample(1'800'000'000'000 + i * 1000, sample(i));
    QTRY_COMPARE_WITH_TIMEOUT(sub.payloads(prefix + QStringLiteral("/sample")).size(), 60, kDeliveryTimeoutMs);
    // Compared without firstArrivals(): on an undisturbed connection repeats are not accepted
    // either.
    QCOMPARE(sub.payloads(prefix + QStringLiteral("/sample")), samples(0, 60));
    QCOMPARE(sub.payloads(prefix + QStringLiteral("/status")).value(0), QStringLiteral("online"));
    // The subscriber may have a sample before the publisher has its acknowledgement, so the queue
    // is given time to empty.
    QTRY_COMPARE(publisher.queueLength(), qsizetype(0));
}

void tst_samplePublisher::brokerOutageLosesNothing()
{
    MqttBroker broker;
    QVERIFY(broker.start());
    const QString prefix = QStringLiteral("tessel/1002");
    MqttSubscriber sub(broker.port(), prefix + QStringLiteral("/#"), QStringLiteral("sub-outage"));
    QVERIFY(subscribed(sub, broker.port(), prefix));
    SamplePublisher publisher(settingsFor(broker, prefix), prefix, journal(QStringLiteral("outage")));
    QTRY_COMPARE_WITH_TIMEOUT(publisher.state(), MqttClient::State::Connected, kDeliveryTimeoutMs);
    publisher.publishSample(QDateTime::currentMSecsSinceEpoch(), sample(0));
    QTRY_COMPARE_WITH_TIMEOUT(sub.payloads(prefix + QStringLiteral("/sample")).size(), 1, kDeliveryTimeoutMs);
    for (int i = 1; i < 10; ++i)
        publisher.publishSample(QDateTime::currentMSecsSinceEpoch(), sample(i));
    QTRY_COMPARE_WITH_TIMEOUT(publisher.queueLength(), qsizetype(0), kDeliveryTimeoutMs);

    // Stopped while samples are on the wire: those the broker did not acknowledge stay queued.
    for (int i = 10; i < 510; ++i)
        publisher.publishSample(QDateTime::currentMSecsSinceEpoch(), sample(i));
    broker.stop();
    QTRY_VERIFY_WITH_TIMEOUT(publisher.state() != MqttClient::State::Connected, kDeliveryTimeoutMs);
    // Read only after the connection is gone, when no acknowledgement can lower it any more. How
    // many of the 500 were acknowledged depends on timing, so the check below is relative to this
    // count.
    const qsizetype waiting = publisher.queueLength();
    for (int i = 510; i < 540; ++i)
        publisher.publishSample(QDateTime::currentMSecsSinceEpoch(), sample(i));
    QCOMPARE(publisher.queueLength(), waiting + 30);
    QVERIFY(!publisher.lastError().isEmpty());

    QVERIFY(broker.start());
    QTRY_COMPARE_WITH_TIMEOUT(publisher.queueLength(), qsizetype(0), kDeliveryTimeoutMs);
    // A sample that was sent but not acknowledged goes out again after the reconnect, so repeats
    // are dropped before counting. The total is 1 + 9 + 500 + 30 = 540.
    QTRY_COMPARE_WITH_TIMEOUT(firstArrivals(sub.payloads(prefix + QStringLiteral("/sample"))).size(), 540,
                              kDeliveryTimeoutMs);
    QCOMPARE(firstArrivals(sub.payloads(prefix + QStringLiteral("/sample"))), samples(0, 540));
    QCOMPARE(publisher.state(), MqttClient::State::Connected);
}

void tst_samplePublisher::killedProgramSendsQueueAtNextStart()
{
    MqttBroker broker;
    QVERIFY(broker.start());
    const QString prefix = QStringLiteral("tessel/1003");
    MqttSubscriber sub(broker.port(), prefix + QStringLiteral("/#"), QStringLiteral("sub-killed"));
    QVERIFY(subscribed(sub, broker.port(), prefix));
    const QString path = journal(QStringLiteral("killed"));
    {
        SamplePublisher publisher(settingsFor(broker, prefix), prefix, path);
        QTRY_COMPARE_WITH_TIMEOUT(publisher.state(), MqttClient::State::Connected,
                                  kDeliveryTimeoutMs);
        // Gone without a goodbye: the broker's last will tells the station is offline.
        publisher.abandon();
        // The whole list is compared, so one "online" followed by one "offline" is required. A
        // broker sends the last will only when a connection ends without a proper disconnect.
        QTRY_COMPARE_WITH_TIMEOUT(sub.payloads(prefix + QStringLiteral("/status")),
                                  (QStringList{QStringLiteral("online"), QStringLiteral("offline")}), kDeliveryTimeoutMs);
    }
    broker.stop();
    {
        // With the broker stopped nothing can be delivered, so all 15 samples stay in the journal.
        // The block ends this publisher before the next one opens the same file.
        SamplePublisher publisher(settingsFor(broker, prefix), prefix, path);
        for (int i = 0; i < 15; ++i)
            publisher.publishSample(QDateTime::currentMSecsSinceEpoch(), sample(i));
        QCOMPARE(publisher.queueLength(), qsizetype(15));
        publisher.abandon();
    }
    QVERIFY(broker.start());
    SamplePublisher restarted(settingsFor(broker, prefix), prefix, path);
    // Checked before the event loop runs again: the constructor itself has to load the journal.
    QCOMPARE(restarted.queueLength(), qsizetype(15));
    // A new sample has to queue behind the 15 restored ones, so number 15 is expected last.
    restarted.publishSample(QDateTime::currentMSecsSinceEpoch(), sample(15));
    QTRY_COMPARE_WITH_TIMEOUT(restarted.queueLength(), qsizetype(0), kDeliveryTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(firstArrivals(sub.payloads(prefix + QStringLiteral("/sample"))).size(), 16,
                              kDeliveryTimeoutMs);
    QCOMPARE(firstArrivals(sub.payloads(prefix + QStringLiteral("/sample"))), samples(0, 16));
}

void tst_samplePublisher::wrongPasswordIsToldAndQueueGrows()
{
    MqttBroker broker;
    QVERIFY(broker.requireLogin(QStringLiteral("station"), QStringLiteral("right")));
    QVERIFY(broker.start());
    const QString prefix = QStringLiteral("tessel/1004");
    BrokerSettings s = settingsFor(broker, prefix);
    s.user = QStringLiteral("station");
    s.password = QStringLiteral("wrong-secret-x");
    SamplePublisher publisher(s, prefix, journal(QStringLiteral("password")));
    // Waiting for the refusal first means the samples below are published after the login has
    // failed.
    QTRY_VERIFY_WITH_TIMEOUT(publisher.lastError().contains(QStringLiteral("refused the login")),
                             kDeliveryTimeoutMs);
    for (int i = 0; i < 5; ++i)
        publisher.publishSample(QDateTime::currentMSecsSinceEpoch(), sample(i));
    // A refused login must not discard samples: all five stay queued.
    QCOMPARE(publisher.queueLength(), qsizetype(5));
    QVERIFY(publisher.state() != MqttClient::State::Connected);
    // The password is never written down.
    for (const QString& line : home_.errorLogLines())
        QVERIFY(!line.contains(QStringLiteral("wrong-secret-x")));
}

// Started while the broker is away (a station booting before the network): it keeps trying and
// sends what was queued once the broker is there.
void tst_samplePublisher::brokerAwayAtStartIsReachedLater()
{
    MqttBroker broker;
    const QString prefix = QStringLiteral("tessel/1005");
    // The broker has a port but is not started yet, so the first attempts to connect must fail.
    SamplePublisher publisher(settingsFor(broker, prefix), prefix, journal(QStringLiteral("later")));
    for (int i = 0; i < 3; ++i)
        publisher.publishSample(QDateTime::currentMSecsSinceEpoch(), sample(i));
    // An error proves that an attempt has failed. Without this wait the broker could be up in time
    // for the first one, and the retry would go untested.
    QTRY_VERIFY_WITH_TIMEOUT(!publisher.lastError().isEmpty(), kDeliveryTimeoutMs);
    QVERIFY(broker.start());
    QTRY_COMPARE_WITH_TIMEOUT(publisher.state(), MqttClient::State::Connected, kDeliveryTimeoutMs);
    // No subscriber is used here: an empty queue means that the broker has acknowledged all three
    // samples.
    QTRY_COMPARE_WITH_TIMEOUT(publisher.queueLength(), qsizetype(0), kDeliveryTimeoutMs);
}

// An operator reads the error log to learn when the broker was away and why: one line when an
// outage begins, naming its cause, and one when it ends, however many retries lie between.
void tst_samplePublisher::outageIsOneLineAndItsEndAnother_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<bool>("brokerStops"); // false: a client of the same id takes the session over
    QTest::addColumn<QString>("cause");

    // The first retry, a second later, finds the broker there.
    QTest::newRow("cut, back at the first retry") << "1006" << false << "closed";
    QTest::newRow("broker away for several retries") << "1007" << true << "Connection refused";
}

void tst_samplePublisher::outageIsOneLineAndItsEndAnother()
{
    // Failed connect attempts while the broker is away (back-off 1, 2 and 4 s).
    constexpr int kRetries = 3;
    QFETCH(QString, serial);
    QFETCH(bool, brokerStops);
    QFETCH(QString, cause);
    MqttBroker broker;
    QVERIFY(broker.start());
    const QString prefix = QStringLiteral("tessel/") + serial;
    const BrokerSettings settings = settingsFor(broker, prefix);
    SamplePublisher publisher(settings, prefix, journal(serial));
    QTRY_COMPARE_WITH_TIMEOUT(publisher.state(), MqttClient::State::Connected, kDeliveryTimeoutMs);
    const auto publishingLines = [&] {
        QStringList out;
        for (const QString& line : home_.errorLogLines())
            if (line.contains(QStringLiteral("Publishing: ")))
                out << line;
        return out;
    };
    const qsizetype before = publishingLines().size();

    const int attemptsBefore = publisher.connectAttempts();
    if (brokerStops) {
        broker.stop();
        QTRY_VERIFY_WITH_TIMEOUT(publisher.connectAttempts() > attemptsBefore + kRetries,
                                 kDeliveryTimeoutMs);
        // Told while the broker is still away, not only once it is back.
        const QStringList during = publishingLines().mid(before);
        QCOMPARE(during.size(), qsizetype(1));
        QVERIFY2(during[0].contains(cause), qPrintable(during[0]));
        QVERIFY(broker.start());
    } else {
        QCOMPARE(QProcess::execute(QStringLiteral("mosquitto_pub"),
                                   {QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                                    QStringLiteral("-p"), QString::number(broker.port()),
                                    QStringLiteral("-i"), settings.clientId, QStringLiteral("-t"),
                                    prefix + QStringLiteral("/other"), QStringLiteral("-m"),
                                    QStringLiteral("x")}),
                 0);
        QTRY_VERIFY_WITH_TIMEOUT(publisher.connectAttempts() > attemptsBefore, kDeliveryTimeoutMs);
    }
    QTRY_COMPARE_WITH_TIMEOUT(publisher.state(), MqttClient::State::Connected, kDeliveryTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(publishingLines().size(), before + 2, kDeliveryTimeoutMs);
    const QStringList lines = publishingLines().mid(before);
    QVERIFY2(lines[0].contains(QStringLiteral("lost")) && lines[0].contains(cause),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].contains(QStringLiteral("again")), qPrintable(lines[1]));
    // Nothing more follows the end of the outage.
    publisher.publishSample(QDateTime::currentMSecsSinceEpoch(), sample(0));
    QTRY_COMPARE_WITH_TIMEOUT(publisher.queueLength(), qsizetype(0), kDeliveryTimeoutMs);
    QCOMPARE(publishingLines().size(), before + 2);
}

QTEST_GUILESS_MAIN(tst_samplePublisher)
#include "tst_samplePublisher.moc"
