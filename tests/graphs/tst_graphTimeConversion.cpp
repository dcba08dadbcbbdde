// The graph file's time-base conversion on its worker thread, against appends made at full speed
// meanwhile, and the file owner's reserved turns that order the two.
#include "station/dataFileOwner.h"
#include "errors/errorLog.h"
#include "graphs/graphControls.h"
#include "graphs/graphFileReader.h"
#include "graphs/graphTimeConversionThread.h"
#include "records/directories.h"
#include "records/textFiles.h"
#include "support/testHome.h"
#include "support/threadSpy.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTest>
#include <ctime>
#include <thread>

namespace {

constexpr int kDaySamples = 24 * 3600;
// Waits for a worker run of a full day's file on a loaded 2-core machine.
constexpr int kConversionTimeoutMs = 30000;

const QByteArray kHeadings = "21/06/2024\ntimestamp,GHI,DNI,DHI\n";

QByteArray clock(int s)
{
    s = ((s % kDaySamples) + kDaySamples) % kDaySamples;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'))
        .toLatin1();
}

// One line per second of the day; GHI carries the second, so every line can be told apart.
QByteArray fullDay(int shift = 0)
{
    QByteArray content = kHeadings;
    content.reserve(kDaySamples * 32);
    for (int s = 0; s < kDaySamples; ++s)
        content += clock(s + shift) + ',' + QByteArray::number(s) + ",801.2,95.3" +
                   textfile::lineEnd();
    return content;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool writeAll(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

void setTimeZone(const QByteArray& rule)
{
    qputenv("TZ", rule);
    tzset();
}

} // namespace

class tst_graphTimeConversion : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void appendsDuringAFullDayConversion_data();
    void appendsDuringAFullDayConversion();
    void failedConversion_data();
    void failedConversion();
    void reservationsQueueInOrder();
    void droppedReservationGivesTheTurnBack();

private:
    TestHome home_;
    QString graphFile_;
    QByteArray oldTz_;
};

void tst_graphTimeConversion::initTestCase()
{
    QVERIFY(home_.isValid());
    setUpErrorLog();
    graphFile_ = home_.filePath(QStringLiteral("graphFile.txt"));
    oldTz_ = qgetenv("TZ");
}

void tst_graphTimeConversion::cleanupTestCase()
{
    setTimeZone(oldTz_);
}

void tst_graphTimeConversion::appendsDuringAFullDayConversion_data()
{
    QTest::addColumn<QByteArray>("tz");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("choice");
    // POSIX rules: no zone database needed; their sign is the opposite of the offset's.
    QTest::newRow("+9 h, to local") << QByteArray("XST-9") << 9 * 3600 << kLocalTimeTitle;
    QTest::newRow("+5:30, to local") << QByteArray("XST-5:30") << 19800 << kLocalTimeTitle;
    QTest::newRow("-3:30, to UTC") << QByteArray("XST+3:30") << -12600 << kUtcTimeTitle;
}

void tst_graphTimeConversion::appendsDuringAFullDayConversion()
{
    QFETCH(QByteArray, tz);
    QFETCH(int, offset);
    QFETCH(QString, choice);
    setTimeZone(tz);
    QCOMPARE(int(QDateTime::currentDateTime().offsetFromUtc()), offset);
    const int shift = graphTimeShiftSecs(choice, offset);
    QVERIFY(writeAll(graphFile_, fullDay()));

    graphTimeConversionThread worker;
    ThreadSpy done(&worker, &graphTimeConversionThread::returnResponse);
    ThreadSpy failed(&worker, &graphTimeConversionThread::returnFailure);
    worker.choice = choice;
    worker.graphFilepath = graphFile_;
    GraphFileReader before;
    before.apply(before.readUpdate(graphFile_));
    worker.known = before.columns();
    // The turn is taken where the time base changes; from here on lines come in the new one.
    worker.turn = DataFileOwner::instance().reserve(graphFile_);
    worker.start();
    QByteArray appended;
    int held = 0;
    int n = 0;
    do {
        const QByteArray line = clock(n) + ",appended " + QByteArray::number(n) + ",0,0" +
                                textfile::lineEnd();
        if (DataFileOwner::instance().append(graphFile_, line) == DataFileOwner::Outcome::Held)
            ++held;
        appended += line;
        ++n;
    } while (worker.isRunning());
    QVERIFY(worker.wait(kConversionTimeoutMs));
    QCoreApplication::processEvents(); // the run's signals, queued to this thread
    QCOMPARE(failed.count(), 0);
    QCOMPARE(done.count(), 1);
    QCOMPARE(worker.dataLines, kDaySamples);
    QVERIFY2(held > 0, "no append overlapped the conversion");

    // Every day line moved once, every appended line kept as written, in order, once.
    QCOMPARE(readAll(graphFile_), fullDay(shift) + appended);

    // The worker's read of what it wrote, with the appended lines read after it, is what a whole
    // read of the file gives; the values it kept are the texts the graph had.
    QVERIFY(worker.rewrittenRead && worker.rewrittenRead->mark);
    QVERIFY(worker.rewrittenRead->rows.GHI.isSharedWith(before.columns().GHI));
    GraphFileReader taken;
    taken.apply(std::move(*worker.rewrittenRead));
    GraphFileReader::Update since = taken.readUpdate(graphFile_);
    QVERIFY(!since.whole);
    taken.apply(std::move(since));
    GraphFileReader fresh;
    fresh.apply(fresh.readUpdate(graphFile_));
    QCOMPARE(taken.columns().times, fresh.columns().times);
    QCOMPARE(taken.columns().GHI, fresh.columns().GHI);
    QCOMPARE(taken.columns().DNI, fresh.columns().DNI);
    QCOMPARE(taken.columns().DHI, fresh.columns().DHI);
}

void tst_graphTimeConversion::failedConversion_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing file") << QByteArray() << kind::FileNotFoundError;
    QTest::newRow("line of three fields")
        << QByteArray(kHeadings + "20:30:15,1,2,3\n20:30:16,1,2\n20:30:17,1,2,3\n")
        << kind::ValueError;
    QTest::newRow("line without a time")
        << QByteArray(kHeadings + "20:30:15,1,2,3\nnoon,1,2,3\n") << kind::ValueError;
}

