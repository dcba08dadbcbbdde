#include "publishing/sampleJournal.h"
#include "records/directories.h"
#include "updates/bootloaderPackets.h"
#include "support/fileFaults.h"
#include "support/files.h"
#include "support/testHome.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <cerrno>
#include <cstring>

using publishing::SampleJournal;

namespace {

QByteArray line(quint64 seq, qint64 time, const QByteArray& payload)
{
    return publishing::sampleLine(seq, SampleJournal::Entry{time, payload});
}

// The waiting samples as read back from the file, oldest first.
QList<QByteArray> payloads(SampleJournal& j)
{
    QList<QByteArray> out;
    for (const quint64 seq : j.waiting(0, j.length())) {
        SampleJournal::Entry entry;
        if (j.read(seq, &entry))
            out.append(entry.payload);
    }
    return out;
}

// The process's resident memory, from the kernel.
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

constexpr qint64 kNow = 1'800'000'000'000;

} // namespace

class tst_sampleJournal : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setUpErrorLog(); }
    void crcIsTheOneOldFilesCarry();
    void opensFiles_data();
    void opensFiles();
    void survivesReopen();
    void tornAppendLosesOnlyThatSample();
    void compactsSentSamples();
    void dropsExpiredOldestFirstLoggedOnce();
    void payloadsStayOnDisk();
    void damagedOnDiskIsDroppedAlone();
    void fullDiskIsToldWithTheSystemsReason_data();
    void fullDiskIsToldWithTheSystemsReason();

private:
    TestHome home_;
};

// Journals written before the table-driven CRC must still load: the values are the same.
void tst_sampleJournal::crcIsTheOneOldFilesCarry()
{
    QByteArray bytes;
    for (int i = 0; i < 3000; ++i)
        bytes.append(char((i * 7919) >> 3));
    for (const qsizetype n : {0, 1, 2, 3, 4, 5, 17, 1343, 3000})
        QCOMPARE(publishing::journalCrc(bytes.left(n)), bootloader::crc32(bytes.left(n)));
}

void tst_sampleJournal::opensFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QList<QByteArray>>("waiting");
    QTest::addColumn<int>("damaged");

    const QByteArray a = line(1, kNow, "{\"a\":1}");
    const QByteArray b = line(2, kNow, "{\"b\":2}");
    const QByteArray c = line(3, kNow, "{\"c\":3}");
    QTest::newRow("empty") << QByteArray() << QList<QByteArray>{} << 0;
    QTest::newRow("three waiting") << a + b + c
                                   << QList<QByteArray>{"{\"a\":1}", "{\"b\":2}", "{\"c\":3}"} << 0;
    QTest::newRow("sent marks") << a + b + "A 1\n" + c + "A 3\n" << QList<QByteArray>{"{\"b\":2}"}
                                << 0;
    QTest::newRow("torn last sample") << a + b + c.left(c.size() - 4)
                                      << QList<QByteArray>{"{\"a\":1}", "{\"b\":2}"} << 1;
    QTest::newRow("torn sent mark") << a + b + "A " << QList<QByteArray>{"{\"a\":1}", "{\"b\":2}"}
                                    << 1;
    QByteArray flipped = b;
    flipped[flipped.size() - 3] = 'X';
    QTest::newRow("damaged middle line") << a + flipped + c
                                         << QList<QByteArray>{"{\"a\":1}", "{\"c\":3}"} << 1;
    QTest::newRow("zeros after a crash") << a + QByteArray(40, '\0') + '\n' + c
                                         << QList<QByteArray>{"{\"a\":1}", "{\"c\":3}"} << 1;
    QTest::newRow("garbage") << QByteArray("hello\nworld\n") << QList<QByteArray>{} << 2;
    QTest::newRow("payload with blanks") << line(7, kNow, "{\"t\": \"a b\"}")
                                         << QList<QByteArray>{"{\"t\": \"a b\"}"} << 0;
}

void tst_sampleJournal::opensFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(QList<QByteArray>, waiting);
    QFETCH(int, damaged);
    const QString path = home_.filePath(QStringLiteral("table.journal"));
    QFile::remove(path);
    QVERIFY(writeFile(path, content));
    {
        SampleJournal j(path);
        QCOMPARE(payloads(j), waiting);
        QCOMPARE(j.damagedLines(), damaged);
        // A new sample after the damage is kept after the survivors.
        j.append(kNow, "{\"new\":1}", kNow);
    }
    SampleJournal again(path);
    waiting.append("{\"new\":1}");
    QCOMPARE(payloads(again), waiting);
    QCOMPARE(again.damagedLines(), 0);
}

void tst_sampleJournal::survivesReopen()
{
    const QString path = home_.filePath(QStringLiteral("reopen.journal"));
    QList<quint64> seqs;
    {
        SampleJournal j(path);
        for (int i = 0; i < 5; ++i)
            seqs.append(j.append(kNow + i, QByteArray::number(i), kNow));
        j.markSent(seqs[0]);
        j.markSent(seqs[2]);
        j.markSent(seqs[2]); // a repeated acknowledgement
        QCOMPARE(j.length(), 3);
    }
    SampleJournal j(path);
    QCOMPARE(payloads(j), (QList<QByteArray>{"1", "3", "4"}));
    // Numbers go on after the survivors, so a mark never hits a newer sample.
    const quint64 next = j.append(kNow, "5", kNow);
    QVERIFY(next > seqs[4]);
    QCOMPARE(payloads(j).last(), QByteArray("5"));
}

