// One 90-register poll transaction of the worker against tessel-sim with wire-time pacing, next
// to the same read by Debian's mbpoll and the ideal wire time of the two frames.

#include "link/commands_QORD.h"
#include "pollBench.h"
#include "support/benchFigures.h"
#include "support/simProcess.h"
#include "support/testHome.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>

using pollbench::idealMs;
using pollbench::kRegisters;
using pollbench::workerPollMs;

namespace {

double mbpollMs(const QString& mbpoll, const QString& link, int baud)
{
    return pollbench::programMs(mbpoll,
                                {"-m", "rtu", "-b", QString::number(baud), "-P", "even", "-a", "1",
                                 "-r", "1", "-c", QString::number(kRegisters), "-1", link});
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = bench::quickMode(argc, argv);
    TestHome home;
    const int rounds = quick ? 3 : 21;
    const QList<int> bauds = quick ? QList<int>{115200} : QList<int>{19200, 115200};
    const QString mbpoll = QStandardPaths::findExecutable("mbpoll");
    bool allOk = true;

    for (int baud : bauds) {
        SimProcess sim({.baud = baud, .wireTime = true});
        if (!sim.start()) {
            std::fprintf(stderr, "%s\n", qPrintable(sim.error()));
            return 1;
        }
        commThread worker(VQ27RegisterDictionary());
        worker.comport = sim.link();
        worker.baudrate = baud;
        QList<double> ours, theirs;
        for (int i = 0; i < rounds; ++i) {
            const double ms = workerPollMs(worker);
            if (ms < 0) {
                std::fprintf(stderr, "poll failed: %s\n", qPrintable(worker.latestError));
                return 1;
            }
            ours.append(ms);
            if (!mbpoll.isEmpty()) {
                const double ref = mbpollMs(mbpoll, sim.link(), baud);
                if (ref < 0) {
                    std::fprintf(stderr, "mbpoll failed\n");
                    return 1;
                }
                theirs.append(ref);
            }
        }
        const QString tag = QStringLiteral("poll %1 baud").arg(baud);
        const double ideal = idealMs(baud);
        bench::info(tag + " ideal wire time", ideal, "ms");
        bench::info(tag + " ours", bench::median(ours), "ms");
        allOk &= bench::report(tag + " ours/ideal", bench::median(ours) / ideal, "", "<=", 1.10);
        if (!theirs.isEmpty()) {
            bench::info(tag + " mbpoll", bench::median(theirs), "ms");
            allOk &= bench::report(tag + " ours/mbpoll", bench::median(ours) / bench::median(theirs),
                                   "", "<=", 1.05);
        } else {
            std::printf("%s: mbpoll not installed, no reference\n", qPrintable(tag));
        }
    }
    // The quick run under ctest only proves the benchmark works; figures are for bench/run.
    return quick || allOk ? 0 : 1;
}
