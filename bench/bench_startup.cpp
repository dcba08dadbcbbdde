// Start-up to a painted welcome screen and memory once the main screen is built, each next to a
// bare Qt window started the same way; CPU and memory while one instrument is polled at 1 Hz with
// the dashboard shown over a full day's graph file, next to the same screen without an
// instrument, in the ten-minute view and (on the X display) in the All Day view, which draws the
// whole day. The polling window opens once the first logged poll has read and drawn the day's
// graph file, a cost of each start that is shown on its own. Every figure comes from a fresh
// process of this program, as a user's start would:
// offscreen, and on a real X display (Xvfb at 1920x1080 under a window manager, where painting
// costs what it costs on a station PC) when Xvfb is installed.

#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "errors/errorLog.h"
#include "graphs/data_vis_popupGraph.h"
#include "graphs/graphFixture.h"
#include "link/commands_QORD.h"
#include "records/QORD_Class.h"
#include "records/directories.h"
#include "station/freedMemory.h"
#include "support/benchFigures.h"
#include "support/files.h"
#include "support/savedInstruments.h"
#include "support/simProcess.h"
#include "support/testHome.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kChildTimeoutMs = 30000;
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
// Long enough for the first polls and the page's first paint to be behind us (after the first
// logged poll, where there is an instrument).
constexpr int kSettleMs = 1500;
const QString kTimeTool = QStringLiteral("/usr/bin/time");
// Xvfb's socket appears within a second on a quiet machine; a loaded CI runner gets ten.
constexpr int kDisplayStartMs = 10000;
constexpr int kDisplayPollMs = 50;
// The window manager maximises the window on its first map; it must be up before that.
constexpr int kWindowManagerSettleMs = 700;
// Display numbers tried for the bench's own Xvfb, above those a desktop or xvfb-run take.
constexpr int kFirstDisplay = 140;
// Targets: a station PC runs Tessel all day beside other programs.
constexpr double kResidentLimitMb = 100;
constexpr double kOffscreenCpuLimit = 1.0;
constexpr double kDisplayCpuLimit = 1.0;
// The All Day view over a full day's graph file, on the X display: the day's three curves are a
// few MB of numbers on top of what the program needs anyway.
constexpr double kAllDayResidentLimitMb = 80;
constexpr double kAllDayCpuLimit = 0.3;
constexpr int kDisplayTries = 40;

void say(const QString& line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Runs `then` once the window's first paint is over: a paint event is followed by the rest of
// the same repaint, which ends before the next queued call.
class FirstPaint : public QObject {
public:
    FirstPaint(QWidget* window, std::function<void()> then) : then_(std::move(then))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && then_) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                auto then = std::move(then_);
                then_ = nullptr;
                then();
            });
        }
        return false;
    }

private:
    std::function<void()> then_;
};

qint64 statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QString text = QString::fromLatin1(status.readAll());
    const QRegularExpression line(QStringLiteral("%1:\\s+(\\d+) kB").arg(QLatin1String(field)));
    const auto match = line.match(text);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

// The program's own start, as main() does it.
std::unique_ptr<MainWindow> startTessel()
{
    QApplication::setApplicationName(QStringLiteral("Tessel"));
    QApplication::setOrganizationName(QStringLiteral("ORVANE"));
    registerFonts();
    setUpErrorLog();
    installProgramData();
    auto window = std::make_unique<MainWindow>(kScreenWidth, kScreenHeight);
    return window;
}

