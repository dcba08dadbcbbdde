/*
 * Runs the simulator program as a child process and checks it from outside: exit codes and output,
 * the symbolic link it publishes, its control commands and its answers over Modbus. Some tests
 * drive QProcess directly; others let SimProcess start the program and then open its link with a
 * ModbusMaster, whose line settings must match what the simulator listens on at that moment. A
 * unit addressed at the wrong speed stays silent, so those checks expect a time-out. Paths the
 * tests choose themselves lie in one shared temporary folder, each under its own name.
 */
#include "errors/errorLog.h"
#include "link/QORD_Dicts.h"
#include "link/modbusMaster.h"
#include "support/simProcess.h"
#include "support/testHome.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

namespace {

// A master that gives up quickly: a unit that must stay silent costs this much per check.
constexpr double kShortTimeoutSeconds = 0.2;
constexpr int kProcessTimeoutMs = 5000;

int address(const char* name)
{
    return VQ27RegisterDictionary().row(QLatin1String(name)).address;
}

// The failure kind a read raised, empty when it succeeded.
QString failureOf(ModbusMaster& master, int registerAddress)
{
    // Only TesselError becomes a kind; another exception passes through and fails the test. The
    // value read is dropped.
    try {
        master.readRegister(registerAddress);
    } catch (const TesselError& e) {
        return e.kind();
    }
    return {};
}

} // namespace

