/*
 * Drives a real MqttClient against a local TLS broker, one table row per connection attempt. The
 * certificates are made once and the one broker serves every row; a row varies only the host name
 * and the CA file the client is given. An accepted row must carry a sample through to a separate
 * subscriber, while a refused row must end with an error text and no connection.
 */
#include "publishing/mqttClient.h"
#include "support/mqttBroker.h"
#include "support/testCertificates.h"
#include "support/testHome.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using publishing::BrokerSettings;
using publishing::MqttClient;

namespace {

// A TLS handshake on 127.0.0.1, including libmosquitto's first connect attempt.
constexpr int kConnectTimeoutMs = 20000;

} // namespace

// Certificate checking is on: only a broker whose certificate the given CA signed, for the
// host name connected to, is accepted; any other is refused and the refusal is told.
class tst_mqttTls : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void connects_data();
    void connects();

private:
    // Members are destroyed in reverse order, so the broker goes before the certificates it was
    // configured with.
    TestHome home_;
    TestCertificates certs_;
    MqttBroker broker_;
};

void tst_mqttTls::initTestCase()
{
    // Comes first because the broker configuration below names these files. A failure in this
    // function keeps Qt Test from running the rows at all.
    QVERIFY(certs_.make());
    broker_.extraConfig = {QStringLiteral("allow_anonymous true"),
                           QStringLiteral("cafile ") + certs_.caFile(),
                           QStringLiteral("certfile ") + certs_.certFile(),
                           QStringLiteral("keyfile ") + certs_.keyFile()};
    QVERIFY(broker_.start());
}

void tst_mqttTls::connects_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("caFile"); // "test", "other" or empty: the system store
    QTest::addColumn<bool>("accepted");
    QTest::newRow("test CA, by address") << "127.0.0.1" << "test" << true;
    QTest::newRow("test CA, by name") << "localhost" << "test" << true;
    QTest::newRow("another CA") << "127.0.0.1" << "other" << false;
    QTest::newRow("system store") << "127.0.0.1" << "" << false;
}

void tst_mqttTls::connects()
{
    QFETCH(QString, host);
    QFETCH(QString, caFile);
    QFETCH(bool, accepted);
    BrokerSettings s;
    s.host = host;
    s.port = broker_.port();
    s.tls = true;
    s.caFile = caFile == u"test" ? certs_.caFile() : caFile == u"other" ? certs_.otherCaFile() : QString();
    // Each row gets its own id, e.g. "tessel-tls-another-CA", because an MQTT broker disconnects a
    // client when another connects with the same id. The subscriber's "sub-" prefix keeps it apart
    // too.
    s.clientId = QStringLiteral("tessel-tls-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    s.statusTopic = QStringLiteral("tessel/tls/status");
    MqttClient client(s);
    // Must succeed for the refused rows as well: the handshake's outcome shows only later, in
    // state() and lastError().
    QVERIFY(client.start());
    if (accepted) {
        MqttSubscriber sub(broker_.port(), QStringLiteral("tessel/tls/#"),
                           QStringLiteral("sub-") + s.clientId,
                           {QStringLiteral("--cafile"), certs_.caFile()});
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), MqttClient::State::Connected, kConnectTimeoutMs);
        QVERIFY(client.lastError().isEmpty());
        QSignalSpy acks(&client, &MqttClient::acknowledged);
        // Published until the subscriber (starting meanwhile) has seen one: proof of a working link.
        QTRY_VERIFY_WITH_TIMEOUT((client.publish(QStringLiteral("tessel/tls/sample"), "{\"i\":1}"),
                                  !sub.payloads(QStringLiteral("tessel/tls/sample")).isEmpty()),
                                 kConnectTimeoutMs);
        QVERIFY(!acks.isEmpty());
        // The waiting macro evaluates its expression, publish() included, on each try, so several
        // copies may have arrived; only the first is compared.
        QCOMPARE(sub.payloads(QStringLiteral("tessel/tls/sample")).value(0), QStringLiteral("{\"i\":1}"));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!client.lastError().isEmpty(), kConnectTimeoutMs);
        QVERIFY2(client.lastError().contains(QStringLiteral("certificate is not trusted")),
                 qPrintable(client.lastError()));
        QVERIFY(client.state() != MqttClient::State::Connected);
        // Without a connection publish() must hand back 0.
        QCOMPARE(client.publish(QStringLiteral("tessel/tls/sample"), "{}"), 0);
    }
}

QTEST_GUILESS_MAIN(tst_mqttTls)
#include "tst_mqttTls.moc"
