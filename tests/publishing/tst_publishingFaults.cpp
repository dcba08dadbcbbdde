// A broker that cannot be used, as an operator meets it: a refused login, a CA that did not sign
// the broker's certificate, a host name that does not resolve. While the fault lasts samples keep
// coming; the PUBLISHING section tells the fault in words, the error log gets one line for it
// (not one per sample or per retry), the queue grows, and once the operator fixes the setting on
// the page every queued sample reaches a subscriber, in order.
#include "publishing/livePublishing.h"
#include "publishing/mqttClient.h"
#include "publishing/publishingSection.h"
#include "publishing/samplePublisher.h"
#include "records/QORD_Class.h"
#include "support/mqttBroker.h"
#include "support/savedInstruments.h"
#include "support/testCertificates.h"
#include "support/testHome.h"

#include <QCheckBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Retries that must not add a log line: the first attempt and two after the back-off.
constexpr int kFaultAttempts = 3;
// The back-off before the third attempt is 1 + 2 s; a lookup through a resolver that does not
// answer waits out its timeout (5 s, twice) at each attempt.
constexpr int kFaultTimeoutMs = 60000;
// A keychain that does not answer is given up after 3 s, twice (save, then load), then the
// connect, a drain of a few dozen samples, or a subscription.
constexpr int kSettleTimeoutMs = 30000;
// A sample every poll of a fast station while the fault lasts.
constexpr int kSampleIntervalMs = 50;
// The GUI thread's timer may be late by this much (a loaded 2-core machine running the suite
// under a sanitizer has made it 650 ms), not by a name lookup's wait of 5 s.
constexpr qint64 kMaxTickGapMs = 2000;

QByteArray sample(int i)
{
    return "{\"i\":" + QByteArray::number(i) + "}";
}

} // namespace

class tst_publishingFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void closingDoesNotWaitForANameLookup();
    void faultIsToldOnceAndNothingIsLost_data();
    void faultIsToldOnceAndNothingIsLost();

private:
    TestHome home_;
    TestCertificates certs_;
    MqttBroker loginBroker_; // requires station / right
    MqttBroker tlsBroker_;   // certificate signed by the test CA
    MqttBroker openBroker_;  // anonymous, plain
};

void tst_publishingFaults::initTestCase()
{
    QVERIFY(freshProgramFolder(home_));
    QVERIFY(certs_.make());
    QVERIFY(loginBroker_.requireLogin(QStringLiteral("station"), QStringLiteral("right")));
    tlsBroker_.extraConfig = {QStringLiteral("allow_anonymous true"),
                              QStringLiteral("cafile ") + certs_.caFile(),
                              QStringLiteral("certfile ") + certs_.certFile(),
                              QStringLiteral("keyfile ") + certs_.keyFile()};
    QVERIFY(loginBroker_.start());
    QVERIFY(tlsBroker_.start());
    QVERIFY(openBroker_.start());
}

// Saving the section or quitting ends the client; a name lookup its thread is in must not hold
// the window for the resolver's timeout. The thread left behind ends on its own while the later
// tests of this run go on.
void tst_publishingFaults::closingDoesNotWaitForANameLookup()
{
    // The client's own wait, and room for a loaded machine.
    constexpr qint64 kClosingLimitMs = publishing::kStopWaitMs + 800;
    publishing::BrokerSettings settings;
    settings.host = QStringLiteral("no-such-host.invalid");
    settings.port = 1883;
    auto client = std::make_unique<publishing::MqttClient>(settings);
    QVERIFY(client->start());
    QTRY_VERIFY(client->attempts() >= 1);
    QElapsedTimer closing;
    closing.start();
    client.reset();
    QVERIFY2(closing.elapsed() <= kClosingLimitMs, qPrintable(QString::number(closing.elapsed())));
}

void tst_publishingFaults::faultIsToldOnceAndNothingIsLost_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("broker"); // login, tls, open
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("caFile"); // other, test or none
    QTest::addColumn<QString>("told");   // on the page and in the one log line
    QTest::addColumn<QString>("fixHost");
    QTest::addColumn<QString>("fixPassword");
    QTest::addColumn<QString>("fixCaFile");

    QTest::newRow("wrong password") << "601" << "login" << "127.0.0.1" << "wrong-secret-x"
                                    << "none" << "refused the login" << "127.0.0.1" << "right"
                                    << "none";
    QTest::newRow("CA did not sign the broker") << "602" << "tls" << "127.0.0.1" << ""
                                                << "other" << "certificate is not trusted"
                                                << "127.0.0.1" << "" << "test";
    QTest::newRow("unknown host") << "603" << "open" << "no-such-host.invalid" << "" << "none"
                                  << "unknown host no-such-host.invalid" << "127.0.0.1" << ""
                                  << "none";
}

