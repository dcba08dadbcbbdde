#include "configuration/writeLists.h"
#include "errors/errorLog.h"
#include "link/QORD_Dicts.h"
#include "link/commands_QORD.h"
#include "link/modbusMaster.h"
#include "netlink/netTimeouts.h"
#include "station/contactState.h"
#include "support/ser2netProcess.h"
#include "support/simProcess.h"
#include "support/testHome.h"
#include "support/threadSpy.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

namespace {

constexpr int kRunTimeoutMs = 15000;

bool pollOnce(commThread& worker)
{
    ThreadSpy polled(&worker, &commThread::returnResponse);
    worker.start();
    const bool signalled = polled.wait(kRunTimeoutMs);
    worker.wait();
    worker.resultRead();
    return signalled && polled.size() == 1;
}

bool writeOnce(commThread& worker, const WriteList& list)
{
    ThreadSpy written(&worker, &commThread::writeResponse);
    worker.handOverWrite(list);
    const bool signalled = written.wait(kRunTimeoutMs);
    worker.wait();
    worker.writeFlag = worker.skipFlag = false;
    worker.resultRead();
    return signalled;
}

ValueTable readRows(const ValueTable& values, const RegisterMap& map)
{
    ValueTable rows;
    for (int i = 0; i < map.size(); ++i)
        if (map.isRead(i))
            rows.insert(map.at(i).name, values.value(map.at(i).name));
    return rows;
}

// A port on 127.0.0.1 that nobody listens on now.
quint16 closedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Both network servers of the simulator beside its pseudo-terminal.
SimProcess::Options networked(const QString& model = QStringLiteral("vq27"))
{
    return {.model = model, .tcpPort = 0, .modbusTcpPort = 0};
}

QString addressOf(const SimProcess& sim, const QString& kind)
{
    return kind == QLatin1String("modbus-tcp") ? sim.modbusTcpAddress() : sim.tcpAddress();
}

void addKinds()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("rtu over tcp") << "tcp";
    QTest::newRow("modbus tcp") << "modbus-tcp";
}

} // namespace