class TestSimProcess : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before any other slot and skips the tests when it fails, since their paths
    // would be meaningless without the folder.
    void initTestCase() { QVERIFY(home.isValid()); }

    void badArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("complaint");
        const QString link = home.filePath("bad-args");
        // Valid on its own, so the one option a row adds is the only reason for a refusal.
        const QStringList base = {"--model", "vq27", "--link", link};
        QTest::newRow("nothing") << QStringList{} << "--model";
        QTest::newRow("unknown model")
            << QStringList{"--model", "vq99", "--link", link} << "vq27 or vq38";
        QTest::newRow("no link") << QStringList{"--model", "vq27"} << "--link";
        QTest::newRow("odd baud rate") << base + QStringList{"--baud", "12345"} << "--baud";
        QTest::newRow("parity X") << base + QStringList{"--parity", "X"} << "--parity";
        QTest::newRow("three stop bits") << base + QStringList{"--stopbits", "3"} << "--stopbits";
        QTest::newRow("node 0") << base + QStringList{"--node", "0"} << "--node";
        // Modbus unit addresses run from 1 to 247, so this and node 0 are the nearest values
        // outside. The row also covers the --name=value spelling.
        QTest::newRow("node 248") << base + QStringList{"--node=248"} << "--node";
        QTest::newRow("serial too big") << base + QStringList{"--serial", "70000"} << "--serial";
        QTest::newRow("firmware not a number")
            << base + QStringList{"--firmware", "1.5"} << "--firmware";
        QTest::newRow("unknown option") << base + QStringList{"--fast"} << "unknown option";
        QTest::newRow("value missing") << base + QStringList{"--node"} << "needs a value";
        QTest::newRow("site without longitude") << base + QStringList{"--site", "46.9"} << "--site";
        QTest::newRow("site off the earth")
            << base + QStringList{"--site", "91,7.45"} << "--site";
        QTest::newRow("site not numbers") << base + QStringList{"--site", "north,east"} << "--site";
    }
    void badArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, complaint);
        QProcess sim;
        sim.start(TESSEL_SIM_PATH, arguments);
        // A simulator that accepted the arguments would keep running, and this wait would fail
        // after five seconds.
        QVERIFY(sim.waitForFinished(kProcessTimeoutMs));
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.exitCode(), 2);
        const QString stderrText = QString::fromLocal8Bit(sim.readAllStandardError());
        QVERIFY2(stderrText.contains(complaint), qPrintable(stderrText));
        QVERIFY(sim.readAllStandardOutput().isEmpty());
        // isSymLink() looks at the link itself, whereas exists() would follow it and miss a link
        // whose target is gone.
        QVERIFY(!QFileInfo(home.filePath("bad-args")).isSymLink());
    }

    void help()
    {
        QProcess sim;
        sim.start(TESSEL_SIM_PATH, {"--help"});
        QVERIFY(sim.waitForFinished(kProcessTimeoutMs));
        QCOMPARE(sim.exitCode(), 0);
        // simplified() turns line breaks and runs of spaces into single spaces, so the phrase is
        // found however the help text is wrapped.
        const QString text = QString::fromLocal8Bit(sim.readAllStandardOutput()).simplified();
        QVERIFY(text.contains("--no-wire-time"));
        QVERIFY2(text.contains("pseudo-terminals drop the parity bits"), qPrintable(text));
    }

    void linkPath()
    {
        // A regular file at the path is somebody's data: left alone, and the start fails.
        const QString file = home.filePath("precious");
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep me");
        }
        QProcess refused;
        refused.start(TESSEL_SIM_PATH, {"--model", "vq27", "--link", file});
        QVERIFY(refused.waitForFinished(kProcessTimeoutMs));
        // Exit code 1 means the start failed; bad arguments give 2 instead.
        QCOMPARE(refused.exitCode(), 1);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("keep me"));

        // A stale link left by a killed simulator is replaced, and removed on the way out.
        const QString stale = home.filePath("stale");
        QVERIFY(QFile::link(home.filePath("gone"), stale));
        {
            // Leaving this scope stops the simulator, and the link must be gone right after it.
            SimProcess sim({.linkPath = stale});
            QVERIFY2(sim.start(), qPrintable(sim.error()));
            QVERIFY(QFileInfo(stale).symLinkTarget().startsWith("/dev/pts/"));
        }
        QVERIFY(!QFileInfo(stale).isSymLink());
    }

    void writesAndBaudRateChange()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        {
            ModbusMaster master(sim.link(), 1);
            master.setLine(19200, Parity::Even, StopBits::One);
            // Registers carry 16 bits, so -150 travels as 65536 - 150 = 65386, the number the log
            // below shows.
            master.writeRegister(address("manGPS_lat"), -150, true);
            master.writeRegister(address("baudrate"), 9600, false);
            // Staged: still the old speed and the old reading until (update, 1).
            QCOMPARE(master.readRegister(address("baudrate")), quint16(19200));
            master.writeRegister(address("update"), 1, false);
        }
        // The log keeps the order of arrival and the raw values; the read in between leaves no
        // entry.
        QCOMPARE(sim.writes(), QStringList({"manGPS_lat 65386", "baudrate 9600", "update 1"}));

        ModbusMaster oldSpeed(sim.link(), 1);
        // The update has moved the unit to 9600 baud, so the old speed must get no answer; the
        // short time-out keeps that wait small.
        oldSpeed.setLine(19200, Parity::Even, StopBits::One, kShortTimeoutSeconds);
        QCOMPARE(failureOf(oldSpeed, 0), QStringLiteral("NoResponseError"));
        oldSpeed.close();
        ModbusMaster newSpeed(sim.link(), 1);
        newSpeed.setLine(9600, Parity::Even, StopBits::One);
        QCOMPARE(newSpeed.readRegister(address("baudrate")), quint16(9600));
        newSpeed.close();

        QCOMPARE(sim.command("clear-writes"), QStringList());
        QCOMPARE(sim.writes(), QStringList());
    }

    void powerCycleListensOnFixedSettings()
    {
        // Everything differs from the listener below: node 7 against 1, 38400 against 19200, no
        // parity and two stop bits against even and one.
        SimProcess sim({.node = 7, .baud = 38400, .parity = 'N', .stopbits = 2});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        QCOMPARE(sim.command("power-cycle"), QStringList());

        // What the application's listen reads within the window: the configured settings.
        ModbusMaster listener(sim.link(), 1);
        listener.setLine(19200, Parity::Even, StopBits::One);
        QCOMPARE(listener.readRegister(address("NODE_ID")), quint16(7));
        QCOMPARE(listener.readRegister(address("parityStopbits")), quint16(2));
        QCOMPARE(listener.readRegister(address("baudrate")), quint16(38400));
        listener.close();

        ModbusMaster configured(sim.link(), 7);
        configured.setLine(38400, Parity::None, StopBits::Two, kShortTimeoutSeconds);
        // While the fixed settings are in force, the unit must be silent on its configured ones.
        QCOMPARE(failureOf(configured, 0), QStringLiteral("NoResponseError"));
    }

    void unplugAndReplug()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        ModbusMaster master(sim.link(), 1);
        master.setLine(19200, Parity::Even, StopBits::One, kShortTimeoutSeconds);
        QCOMPARE(master.readRegister(2), quint16(3));

        // The open port dies with the line, and the link is gone for the next opener.
        QCOMPARE(sim.command("unplug"), QStringList());
        QVERIFY(!QFileInfo(sim.link()).isSymLink());
        // Any failure will do here, because how the dead port reports itself is left open.
        QVERIFY(!failureOf(master, 2).isEmpty());
        master.close();
        // After close() the next read has to open the link again, and the missing link gives a
        // definite error.
        QCOMPARE(failureOf(master, 2), QStringLiteral("SerialException"));

        QCOMPARE(sim.command("replug"), QStringList());
        QVERIFY(QFileInfo(sim.link()).symLinkTarget().startsWith("/dev/pts/"));
        // The same master recovers without a new setLine(), as the read reopens the link with the
        // settings it had.
        QCOMPARE(master.readRegister(2), quint16(3));
    }

    void wireTimePacing_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<char>("parity");
        QTest::addColumn<double>("idealMs");
        // 8 + 3.5 + 185 characters of a 90-register poll, 11 or 10 bits each.
        QTest::newRow("19200 8E1") << 19200 << 'E' << 112.578;
        // (8 + 3.5 + 185) * 10 bits / 115200 baud = 17.057 ms. The 185 characters are address,
        // function, byte count, 180 data bytes and two CRC bytes.
        QTest::newRow("115200 8N1") << 115200 << 'N' << 17.057;
    }
    void wireTimePacing()
    {
        QFETCH(int, baud);
        QFETCH(char, parity);
        QFETCH(double, idealMs);
        // Pacing must never make an exchange faster than the wire allows; the upper bound only
        // catches a wait that is wildly off, since a loaded machine adds its own delays.
        constexpr double kSlackMs = 60.0;
        constexpr int kRounds = 5;
        SimProcess sim({.baud = baud, .parity = parity, .wireTime = true});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        ModbusMaster master(sim.link(), 1);
        master.setLine(baud, parity == 'E' ? Parity::Even : Parity::None, StopBits::One);
        master.readRegisters(90); // opens the port outside the measurement
        QList<double> times;
        for (int i = 0; i < kRounds; ++i) {
            QElapsedTimer timer;
            timer.start();
            QCOMPARE(master.readRegisters(90).size(), 90);
            times.append(timer.nsecsElapsed() / 1e6);
        }
        // After sorting, entry 0 is the fastest round, so checking it against the ideal covers all
        // five; entry 5 / 2 = 2 is the median.
        std::sort(times.begin(), times.end());
        qInfo("90-register poll at %d baud: median %.3f ms, ideal %.3f ms", baud,
              times[kRounds / 2], idealMs);
        QVERIFY2(times.first() >= idealMs, qPrintable(QString::number(times.first())));
        // The median lets two of the five rounds be slow without failing the test.
        QVERIFY2(times[kRounds / 2] < idealMs + kSlackMs,
                 qPrintable(QString::number(times[kRounds / 2])));
    }

    void controlSocketAndTermination()
    {
        const QString link = home.filePath("socket-sim");
        const QString control = home.filePath("socket-sim.ctl");
        QProcess sim;
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start(TESSEL_SIM_PATH,
                  {"--model", "vq27", "--link", link, "--control", control, "--no-wire-time"});
        QVERIFY(sim.waitForReadyRead(kProcessTimeoutMs));
        QCOMPARE(sim.readLine().trimmed(), ("ready " + link).toUtf8());
        // The end of standard input ends only that control channel.
        sim.closeWriteChannel();

        QLocalSocket socket;
        socket.connectToServer(control);
        QVERIFY(socket.waitForConnected(kProcessTimeoutMs));
        socket.write("get NODE_ID\nset NODE_ID 3\nget NODE_ID\nbogus\nfreeze sideways\n");
        QStringList lines;
        QDeadlineTimer deadline(kProcessTimeoutMs);
        // Each command's answer closes with "end", so five of them mean all answers are in. The
        // deadline is shared by all waits, so slow replies cannot stretch the total far past five
        // seconds.
        while (lines.count("end") < 5 && socket.waitForReadyRead(int(deadline.remainingTime()))) {
            while (socket.canReadLine())
                lines.append(QString::fromUtf8(socket.readLine()).trimmed());
        }
        // A successful set answers with "end" alone, and an unknown or misused command leaves the
        // connection usable for the next.
        QCOMPARE(lines, QStringList({"NODE_ID=1", "end", "end", "NODE_ID=3", "end",
                                     "error: unknown command 'bogus'", "end",
                                     "error: usage: freeze on|off", "end"}));

        // Node 3 set over the control socket applies at once, without the (update, 1) that the
        // staged baud rate needed.
        ModbusMaster master(link, 3);
        master.setLine(19200, Parity::Even, StopBits::One);
        QCOMPARE(master.readRegister(2), quint16(3));
        master.close();

        sim.terminate();
        QVERIFY(sim.waitForFinished(kProcessTimeoutMs));
        // terminate() sends SIGTERM on Unix; a normal exit shows that the simulator caught it
        // instead of dying from it.
        QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.exitCode(), 0);
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(!QFileInfo::exists(control));
    }

private:
    TestHome home;
};

QTEST_GUILESS_MAIN(TestSimProcess)
#include "tst_simProcess.moc"