void tst_publishingFaults::faultIsToldOnceAndNothingIsLost()
{
    QFETCH(QString, serial);
    QFETCH(QString, broker);
    QFETCH(QString, host);
    QFETCH(QString, password);
    QFETCH(QString, caFile);
    QFETCH(QString, told);
    QFETCH(QString, fixHost);
    QFETCH(QString, fixPassword);
    QFETCH(QString, fixCaFile);
    MqttBroker& b = broker == u"login" ? loginBroker_ : broker == u"tls" ? tlsBroker_ : openBroker_;
    const auto caPath = [&](const QString& which) {
        return which == u"test" ? certs_.caFile() : which == u"other" ? certs_.otherCaFile() : QString();
    };
    const QString prefix = QStringLiteral("tessel/") + serial;
    const QString topic = prefix + QStringLiteral("/sample");
    QStringList subArgs;
    if (broker == u"login")
        subArgs << QStringLiteral("-u") << QStringLiteral("station") << QStringLiteral("-P")
                << QStringLiteral("right");
    if (broker == u"tls")
        subArgs << QStringLiteral("--cafile") << certs_.caFile();
    MqttSubscriber sub(b.port(), prefix + QStringLiteral("/#"), QStringLiteral("sub-") + serial,
                       subArgs);

    QORD record(QStringLiteral("VQ-27SR Plus+"), serial);
    publishing::PublishingSection page(record);
    const auto fill = [&](const QString& h, const QString& pw, const QString& ca) {
        page.publishEnabled_CB->setChecked(true);
        page.publishHost_LE->setText(h);
        page.publishPort_LE->setText(QString::number(b.port()));
        page.publishTls_CB->setChecked(broker == u"tls");
        page.publishCaFile_LE->setText(caPath(ca));
        page.publishUser_LE->setText(broker == u"login" ? QStringLiteral("station") : QString());
        page.publishPassword_LE->setText(pw);
    };
    const auto logLinesTelling = [&] {
        int n = 0;
        for (const QString& line : home_.errorLogLines())
            n += line.contains(told) ? 1 : 0;
        return n;
    };
    const int toldBefore = logLinesTelling();

    // The GUI thread's pulse, watched through the connect attempts: a name lookup or a handshake
    // there would stall it.
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longestGap = 0;
    QTimer pulse;
    connect(&pulse, &QTimer::timeout, this, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
    });
    pulse.start(kSampleIntervalMs / 2);

    fill(host, password, caFile);
    QVERIFY(page.savePublishing());
    QTRY_VERIFY_WITH_TIMEOUT(publishing::publisherOf(record), kSettleTimeoutMs);
    publishing::SamplePublisher* faulty = publishing::publisherOf(record).get();

    // Samples keep coming while the client retries.
    int published = 0;
    QElapsedTimer sinceSample;
    sinceSample.start();
    QVERIFY(QTest::qWaitFor(
        [&] {
            if (published == 0 || sinceSample.hasExpired(kSampleIntervalMs)) {
                faulty->publishSample(QDateTime::currentMSecsSinceEpoch(), sample(published++));
                sinceSample.restart();
            }
            page.showPublishingState();
            return faulty->connectAttempts() >= kFaultAttempts &&
                   page.publishError_Lbl->text().contains(told, Qt::CaseInsensitive);
        },
        kFaultTimeoutMs));
    pulse.stop();
    QVERIFY2(longestGap < kMaxTickGapMs, qPrintable(QString::number(longestGap)));
    page.showPublishingState();
    QVERIFY2(page.publishError_Lbl->text().contains(told, Qt::CaseInsensitive), qPrintable(page.publishError_Lbl->text()));
    QVERIFY(page.publishError_Lbl->text().at(0).isUpper());
    QVERIFY(page.publishState_Lbl->text() != QStringLiteral("Connected"));
    QCOMPARE(page.publishQueue_Lbl->text(), QString::number(published));
    QCOMPARE(faulty->queueLength(), qsizetype(published));
    QCOMPARE(logLinesTelling(), toldBefore + 1);
    for (const QString& line : home_.errorLogLines())
        QVERIFY(!line.contains(QStringLiteral("wrong-secret-x")));

    // Fixed on the page: the queue of the fault goes out, in order.
    QTRY_VERIFY_WITH_TIMEOUT(sub.running(), kSettleTimeoutMs);
    fill(fixHost, fixPassword, fixCaFile);
    QVERIFY(page.savePublishing());
    // A new publisher on the same journal (maybe at the old one's address) connects and drains.
    QTRY_VERIFY_WITH_TIMEOUT(publishing::publisherOf(record) &&
                                 publishing::publisherOf(record)->state() == publishing::MqttClient::State::Connected,
                             kSettleTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(publishing::publisherOf(record)->queueLength(), qsizetype(0), kSettleTimeoutMs);
    page.showPublishingState();
    QCOMPARE(page.publishState_Lbl->text(), QStringLiteral("Connected"));
    QCOMPARE(page.publishError_Lbl->text(), QString());
    QStringList expected;
    for (int i = 0; i < published; ++i)
        expected << QString::fromUtf8(sample(i));
    QTRY_COMPARE_WITH_TIMEOUT(firstArrivals(sub.payloads(topic)).size(), qsizetype(published),
                              kSettleTimeoutMs);
    QCOMPARE(firstArrivals(sub.payloads(topic)), expected);
    QCOMPARE(logLinesTelling(), toldBefore + 1);
    publishing::publisherOf(record).reset();
}

QTEST_MAIN(tst_publishingFaults)
#include "tst_publishingFaults.moc"
