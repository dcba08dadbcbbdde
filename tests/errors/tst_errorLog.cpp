#include "errors/errorLog.h"
#include "errors/lineAppend.h"
#include "support/fileFaults.h"
#include "support/files.h"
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
        // Setting up is enough to create the file, before any error has been logged.
        errorlog::setUp(home.filePath("errorLog.log"));
        QVERIFY(QFile::exists(home.filePath("errorLog.log")));
        QCOMPARE(errorlog::logPath(), home.filePath("errorLog.log"));
    }

    void lineFormat_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("line");
        // The hour stays on the 24-hour clock and AM or PM is added all the same, so 14:15 is
        // written as 14:15:00 PM and midnight as 00, not 12. The date has the month first: 4 March
        // is 03/04.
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
        // The text has to name the line on which the exception is constructed. The next statement
        // works that out as its own line less one, so nothing, not even a comment, may come
        // between the two.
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
        // The kinds carry the names of Python's exceptions. out_of_range and invalid_argument
        // share the base logic_error, so they must be told apart before any handling of that base.
        QTest::newRow("out_of_range") << 0 << "KeyError";
        QTest::newRow("invalid_argument") << 1 << "ValueError";
        QTest::newRow("runtime_error") << 2 << "RuntimeError";
        QTest::newRow("bad_alloc") << 3 << "MemoryError";
    }
    void standardExceptionKinds()
    {
        QFETCH(int, which);
        QFETCH(QString, kind);
        // failureText runs the lambda and returns the text for whatever it threw. Just the kind
        // and the file name are checked, not the number after "line".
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

    // Whatever a message carries (a peer's bytes, a garbled record), its log line is one line
    // that shows every character it stands for.
    void controlCharactersAreEscaped_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("written");
        QTest::newRow("bell") << QStringLiteral("host a\ab") << QStringLiteral("host a\\x07b");
        QTest::newRow("terminal escape sequence")
            << QStringLiteral("\x1b[2J\x1b[31mred") << QStringLiteral("\\x1b[2J\\x1b[31mred");
        QTest::newRow("line ends inside")
            << QStringLiteral("one\ntwo\r\nthree\rfour")
            << QStringLiteral("one\\x0atwo\\x0d\\x0athree\\x0dfour");
        QTest::newRow("tab, NUL and DEL") << QString::fromUtf16(u"a\tb\0c\x7f" "d", 7)
                                          << QStringLiteral("a\\x09b\\x00c\\x7fd");
        QTest::newRow("C1 next line") << QStringLiteral("a\u0085b") << QStringLiteral("a\\x85b");
        QTest::newRow("line and paragraph separators")
            << QStringLiteral("a\u2028b\u2029c") << QStringLiteral("a\\u2028b\\u2029c");
        QTest::newRow("printable text stays as it is")
            << QStringLiteral("Zur\u00fcck \u20ac C:\\Tessel \\x07 100%")
            << QStringLiteral("Zur\u00fcck \u20ac C:\\Tessel \\x07 100%");
    }
    void controlCharactersAreEscaped()
    {
        QFETCH(QString, message);
        QFETCH(QString, written);
        QCOMPARE(errorlog::formatLine(QDateTime(QDate(2026, 12, 15), QTime(14, 15, 0)), message),
                 QStringLiteral("12/15/2026 14:15:00 PM - ERROR: ") + written);

        const qsizetype before = readBytes(logFile()).size();
        errorlog::error(message);
        const QByteArray added = readBytes(logFile()).mid(before);
        QVERIFY(added.endsWith('\n'));
        const QByteArray line = added.chopped(lineappend::lineEnd().size());
        for (char c : line)
            QVERIFY2(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, added.constData());
        QVERIFY2(QString::fromUtf8(line).endsWith(QStringLiteral(" - ERROR: ") + written),
                 line.constData());
    }

    void recordingLevels()
    {
        const qsizetype before = logLines().size();
        // guarded returns false when its function threw, whatever the level. At ConsoleOnly the
        // log file must not grow.
        QVERIFY(!guarded(Recording::ConsoleOnly, [] { throw TesselError("ValueError", "quiet"); }));
        QCOMPARE(logLines().size(), before);

        // The expected line number is counted back from the check below to this throw, so a line
        // added or removed between them changes the 5.
        QVERIFY(!guarded(Recording::Logged, [] { throw TesselError("KeyError", "logged one"); }));
        QStringList lines = logLines();
        QCOMPARE(lines.size(), before + 1);
        QVERIFY(lines.last().endsWith(QStringLiteral(" - ERROR: <class 'KeyError'>, line %1, in "
                                                     "tst_errorLog.cpp, logged one")
                                          .arg(__LINE__ - 5)));

        QStringList caught;
        // The recorder writes to a local list through a reference. It has to be cleared before
        // this function ends, or a later Full failure would reach a list that is gone.
        setFullRecorder([&caught](const QString& text) { caught.append(text); });
        QVERIFY(!guarded(Recording::Full, [] { throw std::runtime_error("full"); }));
        setFullRecorder({});
        QCOMPARE(caught.size(), 1);
        QVERIFY(caught.first().contains(QStringLiteral("RuntimeError")));
        QVERIFY(guarded(Recording::Logged, [] {}));
        // The single new line is still the one from the Logged call: the Full failure went to the
        // recorder without a line here, and a function that does not throw logs nothing.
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
            // t is copied because the loop changes it while the threads run. payload can be shared
            // by reference, as it is not modified and the threads are waited for before it goes
            // out of scope.
            threads.append(QThread::create([t, &payload] {
                for (int i = 0; i < kLinesEach; ++i)
                    errorlog::error(
                        QStringLiteral("thread %1 line %2 %3").arg(t).arg(i).arg(payload));
            }));
            threads.last()->start();
        }
        for (QThread* thread : threads) {
            // A QThread must have finished before it is deleted.
            thread->wait();
            delete thread;
        }
        const QStringList lines = logLines().mid(before);
        // 8 threads with 300 lines each give 2400. The count shows that none is lost, and the
        // pattern below that no two are mixed; the order between threads is left open.
        QCOMPARE(lines.size(), kThreads * kLinesEach);
        static const QRegularExpression whole(
            QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d [AP]M - ERROR: thread \\d+ "
                           "line \\d+ x{200}$"));
        for (const QString& line : lines)
            QVERIFY2(whole.match(line).hasMatch(), qPrintable(line.left(80)));
    }

    // A line the disk has room for only in part leaves no part behind, so the next line starts a
    // line of its own.
    void lineCutShortByAFullDiskIsTakenBack()
    {
        // Bytes are compared rather than lines, so that even a fragment without a line end would
        // be noticed.
        const QByteArray before = readBytes(logFile());
        {
            DiskFull full(before.size() + 40);
            if (!full.active())
                QSKIP("cannot fill the disk here");
            errorlog::error(QStringLiteral("too long to fit ") + QString(200, u'y'));
        }
        QCOMPARE(readBytes(logFile()), before);
        errorlog::error(QStringLiteral("space is back"));
        const QStringList lines = logLines();
        QVERIFY2(wholeLine("space is back").match(lines.last()).hasMatch(),
                 qPrintable(lines.last()));
        for (const QString& line : lines)
            QVERIFY2(anyWholeLine().match(line).hasMatch(), qPrintable(line.left(120)));
    }

    // Lines lost while the disk is full leave a trace once it has room again: one notice of how
    // many and when, ahead of the first line that fits, and only once.
    void linesLostToAFullDiskAreCounted_data()
    {
        QTest::addColumn<int>("lost");
        QTest::addColumn<QString>("counted");
        QTest::newRow("one") << 1 << "1 log line could not be written at";
        QTest::newRow("several") << 3 << "3 log lines could not be written between";
    }
    void linesLostToAFullDiskAreCounted()
    {
        QFETCH(int, lost);
        QFETCH(QString, counted);
        const QTime from = QTime::currentTime().addMSecs(-1000);
        const qsizetype before = logLines().size();
        {
            // With the limit at the file's present size not one byte more fits, so each of these
            // lines is lost whole.
            DiskFull full(readBytes(logFile()).size());
            if (!full.active())
                QSKIP("cannot fill the disk here");
            for (int i = 0; i < lost; ++i)
                errorlog::error(QStringLiteral("lost %1").arg(i));
        }
        QCOMPARE(logLines().size(), before);
        const QTime to = QTime::currentTime().addMSecs(1000);
        errorlog::error(QStringLiteral("space is back"));
        errorlog::error(QStringLiteral("and stays"));
        const QStringList lines = logLines().mid(before);
        // The notice and the two messages make three lines; a notice repeated before the second
        // message would make four.
        QCOMPARE(lines.size(), 3);
        // Group 1 is the first time, group 2 the optional " and " part and group 3 the time within
        // it. A single loss has one time only, so group 3 is then empty and the loop skips it.
        const QRegularExpressionMatch notice =
            wholeLine(QRegularExpression::escape(counted) +
                      " (\\d\\d:\\d\\d:\\d\\d)( and (\\d\\d:\\d\\d:\\d\\d))? \\(.+\\)")
                .match(lines[0]);
        QVERIFY2(notice.hasMatch(), qPrintable(lines[0]));
        for (int group : {1, 3}) {
            if (notice.captured(group).isEmpty())
                continue;
            const QTime at = QTime::fromString(notice.captured(group), "HH:mm:ss");
            // The notice gives whole seconds, so the lower limit is cut to its second as well: a
            // limit of 10:00:04.700 would otherwise refuse a time printed as 10:00:04.
            QVERIFY2(at >= from.addMSecs(-from.msec()) && at <= to, qPrintable(lines[0]));
        }
        QVERIFY(wholeLine("space is back").match(lines[1]).hasMatch());
        QVERIFY(wholeLine("and stays").match(lines[2]).hasMatch());
    }

    // Room for the next line but not for the notice as well: both wait, and the line is counted.
    void noticeIsNotDroppedForLackOfRoom()
    {
        const qsizetype before = logLines().size();
        {
            DiskFull full(readBytes(logFile()).size());
            if (!full.active())
                QSKIP("cannot fill the disk here");
            errorlog::error(QStringLiteral("lost while full"));
        }
        {
            const QByteArray line =
                errorlog::formatLine(QDateTime::currentDateTime(), "short").toLocal8Bit();
            // The stamp has a fixed width, so this copy is as long as the line logged next even if
            // the second changes: 37 bytes, and one more for the line end.
            DiskFull almost(readBytes(logFile()).size() + line.size() + 1);
            errorlog::error(QStringLiteral("short"));
        }
        // "short" would have fitted by itself, but written now it would stand ahead of the notice
        // for the line lost before it. It is held back and raises the count from 1 to 2.
        QCOMPARE(logLines().size(), before);
        errorlog::error(QStringLiteral("space is back"));
        const QStringList lines = logLines().mid(before);
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines[0].contains(" - ERROR: 2 log lines could not be written between "),
                 qPrintable(lines[0]));
        QVERIFY(wholeLine("space is back").match(lines[1]).hasMatch());
    }

    // When no further error comes, the notice can be written on its own, once.
    void pendingNoticeIsWrittenOnItsOwn()
    {
        errorlog::writePendingNotice(); // nothing lost: nothing written
        const qsizetype before = logLines().size();
        {
            DiskFull full(readBytes(logFile()).size());
            if (!full.active())
                QSKIP("cannot fill the disk here");
            errorlog::error(QStringLiteral("lost one"));
            errorlog::error(QStringLiteral("lost two"));
            errorlog::writePendingNotice(); // still no room
        }
        QCOMPARE(logLines().size(), before);
        // The attempt made without room must neither drop the count nor add to it: the notice
        // still says 2. The second call finds nothing pending.
        errorlog::writePendingNotice();
        errorlog::writePendingNotice();
        const QStringList lines = logLines().mid(before);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(
            wholeLine("2 log lines could not be written between .+").match(lines[0]).hasMatch(),
            qPrintable(lines[0]));
    }

    // A line a crash cut off before its line end does not swallow the next one.
    void lineLeftOpenByACrashStaysApart()
    {
        // The piece is appended without a line end, so the next error has to start with one. The
        // piece itself stays in the log as it was cut.
        QVERIFY(appendFile(logFile(), "01/01/2026 10:00:00 AM - ERROR: cut of"));
        errorlog::error(QStringLiteral("after the crash"));
        const QStringList lines = logLines();
        QCOMPARE(lines[lines.size() - 2], QStringLiteral("01/01/2026 10:00:00 AM - ERROR: cut of"));
        QVERIFY(wholeLine("after the crash").match(lines.last()).hasMatch());
    }

private:
    QStringList logLines() const { return home.errorLogLines(); }
    QString logFile() const { return home.filePath("errorLog.log"); }
    // Matches one complete log line with the given message. The message goes into the pattern as
    // it is, so callers can pass expressions such as ".+", and literal text with special
    // characters has to be escaped first.
    static QRegularExpression wholeLine(const QString& message)
    {
        return QRegularExpression(
            QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d [AP]M - ERROR: %1$")
                .arg(message));
    }
    static QRegularExpression anyWholeLine() { return wholeLine(".+"); }

    TestHome home;
};

QTEST_GUILESS_MAIN(TestErrorLog)
#include "tst_errorLog.moc"
