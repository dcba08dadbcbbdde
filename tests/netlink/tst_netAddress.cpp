#include "link/modbusMaster.h"
#include "netlink/netAddress.h"
#include "netlink/netTimeouts.h"
#include "netlink/reconnectBackoff.h"
#include "station/contactState.h"

#include <QTest>
#include <cerrno>

class TestNetAddress : public QObject {
    Q_OBJECT
private slots:
    void parses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("modbusTcp");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("hostPort");
        QTest::newRow("rtu over tcp, name") << "tcp://gateway.site:4001" << true << false
                                            << "gateway.site" << 4001 << "gateway.site:4001";
        QTest::newRow("modbus tcp, ipv4") << "modbus-tcp://192.168.1.20:502" << true << true
                                          << "192.168.1.20" << 502 << "192.168.1.20:502";
        QTest::newRow("ipv6 in brackets")
            << "modbus-tcp://[fe80::1]:502" << true << true << "fe80::1" << 502 << "[fe80::1]:502";
        QTest::newRow("scheme in capitals")
            << "TCP://host:1" << true << false << "host" << 1 << "host:1";
        QTest::newRow("highest port")
            << "tcp://h:65535" << true << false << "h" << 65535 << "h:65535";
        QTest::newRow("no port") << "tcp://host" << false << false << "" << 0 << "";
        QTest::newRow("empty port") << "tcp://host:" << false << false << "" << 0 << "";
        QTest::newRow("port zero") << "tcp://host:0" << false << false << "" << 0 << "";
        QTest::newRow("port too high") << "tcp://host:65536" << false << false << "" << 0 << "";
        QTest::newRow("port with sign") << "tcp://host:+502" << false << false << "" << 0 << "";
        QTest::newRow("no host") << "modbus-tcp://:502" << false << false << "" << 0 << "";
        QTest::newRow("ipv6 without brackets")
            << "tcp://fe80::1:502" << false << false << "" << 0 << "";
        QTest::newRow("brackets around a name")
            << "tcp://[host]:502" << false << false << "" << 0 << "";
        QTest::newRow("unclosed bracket") << "tcp://[::1:502" << false << false << "" << 0 << "";
        QTest::newRow("option-like host") << "tcp://-oProxy:502" << false << false << "" << 0 << "";
        QTest::newRow("path in host") << "tcp://host/x:502" << false << false << "" << 0 << "";
        QTest::newRow("serial port") << "/dev/ttyUSB0" << false << false << "" << 0 << "";
    }
    void parses()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QString error;
        const auto address = parseNetAddress(text, &error);
        QCOMPARE(address.has_value(), valid);
        if (!valid) {
            QVERIFY(!error.isEmpty());
            QVERIFY2(error.contains(text), qPrintable(error));
            return;
        }
        QFETCH(bool, modbusTcp);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, hostPort);
        QCOMPARE(address->kind == NetAddress::Kind::ModbusTcp, modbusTcp);
        QCOMPARE(address->host, host);
        QCOMPARE(int(address->port), port);
        QCOMPARE(address->hostPort(), hostPort);
        QCOMPARE(linkName(text), hostPort);
        // What is stored parses back to the same address.
        QCOMPARE(parseNetAddress(address->text()), address);
    }

    void serialPortsAreNotNetworkLinks()
    {
        for (const QString port : {"/dev/ttyUSB0", "COM3", "None", "/tmp/tcp://x"}) {
            QVERIFY(!isNetAddress(port));
            QCOMPARE(linkName(port), port);
            QVERIFY(lineSettingsApply(port));
        }
        QVERIFY(lineSettingsApply("tcp://host:4001"));
        QVERIFY(!lineSettingsApply("modbus-tcp://host:502"));
    }

    void failureKinds_data()
    {
        QTest::addColumn<QString>("kindName");
        QTest::addColumn<int>("osError");
        QTest::addColumn<int>("expected");
        QTest::newRow("refused") << kind::ConnectionError << ECONNREFUSED
                                 << int(LinkFailure::Refused);
        QTest::newRow("connect timed out")
            << kind::ConnectionError << ETIMEDOUT << int(LinkFailure::Unreachable);
        QTest::newRow("no route") << kind::ConnectionError << EHOSTUNREACH
                                  << int(LinkFailure::Unreachable);
        QTest::newRow("reset") << kind::ConnectionError << ECONNRESET
                               << int(LinkFailure::ConnectionLost);
        QTest::newRow("unresolved")
            << kind::NameResolutionError << 0 << int(LinkFailure::NameUnresolved);
        // A reply that timed out on a connection that stands is the instrument's silence.
        QTest::newRow("no reply") << kind::NoResponseError << 0 << int(LinkFailure::NoAnswer);
    }
    void failureKinds()
    {
        QFETCH(QString, kindName);
        QFETCH(int, osError);
        QFETCH(int, expected);
        QCOMPARE(int(linkFailureOf({kindName, osError, "x"})), expected);
    }

    void contactLinesNameTheAddress_data()
    {
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("line");
        QTest::newRow("refused") << int(LinkFailure::Refused)
                                 << "gw.site:4001 refused the connection since ";
        QTest::newRow("unreachable")
            << int(LinkFailure::Unreachable) << "gw.site:4001 cannot be reached";
        QTest::newRow("dropped") << int(LinkFailure::ConnectionLost)
                                 << "gw.site:4001 dropped the connection since ";
        QTest::newRow("unresolved") << int(LinkFailure::NameUnresolved)
                                    << "gw.site:4001: the host name does not resolve since ";
        QTest::newRow("silent") << int(LinkFailure::NoAnswer)
                                << "No answer from the instrument on gw.site:4001 since ";
    }
    void contactLinesNameTheAddress()
    {
        QFETCH(int, failure);
        QFETCH(QString, line);
        ContactState contact(2);
        const QDateTime t0(QDate(2027, 1, 1), QTime(10, 0));
        const QString port = "tcp://gw.site:4001";
        QVERIFY(contact.pollEnded(port, LinkFailure(failure), true, t0).isEmpty());
        const QString lost = contact.pollEnded(port, LinkFailure(failure), true, t0.addSecs(1));
        QVERIFY2(lost.startsWith(line), qPrintable(lost));
        QVERIFY(contact.pollEnded(port, LinkFailure(failure), true, t0.addSecs(2)).isEmpty());
        const QString back = contact.pollEnded(port, LinkFailure::None, true, t0.addSecs(3));
        QVERIFY2(back.startsWith("Contact with the instrument on gw.site:4001 is back"),
                 qPrintable(back));
    }

    void backoffDoublesUpToItsCap()
    {
        ReconnectBackoff backoff;
        QVERIFY(backoff.waiting().isEmpty());
        const Failure refused{kind::ConnectionError, ECONNREFUSED, "refused"};
        QList<int> delays;
        for (int i = 0; i < 8; ++i) {
            backoff.failed(refused);
            delays.append(backoff.delayMs());
        }
        QCOMPARE(delays.first(), net::kFirstReconnectDelayMs);
        QCOMPARE(delays[1], 2 * net::kFirstReconnectDelayMs);
        QCOMPARE(delays.last(), net::kMaxReconnectDelayMs);
        // Right after a failure the link waits, telling that failure.
        QCOMPARE(backoff.waiting().text, QStringLiteral("refused"));
        backoff.reset();
        QVERIFY(backoff.waiting().isEmpty());
        backoff.failed(refused);
        QCOMPARE(backoff.delayMs(), net::kFirstReconnectDelayMs);
        QTRY_VERIFY_WITH_TIMEOUT(backoff.waiting().isEmpty(), 2 * net::kFirstReconnectDelayMs);
    }
};

QTEST_GUILESS_MAIN(TestNetAddress)
#include "tst_netAddress.moc"
