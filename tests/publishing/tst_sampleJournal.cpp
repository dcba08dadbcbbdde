#include "publishing/sampleJournal.h"
#include "records/directories.h"
#include "support/testHome.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

using publishing::SampleJournal;

namespace {

QByteArray line(quint64 seq, qint64 time, const QByteArray& payload)
{
    return publishing::sampleLine(seq, SampleJournal::Entry{time, payload});
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

QList<QByteArray> payloads(const SampleJournal& j)
{
    QList<QByteArray> out;
    for (const auto& [seq, entry] : j.pending())
        out.append(entry.payload);
    return out;
}

constexpr qint64 kNow = 1'800'000'000'000;

} // namespace

class tst_sampleJournal : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { setUpErrorLog(); }
    void opensFiles_data();
    void opensFiles();
    void survivesReopen();
    void tornAppendLosesOnlyThatSample();
    void compactsSentSamples();
    void dropsExpiredOldestFirstLoggedOnce();

private:
    TestHome home_;
};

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
    writeFile(path, content);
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
    QCOMPARE(j.pending().rbegin()->second.payload, QByteArray("5"));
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
    const QByteArray whole = fileBytes(path);
    writeFile(path, whole.left(whole.size() - 5));
    SampleJournal j(path);
    QCOMPARE(j.length(), 99);
    QCOMPARE(j.pending().rbegin()->second.payload, QByteArray("{\"i\":98}"));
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

QTEST_GUILESS_MAIN(tst_sampleJournal)
#include "tst_sampleJournal.moc"
