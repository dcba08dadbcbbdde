/*
 * Checks the bootloader packet helpers against fixed bytes, without a device or a simulated unit.
 * Whole packets are compared with known wire bytes, then a 300-byte image is cut into chunks and
 * its last chunk built into a packet, and finally the status codes are turned into messages. The
 * checksum is tested from two sides, through crcMatches and through the worker's own get_crc, so
 * the two calculations cannot drift apart unnoticed.
 */
#include "updates/bootloaderPackets.h"
#include "updates/firmwareUpdate.h"

#include <QTest>

using namespace bootloader;

class BootloaderPacketsTest : public QObject {
    Q_OBJECT
private slots:
    void commandPacketsCarryTheirCrc_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("get version") << getVersionPacket() << QByteArray::fromHex("0551E7E9AB7C");
        QTest::newRow("reset") << resetPacket() << QByteArray::fromHex("055D8372A749");
        QTest::newRow("flash erase") << flashErasePacket() << QByteArray::fromHex("07560206868B9E13");
    }
    void commandPacketsCarryTheirCrc()
    {
        QFETCH(QByteArray, packet);
        QFETCH(QByteArray, wire);
        QCOMPARE(packet.toHex(' '), wire.toHex(' '));
        QVERIFY(crcMatches(packet));
        // The worker's own CRC over the same bytes, least significant byte first on the wire.
        const quint32 crc = firmwareUpdateThread::get_crc(wire, wire.size() - 4);
        // word_to_byte counts its bytes from 1. For the 6-byte version packet, i = 1 to 4 reads
        // wire[2] to wire[5], the four CRC bytes at the end.
        for (int i = 1; i <= 4; ++i)
            QCOMPARE(firmwareUpdateThread::word_to_byte(crc, i, true), quint8(wire[wire.size() - 5 + i]));
    }

    void aCorruptedPacketFailsItsCrc()
    {
        QByteArray packet = memoryWritePacket(kFlashStart, QByteArray(128, '\x5A'));
        QVERIFY(crcMatches(packet));
        // Byte 40 lies inside the data, which starts at byte 7, and a single flipped bit must be
        // enough.
        packet[40] = char(packet[40] ^ 0x01);
        QVERIFY(!crcMatches(packet));
        // Two bytes cannot even hold the four CRC bytes, so the check has to refuse them.
        QVERIFY(!crcMatches(QByteArray::fromHex("0551")));
    }

    void aThreeHundredByteImageGoesOutInThreeChunks()
    {
        QByteArray image(300, '\0');
        for (int i = 0; i < image.size(); ++i)
            image[i] = char(i * 7);
        const QList<Chunk> chunks = chunksOf(image.size());
        QCOMPARE(chunks.size(), 3);
        const QList<quint32> addresses = {0x08008000, 0x08008080, 0x08008100};
        const QList<int> lengths = {128, 128, 44};
        // The percentages are cut, not rounded: 128 * 100 / 300 gives 42 and 256 * 100 / 300 gives
        // 85.
        const QList<int> percents = {42, 85, 100};
        qsizetype sent = 0;
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(chunks[i].address, addresses[i]);
            QCOMPARE(chunks[i].length, lengths[i]);
            sent += chunks[i].length;
            QCOMPARE(percentSent(sent, image.size()), percents[i]);
        }
        const Chunk& last = chunks.last();
        const QByteArray packet =
            memoryWritePacket(last.address, image.mid(last.offset, last.length));
        // The first byte counts what follows it: command 1, address 4, data length 1, data 44 and
        // CRC 4 make 54, so the packet has 55 bytes.
        QCOMPARE(quint8(packet[0]), quint8(54));
        QCOMPARE(packet.size(), 55);
        // Command 0x57, then the address 0x08008100 with its lowest byte first, then the data
        // length 0x2c, which is 44.
        QCOMPARE(packet.mid(1, 6).toHex(), QByteArray("57008100082c"));
        QCOMPARE(packet.mid(7, 44), image.mid(256));
        QVERIFY(crcMatches(packet));
    }

    void statusMessages_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("erase");
        QTest::addColumn<QString>("write");
        // A successful write has no message of its own.
        QTest::newRow("0") << 0 << "Erase Complete. Beginning Memory Write." << "";
        QTest::newRow("1") << 1 << "Erase Error" << "Write Error";
        QTest::newRow("2") << 2 << "Erase Error: Busy" << "Write Error: Busy";
        QTest::newRow("3") << 3 << "Erase Error: Timeout" << "Write Error: Timeout";
        QTest::newRow("4") << 4 << "Erase Error: Invalid Sector" << "Write Error: Invalid Sector";
        // 5 and 255 stand for the codes above 4, which share one text.
        QTest::newRow("5") << 5 << "Erase Error: Unknown" << "Write Error: Unknown";
        QTest::newRow("255") << 255 << "Erase Error: Unknown" << "Write Error: Unknown";
    }
    void statusMessages()
    {
        QFETCH(int, status);
        QFETCH(QString, erase);
        QFETCH(QString, write);
        QCOMPARE(eraseStatusMessage(status), erase);
        QCOMPARE(writeStatusMessage(status), write);
    }
};

QTEST_GUILESS_MAIN(BootloaderPacketsTest)
#include "tst_bootloaderPackets.moc"
