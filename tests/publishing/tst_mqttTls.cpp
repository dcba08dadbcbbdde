#include "publishing/mqttClient.h"
#include "support/mqttBroker.h"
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
// openssl makes a 2048-bit key in well under this on a slow machine.
constexpr int kOpensslTimeoutMs = 30000;

// A CA and a certificate it signed for 127.0.0.1 and localhost, made with the openssl command.
class TestCertificates {
public:
    bool make()
    {
        return run({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                    QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Tessel test CA"),
                    QStringLiteral("-keyout"), path(QStringLiteral("ca.key")), QStringLiteral("-out"),
                    caFile()}) &&
               run({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                    QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=Another CA"),
                    QStringLiteral("-keyout"), path(QStringLiteral("other.key")),
                    QStringLiteral("-out"), otherCaFile()}) &&
               run({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                    QStringLiteral("-nodes"), QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                    QStringLiteral("-keyout"), keyFile(), QStringLiteral("-out"),
                    path(QStringLiteral("server.csr"))}) &&
               writeExtensions() &&
               run({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                    path(QStringLiteral("server.csr")), QStringLiteral("-CA"), caFile(),
                    QStringLiteral("-CAkey"), path(QStringLiteral("ca.key")),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-extfile"), path(QStringLiteral("server.ext")),
                    QStringLiteral("-out"), certFile()});
    }
    QString caFile() const { return path(QStringLiteral("ca.crt")); }
    QString otherCaFile() const { return path(QStringLiteral("other.crt")); }
    QString certFile() const { return path(QStringLiteral("server.crt")); }
    QString keyFile() const { return path(QStringLiteral("server.key")); }

private:
    QString path(const QString& name) const { return dir_.filePath(name); }
    bool writeExtensions()
    {
        QFile f(path(QStringLiteral("server.ext")));
        return f.open(QIODevice::WriteOnly) &&
               f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                       "basicConstraints=CA:FALSE\n"
                       "extendedKeyUsage=serverAuth\n") > 0;
    }
    bool run(const QStringList& args)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), args);
        if (!p.waitForFinished(kOpensslTimeoutMs) || p.exitCode() != 0) {
            qWarning().noquote() << "openssl" << args.join(u' ') << "failed:" << p.readAll();
            return false;
        }
        return true;
    }
    QTemporaryDir dir_;
};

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
    TestHome home_;
    TestCertificates certs_;
    MqttBroker broker_;
};

void tst_mqttTls::initTestCase()
{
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
    s.clientId = QStringLiteral("tessel-tls-") + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    s.statusTopic = QStringLiteral("tessel/tls/status");
    MqttClient client(s);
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
        QCOMPARE(sub.payloads(QStringLiteral("tessel/tls/sample")).value(0), QStringLiteral("{\"i\":1}"));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!client.lastError().isEmpty(), kConnectTimeoutMs);
        QVERIFY2(client.lastError().contains(QStringLiteral("certificate is not trusted")),
                 qPrintable(client.lastError()));
        QVERIFY(client.state() != MqttClient::State::Connected);
        QCOMPARE(client.publish(QStringLiteral("tessel/tls/sample"), "{}"), 0);
    }
}

QTEST_GUILESS_MAIN(tst_mqttTls)
#include "tst_mqttTls.moc"
