// The one-second tick: logging cadence, poll starts, clock text, blinking error icon.
#include "app/mainwindow.h"
#include "errors/errorLog.h"
#include "link/QORD_Dicts.h"
#include "records/QORD_Class.h"
#include "records/directories.h"
#include "support/savedInstruments.h"
#include "support/simProcess.h"
#include "support/testHome.h"
#include "support/threadSpy.h"

#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <ctime>
#include <memory>

namespace {

// Ticks by hand: the window's own timer is stopped so that each tick is the test's.
std::unique_ptr<MainWindow> stoppedClockWindow()
{
    // Returned as a unique_ptr so that each test owns its window and destroys it at the end of its
    // scope. The stop comes after mainScreenInit(), because the timer may be running by then and
    // would add ticks of its own as soon as a test waits in the event loop.
    auto w = std::make_unique<MainWindow>(1920, 1080);
    w->mainScreenInit();
    w->set_UTC_Time_Timer->stop();
    return w;
}

// Calls the tick slot count times and notes DNI_update after each call, so the character at index
// i belongs to tick i + 1. "00100", for instance, means that the third of five ticks asked for
// logging.
QString ticks(MainWindow& w, int count)
{
    QString pattern;
    for (int i = 0; i < count; ++i) {
        w.set_UTC_TimeChange();
        pattern += w.DNI_update ? u'1' : u'0';
    }
    return pattern;
}

QTime shownTime(const QLabel* clock)
{
    // The clock text reads like "UTC Time: 12:34:56", so the last space-separated part is the time
    // whichever base is named. A bare "UTC Time:" yields "Time:", which does not parse and gives
    // an invalid QTime.
    return QTime::fromString(clock->text().section(u' ', -1), QStringLiteral("HH:mm:ss"));
}

} // namespace

class TestMainWindowClock : public QObject {
    Q_OBJECT

    TestHome home_;

private slots:
    void initTestCase()
    {
        // Local time must differ from UTC, or a clock showing the wrong one would pass.
        qputenv("TZ", "XST-5:30"); // a POSIX rule: no time-zone database needed
        // The C library may go on using the zone it has already read until tzset() makes it look
        // at TZ again. The POSIX sign counts westwards, so -5:30 puts local time ahead of UTC:
        // 12:00 UTC is 17:30 here.
        tzset();
    }

    // Qt Test runs this before each test function and data row, and a failure here skips the test
    // itself.
    void init() { QVERIFY(freshProgramFolder(home_)); }

