#include "bootloader.h"
#include "updates/bootloaderPackets.h"

#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using Clock = Bootloader::Clock;

namespace {

const Clock::time_point kStart = Clock::time_point{} + 1000h;

// Joins the frames and drops their send times, so an answer sent in two parts, such as a501 and
// later 00 for an erase, compares as a50100.
QByteArray answerBytes(const QList<Reply>& replies)
{
    QByteArray bytes;
    for (const Reply& r : replies)
        bytes += r.frame;
    return bytes;
}

// Erases, then writes the chunks end to end. The address moves on by the chunk's size even after a
// refusal, so a fault in one chunk does not alter where the next is sent.
QByteArray erasedAndWritten(Bootloader& unit, const QList<QByteArray>& chunks)
{
    QByteArray answers = answerBytes(unit.receive(bootloader::flashErasePacket(), kStart, 115200));
    quint32 address = bootloader::kFlashStart;
    for (const QByteArray& chunk : chunks) {
        answers += answerBytes(
            unit.receive(bootloader::memoryWritePacket(address, chunk), kStart, 115200));
        address += quint32(chunk.size());
    }
    return answers;
}

} // namespace

class BootloaderTest : public QObject {
    Q_OBJECT
private slots:
    void answersEachCommandAndKeepsTheImage()
    {
        Bootloader unit(false);
        unit.enter();
        QCOMPARE(answerBytes(unit.receive(bootloader::getVersionPacket(), kStart, 115200)).toHex(),
                 QByteArray("a50131"));
        // A packet may come in pieces.
        const QByteArray erase = bootloader::flashErasePacket();
        QVERIFY(unit.receive(erase.left(3), kStart, 115200).isEmpty());
        const QList<Reply> erased = unit.receive(erase.mid(3), kStart + 1ms, 115200);
        QCOMPARE(erased.size(), 2);
        QCOMPARE(erased[0].frame.toHex(), QByteArray("a501"));
        QCOMPARE(erased[1].frame.toHex(), QByteArray("00"));
        // The status comes when the erase has ended.
        QVERIFY(erased[1].sendAt - erased[0].sendAt >= Bootloader::kDefaultEraseTime);

        // The 172 bytes go out as 128 and 44, so the kept image must end with the short chunk and
        // carry no padding.
        const QByteArray image = QByteArray(128, 'a') + QByteArray(44, 'b');
        quint32 address = bootloader::kFlashStart;
        for (const QByteArray& chunk : {image.left(128), image.mid(128)}) {
            QCOMPARE(answerBytes(unit.receive(bootloader::memoryWritePacket(address, chunk),
                                              kStart, 115200))
                         .toHex(),
                     QByteArray("a50100"));
            address += quint32(chunk.size());
        }
        QCOMPARE(unit.image(), image);
        // A reset is not answered. takeReset() reports it once and then reads false again, and the
        // image is still there to be saved afterwards.
        QVERIFY(unit.receive(bootloader::resetPacket(), kStart, 115200).isEmpty());
        QVERIFY(unit.takeReset());
        QVERIFY(!unit.active());
        QVERIFY(!unit.takeReset());

        QTemporaryDir dir;
        const QString path = dir.filePath("kept.bin");
        QCOMPARE(unit.execute({"boot-image", path}), QStringList());
        QFile kept(path);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), image);
    }

    // A power cycle restarts the unit: into its application when it has one, otherwise (erased
    // and not written to the end with a reset) into the bootloader again.
    void powerCycleKeepsAnErasedUnitInItsBootloader_data()
    {
        QTest::addColumn<bool>("erase");
        QTest::addColumn<bool>("reset");
        QTest::addColumn<bool>("stays");
        QTest::newRow("entered, nothing erased") << false << false << false;
        QTest::newRow("erased, cut off half way") << true << false << true;
        QTest::newRow("erased, written and reset") << true << true << false;
    }
    void powerCycleKeepsAnErasedUnitInItsBootloader()
    {
        QFETCH(bool, erase);
        QFETCH(bool, reset);
        QFETCH(bool, stays);
        Bootloader unit(false);
        unit.enter();
        if (erase)
            erasedAndWritten(unit, {QByteArray(128, 'a')});
        if (reset) {
            unit.receive(bootloader::resetPacket(), kStart, 115200);
            QVERIFY(unit.takeReset());
        }
        // A fragment from before the cut goes with the power.
        unit.receive(bootloader::getVersionPacket().left(2), kStart, 115200);
        unit.powerCycle();
        QCOMPARE(unit.active(), stays);
        QCOMPARE(unit.applicationErased(), stays);
        unit.powerCycle();
        QCOMPARE(unit.active(), stays);
        if (stays)
            QCOMPARE(answerBytes(unit.receive(bootloader::getVersionPacket(), kStart, 115200))
                         .toHex(),
                     QByteArray("a50131"));
    }

    void refusesWhatAFlashCannotTake_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<bool>("eraseFirst");
        QTest::addColumn<QByteArray>("answer");
        const QByteArray data(16, 'x');
        QTest::newRow("write before an erase")
            << bootloader::memoryWritePacket(bootloader::kFlashStart, data) << false
            << QByteArray("a50101");
        // Nothing is written yet, so the next address expected is kFlashStart; starting 16 bytes
        // further on draws the same 01 as a write without an erase.
        QTest::newRow("a gap in the addresses")
            << bootloader::memoryWritePacket(bootloader::kFlashStart + 16, data) << true
            << QByteArray("a50101");
        QTest::newRow("the bootloader's own sector")
            << bootloader::memoryWritePacket(0x08000000, data) << true << QByteArray("a50104");
        // Starts 8 bytes before the end with 16 bytes of data, so the last 8 would fall outside;
        // the write is refused as a whole.
        QTest::newRow("past the application flash")
            << bootloader::memoryWritePacket(Bootloader::kFlashEnd - 8, data) << true
            << QByteArray("a50104");
        // The length 2 is given because the data begins with a zero byte, at which a plain C
        // string would end.
        QTest::newRow("erase of sector 0")
            << bootloader::packet(bootloader::kFlashErase, QByteArray("\x00\x06", 2)) << false
            << QByteArray("a50104");
        QByteArray corrupted = bootloader::memoryWritePacket(bootloader::kFlashStart, data);
        corrupted[10] = char(corrupted[10] ^ 0x40);
        QTest::newRow("a corrupted packet") << corrupted << true << QByteArray();
        QTest::newRow("an unknown command") << bootloader::packet(0x31) << true << QByteArray();
    }
    void refusesWhatAFlashCannotTake()
    {
        QFETCH(QByteArray, packet);
        QFETCH(bool, eraseFirst);
        QFETCH(QByteArray, answer);
        Bootloader unit(false);
        unit.enter();
        if (eraseFirst)
            unit.receive(bootloader::flashErasePacket(), kStart, 115200);
        QCOMPARE(answerBytes(unit.receive(packet, kStart, 115200)).toHex(), answer);
        // A refused packet must leave no bytes behind, not even the part that would have fitted.
        QVERIFY(unit.image().isEmpty());
    }

    void hearsNothingAtAnotherSpeed()
    {
        Bootloader unit(false);
        unit.enter();
        QVERIFY(unit.receive(bootloader::getVersionPacket(), kStart, 19200).isEmpty());
        QVERIFY(!unit.receive(bootloader::getVersionPacket(), kStart, 115200).isEmpty());
    }

    void scriptedFaults_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QByteArray>("answers");
        QTest::addColumn<int>("kept");
        // With the erase failed by status 2, both writes are refused with 01 as if no erase had
        // come, and nothing is kept.
        QTest::newRow("erase status") << QStringList{"boot-fault", "erase", "2"}
                                      << QByteArray("a50102a50101a50101") << 0;
        // Status 3 is given at chunk 2, counting from 1, so the first 8-byte chunk stays in the
        // image and the second is not stored.
        QTest::newRow("write status at chunk 2") << QStringList{"boot-fault", "write", "3", "2"}
                                                 << QByteArray("a50100a50100a50103") << 8;
        QTest::newRow("silent after one write") << QStringList{"boot-fault", "silent", "1"}
                                                << QByteArray("a50100a50100") << 8;
        QTest::newRow("silent") << QStringList{"boot-fault", "silent"} << QByteArray() << 0;
    }
    void scriptedFaults()
    {
        QFETCH(QStringList, command);
        QFETCH(QByteArray, answers);
        QFETCH(int, kept);
        Bootloader unit(false);
        unit.enter();
        QCOMPARE(unit.execute(command), QStringList());
        const QByteArray chunk(8, 'z');
        QCOMPARE(erasedAndWritten(unit, {chunk, chunk}).toHex(), answers);
        QCOMPARE(unit.image().size(), kept);
    }

    void badControlLinesAreRefused_data()
    {
        QTest::addColumn<QStringList>("command");
        // A status is answered as one byte, so 256 is the first value that does not fit.
        QTest::newRow("status too big") << QStringList{"boot-fault", "erase", "256"};
        QTest::newRow("chunk 0") << QStringList{"boot-fault", "write", "1", "0"};
        QTest::newRow("no kind") << QStringList{"boot-fault"};
        QTest::newRow("negative erase time") << QStringList{"boot-erase-time", "-1"};
        QTest::newRow("version too big") << QStringList{"boot-firmware", "70000"};
        QTest::newRow("unknown") << QStringList{"boot-what"};
    }
    void badControlLinesAreRefused()
    {
        QFETCH(QStringList, command);
        Bootloader unit(false);
        const QStringList reply = unit.execute(command);
        QCOMPARE(reply.size(), 1);
        QVERIFY2(reply.first().startsWith("error: "), qPrintable(reply.first()));
    }
};

QTEST_GUILESS_MAIN(BootloaderTest)
#include "tst_bootloader.moc"
