/*
 * Checks the RTU request framer and the reply builders against frames written out in hex. Each
 * framing row gives the reads, the silences between them and the frames that must come out; the
 * test feeds them to a fresh framer on an invented clock, so no row waits in real time. Whatever
 * the framer returns is encoded again and compared byte for byte. The CRC rows use fixed check
 * bytes, because the other tests build their expected frames with the same CRC function.
 */
#include "rtuFrame.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Request frames, CRC included.
const QByteArray kRead = rtu::withCrc(hex("01030000005A"));                 // 90 registers from 0
const QByteArray kWrite = rtu::withCrc(hex("010600430005"));                // NODE_ID := 5
// After the address and function come start 0x0020, count 2, byte count 4 and four data bytes;
// with the CRC that is 13 bytes.
const QByteArray kWriteFloat = rtu::withCrc(hex("0110002000020400004114")); // 2 registers
const QByteArray kUnknown = rtu::withCrc(hex("012B0E0100")); // read device identification

QByteArray withBadCrc(QByteArray frame)
{
    // XOR with a non-zero value always changes the byte, so the CRC cannot match by accident. The
    // frame is a by-value copy, which leaves the shared constants intact.
    frame[frame.size() - 1] = char(frame[frame.size() - 1] ^ 0x55);
    return frame;
}

} // namespace

class TestRtuFraming : public QObject {
    Q_OBJECT
private slots:
    void crc_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("crcOnTheWire");
        // Published examples: a read of ten registers, and the serial-line guide's read of
        // registers 108 to 110 from slave 17.
        QTest::newRow("read 10") << hex("01030000000A") << hex("C5CD");
        QTest::newRow("slave 17") << hex("1103006B0003") << hex("7687");
        // With no bytes to fold in, the CRC keeps its starting value FFFF.
        QTest::newRow("empty") << QByteArray() << hex("FFFF");
    }
    void crc()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, crcOnTheWire);
        QCOMPARE(rtu::withCrc(bytes), bytes + crcOnTheWire);
    }

    void framing_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads");
        // Milliseconds of silence before each read after the first.
        QTest::addColumn<QList<int>>("gaps");
        QTest::addColumn<QList<QByteArray>>("frames");

        QTest::newRow("whole") << QList<QByteArray>{kRead} << QList<int>{}
                               << QList<QByteArray>{kRead};
        QTest::newRow("split in three")
            << QList<QByteArray>{kRead.left(1), kRead.mid(1, 4), kRead.mid(5)} << QList<int>{1, 1}
            << QList<QByteArray>{kRead};
        {
            QList<QByteArray> bytes;
            for (char c : kWriteFloat)
                bytes.append(QByteArray(1, c));
            QTest::newRow("multiple write byte by byte")
                << bytes << QList<int>(bytes.size() - 1, 0) << QList<QByteArray>{kWriteFloat};
        }
        QTest::newRow("two in one read") << QList<QByteArray>{kRead + kWrite} << QList<int>{}
                                         << QList<QByteArray>{kRead, kWrite};
        QTest::newRow("noise before")
            << QList<QByteArray>{hex("FF0013") + kRead} << QList<int>{} << QList<QByteArray>{kRead};
        // The noise announces 0x78 = 120 registers and 0xF0 = 240 data bytes, a frame of 7 + 240 +
        // 2 = 249 bytes. Only 15 bytes arrive, and the framer must still give out the read instead
        // of waiting for the rest.
        QTest::newRow("noise that looks like a long write")
            << QList<QByteArray>{hex("011000000078F0") + kRead} << QList<int>{}
            << QList<QByteArray>{kRead};
        QTest::newRow("truncated request, then a whole one")
            << QList<QByteArray>{kRead.left(5), kWrite} << QList<int>{1}
            << QList<QByteArray>{kWrite};
        QTest::newRow("bad CRC ignored") << QList<QByteArray>{withBadCrc(kRead), kWrite}
                                         << QList<int>{1} << QList<QByteArray>{kWrite};
        QTest::newRow("unknown function found by its CRC")
            << QList<QByteArray>{kUnknown} << QList<int>{} << QList<QByteArray>{kUnknown};
        QTest::newRow("noise only")
            << QList<QByteArray>{hex("00FF7F8081FE0103")} << QList<int>{} << QList<QByteArray>{};
        // A piece that stays alone past the silence limit cannot join the next read.
        QTest::newRow("stale piece dropped")
            << QList<QByteArray>{kRead.left(6), kRead.right(2), kWrite}
            << QList<int>{int(rtu::RequestFramer::kStalePartialFrame.count()) + 50, 1}
            << QList<QByteArray>{kWrite};
    }
    void framing()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QList<int>, gaps);
        QFETCH(QList<QByteArray>, frames);

        rtu::RequestFramer framer;
        auto at = rtu::Clock::time_point{} + 1h;
        QList<QByteArray> found;
        for (int i = 0; i < reads.size(); ++i) {
            // gaps[0] lies before reads[1], so a row needs one gap fewer than reads.
            if (i > 0)
                at += std::chrono::milliseconds(gaps[i - 1]);
            framer.feed(reads[i], at);
            // One read can complete several frames, so next() is called until it returns nothing.
            while (const auto request = framer.next()) {
                QByteArray frame;
                frame.append(char(request->address));
                frame.append(char(request->function));
                frame.append(request->data);
                frame = rtu::withCrc(frame);
                // frameLength counts the address, function and CRC too: 1 + 1 + 4 + 2 = 8 for
                // kRead.
                QCOMPARE(request->frameLength, int(frame.size()));
                found.append(frame);
            }
        }
        QCOMPARE(found, frames);
    }

    void replies()
    {
        QCOMPARE(rtu::readReply(1, 3, {0x0069, 0xFFFF}), rtu::withCrc(hex("0103040069FFFF")));
        rtu::RequestFramer framer;
        framer.feed(kWriteFloat, rtu::Clock::now());
        const auto request = framer.next();
        QVERIFY(request);
        QCOMPARE(request->word(0), quint16(0x20));
        // A multiple-write reply repeats the start and count but not the data.
        QCOMPARE(rtu::writeReply(*request), rtu::withCrc(hex("011000200002")));
        // The exception reply sets the top bit of the function, 0x03 | 0x80 = 0x83, followed by
        // code 2.
        QCOMPARE(rtu::exceptionReply(7, 3, rtu::kIllegalDataAddress), rtu::withCrc(hex("078302")));
    }
};

QTEST_GUILESS_MAIN(TestRtuFraming)
#include "tst_rtuFraming.moc"
