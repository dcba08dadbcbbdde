// One 90-register poll of the worker over the network: RTU over TCP through Debian's ser2net in
// front of tessel-sim's line, and Modbus TCP to tessel-sim's server, next to Debian's
// `mbpoll -m tcp` on the same Modbus TCP server and the worker's poll on the serial line.

#include "link/commands_QORD.h"
#include "netlink/netAddress.h"
#include "pollBench.h"
#include "support/benchFigures.h"
#include "support/ser2netProcess.h"
#include "support/simProcess.h"
#include "support/testHome.h"

#include <QCoreApplication>
#include <QStandardPaths>

using pollbench::kRegisters;

namespace {

constexpr int kBaud = 115200;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = bench::quickMode(argc, argv);
    TestHome home;
    const int rounds = quick ? 3 : 21;
    const QString mbpoll = QStandardPaths::findExecutable("mbpoll");

    SimProcess sim({.baud = kBaud, .wireTime = true, .modbusTcpPort = 0});
    if (!sim.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(sim.error()));
        return 1;
    }
    // The device server holds its line for good: a unit of its own, so that the serial figure
    // is not taken on a line that ser2net also reads.
    SimProcess served({.baud = kBaud, .wireTime = true});
    Ser2netProcess ser2net;
    const bool haveSer2net = !Ser2netProcess::program().isEmpty();
    if (haveSer2net && !served.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(served.error()));
        return 1;
    }
    if (haveSer2net && !ser2net.start(served.link(), kBaud, 'e')) {
        std::fprintf(stderr, "%s\n", qPrintable(ser2net.error()));
        return 1;
    }
    const auto address = parseNetAddress(sim.modbusTcpAddress());
    if (!address) {
        std::fprintf(stderr, "no Modbus TCP address from tessel-sim\n");
        return 1;
    }

    struct Route {
        QString tag;
        QString comport;
        commThread* worker;
        QList<double> ms;
    };
    commThread serialWorker(VQ27RegisterDictionary());
    commThread rtuTcpWorker(VQ27RegisterDictionary());
    commThread modbusTcpWorker(VQ27RegisterDictionary());
    QList<Route> routes = {{"serial line", sim.link(), &serialWorker, {}},
                           {"modbus tcp", sim.modbusTcpAddress(), &modbusTcpWorker, {}}};
    if (haveSer2net)
        routes.append({"rtu over tcp via ser2net", ser2net.address(), &rtuTcpWorker, {}});
    for (Route& route : routes) {
        route.worker->comport = route.comport;
        route.worker->baudrate = kBaud;
    }
    QList<double> theirs;
    for (int i = 0; i < rounds; ++i) {
        for (Route& route : routes) {
            const double ms = pollbench::workerPollMs(*route.worker);
            if (ms < 0) {
                std::fprintf(stderr, "%s: poll failed: %s\n", qPrintable(route.tag),
                             qPrintable(route.worker->pollFailure));
                return 1;
            }
            route.ms.append(ms);
        }
        if (!mbpoll.isEmpty()) {
            const double ref = pollbench::programMs(
                mbpoll,
                QStringList{"-m", "tcp", "-p", QString::number(address->port), "-a", "1", "-r", "1",
                            "-c", QString::number(kRegisters), "-1", "127.0.0.1"});
            if (ref < 0) {
                std::fprintf(stderr, "mbpoll failed\n");
                return 1;
            }
            theirs.append(ref);
        }
    }

    bool allOk = true;
    const QString tag = QStringLiteral("poll-tcp %1 baud").arg(kBaud);
    bench::info(tag + " ideal wire time", pollbench::idealMs(kBaud), "ms");
    for (const Route& route : routes)
        bench::info(tag + " ours " + route.tag, bench::median(route.ms), "ms");
    if (!haveSer2net)
        std::printf("%s: ser2net not installed, no RTU over TCP figure\n", qPrintable(tag));
    if (!theirs.isEmpty()) {
        const double ref = bench::median(theirs);
        bench::info(tag + " mbpoll -m tcp", ref, "ms");
        allOk &= bench::report(tag + " ours modbus tcp/mbpoll", bench::median(routes[1].ms) / ref,
                               "", "<=", 1.05);
        // mbpoll has no RTU over TCP: the device server's route is set beside the serial line.
        if (haveSer2net)
            bench::info(tag + " ours rtu over tcp via ser2net/serial line",
                        bench::median(routes[2].ms) / bench::median(routes[0].ms), "");
    } else {
        std::printf("%s: mbpoll not installed, no reference\n", qPrintable(tag));
    }
    return quick || allOk ? 0 : 1;
}