void tst_sampleJournal::tornAppendLosesOnlyThatSample()
{
    const QString path = home_.filePath(QStringLiteral("torn.journal"));
    {
        SampleJournal j(path);
        for (int i = 0; i < 100; ++i)
            j.append(kNow + i, "{\"i\":" + QByteArray::number(i) + "}", kNow);
    }
    // The process died in the middle of the last write.
    const QByteArray whole = readBytes(path);
    QVERIFY(writeFile(path, whole.left(whole.size() - 5)));
    SampleJournal j(path);
    QCOMPARE(j.length(), 99);
    QCOMPARE(payloads(j).last(), QByteArray("{\"i\":98}"));
    // The torn end is gone from the file, so the next sample starts on a line of its own.
    j.append(kNow, "{\"i\":100}", kNow);
    SampleJournal after(path);
    QCOMPARE(after.length(), 100);
    QCOMPARE(after.damagedLines(), 0);
}

void tst_sampleJournal::compactsSentSamples()
{
    const QString path = home_.filePath(QStringLiteral("compact.journal"));
    SampleJournal j(path);
    const qsizetype total = publishing::kCompactAfterSent + 10;
    QList<quint64> seqs;
    for (qsizetype i = 0; i < total; ++i)
        seqs.append(j.append(kNow, "{\"sample\":" + QByteArray::number(i) + "}", kNow));
    const qint64 full = QFileInfo(path).size();
    for (qsizetype i = 0; i < total - 3; ++i)
        j.markSent(seqs[i]);
    // Only the three waiting samples (and the marks since the rewrite) are left on disk.
    QVERIFY2(QFileInfo(path).size() < full / 10, qPrintable(QString::number(QFileInfo(path).size())));
    SampleJournal reread(path);
    QCOMPARE(payloads(reread),
             (QList<QByteArray>{"{\"sample\":1007}", "{\"sample\":1008}", "{\"sample\":1009}"}));
}

void tst_sampleJournal::dropsExpiredOldestFirstLoggedOnce()
{
    const QString path = home_.filePath(QStringLiteral("expiry.journal"));
    const qint64 day = 24LL * 3600 * 1000;
    SampleJournal j(path);
    j.append(kNow - 40 * day, "old1", kNow - 40 * day);
    j.append(kNow - 35 * day, "old2", kNow - 35 * day);
    j.append(kNow - 29 * day, "young", kNow - 29 * day);
    const int before = home_.errorLogLines().size();
    j.append(kNow, "now", kNow);
    QCOMPARE(payloads(j), (QList<QByteArray>{"young", "now"}));
    QCOMPARE(home_.errorLogLines().size(), before + 1);
    QVERIFY(home_.errorLogLines().last().contains(QStringLiteral("older than 30 days")));
    // The next expiry within the same stretch is not logged again.
    j.append(kNow + 2 * day, "later", kNow + 2 * day);
    QCOMPARE(payloads(j), (QList<QByteArray>{"now", "later"}));
    QCOMPARE(home_.errorLogLines().size(), before + 1);
    SampleJournal reread(path);
    QCOMPARE(payloads(reread), (QList<QByteArray>{"now", "later"}));
}

// A long outage's queue: memory keeps where each sample lies, not its bytes, and a sample read
// back is the one that was written, also after compaction moved it.
void tst_sampleJournal::payloadsStayOnDisk()
{
    // Payloads of this size sit on the heap (below malloc's mmap threshold), where a queue that
    // kept them would show in the resident size.
    constexpr int kPayloadBytes = 60 * 1024;
    constexpr int kSamples = 1500; // ~90 MB of payloads
    // Far below what the payloads would take, far above an index of them.
    constexpr qint64 kMaxGrowthBytes = 16 * 1024 * 1024;
    const QString path = home_.filePath(QStringLiteral("large.journal"));
    const auto payloadOf = [](int i) {
        QByteArray p(kPayloadBytes, char('a' + i % 26));
        p.replace(0, 8, QByteArray::number(i).rightJustified(8, '0'));
        return p;
    };
    {
        SampleJournal j(path);
        for (int i = 0; i < kSamples; ++i)
            j.append(kNow + i, payloadOf(i), kNow);
    }
    const qint64 before = residentBytes();
    QVERIFY(before > 0);
    SampleJournal j(path);
    QCOMPARE(j.length(), qsizetype(kSamples));
    const qint64 growth = residentBytes() - before;
#if !defined(__SANITIZE_ADDRESS__)
    QVERIFY2(growth < kMaxGrowthBytes, qPrintable(QString::number(growth)));
#else
    // AddressSanitizer keeps freed blocks aside (its quarantine), so the resident size no
    // longer tells what the journal holds; the plain build checks it.
    Q_UNUSED(growth)
#endif

    const QList<quint64> seqs = j.waiting(0, kSamples);
    QCOMPARE(seqs.size(), kSamples);
    SampleJournal::Entry entry;
    QVERIFY(j.read(seqs[700], &entry));
    QCOMPARE(entry.payload, payloadOf(700));
    QCOMPARE(entry.timeMs, kNow + 700);
    // A window as the publisher asks for it.
    QCOMPARE(j.waiting(seqs[9], 3), (QList<quint64>{seqs[10], seqs[11], seqs[12]}));
    // Sent samples leave, compaction moves the rest within the file; reads still find them.
    for (int i = 0; i < kSamples - 2; ++i)
        j.markSent(seqs[i]);
    QCOMPARE(payloads(j), (QList<QByteArray>{payloadOf(kSamples - 2), payloadOf(kSamples - 1)}));
    j.compact();
    QVERIFY(QFileInfo(path).size() < 3 * kPayloadBytes);
    QCOMPARE(payloads(j), (QList<QByteArray>{payloadOf(kSamples - 2), payloadOf(kSamples - 1)}));
    j.append(kNow, "{\"after\":1}", kNow);
    QCOMPARE(payloads(j).last(), QByteArray("{\"after\":1}"));
    QVERIFY(!j.read(seqs[0], &entry)); // sent: no longer there
}

