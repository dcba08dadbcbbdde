// tessel-station polling one simulated instrument at 1 Hz with quality control and publishing on
// (a real broker on 127.0.0.1): its CPU share and resident memory over the measured stretch,
// read from /proc as any process's would be, side by side with the window polling the same
// instrument with the same record, measured the same way in a process of its own.
#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "records/directories.h"
#include "benchHome.h"
#include "support/benchFigures.h"
#include "support/files.h"
#include "support/mqttBroker.h"
#include "support/simProcess.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// A station PC runs the service for months beside nothing else that needs the CPU.
constexpr double kCpuLimit = 0.2;
constexpr double kResidentLimitMb = 30;
constexpr int kSettleMs = 3000; // the first polls and the broker connection behind us

[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "bench_station: %s\n", qPrintable(why));
    std::exit(1);
}

// utime + stime of a process, in seconds.
double cpuSecondsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

double residentMbOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const auto match = QRegularExpression(QStringLiteral("VmRSS:\\s+(\\d+) kB"))
                           .match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toDouble() / 1024.0 : -1;
}

void wait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
}

struct Figures {
    double cpuPercent = -1;
    double residentMb = -1;
};

// Measures a running process over `seconds` after the settling time.
Figures measure(QProcess& process, int seconds)
{
    const qint64 pid = process.processId();
    wait(kSettleMs);
    if (process.state() != QProcess::Running)
        fail(QStringLiteral("%1 ended early: %2")
                 .arg(process.program(),
                      QString::fromLocal8Bit(process.readAllStandardError().left(2000))));
    const double cpu0 = cpuSecondsOf(pid);
    QElapsedTimer window;
    window.start();
    wait(seconds * 1000);
    Figures f;
    f.cpuPercent = 100.0 * (cpuSecondsOf(pid) - cpu0) / (window.nsecsElapsed() / 1e9);
    f.residentMb = residentMbOf(pid);
    ::kill(pid_t(pid), SIGTERM);
    if (!process.waitForFinished(30000))
        process.kill();
    return f;
}

// The window on the folder, as a start with CONNECT pressed: it polls until told to stop.
int windowChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessel"));
    registerFonts();
    setUpErrorLog();
    installProgramData();
    MainWindow window(1920, 1080);
    window.showMaximized();
    window.mainScreenInit();
    signal(SIGTERM, [](int) { QCoreApplication::exit(0); }); // only for the bench's own child
    return app.exec();
}

QString registerOn(const QString& home, const SimProcess& sim, const MqttBroker& broker)
{
    QProcess add;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSEL_EXTRA_PORTS"), sim.link());
    add.setProcessEnvironment(env);
    add.start(QStringLiteral(TESSEL_STATION_PATH),
              {QStringLiteral("--home"), home, QStringLiteral("--add"), sim.link(),
               QStringLiteral("--baud"), QStringLiteral("19200"), QStringLiteral("--parity"),
               QStringLiteral("E")});
    if (!add.waitForFinished(30000) || add.exitCode() != 0)
        fail(QStringLiteral("tessel-station --add failed: ") +
             QString::fromLocal8Bit(add.readAllStandardError()));
    const QString record = home + QStringLiteral("/Settings/VQ-27SRPlus+_1234.txt");
    const QByteArray publishing = QStringLiteral("publishEnabled = on\npublishHost = 127.0.0.1\n"
                                                 "publishPort = %1\npublishTls = off\n")
                                      .arg(broker.port())
                                      .toUtf8();
    if (!appendFile(record, publishing))
        fail(QStringLiteral("cannot turn publishing on in ") + record);
    return record;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("--window-child"))
        return windowChild(argc, argv);

    QCoreApplication app(argc, argv);
    const bool quick = bench::quickMode(argc, argv);
    const int seconds = quick ? 5 : 60;
    MqttBroker broker;
    if (!broker.start())
        fail(QStringLiteral("mosquitto does not start"));
    SimProcess sim({.model = "vq27", .serial = 1234, .wireTime = true});
    if (!sim.start())
        fail(sim.error());

    QTemporaryDir serviceHome;
    QTemporaryDir windowHome;
    registerOn(serviceHome.path(), sim, broker);
    registerOn(windowHome.path(), sim, broker);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSEL_EXTRA_PORTS"), sim.link());
    env.remove(QStringLiteral("NOTIFY_SOCKET"));

    QProcess service;
    service.setProcessEnvironment(env);
    service.start(QStringLiteral(TESSEL_STATION_PATH),
                  {QStringLiteral("--home"), serviceHome.path()});
    if (!service.waitForStarted())
        fail(QStringLiteral("tessel-station does not start"));
    const Figures station = measure(service, seconds);

    QProcess window;
    QProcessEnvironment windowEnv = env;
    windowEnv.insert(QStringLiteral("TESSEL_HOME"), windowHome.path());
    windowEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    window.setProcessEnvironment(windowEnv);
    window.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--window-child")});
    if (!window.waitForStarted())
        fail(QStringLiteral("the window does not start"));
    const Figures shown = measure(window, seconds);

    std::printf("one instrument at 1 Hz, quality control and publishing on, %d s measured\n",
                seconds);
    bool ok = bench::report(QStringLiteral("station CPU"), station.cpuPercent,
                            QStringLiteral("% of a core"), QStringLiteral("<="), kCpuLimit);
    ok = bench::report(QStringLiteral("station RSS"), station.residentMb, QStringLiteral("MB"),
                       QStringLiteral("<="), kResidentLimitMb) &&
         ok;
    bench::info(QStringLiteral("window CPU (offscreen)"), shown.cpuPercent,
                QStringLiteral("% of a core"));
    bench::info(QStringLiteral("window RSS (offscreen)"), shown.residentMb, QStringLiteral("MB"));
    // The quick run checks only that everything runs; the figures are the full run's.
    return quick || ok ? 0 : 1;
}
