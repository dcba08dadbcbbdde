// bench/run network: 1,000 stations at 1 Hz for 60 s through one mosquitto, into tessel-network's
// monitor and window (in this process, painting offscreen), side by side with mosquitto_sub
// receiving the same stream. The monitor must take every sample, show each in its table within
// 1 s of its sending, and stay within half a core and 300 MB.

#include "support/benchFigures.h"
#include "monitorWindow.h"
#include "networkMonitor.h"
#include "support/mqttBroker.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kFirstSerial = 10000;
constexpr double kBehindLimitS = 1.0;
constexpr double kCpuLimitPercent = 50.0;
constexpr double kRssLimitMb = 300.0;

[[noreturn]] void fail(const char* why)
{
    std::fprintf(stderr, "bench_network: %s\n", why);
    std::exit(1);
}

double selfCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// utime + stime of another process, seconds.
double processCpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

// The peak resident size, MB.
double peakRssMb(const QString& pid = QStringLiteral("self"))
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

qint64 linesIn(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    qint64 n = 0;
    while (!f.atEnd())
        n += f.read(1 << 20).count('\n');
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool quick = bench::quickMode(argc, argv);
    const int stations = quick ? 50 : 1000;
    const int seconds = quick ? 5 : 60;
    // A socket per station at the broker, and the generator's own: the broker inherits this.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    MqttBroker broker;
    if (!broker.start())
        fail("mosquitto does not start");
    QTemporaryDir dir;

    network::NetworkMonitor monitor(dir.path());
    network::MonitorWindow window(monitor, network::MonitorSettings{});
    window.resize(1920, 1080);
    window.show();
    network::BrokerOptions options;
    options.host = QStringLiteral("127.0.0.1");
    options.port = broker.port();
    options.clientId = QStringLiteral("bench-monitor");
    options.filter = QStringLiteral("tessel/#");
    monitor.connectTo(options);
    if (!QTest::qWaitFor([&] { return monitor.brokerState() == network::BrokerLink::State::Connected; },
                         10000))
        fail("the monitor does not connect");

    // How far behind the table is: each row as the view hears of it, against when its sample
    // was sent (the generator sends station i's sample of second s at s + i/N).
    QList<double> behind;
    behind.reserve(stations * seconds + 1000);
    // Only a row whose sample is new counts: a status change (the goodbyes at the end) is not.
    QHash<QString, qint64> counted;
    QObject::connect(&monitor.table(), &network::StationTable::flushed, &monitor,
                     [&](const std::vector<int>& rows) {
                         const qint64 now = QDateTime::currentMSecsSinceEpoch();
                         const auto& records = monitor.table().records();
                         for (const int row : rows) {
                             const network::StationRecord& r = records[size_t(row)];
                             qint64& last = counted[r.key];
                             if (!r.lastSampleMs || r.lastSampleMs == last)
                                 continue;
                             last = r.lastSampleMs;
                             const qint64 index = r.serial.toLongLong() - kFirstSerial;
                             const qint64 sentAt = r.lastSampleMs + index * 1000 / stations;
                             behind.append(double(now - sentAt) / 1000.0);
                         }
                     });

    const QString subOut = dir.filePath(QStringLiteral("mosquitto_sub.out"));
    QProcess sub;
    sub.setStandardOutputFile(subOut);
    sub.start(QStringLiteral("mosquitto_sub"),
              {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
               QString::number(broker.port()), QStringLiteral("-t"), QStringLiteral("tessel/+/sample"),
               QStringLiteral("-q"), QStringLiteral("1"), QStringLiteral("-i"),
               QStringLiteral("bench-sub"), QStringLiteral("-v")});
    if (!sub.waitForStarted(5000))
        fail("mosquitto_sub does not start");

    QProcess load;
    load.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    load.start(QStringLiteral(TESSEL_NETWORK_LOAD_PATH),
               {QStringLiteral("--port"), QString::number(broker.port()), QStringLiteral("--stations"),
                QString::number(stations), QStringLiteral("--seconds"), QString::number(seconds),
                QStringLiteral("--first-serial"), QString::number(kFirstSerial),
                // Some stations keep a logbook entry, as a network in service has.
                QStringLiteral("--logbook"), QString::number(stations / 10)});
    QByteArray loadOut;
    if (!QTest::qWaitFor(
            [&] {
                loadOut += load.readAllStandardOutput();
                return loadOut.contains("ready");
            },
            60000))
        fail("the load generator does not connect its stations");

    // The streaming window: from the first sample to the last.
    behind.clear();
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = selfCpuSeconds();
    const double subCpu0 = processCpuSeconds(sub.processId());
    if (!QTest::qWaitFor([&] { return load.state() == QProcess::NotRunning; },
                         (seconds + 60) * 1000))
        fail("the load generator does not end");
    const double wallS = double(wall.elapsed()) / 1000.0;
    const double cpuS = selfCpuSeconds() - cpu0;
    const double subCpuS = processCpuSeconds(sub.processId()) - subCpu0;
    loadOut += load.readAllStandardOutput();
    const qint64 at = loadOut.indexOf("sent ");
    const quint64 sent = at < 0 ? 0 : loadOut.mid(at + 5).split('\n').first().toULongLong();
    if (sent == 0)
        fail("the load generator sent nothing");

    // Whatever is still on its way arrives.
    // (A wait that times out leaves the shortfall to the figures.)
    (void)QTest::qWaitFor([&] { return monitor.samplesReceived() >= sent; }, 10000);
    (void)QTest::qWaitFor([&] { return quint64(linesIn(subOut)) >= sent; }, 10000);
    monitor.table().flush();
    const double subRss = peakRssMb(QString::number(sub.processId()));
    sub.kill();
    sub.waitForFinished();
    const quint64 received = monitor.samplesReceived();
    const quint64 subReceived = quint64(linesIn(subOut));

    std::sort(behind.begin(), behind.end());
    const double worst = behind.isEmpty() ? 1e9 : behind.back();
    const double p99 = behind.isEmpty() ? 1e9 : behind[qsizetype(double(behind.size() - 1) * 0.99)];

    bench::info(QStringLiteral("network: %1 stations at 1 Hz for %2 s, samples sent")
                    .arg(stations)
                    .arg(seconds),
                double(sent), "messages");
    bool ok = bench::report(QStringLiteral("network: samples dropped by the monitor"),
                            double(sent) - double(std::min(received, sent)), "messages", "<=", 0);
    bench::info(QStringLiteral("network: mosquitto_sub -q 1, samples dropped"),
                double(sent) - double(std::min(subReceived, sent)), "messages");
    ok &= bench::report(QStringLiteral("network: table behind the sending, worst of %1 rows shown")
                            .arg(behind.size()),
                        worst, "s", "<=", kBehindLimitS);
    bench::info(QStringLiteral("network: table behind, 99th percentile"), p99, "s");
    ok &= bench::report(QStringLiteral("network: monitor CPU (window and table included)"),
                        100.0 * cpuS / wallS, "% of a core", "<=", kCpuLimitPercent);
    bench::info(QStringLiteral("network: mosquitto_sub -q 1 -v CPU"), 100.0 * subCpuS / wallS,
                "% of a core");
    ok &= bench::report(QStringLiteral("network: monitor peak RSS"), peakRssMb(), "MB", "<=",
                        kRssLimitMb);
    bench::info(QStringLiteral("network: mosquitto_sub peak RSS"), subRss, "MB");
    bench::info(QStringLiteral("network: rows in the table"), double(monitor.table().rowCount()),
                "stations");
    // The quick run under ctest only proves the benchmark works; figures are for bench/run.
    return quick || ok ? 0 : 1;
}