class TestNetLink : public QObject {
    Q_OBJECT
    TestHome home;

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        errorlog::setUp(home.filePath("errorLog.log"));
    }

    void pollEqualsTheSimulatorsImage_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("simModel");
        QTest::addColumn<QString>("model");
        QTest::newRow("rtu over tcp, shadowband") << "tcp"
                                                  << "vq27" << kModelVQ27;
        QTest::newRow("rtu over tcp, direct and diffuse") << "tcp"
                                                          << "vq38" << kModelVQ38;
        QTest::newRow("modbus tcp, shadowband") << "modbus-tcp"
                                                << "vq27" << kModelVQ27;
        QTest::newRow("modbus tcp, direct and diffuse") << "modbus-tcp"
                                                        << "vq38" << kModelVQ38;
    }
    void pollEqualsTheSimulatorsImage()
    {
        QFETCH(QString, kind);
        QFETCH(QString, simModel);
        QFETCH(QString, model);
        SimProcess sim(networked(simModel));
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        RegisterMap& map = registerMapForModel(model);
        commThread worker(map);
        worker.comport = addressOf(sim, kind);
        worker.model = model;
        sim.command("freeze on");
        QVERIFY(pollOnce(worker));
        QVERIFY2(!worker.errorFlag, qPrintable(worker.pollFailure));
        QCOMPARE(worker.tries, 0);
        const ValueTable expected = decodeImage(sim.image(map), map);
        QCOMPARE(readRows(worker.readValuesDict, map), readRows(expected, map));
    }

    // Each list the settings page and the procedures write reaches the unit over the network
    // exactly as over the serial line.
    void everyConfigurationWrite_data()
    {
        QTest::addColumn<QString>("simModel");
        QTest::addColumn<WriteList>("list");
        const ManualGpsValues gps{.day = 1,
                                  .month = 2,
                                  .year = 2027,
                                  .hour = 10,
                                  .minute = 30,
                                  .latitude = 4695,
                                  .longitude = 745};
        QTest::newRow("rsb mode") << "vq27" << rsbModeWriteList(12);
        QTest::newRow("tsb mode") << "vq27" << tsbModeWriteList();
        QTest::newRow("manual mode") << "vq27" << manualModeWriteList(450);
        QTest::newRow("manual gps") << "vq27" << manualGpsWriteList(gps, "RSB");
        QTest::newRow("manual gps stop") << "vq27" << manualGpsStopWriteList();
        QTest::newRow("comm: parity")
            << "vq27" << commChangeWriteList({"paritySB"}, {parityStopbitsCode("Odd", "1")});
        QTest::newRow("pyranometer node") << "vq27" << nodeAddressWriteList("GHI", 7);
        QTest::newRow("second pyranometer") << "vq27" << pyr2EnableWriteList(true);
        QTest::newRow("sensitivity") << "vq38" << sensitivityWriteList(12.5);
    }
    void everyConfigurationWrite()
    {
        QFETCH(QString, simModel);
        QFETCH(WriteList, list);
        SimProcess sim(networked(simModel));
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        commThread worker(registerMapForModel(simModel == "vq38" ? kModelVQ38 : kModelVQ27));
        worker.comport = sim.link();
        QVERIFY(writeOnce(worker, list));
        QVERIFY2(!worker.errorFlag, qPrintable(worker.latestError));
        const QStringList overTheLine = sim.writes();
        QVERIFY(!overTheLine.isEmpty());
        for (const QString& address : {sim.tcpAddress(), sim.modbusTcpAddress()}) {
            sim.command("power-cycle");
            sim.command("clear-writes");
            worker.comport = address;
            QVERIFY(writeOnce(worker, list));
            QVERIFY2(!worker.errorFlag, qPrintable(address + ": " + worker.latestError));
            QCOMPARE(sim.writes(), overTheLine);
        }
    }

    void writeChangesTheNodeTheGatewayAsksFor()
    {
        SimProcess sim(networked());
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        commThread worker(VQ27RegisterDictionary());
        worker.comport = sim.modbusTcpAddress();
        QVERIFY(writeOnce(worker, {{"NODE_ID", 5}, {"update", 1}}));
        QVERIFY(!worker.errorFlag);
        // The unit id is the node: the old one is silent now, the new one answers.
        worker.node = 5;
        QVERIFY(pollOnce(worker));
        QVERIFY2(!worker.errorFlag, qPrintable(worker.pollFailure));
        QCOMPARE(worker.readValuesDict.value("NODE_ID"), QStringLiteral("5"));
    }

    void faultyRepliesAreBadReplies_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("text");
        QTest::newRow("rtu over tcp, exception")
            << "tcp"
            << "exception 2" << int(LinkFailure::BadReplies) << "illegal data address";
        QTest::newRow("modbus tcp, exception")
            << "modbus-tcp"
            << "exception 4" << int(LinkFailure::BadReplies) << "slave device failure";
        QTest::newRow("rtu over tcp, crc") << "tcp"
                                           << "crc" << int(LinkFailure::BadReplies) << "CRC";
        // A gateway drops what failed its check on the serial side: silence to its master.
        QTest::newRow("modbus tcp, crc") << "modbus-tcp"
                                         << "crc" << int(LinkFailure::NoAnswer) << "no answer";
    }
    void faultyRepliesAreBadReplies()
    {
        QFETCH(QString, kind);
        QFETCH(QString, fault);
        QFETCH(int, expected);
        QFETCH(QString, text);
        SimProcess sim(networked());
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        commThread worker(VQ27RegisterDictionary());
        worker.comport = addressOf(sim, kind);
        sim.command("fault " + fault);
        QVERIFY(pollOnce(worker));
        QCOMPARE(int(worker.pollFailureKind), expected);
        QVERIFY2(worker.pollFailure.contains(text), qPrintable(worker.pollFailure));
        // The next transaction is not confused by what the failed one left on the stream.
        sim.command("fault none");
        QVERIFY(pollOnce(worker));
        QVERIFY2(worker.pollFailure.isEmpty(), qPrintable(worker.pollFailure));
    }

    // A gateway that takes the connection and never answers: the poll waits the network's
    // longer time-out, and the window's thread keeps running all the while.
    void silentGatewayTimesOutWithoutBlockingTheWindow_data() { addKinds(); }
    void silentGatewayTimesOutWithoutBlockingTheWindow()
    {
        QFETCH(QString, kind);
        SimProcess sim(networked());
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        sim.command("fault silent");
        commThread worker(VQ27RegisterDictionary());
        worker.comport = addressOf(sim, kind);
        int ticks = 0;
        QTimer clock;
        QObject::connect(&clock, &QTimer::timeout, [&ticks] { ++ticks; });
        clock.start(50);
        QElapsedTimer timer;
        timer.start();
        ThreadSpy polled(&worker, &commThread::returnResponse);
        worker.start();
        QVERIFY(timer.elapsed() < 100);
        QVERIFY(polled.wait(kRunTimeoutMs));
        worker.wait();
        QVERIFY(timer.elapsed() >= net::kResponseTimeoutMs);
        QVERIFY(ticks >= net::kResponseTimeoutMs / 50 / 2);
        QCOMPARE(worker.pollFailureKind, LinkFailure::NoAnswer);
        QVERIFY2(worker.pollFailure.contains("no answer"), qPrintable(worker.pollFailure));
    }

    void connectionFailuresAreClear_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("text");
        const QString port = QString::number(closedPort());
        QTest::newRow("refused, rtu over tcp")
            << "tcp://127.0.0.1:" + port << int(LinkFailure::Refused) << "Connection refused";
        QTest::newRow("refused, modbus tcp") << "modbus-tcp://127.0.0.1:" + port
                                             << int(LinkFailure::Refused) << "Connection refused";
        QTest::newRow("name does not resolve")
            << "modbus-tcp://no-such-gateway.invalid:502" << int(LinkFailure::NameUnresolved)
            << "the name no-such-gateway.invalid does not resolve";
        QTest::newRow("malformed address")
            << "tcp://gateway" << int(LinkFailure::Other) << "has no port";
    }
    void connectionFailuresAreClear()
    {
        QFETCH(QString, address);
        QFETCH(int, expected);
        QFETCH(QString, text);
        commThread worker(VQ27RegisterDictionary());
        worker.comport = address;
        ThreadSpy polled(&worker, &commThread::returnResponse);
        QElapsedTimer timer;
        timer.start();
        worker.start();
        // The look-up and the connect happen on the worker; the caller goes on at once.
        QVERIFY(timer.elapsed() < 100);
        QVERIFY(polled.wait(kRunTimeoutMs));
        worker.wait();
        QCOMPARE(int(worker.pollFailureKind), expected);
        QVERIFY2(worker.pollFailure.contains(text), qPrintable(worker.pollFailure));
        if (expected != int(LinkFailure::Other))
            QVERIFY2(worker.pollFailure.contains(linkName(address)),
                     qPrintable(worker.pollFailure));
    }

    // The server closes the connection while the poll waits for its reply: a dropped
    // connection at once, not a reply time-out.
    void connectionDroppedDuringAPoll_data() { addKinds(); }
    void connectionDroppedDuringAPoll()
    {
        QFETCH(QString, kind);
        SimProcess sim(networked());
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        sim.command("fault silent");
        commThread worker(VQ27RegisterDictionary());
        worker.comport = addressOf(sim, kind);
        ThreadSpy polled(&worker, &commThread::returnResponse);
        QElapsedTimer timer;
        timer.start();
        worker.start();
        // Nothing tells when the request is out; connecting and sending take microseconds,
        // the silent unit keeps the poll waiting for seconds.
        QTest::qWait(300);
        QCOMPARE(sim.command("unplug"), QStringList());
        QVERIFY(polled.wait(kRunTimeoutMs));
        worker.wait();
        QVERIFY(timer.elapsed() < net::kResponseTimeoutMs);
        QCOMPARE(worker.pollFailureKind, LinkFailure::ConnectionLost);
        QVERIFY2(worker.pollFailure.contains("the connection to " + linkName(worker.comport) +
                                             " failed"),
                 qPrintable(worker.pollFailure));
    }

    // The server goes away and comes back: the contact lines are told once each, the link finds
    // the server again by itself, and no lost line follows once it is back.
    void serverStopsAndComesBack_data() { addKinds(); }
    void serverStopsAndComesBack()
    {
        QFETCH(QString, kind);
        SimProcess sim(networked());
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        commThread worker(VQ27RegisterDictionary());
        worker.comport = addressOf(sim, kind);
        ContactState contact(commThread::kHiddenFailures);
        QStringList lines;
        const auto poll = [&] {
            if (!pollOnce(worker))
                return false;
            const QString line = contact.pollEnded(worker.comport, worker.pollFailureKind, true,
                                                   QDateTime::currentDateTime());
            if (!line.isEmpty())
                lines.append(line);
            return true;
        };
        QVERIFY(poll());
        QVERIFY(lines.isEmpty());

        QCOMPARE(sim.command("unplug"), QStringList());
        for (int i = 0; i < 8; ++i)
            QVERIFY(poll());
        QCOMPARE(worker.pollFailureKind, LinkFailure::Refused);
        QCOMPARE(lines.size(), 1);
        const QString hostPort = linkName(worker.comport);
        QVERIFY2(lines[0].startsWith(hostPort + " refused the connection since "),
                 qPrintable(lines[0]));

        QCOMPARE(sim.command("replug"), QStringList());
        QElapsedTimer back;
        back.start();
        while (worker.pollFailureKind != LinkFailure::None &&
               back.elapsed() < 3 * net::kMaxReconnectDelayMs)
            QVERIFY(poll());
        QCOMPARE(worker.pollFailureKind, LinkFailure::None);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[1].startsWith("Contact with the instrument on " + hostPort + " is back"),
                 qPrintable(lines[1]));
        for (int i = 0; i < 5; ++i)
            QVERIFY(poll());
        QCOMPARE(worker.pollFailureKind, LinkFailure::None);
        QCOMPARE(lines.size(), 2);
    }

    // Debian's ser2net as a real serial device server in front of the simulator's line.
    void pollAndWriteThroughSer2net()
    {
        if (Ser2netProcess::program().isEmpty())
            QSKIP("ser2net is not installed (tools/ensure-deps.sh installs it)");
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        Ser2netProcess server;
        QVERIFY2(server.start(sim.link(), 19200, 'e'), qPrintable(server.error()));
        commThread worker(VQ27RegisterDictionary());
        worker.comport = server.address();
        sim.command("freeze on");
        QVERIFY(pollOnce(worker));
        QVERIFY2(worker.pollFailure.isEmpty(), qPrintable(worker.pollFailure));
        const ValueTable expected =
            decodeImage(sim.image(VQ27RegisterDictionary()), VQ27RegisterDictionary());
        QCOMPARE(readRows(worker.readValuesDict, VQ27RegisterDictionary()),
                 readRows(expected, VQ27RegisterDictionary()));
        sim.command("clear-writes");
        QVERIFY(writeOnce(worker, {{"bandOffset", 7}, {"update", 1}}));
        QVERIFY2(!worker.errorFlag, qPrintable(worker.latestError));
        QCOMPARE(sim.writes(), QStringList({"bandOffset 7", "update 1"}));
        // An exception reply crosses the device server as it left the unit.
        sim.command("fault exception 2");
        QVERIFY(pollOnce(worker));
        QCOMPARE(worker.pollFailureKind, LinkFailure::BadReplies);
        QVERIFY2(worker.pollFailure.contains("illegal data address"),
                 qPrintable(worker.pollFailure));
    }

    // The bootloader is reached only on the serial line: over the network the unit is never
    // asked to leave its measurements, and the reason is told.
    void flashingOverTheNetworkIsRefused_data() { addKinds(); }
    void flashingOverTheNetworkIsRefused()
    {
        QFETCH(QString, kind);
        SimProcess sim(networked());
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        QTemporaryDir dir;
        QFile image(dir.filePath("firmware.bin"));
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.write(QByteArray(1024, '\x5A'));
        image.close();
        QProcess flash;
        flash.start(TESSEL_FLASH_PATH, {"--port", addressOf(sim, kind), "--image", image.fileName(),
                                        "--model", "vq27"});
        QVERIFY(flash.waitForFinished(kRunTimeoutMs));
        QCOMPARE(flash.exitCode(), 1);
        const QString said = QString::fromUtf8(flash.readAllStandardError());
        QVERIFY2(said.contains("cannot be updated over the network link " +
                               linkName(addressOf(sim, kind))),
                 qPrintable(said));
        QCOMPARE(sim.writes(), QStringList());
        QCOMPARE(sim.command("boot-state").value(0), QStringLiteral("mode=modbus"));
    }

    void mbpollReadsTheModbusTcpServer()
    {
        const QString mbpoll = QStandardPaths::findExecutable("mbpoll");
        if (mbpoll.isEmpty())
            QSKIP("mbpoll is not installed (tools/ensure-deps.sh installs it)");
        SimProcess sim(networked());
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        sim.command("freeze on");
        const QList<quint16> image = sim.image(VQ27RegisterDictionary());
        const auto address = parseNetAddress(sim.modbusTcpAddress());
        QVERIFY(address);
        QProcess process;
        process.start(mbpoll, {"-m", "tcp", "-p", QString::number(address->port), "-a", "1", "-r",
                               "1", "-c", "10", "-1", "127.0.0.1"});
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 0);
        QMap<int, quint16> read;
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            const QByteArray t = line.trimmed();
            if (!t.startsWith('['))
                continue;
            const int close = t.indexOf(']');
            read.insert(t.mid(1, close - 1).toInt() - 1,
                        quint16(t.mid(close + 2).trimmed().toInt()));
        }
        QCOMPARE(read.size(), 10);
        for (auto it = read.cbegin(); it != read.cend(); ++it)
            QCOMPARE(it.value(), image[it.key()]);
    }
};

QTEST_GUILESS_MAIN(TestNetLink)
#include "tst_netLink.moc"
