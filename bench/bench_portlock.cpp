// Four copies of the master on one port, each a process of its own, polling and writing as fast
// as the port lock lets them for a minute: no two exchanges may overlap, every exchange either
// goes through or is turned away before it touches the line, and the simulated unit hears
// exactly the writes that went through, in their order.

#include "errors/errorLog.h"
#include "link/QORD_Dicts.h"
#include "link/modbusMaster.h"
#include "support/benchFigures.h"
#include "support/simProcess.h"
#include "support/testHome.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTextStream>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kContenders = 4;
constexpr int kFullSeconds = 60;
// Enough for thousands of lock attempts under ctest.
constexpr int kQuickSeconds = 3;
// A contender that outlives its run by this much is stuck.
constexpr int kContenderGraceMs = 30000;

qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               SteadyClock::now().time_since_epoch())
        .count();
}

// One contender: prints "held START END VALUE" for every exchange that went through (the
// window lies wholly inside the time its master held the port; steady_clock is the same
// monotonic clock in every process), "fail KIND: MESSAGE" for every other failure, and
// "busy N" at the end.
int contend(const QString& link, int index, int seconds)
{
    const int address = VQ27RegisterDictionary().row("bandOffset").address;
    const auto deadline = SteadyClock::now() + std::chrono::seconds(seconds);
    QTextStream out(stdout);
    ModbusMaster master(link, 1);
    master.setLine(19200, Parity::Even, StopBits::One);
    qint64 busy = 0;
    for (int n = 0; SteadyClock::now() < deadline; ++n) {
        // Values repeat after 65536 writes; the order the unit heard them in still tells.
        const int value = (n * kContenders + index) & 0xFFFF;
        try {
            master.readRegisters(90);
            const qint64 start = nowNs();
            master.writeRegister(address, value, false);
            const qint64 end = nowNs();
            master.close();
            out << "held " << start << ' ' << end << ' ' << value << '\n';
        } catch (const TesselError& e) {
            master.close();
            if (e.kind() == kind::PermissionError)
                ++busy;
            else
                out << "fail " << e.kind() << ": " << e.message() << '\n';
        }
    }
    out << "busy " << busy << '\n';
    return 0;
}

struct Window {
    qint64 start;
    qint64 end;
    int value;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QStringLiteral("--contender"))
        return contend(args[2], args[3].toInt(), args[4].toInt());

    const bool quick = bench::quickMode(argc, argv);
    const int seconds = quick ? kQuickSeconds : kFullSeconds;
    TestHome home;
    SimProcess sim;
    if (!sim.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(sim.error()));
        return 1;
    }

    std::vector<std::unique_ptr<QProcess>> contenders;
    for (int i = 0; i < kContenders; ++i) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(app.applicationFilePath(), {QStringLiteral("--contender"), sim.link(),
                                                   QString::number(i), QString::number(seconds)});
        contenders.push_back(std::move(process));
    }

    QList<Window> windows;
    QStringList failures;
    qint64 busy = 0;
    for (auto& process : contenders) {
        if (!process->waitForFinished(seconds * 1000 + kContenderGraceMs) ||
            process->exitCode() != 0) {
            std::fprintf(stderr, "a contender did not finish: %s\n",
                         qPrintable(process->errorString()));
            process->kill();
            return 1;
        }
        const QList<QByteArray> lines = process->readAllStandardOutput().split('\n');
        for (const QByteArray& line : lines) {
            const QList<QByteArray> words = line.split(' ');
            if (words.value(0) == "held" && words.size() == 4)
                windows.append({words[1].toLongLong(), words[2].toLongLong(), words[3].toInt()});
            else if (words.value(0) == "busy" && words.size() == 2)
                busy += words[1].toLongLong();
            else if (words.value(0) == "fail")
                failures.append(QString::fromUtf8(line.mid(5)));
        }
    }

    std::sort(windows.begin(), windows.end(),
              [](const Window& a, const Window& b) { return a.start < b.start; });
    int overlaps = 0;
    for (qsizetype i = 1; i < windows.size(); ++i)
        if (windows[i].start < windows[i - 1].end)
            ++overlaps;
    const QStringList heard = sim.writes();
    qsizetype misheard = std::abs(heard.size() - windows.size());
    for (qsizetype i = 0; i < std::min(heard.size(), windows.size()); ++i)
        if (heard[i] != QStringLiteral("bandOffset %1").arg(windows[i].value))
            ++misheard;

    const QString tag = QStringLiteral("port lock, %1 processes, %2 s").arg(kContenders).arg(seconds);
    bench::info(tag + " exchanges", double(windows.size()), "");
    bench::info(tag + " turned away", double(busy), "");
    bool ok = bench::report(tag + " overlapping exchanges", overlaps, "", "<=", 0);
    ok &= bench::report(tag + " failed exchanges", double(failures.size()), "", "<=", 0);
    ok &= bench::report(tag + " writes misheard by the unit", double(misheard), "", "<=", 0);
    // Without contention the run proves nothing.
    ok &= bench::report(tag + " contenders turned away", double(busy), "", ">=", 1);
    failures.removeDuplicates();
    for (const QString& failure : failures.mid(0, 10))
        std::printf("  %s\n", qPrintable(failure));
    std::printf("%s: %s\n", qPrintable(tag), ok ? "pass" : "fail");
    // Not a timing figure: an overlap is a fault in any mode, the quick one included.
    return ok ? 0 : 1;
}
