// The longest stall of the GUI event loop while a mode change is written during a running poll:
// the window polls tessel-sim at 1 Hz, paced at 19200 baud, and SET is pressed while a poll is
// on the line. Measured as the lateness of a 1 ms timer from the press until the write is
// reported; next to it, the same with a blocking wait for the running poll.

#include "app/mainwindow.h"
#include "configuration/instrumentSettings.h"
#include "configuration/writeLists.h"
#include "link/commands_QORD.h"
#include "records/QORD_Class.h"
#include "support/benchFigures.h"
#include "support/savedInstruments.h"
#include "support/simProcess.h"
#include "support/testHome.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

constexpr int kBaud = 19200;
constexpr int kTickMs = 1;
// One frame at 60 Hz.
constexpr double kTargetMs = 16.0;
constexpr int kConnectMs = 20000;
constexpr int kRoundMs = 10000;

// The largest gap between two firings of a 1 ms timer, beyond its 1 ms, while `until` is false.
double longestStall(const std::function<void()>& act, const std::function<bool()>& until)
{
    QElapsedTimer clock;
    double worst = 0;
    qint64 last = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(kTickMs);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, (now - last) / 1e6 - kTickMs);
        last = now;
    });
    clock.start();
    timer.start();
    QTest::qWait(5 * kTickMs);
    worst = 0;
    last = clock.nsecsElapsed();
    act();
    const qint64 afterAct = clock.nsecsElapsed();
    worst = std::max(worst, (afterAct - last) / 1e6 - kTickMs);
    last = afterAct;
    (void)QTest::qWaitFor(until, kRoundMs);
    timer.stop();
    return worst;
}

bool pollOnTheLine(const commThread& worker)
{
    return QTest::qWaitFor([&] { return worker.isRunning() && !worker.writeFlag; }, kConnectMs);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen"
                                                                    : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const bool quick = bench::quickMode(argc, argv);
    const int rounds = quick ? 1 : 9;
    TestHome home;
    if (!freshProgramFolder(home))
        return 1;

    SimProcess sim({.baud = kBaud, .wireTime = true});
    if (!sim.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(sim.error()));
        return 1;
    }
    saved::Record record;
    record.comport = sim.link();
    record.baudrate = kBaud;
    if (!saved::writeInstruments(home, {record}))
        return 1;
    MainWindow w(1920, 1080);
    QORD* qord = w.arrayOfInstruments.front().get();
    QDir().mkpath(qord->instrumentDataFolder());
    instrumentPage* page = w.arrayOfInstPages.value(0);
    commThread& worker = *qord->commThread;
    w.mainScreenInit();
    w.show();
    if (!QTest::qWaitFor([&] { return page->CommStatus_LE->text() == u"Connected"; },
                         kConnectMs)) {
        std::fprintf(stderr, "the simulator did not answer\n");
        return 1;
    }

    int written = 0;
    QObject::connect(&worker, &commThread::writeResponse, &app, [&] { ++written; });
    const auto writeDone = [&](int target) { return [&, target] { return written >= target; }; };

    QList<double> handOver;
    QList<double> blocking;
    for (int i = 0; i < rounds; ++i) {
        (i % 2 ? page->mode_RSB_RB : page->mode_TSB_RB)->setChecked(true);
        if (!pollOnTheLine(worker))
            return 1;
        handOver.append(longestStall([&] { w.beginMode(); }, writeDone(written + 1)));

        // The reference: waiting for the running poll on the GUI thread before the write.
        if (!pollOnTheLine(worker))
            return 1;
        blocking.append(longestStall([&] { worker.startWrite(tsbModeWriteList()); },
                                     writeDone(written + 1)));
    }
    const double ours = bench::median(handOver);
    const double ref = bench::median(blocking);
    bench::info("gui-stall blocking wait", ref, "ms");
    bench::info("gui-stall hand-over/blocking wait", ref > 0 ? ours / ref : 0, "");
    const bool ok = bench::report("gui-stall hand-over", ours, "ms", "<=", kTargetMs);
    return quick || ok ? 0 : 1;
}