// A sample whose bytes changed on disk after the queue was opened is not sent as something
// else: it is dropped alone, with a line in the log, and the others go on.
void tst_sampleJournal::damagedOnDiskIsDroppedAlone()
{
    const QString path = home_.filePath(QStringLiteral("rot.journal"));
    QFile::remove(path);
    SampleJournal j(path);
    const quint64 a = j.append(kNow, "{\"a\":1}", kNow);
    const quint64 b = j.append(kNow, "{\"b\":2}", kNow);
    const quint64 c = j.append(kNow, "{\"c\":3}", kNow);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        bytes.replace("{\"b\":2}", "{\"b\":9}");
        QVERIFY(f.seek(0));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    const int before = home_.errorLogLines().size();
    SampleJournal::Entry entry;
    QVERIFY(j.read(a, &entry));
    QVERIFY(!j.read(b, &entry));
    QVERIFY(j.read(c, &entry));
    QCOMPARE(entry.payload, QByteArray("{\"c\":3}"));
    QCOMPARE(j.length(), 2);
    QCOMPARE(home_.errorLogLines().size(), before + 1);
    QCOMPARE(j.waiting(0, 10), (QList<quint64>{a, c}));
}

void tst_sampleJournal::fullDiskIsToldWithTheSystemsReason_data()
{
    QTest::addColumn<bool>("partRoom"); // the disk takes part of the next line, or none of it

    QTest::newRow("disk fills in the middle of a line") << true;
    QTest::newRow("no room at all") << false;
}

// The first line an operator reads about a full disk says why in the system's words (what a
// disk full of RLIMIT_FSIZE answers here), also when the disk took half a line before it said
// so; the samples of the full spell are kept, and written down once there is room again.
void tst_sampleJournal::fullDiskIsToldWithTheSystemsReason()
{
    QFETCH(bool, partRoom);
    const QString path = home_.filePath(QStringLiteral("full.journal"));
    QFile::remove(path);
    const QByteArray bulk(1000, 'b');
    QList<QByteArray> expected;
    {
        SampleJournal j(path);
        // Larger than the error log, so that the log still has room when the queue has none.
        const qint64 logBytes = QFileInfo(home_.filePath(QStringLiteral("errorLog.log"))).size();
        while (QFileInfo(path).size() < logBytes + 64 * 1024) {
            expected << bulk + QByteArray::number(expected.size());
            j.append(kNow, expected.last(), kNow);
        }
        const QList<QByteArray> spell{"{\"full\":1}", "{\"full\":2}"};
        const qsizetype before = home_.errorLogLines().size();
        {
            DiskFull full(QFileInfo(path).size() +
                          (partRoom ? line(1, kNow, spell[0]).size() / 2 : 0));
            if (!full.active())
                QSKIP("cannot fill the disk here");
            for (const QByteArray& payload : spell)
                j.append(kNow, payload, kNow);
        }
        expected << spell;
        const QString reason = QString::fromLocal8Bit(std::strerror(EFBIG));
        QVERIFY2(j.error().contains(reason), qPrintable(j.error()));
        const QStringList told = home_.errorLogLines().mid(before);
        QCOMPARE(told.size(), qsizetype(1));
        QVERIFY2(told[0].contains(QStringLiteral("cannot write the queue")) &&
                     told[0].contains(reason),
                 qPrintable(told[0]));

        expected << "{\"room\":1}";
        j.append(kNow, expected.last(), kNow);
        QVERIFY2(j.error().isEmpty(), qPrintable(j.error()));
        QCOMPARE(payloads(j), expected);
    }
    // The spell's samples reached the file: a restart still has them.
    SampleJournal reread(path);
    QCOMPARE(payloads(reread), expected);
}

QTEST_GUILESS_MAIN(tst_sampleJournal)
#include "tst_sampleJournal.moc"