int child(int argc, char** argv, const QString& mode, int seconds)
{
    // As the program's start does it; the bare window is any Qt program.
    if (mode != QStringLiteral("bare"))
        keepLargeBlocksApart();
    QApplication app(argc, argv);
    std::unique_ptr<QMainWindow> bare;
    std::unique_ptr<MainWindow> tessel;
    QWidget* shown = nullptr;
    if (mode == QStringLiteral("bare")) {
        bare = std::make_unique<QMainWindow>();
        bare->setCentralWidget(new QLabel(QStringLiteral("Tessel")));
        shown = bare.get();
    } else {
        tessel = startTessel();
        shown = tessel.get();
    }

    int polls = 0;
    double cpuAtStart = 0;
    double cpuAtBuild = 0;
    bool dayDrawn = false;
    QElapsedTimer window;
    const bool polling = mode == QStringLiteral("poll") || mode == QStringLiteral("pollday");
    const auto report = [&] {
        if (polling || mode == QStringLiteral("idle")) {
            const double cpu = cpuSeconds() - cpuAtStart;
            say(QStringLiteral("cpu %1 polls %2 rss %3 start %4")
                    .arg(100.0 * cpu / (window.nsecsElapsed() / 1e9))
                    .arg(polls)
                    .arg(statusKb("VmRSS"))
                    .arg(cpuAtStart - cpuAtBuild));
            if (mode == QStringLiteral("idle")) {
                // The screen beside the polled one stays until the parent closes our input:
                // a window that goes away exposes the one under it, which then paints itself
                // whole inside its own measurement.
                auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
                QObject::connect(input, &QSocketNotifier::activated, &app, [&app] {
                    char byte;
                    if (::read(STDIN_FILENO, &byte, 1) <= 0)
                        app.quit();
                });
                return;
            }
        } else {
            say(QStringLiteral("rss %1").arg(statusKb("VmHWM")));
        }
        app.quit();
    };

    FirstPaint painted(shown, [&] {
        say(QStringLiteral("painted"));
        if (mode == QStringLiteral("welcome") || mode == QStringLiteral("bare")) {
            report();
            return;
        }
        cpuAtBuild = cpuSeconds();
        tessel->mainScreenInit();
        if (mode == QStringLiteral("pollday") && tessel->allDay_RB)
            tessel->allDay_RB->setChecked(true);
        const auto settleThenMeasure = [&] {
            QTimer::singleShot(kSettleMs, &app, [&] {
                if (mode == QStringLiteral("mainscreen")) {
                    report();
                    return;
                }
                polls = 0;
                cpuAtStart = cpuSeconds();
                window.start();
                QTimer::singleShot(seconds * 1000, &app, report);
            });
        };
        if (!tessel->arrayOfInstruments.empty())
            // Connected after the window's own slots, so this runs once they have drawn the
            // poll: the first logged one reads the whole day's graph file, once per start, and
            // the window measures what every poll after it costs.
            QObject::connect(tessel->arrayOfInstruments.front()->commThread.get(),
                             &commThread::returnResponse, &app, [&, settleThenMeasure] {
                                 if (!tessel->arrayOfInstruments.front()->commThread->errorFlag)
                                     ++polls;
                                 if (polling && !dayDrawn && tessel->lastmeasImg &&
                                     !tessel->lastmeasImg->timeArray.isEmpty()) {
                                     dayDrawn = true;
                                     settleThenMeasure();
                                 }
                             });
        if (!polling)
            settleThenMeasure();
    });
    if (tessel)
        tessel->showMaximized();
    else
        bare->showMaximized();
    return app.exec();
}

struct ChildRun {
    double paintedMs = -1; // from the start of the process to the welcome screen's first paint
    QString result;        // the last line the child printed
    qint64 maxRssKb = -1;  // from /usr/bin/time -v, when it ran under it
};

