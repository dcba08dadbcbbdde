// Start-up to a painted welcome screen and memory once the main screen is built, each next to a
// bare Qt window started the same way; CPU while one instrument is polled at 1 Hz with the
// dashboard shown, next to the same screen without an instrument. Every figure comes from a
// fresh process of this program (offscreen), as a user's start would.

#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "errors/errorLog.h"
#include "link/commands_QORD.h"
#include "records/QORD_Class.h"
#include "records/directories.h"
#include "support/benchFigures.h"
#include "support/savedInstruments.h"
#include "support/simProcess.h"
#include "support/testHome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <optional>
#include <sys/resource.h>

namespace {

constexpr int kChildTimeoutMs = 30000;
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
// Long enough for the first polls and the page's first paint to be behind us.
constexpr int kSettleMs = 1500;
const QString kTimeTool = QStringLiteral("/usr/bin/time");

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
    QElapsedTimer window;
    const auto report = [&] {
        if (mode == QStringLiteral("poll") || mode == QStringLiteral("idle")) {
            const double cpu = cpuSeconds() - cpuAtStart;
            say(QStringLiteral("cpu %1 polls %2")
                    .arg(100.0 * cpu / (window.nsecsElapsed() / 1e9))
                    .arg(polls));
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
        tessel->mainScreenInit();
        if (!tessel->arrayOfInstruments.empty())
            QObject::connect(tessel->arrayOfInstruments.front()->commThread.get(),
                             &commThread::returnResponse, &app, [&] {
                                 if (!tessel->arrayOfInstruments.front()->commThread->errorFlag)
                                     ++polls;
                             });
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

QProcess* launch(const QString& mode, const QString& home, const QString& extraPorts, int seconds,
                 bool underTime)
{
    auto* process = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSEL_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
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

    // Polling: one instrument on a simulator that takes real wire time, next to the same screen
    // with no instrument; both run at once over the same stretch.
    SimProcess sim({.wireTime = true});
    if (!sim.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(sim.error()));
        return 1;
    }
    TestHome pollHome;
    saved::Record polled;
    polled.comport = sim.link();
    TestHome idleHome;
    if (!saved::writeInstruments(pollHome, {polled}) || !saved::writeSettings(idleHome, {}, {})) {
        std::fprintf(stderr, "cannot write the polling settings\n");
        return 1;
    }
    QElapsedTimer sinceStart;
    sinceStart.start();
    std::unique_ptr<QProcess> polling(
        launch(QStringLiteral("poll"), pollHome.path(), sim.link(), pollSeconds, false));
    std::unique_ptr<QProcess> idle(
        launch(QStringLiteral("idle"), idleHome.path(), {}, pollSeconds, false));
    const int timeout = kChildTimeoutMs + pollSeconds * 1000;
    const auto pollRun = finish(polling.get(), sinceStart, timeout);
    const auto idleRun = finish(idle.get(), sinceStart, timeout);
    if (!pollRun || !idleRun)
        return 1;
    const double polls = numberAfter(pollRun->result, "polls");
    bench::info(QStringLiteral("cpu main screen without instrument"),
                numberAfter(idleRun->result, "cpu"), "% of one core");
    bench::info(QStringLiteral("good polls"), polls / pollSeconds, "per second");
    if (polls < pollSeconds * 0.8) {
        std::fprintf(stderr, "only %g good polls in %d s: the figure below means nothing\n", polls,
                     pollSeconds);
        allOk = false;
    }
    allOk &= bench::report(QStringLiteral("cpu polling one instrument at 1 Hz"),
                           numberAfter(pollRun->result, "cpu"), "% of one core", "<=", 2.0);

    // The quick run under ctest only proves the benchmark works; figures are for bench/run.
    return quick || allOk ? 0 : 1;
}
