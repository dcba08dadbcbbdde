#include "errors/errorLog.h"
#include "link/QORD_Dicts.h"
#include "link/modbusMaster.h"
#include "link/serialLine.h"
#include "support/simProcess.h"
#include "support/testHome.h"

#include <QFile>
#include <QLockFile>
#include <QSysInfo>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <modbus/modbus.h>
#include <unistd.h>

Q_DECLARE_METATYPE(LinkFailure)

namespace {

// What a master killed in the middle of a run leaves behind: the line at its framing, the old
// settings never put back. False when the line could not be set.
bool leaveLineAt(const QString& port, int baud, char parity)
{
    // Eight data bits and one stop bit complete the framing. A null context for refused arguments
    // is caught by the check before connecting.
    modbus_t* ctx = modbus_new_rtu(port.toLocal8Bit().constData(), baud, parity, 8, 1);
    const bool set = ctx && modbus_connect(ctx) == 0;
    // Closing the descriptor directly goes round modbus_close, which would put the saved terminal
    // settings back and so undo the state this helper is meant to leave.
    if (set)
        ::close(modbus_get_socket(ctx));
    // This frees the context without closing the descriptor, which is why that is done by hand
    // above; a null context is accepted.
    modbus_free(ctx);
    return set;
}

// The failure a transaction raised, as kind + message (and as a worker keeps it), or empty kind
// when it succeeded.
struct Outcome {
    QString kind;
    QString message;
    Failure failure;
};

template <class Body>
Outcome outcomeOf(Body&& body)
{
    try {
        body();
    } catch (const TesselError& e) {
        return {e.kind(), e.message(), {e.kind(), e.osError(), errorText(e)}};
    }
    return {};
}

} // namespace

