#include "errors/errorLog.h"
#include "records/QORD_Class.h"
#include "records/directories.h"
#include "records/textFiles.h"
#include "station/dataFileOwner.h"
#include "station/dataFiles.h"
#include "station/dataFormatChangeThread.h"
#include "support/fileFaults.h"
#include "support/files.h"
#include "support/testHome.h"
#include "support/threadSpy.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <memory>

namespace {

// A day's data file of `lines` value lines, comma delimited.
QByteArray commaDay(int lines)
{
    QByteArray out = "21/06/2024\nUTC_time,GHI,DNI,DHI\n";
    for (int i = 0; i < lines; ++i)
        out += QTime(0, 0).addSecs(i).toString("HH:mm:ss").toUtf8() + ",1.5,2.5,N/A\n";
    return out;
}

bool runConversion(dataFormatChangeThread& worker, const QString& path, const QString& from,
                   const QString& to)
{
    ThreadSpy finished(&worker, &QThread::finished);
    worker.convert(path, from, to);
    return finished.wait(20000);
}

} // namespace

class TestDataFormatChange : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        setUpErrorLog();
        // A folder of its own: a test that makes it read-only must leave the error log writable.
        QVERIFY(QDir().mkpath(home.filePath("day")));
        path = home.filePath("day/20240621.txt");
    }

    void init() { QFile::remove(path); }

    void convertsAllButTheDateLine_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("comma to tab")
            << QByteArray("21/06/2024\nUTC_time,GHI,DNI\n10:00:00,1.5,N/A\n10:00:01,2.5,3\n") << ","
            << "\t"
            << QByteArray("21/06/2024\nUTC_time\tGHI\tDNI\n10:00:00\t1.5\tN/A\n10:00:01\t2.5\t3\n");
        QTest::newRow("tab to comma, Windows line ends, no last line break")
            << QByteArray("21/06/2024\r\nUTC_time\tGHI\r\n10:00:00\t1.5") << "\t"
            << "," << QByteArray("21/06/2024\r\nUTC_time,GHI\n10:00:00,1.5\n");
        QTest::newRow("lines already converted stay as they are")
            << QByteArray("21/06/2024\nUTC_time,GHI\n10:00:00\t1.5\n") << ","
            << "\t" << QByteArray("21/06/2024\nUTC_time\tGHI\n10:00:00\t1.5\n");
    }
    void convertsAllButTheDateLine()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QByteArray, after);
        QVERIFY(writeFile(path, before));
        dataFormatChangeThread worker;
        QVERIFY(runConversion(worker, path, from, to));
        QCOMPARE(readBytes(path), after);
    }

    void missingFileStaysMissing()
    {
        dataFormatChangeThread worker;
        QVERIFY(runConversion(worker, path, ",", "\t"));
        QVERIFY(!QFile::exists(path));
    }

    void secondChangeWhileTheFirstRunsIsNotLost()
    {
        QVERIFY(writeFile(path, commaDay(50000)));
        dataFormatChangeThread worker;
        ThreadSpy finished(&worker, &QThread::finished);
        worker.convert(path, ",", "\t");
        worker.convert(path, "\t", ",");
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 20000);
        QCOMPARE(readBytes(path), commaDay(50000));
    }

    // The owner's guarantee, made deterministic: the GUI thread's appends arrive while another
    // thread holds the file for a rewrite, and land in the rewritten file once each, in order.
    void appendsDuringARewriteLandOnceEach()
    {
        QVERIFY(writeFile(path, "21/06/2024\nUTC_time,GHI\n10:00:00,1\n"));
        QSemaphore rewriteStarted, mayFinish;
        QThread* rewriter = QThread::create([&] {
            DataFileOwner::instance().replace(
                path,
                [&](const std::optional<QByteArray>& present) -> std::optional<QByteArray> {
                    rewriteStarted.release();
                    mayFinish.acquire();
                    return convertedDelimiters(*present, ",", "\t");
                },
                DataFileOwner::Turn::Wait);
        });
        rewriter->start();
        rewriteStarted.acquire();
        QList<DataFileOwner::Outcome> outcomes;
        for (int i = 1; i <= 20; ++i)
            outcomes.append(DataFileOwner::instance().append(
                path, QStringLiteral("10:00:%1\t%2\n").arg(i, 2, 10, QChar('0')).arg(i).toUtf8()));
        mayFinish.release();
        QVERIFY(rewriter->wait(10000));
        delete rewriter;
        QCOMPARE(outcomes.count(DataFileOwner::Outcome::Held), 20);
        QStringList expected = {"21/06/2024", "UTC_time\tGHI", "10:00:00\t1"};
        for (int i = 1; i <= 20; ++i)
            expected.append(QStringLiteral("10:00:%1\t%2").arg(i, 2, 10, QChar('0')).arg(i));
        QCOMPARE(readLines(path), expected);
    }

    // The whole road: the dashboard keeps logging through a real conversion of a long file.
    void pollsDuringAConversionAllArrive()
    {
        QDir(home.filePath("Data")).removeRecursively();
        QVERIFY(installProgramData());
        QORD record("VQ-27SR Plus+", "1234");
        record.saveSettings();
        record.loggingVariables = {"GHI", "DNI", "DHI"};
        QVERIFY(QDir().mkpath(record.dataFilepath));
        const LogClock clock{QDate(2024, 6, 21), 0};
        const QString dataFile = record.dataFilepath + "20240621.txt";
        constexpr int kEarlier = 200000;
        QVERIFY(writeFile(dataFile, commaDay(kEarlier)));

        dataFormatChangeThread worker;
        record.dataFormat = "tab delimited"; // as the format change does before it starts
        worker.convert(dataFile, ",", "\t");
        bool changed = false;
        int polls = 0;
        while (!worker.isFinished() || polls < 5) {
            ValueTable values;
            values.insert("timeStamp", QStringLiteral("06/21/2024 23:%1:%2")
                                           .arg(polls / 60, 2, 10, QChar('0'))
                                           .arg(polls % 60, 2, 10, QChar('0')));
            values.insert("GHI", "7");
            values.insert("DNI", "8");
            values.insert("DHI", "9");
            DataFileWriter(values, record, clock).writeDataFile(changed);
            ++polls;
            QTest::qWait(1); // polls come at intervals, not all at once
        }
        QVERIFY(worker.wait(20000));

        // The loop runs until the worker is done: every poll past the fifth overlapped it.
        QVERIFY2(polls > 5, "no poll overlapped the conversion");
        const QStringList lines = readLines(dataFile);
        QCOMPARE(lines.size(), 2 + kEarlier + polls);
        QCOMPARE(lines[1], QStringLiteral("UTC_time\tGHI\tDNI\tDHI"));
        QCOMPARE(lines.filter(",").size(), 0);
        QStringList expectedPolls;
        for (int p = 0; p < polls; ++p)
            expectedPolls.append(QStringLiteral("23:%1:%2\t7\t8\t9")
                                     .arg(p / 60, 2, 10, QChar('0'))
                                     .arg(p % 60, 2, 10, QChar('0')));
        QCOMPARE(lines.mid(2 + kEarlier), expectedPolls);
    }

    void failedConversionKeepsTheOldFile()
    {
        const QByteArray before = commaDay(3);
        QVERIFY(writeFile(path, before));
        FrozenFile frozen(path);
        if (!frozen.active())
            QSKIP("cannot make a file unreplaceable here");
        const qsizetype logBefore = readLines(home.filePath("errorLog.log")).size();
        dataFormatChangeThread worker;
        QVERIFY(runConversion(worker, path, ",", "\t"));
        frozen.thaw();
        QCOMPARE(readBytes(path), before);
        QCOMPARE(readLines(home.filePath("errorLog.log")).size(), logBefore + 1);
    }

private:
    TestHome home;
    QString path;
};

QTEST_MAIN(TestDataFormatChange)
#include "tst_dataFormatChange.moc"