// An X display of our own: Xvfb at the bench's screen size with openbox on it, so that the
// window is maximised as on a desktop. Empty name when Xvfb is not installed or did not start.
class VirtualDisplay {
public:
    VirtualDisplay()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return;
        for (int n = kFirstDisplay; n < kFirstDisplay + kDisplayTries; ++n) {
            if (QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) ||
                QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                continue;
            server_.start(xvfb, {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"),
                                 QStringLiteral("0"),
                                 QStringLiteral("%1x%2x24").arg(kScreenWidth).arg(kScreenHeight),
                                 QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!server_.waitForStarted())
                return;
            QElapsedTimer waited;
            waited.start();
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
            while (!QFileInfo::exists(socket) && server_.state() == QProcess::Running &&
                   waited.elapsed() < kDisplayStartMs)
                QThread::msleep(kDisplayPollMs);
            if (QFileInfo::exists(socket) && server_.state() == QProcess::Running) {
                name_ = QStringLiteral(":%1").arg(n);
                break;
            }
            server_.kill();
            server_.waitForFinished();
        }
        if (name_.isEmpty())
            return;
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (!openbox.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DISPLAY"), name_);
            windowManager_.setProcessEnvironment(env);
            windowManager_.setStandardOutputFile(QProcess::nullDevice());
            windowManager_.setStandardErrorFile(QProcess::nullDevice());
            windowManager_.start(openbox, {});
            windowManager_.waitForStarted();
            QThread::msleep(kWindowManagerSettleMs);
        }
    }
    ~VirtualDisplay()
    {
        for (QProcess* p : {&windowManager_, &server_}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished())
                    p->kill();
            }
        }
    }
    const QString& name() const { return name_; }

private:
    QProcess server_;
    QProcess windowManager_;
    QString name_;
};

// The display a child paints on: empty for offscreen.
QString childDisplay;

QProcess* launch(const QString& mode, const QString& home, const QString& extraPorts, int seconds,
                 bool underTime)
{
    auto* process = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSEL_HOME"), home);
    if (childDisplay.isEmpty()) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), childDisplay);
    }
    if (!extraPorts.isEmpty())
        env.insert(QStringLiteral("TESSEL_EXTRA_PORTS"), extraPorts);
    process->setProcessEnvironment(env);
    QStringList arguments = {QStringLiteral("--child"), mode, QString::number(seconds)};
    if (underTime) {
        arguments.prepend(QCoreApplication::applicationFilePath());
        arguments.prepend(QStringLiteral("-v"));
        process->start(kTimeTool, arguments);
    } else {
        process->start(QCoreApplication::applicationFilePath(), arguments);
    }
    return process;
}

std::optional<ChildRun> finish(QProcess* process, const QElapsedTimer& sinceStart, int timeoutMs)
{
    ChildRun run;
    QByteArray pending;
    QElapsedTimer waited;
    waited.start();
    while (process->state() != QProcess::NotRunning || process->bytesAvailable() > 0) {
        if (waited.elapsed() > timeoutMs) {
            process->kill();
            process->waitForFinished();
            return std::nullopt;
        }
        process->waitForReadyRead(50);
        pending += process->readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (line == QStringLiteral("painted") && run.paintedMs < 0)
                run.paintedMs = sinceStart.nsecsElapsed() / 1e6;
            else if (!line.isEmpty())
                run.result = line;
        }
    }
    process->waitForFinished();
    const QString errors = QString::fromLocal8Bit(process->readAllStandardError());
    const auto rss =
        QRegularExpression(QStringLiteral("Maximum resident set size \\(kbytes\\): (\\d+)"))
            .match(errors);
    if (rss.hasMatch())
        run.maxRssKb = rss.captured(1).toLongLong();
    if (process->exitCode() != 0 || run.result.isEmpty()) {
        std::fprintf(stderr, "child failed (exit %d): %s\n", process->exitCode(),
                     qPrintable(errors.right(2000)));
        return std::nullopt;
    }
    return run;
}

std::optional<ChildRun> runChild(const QString& mode, const QString& home, bool underTime = false)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    std::unique_ptr<QProcess> process(launch(mode, home, {}, 0, underTime));
    return finish(process.get(), sinceStart, kChildTimeoutMs);
}

double numberAfter(const QString& line, const QString& word)
{
    const QStringList parts = line.split(u' ');
    const qsizetype at = parts.indexOf(word);
    return at >= 0 && at + 1 < parts.size() ? parts[at + 1].toDouble() : -1;
}

// Today's graph file of the record, a line for every second of the day: what a station's
// dashboard holds in the evening.
bool writeFullDayGraph(const TestHome& home, const saved::Record& record)
{
    const QString folder = home.filePath(QStringLiteral("Data/%1_%2").arg(record.name, record.serial));
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray text = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")).toLatin1() +
                            "\ntimestamp,GHI,DNI,DHI\n" + graphfixture::lines(0, 86399);
    return writeFile(folder + QStringLiteral("/graphFile.txt"), text);
}