void tst_graphTimeConversion::failedConversion()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, kind);
    setTimeZone("XST-9");
    QFile::remove(graphFile_);
    if (!content.isEmpty())
        QVERIFY(writeAll(graphFile_, content));

    graphTimeConversionThread worker;
    ThreadSpy done(&worker, &graphTimeConversionThread::returnResponse);
    ThreadSpy failed(&worker, &graphTimeConversionThread::returnFailure);
    worker.choice = kLocalTimeTitle;
    worker.graphFilepath = graphFile_;
    worker.turn = DataFileOwner::instance().reserve(graphFile_);
    worker.start();
    // A line written in the new time base while the run fails lands after the file's lines; as
    // the dashboard does, a missing file is started with its headings.
    const QByteArray late = "05:30:20,9,9,9" + textfile::lineEnd();
    QCOMPARE(DataFileOwner::instance().replace(
                 graphFile_,
                 [&](const std::optional<QByteArray>& present) -> std::optional<QByteArray> {
                     return present.value_or(kHeadings) + late;
                 }),
             DataFileOwner::Outcome::Held);
    QVERIFY(worker.wait(kConversionTimeoutMs));
    QCoreApplication::processEvents();
    QCOMPARE(done.count(), 0);
    QCOMPARE(failed.count(), 1);
    QVERIFY(worker.errorFlag);
    QVERIFY(!worker.rewrittenRead);
    QVERIFY2(worker.message.contains(QStringLiteral("<class '%1'>").arg(kind)),
             qPrintable(worker.message));
    QCOMPARE(worker.dataLines, content.isEmpty() ? 0 : graphSampleLines(content));
    QCOMPARE(readAll(graphFile_), (content.isEmpty() ? kHeadings : content) + late);

    // Putting it back: only what came after the file's own lines moves, back to UTC.
    worker.choice = kUtcTimeTitle;
    worker.undo = true;
    worker.firstShiftedLine = worker.dataLines;
    worker.turn = DataFileOwner::instance().reserve(graphFile_);
    worker.start();
    QVERIFY(worker.wait(kConversionTimeoutMs));
    QCoreApplication::processEvents();
    QCOMPARE(failed.count(), 1);
    QCOMPARE(done.count(), 1);
    const QByteArray back = "20:30:20,9,9,9" + textfile::lineEnd();
    QCOMPARE(readAll(graphFile_), (content.isEmpty() ? kHeadings : content) + back);
}

void tst_graphTimeConversion::reservationsQueueInOrder()
{
    // Two rewrites reserved one after the other with an append between them run in that order,
    // on whichever threads make them, and the append in its place.
    QVERIFY(writeAll(graphFile_, "a\n"));
    DataFileOwner& owner = DataFileOwner::instance();
    DataFileOwner::Reservation first = owner.reserve(graphFile_);
    DataFileOwner::Reservation second = owner.reserve(graphFile_);
    QCOMPARE(owner.append(graphFile_, "b\n"), DataFileOwner::Outcome::Held);
    const auto tag = [](const char* t) {
        return [t](const std::optional<QByteArray>& present) -> std::optional<QByteArray> {
            return present.value_or(QByteArray()) + t;
        };
    };
    std::thread later([&] { owner.replace(std::move(second), tag("second\n")); });
    std::thread earlier([&] { owner.replace(std::move(first), tag("first\n")); });
    earlier.join();
    later.join();
    QCOMPARE(readAll(graphFile_), QByteArray("a\nfirst\nsecond\nb\n"));
    // The file is free again: an append runs at once.
    QCOMPARE(owner.append(graphFile_, "c\n"), DataFileOwner::Outcome::Done);
}

void tst_graphTimeConversion::droppedReservationGivesTheTurnBack()
{
    QVERIFY(writeAll(graphFile_, "a\n"));
    DataFileOwner& owner = DataFileOwner::instance();
    {
        DataFileOwner::Reservation granted = owner.reserve(graphFile_);
        DataFileOwner::Reservation waiting = owner.reserve(graphFile_);
        QCOMPARE(owner.append(graphFile_, "b\n"), DataFileOwner::Outcome::Held);
        QCOMPARE(owner.remove(graphFile_), DataFileOwner::Outcome::Held);
        QCOMPARE(owner.append(graphFile_, "c\n"), DataFileOwner::Outcome::Held);
        QCOMPARE(readAll(graphFile_), QByteArray("a\n"));
    }
    // Both given up: the held requests ran, in order, and the file is free.
    QCOMPARE(readAll(graphFile_), QByteArray("c\n"));
    QCOMPARE(owner.append(graphFile_, "d\n"), DataFileOwner::Outcome::Done);
    QCOMPARE(readAll(graphFile_), QByteArray("c\nd\n"));
}

QTEST_GUILESS_MAIN(tst_graphTimeConversion)
#include "tst_graphTimeConversion.moc"