    void theLoggingCadenceFollowsModeAndModel_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("pattern");
        // 3 + 14 + 1 + 14 + 1 = 33 characters, with the ones at indexes 2, 17 and 32, that is at
        // ticks 3, 18 and 33.
        const QString oneIn15 = "001" + QString(14, u'0') + "1" + QString(14, u'0') + "1";
        QTest::newRow("RSB: ticks 3, 18, 33") << "vq27"
                                              << "RSB Mode" << oneIn15;
        QTest::newRow("TSB: every tick") << "vq27"
                                         << "TSB Mode" << QString(33, u'1');
        QTest::newRow("connecting: every tick") << "vq27"
                                                << "Connecting..." << QString(33, u'1');
        // The label names no mode in this row, so it is the model that has to bring about the slow
        // cadence.
        QTest::newRow("direct and diffuse: as RSB") << "vq38"
                                                    << "Connected" << oneIn15;
    }
    void theLoggingCadenceFollowsModeAndModel()
    {
        QFETCH(QString, model);
        QFETCH(QString, label);
        QFETCH(QString, pattern);
        // The instruments must be saved before the window is built: its constructor already fills
        // arrayOfInstruments.
        QVERIFY(
            saved::writeInstruments(home_, {model == "vq38" ? saved::vq38() : saved::Record{}}));
        auto w = stoppedClockWindow();
        w->statGBInst1MeasLbl->setText(label);
        QCOMPARE(ticks(*w, int(pattern.size())), pattern);
    }

    void aModeChangeLogsAtOnceAndRestartsTheCount()
    {
        QVERIFY(saved::writeInstruments(home_, {saved::Record{}}));
        auto w = stoppedClockWindow();
        w->statGBInst1MeasLbl->setText(QStringLiteral("RSB Mode"));
        // Five ticks leave the count part of the way to the next logging tick, which would be tick
        // 18.
        QCOMPARE(ticks(*w, 5), QStringLiteral("00100"));
        w->modeChangeFlag = true;
        QCOMPARE(ticks(*w, 1), QStringLiteral("1"));
        QVERIFY(!w->modeChangeFlag);
        QCOMPARE(w->timeCount, 0);
        // The count starts again from the forced sixth tick, so the next logging tick is 6 + 15 =
        // 21 and no longer 18.
        QCOMPARE(ticks(*w, 15), QString(14, u'0') + "1");
    }

    void aRunningWorkerIsNotStartedTwice()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        sim.command(QStringLiteral("fault silent")); // each poll takes its whole time-out
        saved::Record r;
        r.comport = sim.link();
        QVERIFY(saved::writeInstruments(home_, {r}));
        MainWindow w(1920, 1080);
        commThread* worker = w.arrayOfInstruments.front()->commThread.get();
        ThreadSpy started(worker, &QThread::started);
        w.mainScreenInit();
        w.set_UTC_Time_Timer->stop();
        QVERIFY(started.count() == 1 || started.wait(2000));
        QVERIFY(worker->isRunning());

        w.statGBInst1MeasLbl->setText(QStringLiteral("TSB Mode"));
        w.DNI_update = false;
        w.set_UTC_TimeChange();
        QVERIFY(w.DNI_update); // still decided while the run goes on
        QVERIFY(!started.wait(300));
        QCOMPARE(started.count(), 1);

        // Once the run is over the next tick starts the next one.
        QVERIFY(QTest::qWaitFor([&] { return worker->isFinished(); }, 5000));
        w.set_UTC_TimeChange();
        QVERIFY(started.count() == 2 || started.wait(2000));
    }

    void skipFlagStartsNoPollButTheClockRuns()
    {
        QVERIFY(saved::writeInstruments(home_, {saved::Record{}}));
        auto w = stoppedClockWindow();
        commThread* worker = w->arrayOfInstruments.front()->commThread.get();
        QVERIFY(QTest::qWaitFor([&] { return !worker->isRunning(); }, 5000));
        ThreadSpy started(worker, &QThread::started);
        w->skipFlag = true;
        w->utcTimeLbl->setText(QStringLiteral("UTC Time:"));
        for (int i = 0; i < 3; ++i)
            w->set_UTC_TimeChange();
        QVERIFY(!started.wait(200));
        QCOMPARE(started.count(), 0);
        QVERIFY(shownTime(w->utcTimeLbl).isValid());
    }

    void theClockShowsTheTimeItsLabelNames_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("utc");
        QTest::newRow("UTC") << "UTC Time:" << true;
        QTest::newRow("Local") << "Local Time:" << false;
    }
    void theClockShowsTheTimeItsLabelNames()
    {
        QFETCH(QString, label);
        QFETCH(bool, utc);
        auto w = stoppedClockWindow();
        w->utcTimeLbl->setText(label);
        // Taken just before the tick; the two seconds of tolerance cover the delay and a change of
        // second. A clock on the wrong base would be five and a half hours off.
        const QDateTime now = QDateTime::currentDateTime();
        w->set_UTC_TimeChange();
        const QString text = w->utcTimeLbl->text();
        QVERIFY2(text.startsWith(label + u' '), qPrintable(text));
        const QTime expected = utc ? now.toUTC().time() : now.toLocalTime().time();
        QVERIFY2(qAbs(shownTime(w->utcTimeLbl).secsTo(expected)) <= 2, qPrintable(text));
        // The next tick keeps the same base.
        w->set_UTC_TimeChange();
        // This tick begins with a text that already ends in a time, so the label part must survive
        // the rewriting.
        QVERIFY(w->utcTimeLbl->text().startsWith(label + u' '));
    }

    void theStartUpFlagLastsOneTick()
    {
        // No instrument is saved here, because with one the flag is already cleared when
        // mainScreenInit() returns.
        auto w = stoppedClockWindow();
        QVERIFY(w->startupAutoFlag);
        w->set_UTC_TimeChange();
        QVERIFY(!w->startupAutoFlag);
    }

    void aRecordedErrorBlinksTheHeaderIcon()
    {
        auto w = stoppedClockWindow();
        // An icon has no comparison by content, so its cache key before the first error serves as
        // the mark of the unlit state.
        const qint64 blank = w->errorNotification->icon().cacheKey();
        w->set_UTC_TimeChange();
        QCOMPARE(w->errorNotification->icon().cacheKey(), blank);
        QVERIFY(!w->errorON);

        // The window is not passed to record(), yet its flag and latestError must have changed
        // when the call returns, before any further tick.
        record(Recording::Full, QStringLiteral("<class 'ValueError'>, line 1, in x.cpp, test"));
        QVERIFY(w->blinkingFlag);
        QCOMPARE(w->latestError, QStringLiteral("<class 'ValueError'>, line 1, in x.cpp, test"));
        QVERIFY(home_.errorLogLines().last().endsWith(QStringLiteral("in x.cpp, test")));
        QString shown;
        for (int i = 0; i < 4; ++i) {
            w->set_UTC_TimeChange();
            shown += w->errorON ? u'1' : u'0';
            QCOMPARE(w->errorNotification->icon().cacheKey() == blank, !w->errorON);
            QCOMPARE(w->errorNotification->iconSize(), QSize(24, 24));
        }
        // The first tick after the error lights the icon and the following ones alternate, so four
        // ticks give on, off, on, off.
        QCOMPARE(shown, QStringLiteral("1010"));
    }
};

QTEST_MAIN(TestMainWindowClock)
#include "tst_mainWindowClock.moc"