struct PollFigures {
    double cpu = -1;
    double polls = -1;
    double residentMb = -1;
    // From the dashboard's build until the window: the instrument's first reads and the first
    // logged poll with the day's graph read and drawn.
    double startCpuSeconds = -1;
};

// One instrument polled for `seconds` with the dashboard over a full day's graph file, and the
// same screen without an instrument alongside (the reference), on the display set in
// childDisplay; pollMode "poll" shows the ten-minute view, "pollday" the All Day view.
std::optional<PollFigures> measurePolling(const SimProcess& sim, int seconds, double* idleCpu,
                                          const QString& pollMode = QStringLiteral("poll"))
{
    TestHome pollHome;
    saved::Record polled;
    polled.comport = sim.link();
    TestHome idleHome;
    if (!saved::writeInstruments(pollHome, {polled}) || !writeFullDayGraph(pollHome, polled) ||
        !saved::writeSettings(idleHome, {}, {})) {
        std::fprintf(stderr, "cannot write the polling settings\n");
        return std::nullopt;
    }
    QElapsedTimer sinceStart;
    sinceStart.start();
    std::unique_ptr<QProcess> polling(
        launch(pollMode, pollHome.path(), sim.link(), seconds, false));
    std::unique_ptr<QProcess> idle(
        launch(QStringLiteral("idle"), idleHome.path(), {}, seconds, false));
    const int timeout = kChildTimeoutMs + seconds * 1000;
    const auto pollRun = finish(polling.get(), sinceStart, timeout);
    idle->closeWriteChannel();
    const auto idleRun = finish(idle.get(), sinceStart, timeout);
    if (!pollRun || !idleRun)
        return std::nullopt;
    *idleCpu = numberAfter(idleRun->result, "cpu");
    PollFigures figures;
    figures.cpu = numberAfter(pollRun->result, "cpu");
    figures.polls = numberAfter(pollRun->result, "polls");
    figures.residentMb = numberAfter(pollRun->result, "rss") / 1024.0;
    figures.startCpuSeconds = numberAfter(pollRun->result, "start");
    return figures;
}