class TestModbusMaster : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        QVERIFY2(sim.start(), qPrintable(sim.error()));
    }
    // Qt Test calls this after each test function and each data row, failed ones included, so a
    // fault set by one cannot reach the next. It resets the fault alone; freeze is turned off by
    // the test that turns it on.
    void cleanup() { sim.command("fault none"); }

    void readsTheImage()
    {
        sim.command("freeze on");
        ModbusMaster master(sim.link(), 1);
        master.setLine(19200, Parity::Even, StopBits::One);
        // The block starts at register 0, so a row's address serves directly as its index in the
        // image.
        const QList<quint16> image = master.readRegisters(90);
        QCOMPARE(image.size(), 90);
        const QList<quint16> expected = sim.image(VQ27RegisterDictionary());
        for (int i = 0; i < VQ27RegisterDictionary().size(); ++i) {
            const RegisterRow& row = VQ27RegisterDictionary().at(i);
            if (VQ27RegisterDictionary().isRead(i))
                QCOMPARE(image[row.address], expected[row.address]);
        }
        // Register 2 reads 3 on the simulated instrument; later tests use this read as their quick
        // proof that a line works.
        QCOMPARE(master.readRegister(2), quint16(3));
        sim.command("freeze off");
    }

    void writesSignedWordsAndFloats()
    {
        // The simulator's record of writes grows from test to test, so it is emptied before an
        // exact comparison.
        sim.command("clear-writes");
        ModbusMaster master(sim.link(), 1);
        master.setLine(19200, Parity::Even, StopBits::One);
        // The last argument allows a signed value, which travels as two's complement: -12 becomes
        // 65536 - 12 = 65524.
        master.writeRegister(VQ27RegisterDictionary().row("manGPS_lat").address, -12, true);
        master.writeRegister(VQ27RegisterDictionary().row("bandOffset").address, 65535, false);
        QCOMPARE(sim.writes(), QStringList({"manGPS_lat 65524", "bandOffset 65535"}));
        // An unsigned word holds 0 to 65535, so 70000 and the -1 below are both refused with
        // ValueError.
        const Outcome tooBig = outcomeOf([&] { master.writeRegister(10, 70000, false); });
        QCOMPARE(tooBig.kind, QStringLiteral("ValueError"));
        const Outcome negative = outcomeOf([&] { master.writeRegister(10, -1, false); });
        QCOMPARE(negative.kind, QStringLiteral("ValueError"));
        // Still two entries: the refused values were stopped before they reached the instrument.
        QCOMPARE(sim.writes().size(), 2);
    }

    void floatWordOrder()
    {
        SimProcess vq38({.model = "vq38"});
        QVERIFY2(vq38.start(), qPrintable(vq38.error()));
        ModbusMaster master(vq38.link(), 1);
        master.setLine(19200, Parity::Even, StopBits::One);
        master.writeFloat(VQ38RegisterDictionary().row("sensitivity").address, 9.25f);
        QCOMPARE(vq38.writes(), QStringList({"sensitivity 9.25"}));
        // Read back in the same word order: low-order word at the row's address.
        QCOMPARE(vq38.command("set sensitivity 7.5"), QStringList());
        quint32 bits;
        const float f = 7.5f;
        // Copying the bytes gives the bit pattern of the float without reading it through a
        // pointer of another type.
        std::memcpy(&bits, &f, sizeof bits);
        const int address = VQ38RegisterDictionary().row("sensitivity").address;
        // The count must reach past address + 1, because a float takes two registers.
        const QList<quint16> image = master.readRegisters(66);
        // 7.5f has the bits 0x40F00000, so the register at address holds 0x0000 and the next one
        // 0x40F0.
        QCOMPARE(image[address], quint16(bits & 0xFFFF));
        QCOMPARE(image[address + 1], quint16(bits >> 16));
        QCOMPARE(decodeVQ38(image).value("sensitivity"), QStringLiteral("7.5"));
    }

    void failureKinds_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("words");
        QTest::addColumn<LinkFailure>("link");
        QTest::newRow("silent") << "fault silent" << "NoResponseError"
                                << "No communication with the instrument" << LinkFailure::NoAnswer;
        QTest::newRow("crc") << "fault crc" << "InvalidResponseError" << "CRC"
                             << LinkFailure::BadReplies;
        QTest::newRow("exception") << "fault exception 2" << "InvalidResponseError"
                                   << "exception reply 2: illegal data address"
                                   << LinkFailure::BadReplies;
        QTest::newRow("another slave") << "fault wrong-slave" << "InvalidResponseError"
                                       << "another slave address" << LinkFailure::BadReplies;
    }
    void failureKinds()
    {
        QFETCH(QString, fault);
        QFETCH(QString, kind);
        QFETCH(QString, words);
        QFETCH(LinkFailure, link);
        QCOMPARE(sim.command(fault), QStringList());
        ModbusMaster master(sim.link(), 1);
        master.setLine(19200, Parity::Even, StopBits::One);
        const Outcome outcome = outcomeOf([&] { master.readRegisters(90); });
        QCOMPARE(outcome.kind, kind);
        QVERIFY2(outcome.message.contains(words), qPrintable(outcome.message));
        QCOMPARE(linkFailureOf(outcome.failure), link);
        // The master stays usable once the instrument behaves again.
        sim.command("fault none");
        QCOMPARE(master.readRegister(2), quint16(3));
    }

    // The kernel refuses a change of parity alone on a pseudo-terminal, so a line that a killed
    // run left at the wanted framing could never be opened again.
    void opensALineLeftAtItsFraming_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<char>("parity");
        QTest::newRow("19200 8E1") << 19200 << 'E';
        QTest::newRow("9600 8E1") << 9600 << 'E';
        QTest::newRow("19200 8O1") << 19200 << 'O';
    }
    void opensALineLeftAtItsFraming()
    {
        QFETCH(int, baud);
        QFETCH(char, parity);
        // The simulator gets the same framing as the masters below, or it could not understand
        // their requests.
        SimProcess left({.baud = baud, .parity = parity});
        QVERIFY2(left.start(), qPrintable(left.error()));
        QVERIFY(leaveLineAt(left.link(), baud, parity));

        const Parity wanted = parity == 'O' ? Parity::Odd : Parity::Even;
        // Each pass builds and destroys its own master: the first meets the line as the killed run
        // left it, the second as the first master left it.
        for (int run = 0; run < 2; ++run) {
            ModbusMaster master(left.link(), 1);
            master.setLine(baud, wanted, StopBits::One);
            quint16 value = 0;
            const Outcome outcome = outcomeOf([&] { value = master.readRegister(2); });
            QVERIFY2(outcome.kind.isEmpty(), qPrintable(outcome.message));
            QCOMPARE(value, quint16(3));
        }
        // Left so once more after it was mended: mended again.
        QVERIFY(leaveLineAt(left.link(), baud, parity));
        // A new object, so the repair cannot rest on anything an earlier master remembered.
        ModbusMaster again(left.link(), 1);
        again.setLine(baud, wanted, StopBits::One);
        QCOMPARE(again.readRegister(2), quint16(3));
    }

    void missingPort()
    {
        ModbusMaster master(home.filePath("no-such-port"), 1);
        const Outcome outcome = outcomeOf([&] { master.readRegister(0); });
        QCOMPARE(outcome.kind, QStringLiteral("SerialException"));
        QVERIFY(outcome.message.contains("could not open port"));
        QVERIFY(outcome.message.contains("FileNotFoundError"));
        QCOMPARE(linkFailureOf(outcome.failure), LinkFailure::PortAbsent);
        QVERIFY(!master.isOpen());
    }

    // Only a device the system refuses this user calls for the dialout advice; a port that
    // another program holds or that is gone does not.
    void rightsRefusals_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("osError");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("denied");
        const QString prefix = QStringLiteral("could not open port /dev/ttyUSB0: ");
        QTest::newRow("permission denied") << "PermissionError" << EACCES
                                           << prefix + "PermissionError(13, 'Permission denied')"
                                           << true;
        QTest::newRow("operation not permitted")
            << "PermissionError" << EPERM
            << prefix + "PermissionError(1, 'Operation not permitted')" << true;
        QTest::newRow("held by another program")
            << "PermissionError" << EBUSY
            << prefix + "PermissionError(16, 'the port is in use by another program (process 7)')"
            << false;
        QTest::newRow("gone") << "SerialException" << ENOENT
                              << prefix + "FileNotFoundError(2, 'No such file or directory')"
                              << false;
        QTest::newRow("no answer") << "NoResponseError" << 0
                                   << "<class 'NoResponseError'>, line 3, in modbusMaster.cpp, "
                                      "No communication with the instrument (no answer)"
                                   << false;
        // The words of a refusal in the text of another kind of failure are no refusal.
        QTest::newRow("refusal named in a message") << "InvalidResponseError" << 0
                                                    << prefix + "PermissionError(13, 'quoted')"
                                                    << false;
    }
    void rightsRefusals()
    {
        QFETCH(QString, kind);
        QFETCH(int, osError);
        QFETCH(QString, text);
        QFETCH(bool, denied);
        QCOMPARE(deniedByPermissions(Failure{kind, osError, text}), denied);
    }

    void anUnreadableDeviceIsARightsRefusal()
    {
        if (::geteuid() == 0)
            QSKIP("root opens any device whatever its mode");
        const QString device = QFile::symLinkTarget(sim.link());
        QVERIFY(QFile::setPermissions(device, QFileDevice::Permissions()));
        ModbusMaster master(sim.link(), 1);
        const Outcome outcome = outcomeOf([&] { master.readRegister(2); });
        QFile::setPermissions(device, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY2(deniedByPermissions(outcome.failure), qPrintable(outcome.message));
        QCOMPARE(linkFailureOf(outcome.failure), LinkFailure::PortBusy);
    }

    void portHeldByAnotherOpener()
    {
        ModbusMaster holder(sim.link(), 1);
        holder.setLine(19200, Parity::Even, StopBits::One);
        QCOMPARE(holder.readRegister(2), quint16(3));

        ModbusMaster second(sim.link(), 1);
        second.setLine(19200, Parity::Even, StopBits::One);
        const Outcome outcome = outcomeOf([&] { second.readRegister(2); });
        QCOMPARE(outcome.kind, QStringLiteral("PermissionError"));
        QVERIFY(outcome.message.contains("could not open port"));
        QVERIFY(!deniedByPermissions(outcome.failure));
        QCOMPARE(linkFailureOf(outcome.failure), LinkFailure::PortBusy);

        // Released on close: the next opener gets the port.
        holder.close();
        QCOMPARE(second.readRegister(2), quint16(3));
        second.close();
        QLockFile lock(serialPortLockFilePath(sim.link()));
        QVERIFY(lock.tryLock(0));
    }

    void lockFilesOfOtherPrograms()
    {
        const QString path = serialPortLockFilePath(sim.link());
        {
            // Another Qt program's QSerialPort holds the port through the same lock file.
            QLockFile other(path);
            // The lock lasts until the end of this block, where its destructor releases it and
            // clears the way for the stale case.
            QVERIFY(other.tryLock(0));
            ModbusMaster master(sim.link(), 1);
            master.setLine(19200, Parity::Even, StopBits::One);
            const Outcome outcome = outcomeOf([&] { master.readRegister(2); });
            QCOMPARE(outcome.kind, QStringLiteral("PermissionError"));
        }
        {
            // Left behind by a program that died: taken over.
            QFile stale(path);
            QVERIFY(stale.open(QIODevice::WriteOnly));
            // The three lines are pid, program and host. The host must be this machine, because a
            // pid can be looked up only where its process ran, and no process here has this one.
            stale.write("2147483646\ngone\n" + QSysInfo::machineHostName().toUtf8() + "\n");
            stale.close();
            ModbusMaster master(sim.link(), 1);
            master.setLine(19200, Parity::Even, StopBits::One);
            QCOMPARE(master.readRegister(2), quint16(3));
        }
        // The second master went out of scope just above, and its lock file went with it.
        QVERIFY(!QFile::exists(path));
    }

    void portList()
    {
        // The four fields are a, b, an empty one and a again; the empty one and the repeat must
        // drop out, leaving two names.
        qputenv("TESSEL_EXTRA_PORTS", QByteArray("/tmp/a:/tmp/b::/tmp/a"));
        const QStringList ports = availablePortNames();
        // Removed before the checks, so a failing one does not leave the variable set for later
        // code.
        qunsetenv("TESSEL_EXTRA_PORTS");
        // The machine's own ports come first and differ from host to host, so only the last two
        // names are compared.
        QCOMPARE(ports.mid(ports.size() - 2), QStringList({"/tmp/a", "/tmp/b"}));
        QCOMPARE(ports.count("/tmp/a"), 1);
    }

private:
    TestHome home;
    // Its registers and record of writes carry over from one test to the next.
    SimProcess sim;
};

QTEST_GUILESS_MAIN(TestModbusMaster)
#include "tst_modbusMaster.moc"
