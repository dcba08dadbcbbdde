#include "errors/errorLog.h"
#include "support/testHome.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <QThread>

#include <stdexcept>

class TestErrorLog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        errorlog::setUp(home.filePath("errorLog.log"));
        QVERIFY(QFile::exists(home.filePath("errorLog.log")));
        QCOMPARE(errorlog::logPath(), home.filePath("errorLog.log"));
    }

    void lineFormat_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("line");
        QTest::newRow("afternoon keeps the 24-hour clock")
            << QDateTime(QDate(2026, 12, 15), QTime(14, 15, 0))
            << "12/15/2026 14:15:00 PM - ERROR: boom";
        QTest::newRow("morning") << QDateTime(QDate(2026, 3, 4), QTime(9, 5, 3))
                                 << "03/04/2026 09:05:03 AM - ERROR: boom";
        QTest::newRow("noon") << QDateTime(QDate(2026, 1, 1), QTime(12, 0, 0))
                              << "01/01/2026 12:00:00 PM - ERROR: boom";
        QTest::newRow("midnight") << QDateTime(QDate(2026, 1, 1), QTime(0, 0, 59))
                                  << "01/01/2026 00:00:59 AM - ERROR: boom";
    }
    void lineFormat()
    {
        QFETCH(QDateTime, when);
        QFETCH(QString, line);
        QCOMPARE(errorlog::formatLine(when, "boom"), line);
    }

    void errorTextHasFourParts()
    {
        const TesselError e(QStringLiteral("NoResponseError"), QStringLiteral("No communication"));
        const int line = __LINE__ - 1;
        QCOMPARE(errorText(e), QStringLiteral("<class 'NoResponseError'>, line %1, in "
                                              "tst_errorLog.cpp, No communication")
                                   .arg(line));
    }

    void standardExceptionKinds_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("kind");
        QTest::newRow("out_of_range") << 0 << "KeyError";
        QTest::newRow("invalid_argument") << 1 << "ValueError";
        QTest::newRow("runtime_error") << 2 << "RuntimeError";
        QTest::newRow("bad_alloc") << 3 << "MemoryError";
    }
    void standardExceptionKinds()
    {
        QFETCH(int, which);
        QFETCH(QString, kind);
        const QString text = failureText([which] {
            switch (which) {
            case 0:
                throw std::out_of_range("missing");
            case 1:
                throw std::invalid_argument("bad");
            case 2:
                throw std::runtime_error("oops");
            default:
                throw std::bad_alloc();
            }
        });
        QVERIFY2(text.startsWith(QStringLiteral("<class '%1'>, line ").arg(kind)), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral(", in tst_errorLog.cpp, ")));
    }

    void recordingLevels()
    {
        const qsizetype before = logLines().size();
        QVERIFY(!guarded(Recording::ConsoleOnly, [] { throw TesselError("ValueError", "quiet"); }));
        QCOMPARE(logLines().size(), before);

        QVERIFY(!guarded(Recording::Logged, [] { throw TesselError("KeyError", "logged one"); }));
        QStringList lines = logLines();
        QCOMPARE(lines.size(), before + 1);
        QVERIFY(lines.last().endsWith(QStringLiteral(" - ERROR: <class 'KeyError'>, line %1, in "
                                                     "tst_errorLog.cpp, logged one")
                                          .arg(__LINE__ - 5)));

        QStringList caught;
        setFullRecorder([&caught](const QString& text) { caught.append(text); });
        QVERIFY(!guarded(Recording::Full, [] { throw std::runtime_error("full"); }));
        setFullRecorder({});
        QCOMPARE(caught.size(), 1);
        QVERIFY(caught.first().contains(QStringLiteral("RuntimeError")));
        QVERIFY(guarded(Recording::Logged, [] {}));
        QCOMPARE(logLines().size(), before + 1);
    }

    void manyThreadsKeepEveryLineWhole()
    {
        constexpr int kThreads = 8;
        constexpr int kLinesEach = 300;
        const qsizetype before = logLines().size();
        const QString payload(200, u'x');
        QList<QThread*> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.append(QThread::create([t, &payload] {
                for (int i = 0; i < kLinesEach; ++i)
                    errorlog::error(QStringLiteral("thread %1 line %2 %3").arg(t).arg(i).arg(payload));
            }));
            threads.last()->start();
        }
        for (QThread* thread : threads) {
            thread->wait();
            delete thread;
        }
        const QStringList lines = logLines().mid(before);
        QCOMPARE(lines.size(), kThreads * kLinesEach);
        static const QRegularExpression whole(
            QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d [AP]M - ERROR: thread \\d+ "
                           "line \\d+ x{200}$"));
        for (const QString& line : lines)
            QVERIFY2(whole.match(line).hasMatch(), qPrintable(line.left(80)));
    }

private:
    QStringList logLines() const { return home.errorLogLines(); }

    TestHome home;
};

QTEST_GUILESS_MAIN(TestErrorLog)
#include "tst_errorLog.moc"