// Prints the polling figures of one display; false when one is over its target.
bool reportPolling(const QString& where, const PollFigures& f, double idleCpu, int seconds,
                   double cpuLimit, double residentLimitMb = kResidentLimitMb)
{
    bool ok = true;
    bench::info(QStringLiteral("cpu main screen without instrument, %1").arg(where), idleCpu,
                "% of one core");
    bench::info(QStringLiteral("cpu from the dashboard's build to the day's graph drawn, %1")
                    .arg(where),
                f.startCpuSeconds * 1000, "ms");
    bench::info(QStringLiteral("good polls, %1").arg(where), f.polls / seconds, "per second");
    if (f.polls < seconds * 0.8) {
        std::fprintf(stderr, "only %g good polls in %d s (%s): the figures below mean nothing\n",
                     f.polls, seconds, qPrintable(where));
        ok = false;
    }
    ok &= bench::report(QStringLiteral("cpu polling one instrument at 1 Hz, %1").arg(where), f.cpu,
                        "% of one core", "<=", cpuLimit);
    ok &= bench::report(
        QStringLiteral("resident polling with a full day's graph file, %1").arg(where),
        f.residentMb, "MB", "<=", residentLimitMb);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--child")
            return child(argc, argv, QString::fromLatin1(argv[i + 1]),
                         i + 2 < argc ? QByteArray(argv[i + 2]).toInt() : 0);

    QCoreApplication app(argc, argv);
    const bool quick = bench::quickMode(argc, argv);
    const int rounds = quick ? 1 : 7;
    const int pollSeconds = quick ? 1 : 60;
    const bool haveTime = QFile::exists(kTimeTool);
    bool allOk = true;

    // A start with one saved instrument, so that its settings page is part of the start.
    TestHome home;
    saved::Record record;
    if (!saved::writeInstruments(home, {record})) {
        std::fprintf(stderr, "cannot write the settings into %s\n", qPrintable(home.path()));
        return 1;
    }
    // The first start installs the program's files; the measured ones are ordinary starts.
    if (!runChild(QStringLiteral("welcome"), home.path()) ||
        !runChild(QStringLiteral("bare"), home.path())) {
        return 1;
    }

    QList<double> bareMs, tesselMs;
    for (int i = 0; i < rounds; ++i) {
        const auto bareRun = runChild(QStringLiteral("bare"), home.path());
        const auto tesselRun = runChild(QStringLiteral("welcome"), home.path());
        if (!bareRun || !tesselRun)
            return 1;
        bareMs.append(bareRun->paintedMs);
        tesselMs.append(tesselRun->paintedMs);
    }
    bench::info(QStringLiteral("startup bare Qt window painted"), bench::median(bareMs), "ms");
    allOk &= bench::report(QStringLiteral("startup to painted welcome screen"),
                           bench::median(tesselMs) / 1000.0, "s", "<=", 0.5);
    bench::info(QStringLiteral("startup welcome/bare Qt"),
                bench::median(tesselMs) / bench::median(bareMs), "x");

    const auto bareMemory = runChild(QStringLiteral("bare"), home.path(), haveTime);
    const auto mainMemory = runChild(QStringLiteral("mainscreen"), home.path(), haveTime);
    if (!bareMemory || !mainMemory)
        return 1;
    const auto residentMb = [](const ChildRun& run) {
        const qint64 kb = run.maxRssKb > 0 ? run.maxRssKb : qint64(numberAfter(run.result, "rss"));
        return kb / 1024.0;
    };
    bench::info(QStringLiteral("resident bare Qt window"), residentMb(*bareMemory), "MB");
    allOk &= bench::report(QStringLiteral("resident after the main screen is built"),
                           residentMb(*mainMemory), "MB", "<=", 120);

    // Polling: one instrument on a simulator that takes real wire time and stands in daylight,
    // so that every curve has something to draw.
    SimProcess sim({.wireTime = true, .site = QStringLiteral("auto")});
    if (!sim.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(sim.error()));
        return 1;
    }
    double idleCpu = -1;
    const auto offscreen = measurePolling(sim, pollSeconds, &idleCpu);
    if (!offscreen)
        return 1;
    allOk &= reportPolling(QStringLiteral("offscreen"), *offscreen, idleCpu, pollSeconds,
                           kOffscreenCpuLimit);

    {
        VirtualDisplay display;
        if (display.name().isEmpty()) {
            std::printf("Xvfb is not installed or did not start: no figures on an X display\n");
        } else {
            childDisplay = display.name();
            const auto onDisplay = measurePolling(sim, pollSeconds, &idleCpu);
            if (!onDisplay) {
                childDisplay.clear();
                return 1;
            }
            const QString where = QStringLiteral("Xvfb %1x%2").arg(kScreenWidth).arg(kScreenHeight);
            allOk &= reportPolling(where, *onDisplay, idleCpu, pollSeconds, kDisplayCpuLimit);

            // The All Day view draws every sample of the day; the bare window on the same
            // display is what any Qt program costs there.
            const auto bareOnDisplay = runChild(QStringLiteral("bare"), home.path(), haveTime);
            const auto allDay =
                measurePolling(sim, pollSeconds, &idleCpu, QStringLiteral("pollday"));
            childDisplay.clear();
            if (!bareOnDisplay || !allDay)
                return 1;
            bench::info(QStringLiteral("resident bare Qt window, %1").arg(where),
                        residentMb(*bareOnDisplay), "MB");
            allOk &= reportPolling(QStringLiteral("All Day view, %1").arg(where), *allDay, idleCpu,
                                   pollSeconds, kAllDayCpuLimit, kAllDayResidentLimitMb);
        }
    }

    // The quick run under ctest only proves the benchmark works; figures are for bench/run.
    return quick || allOk ? 0 : 1;
}
