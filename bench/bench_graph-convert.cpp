// Converting a whole day's graph file to the other time base on the worker thread and feeding
// the graph again, next to a plain read and write of the same file measured in the same run;
// and the GUI thread's longest stall from the start of the switch to the end of its completion.

#include "benchHome.h"
#include "station/dataFileOwner.h"
#include "graphs/dashGraphFeed.h"
#include "graphs/data_vis_popupGraph.h"
#include "graphs/graphControls.h"
#include "graphs/graphTimeConversionThread.h"
#include "errors/errorLog.h"
#include "records/textFiles.h"
#include "support/benchFigures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kDaySeconds = 86400;
// The conversion reads, shifts and writes each line once, and the refeed reads it again.
constexpr double kOverFloorLimit = 3.0;
// One frame at 60 Hz: the window must repaint through the conversion.
constexpr double kStallLimitMs = 16.0;
// The stall probe ticks as fast as the event loop allows.
constexpr int kProbeIntervalMs = 1;

QByteArray fullDay(int lines)
{
    QByteArray out = "21/06/2024\ntimestamp,GHI,DNI,DHI\n";
    out.reserve(lines * 32);
    for (int s = 0; s < lines; ++s)
        out += QStringLiteral("%1:%2:%3,%4,801.2,95.3\n")
                   .arg(s / 3600 % 24, 2, 10, QLatin1Char('0'))
                   .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                   .arg(s % 60, 2, 10, QLatin1Char('0'))
                   .arg(s % 1000)
                   .toLatin1();
    return out;
}

// The floor: the file read whole and written back as every rewrite of ours is written (a
// temporary file, synced to the disk, renamed over the old one), with nothing done in between.
void plainReadAndWrite(const QString& path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        std::exit(1);
    const QByteArray bytes = in.readAll();
    in.close();
    try {
        textfile::writeWhole(path, bytes);
    } catch (const TesselError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        std::exit(1);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Local time apart from UTC, so every line really moves.
    qputenv("TZ", "XST-9");
    tzset();
    QApplication app(argc, argv);
    const bool quick = bench::quickMode(argc, argv);
    bench::Home home;
    const int lines = quick ? 3600 : kDaySeconds;
    // A synced write's time varies from one run to the next on a busy disk: the median of
    // this many stands still.
    const int runs = quick ? 2 : 15;
    const QString path = home.filePath(QStringLiteral("graphFile.txt"));
    bench::writeFile(path, fullDay(lines));

    popupGraph graph(QString(), kUtcTimeTitle, QStringLiteral("Irradiance"), QTime(0, 0),
                     QTime(23, 59, 59), 0, 1000, std::chrono::hours(5), 200, {}, {}, {}, {}, {},
                     {}, 1920, 1080);
    graph.resize(1200, 400);
    setInstrumentCurves(graph, QStringLiteral("1234"), path, QStringLiteral("UTC"),
                        {Qt::blue, Qt::green, Qt::magenta});
    graph.windowView = false;
    graph.loadGraphFile(path);
    graph.autoscale();

    graphTimeConversionThread worker;
    QList<double> ours;
    QList<double> floor;
    QList<double> converting;
    double longestStall = 0;
    int readsOnGui = 0; // completions that had to read the file whole on the GUI thread
    for (int run = 0; run < runs; ++run) {
        const QString choice = run % 2 == 0 ? kLocalTimeTitle : kUtcTimeTitle;
        QEventLoop loop;
        QElapsedTimer sinceTick;
        QElapsedTimer timer;
        // The completion, as the window's completion slot does it, on the GUI thread and inside
        // the measured stall: the worker's read taken, what came since read, and the rescale.
        QObject::connect(&worker, &graphTimeConversionThread::returnResponse, &loop, [&] {
            converting.append(timer.nsecsElapsed() / 1e6);
            if (!worker.rewrittenRead || !graph.takeGraphFile(path, std::move(*worker.rewrittenRead)))
                ++readsOnGui;
            worker.rewrittenRead.reset();
            graph.loadGraphFile(path);
            graph.autoscale();
            longestStall = std::max(longestStall, sinceTick.nsecsElapsed() / 1e6);
            loop.quit();
        });
        QObject::connect(&worker, &graphTimeConversionThread::returnFailure, &loop, [&] {
            std::fprintf(stderr, "conversion failed: %s\n", qPrintable(worker.message));
            std::exit(1);
        });
        QTimer probe;
        probe.setInterval(kProbeIntervalMs);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longestStall = std::max(longestStall, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        timer.start();
        worker.choice = choice;
        worker.graphFilepath = path;
        worker.turn = DataFileOwner::instance().reserve(path);
        worker.known = {graph.timeArray, graph.GHI_Array, graph.DNI_Array, graph.DHI_Array};
        sinceTick.start();
        probe.start();
        worker.start();
        loop.exec();
        probe.stop();
        worker.wait();
        ours.append(timer.nsecsElapsed() / 1e6);

        QElapsedTimer plain;
        plain.start();
        plainReadAndWrite(path);
        floor.append(plain.nsecsElapsed() / 1e6);
    }
    const double oursMedian = bench::median(ours);
    const double floorMedian = bench::median(floor);
    bench::info(QStringLiteral("graph convert + refeed, %1 lines").arg(lines), oursMedian, "ms");
    bench::info(QStringLiteral("graph convert alone, %1 lines").arg(lines),
                bench::median(converting), "ms");
    bench::info(QStringLiteral("plain read and write, %1 lines").arg(lines), floorMedian, "ms");
    bench::info(QStringLiteral("graph convert whole reads on the GUI thread"), readsOnGui, "");
    bool ok = bench::report(QStringLiteral("graph convert ours/plain"), oursMedian / floorMedian,
                            "", "<=", kOverFloorLimit);
    ok &= bench::report(QStringLiteral("graph convert longest GUI stall"), longestStall, "ms",
                        "<=", kStallLimitMs);
    return quick || ok ? 0 : 1;
}
