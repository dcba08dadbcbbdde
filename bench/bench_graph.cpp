// The dashboard graph with a whole day of 1 Hz samples at 1920x1080: (a) the plain way, reading
// the whole file, parsing every text and drawing every sample on each update, against (b) the
// update after one appended line, which reads that line only and draws its samples only; and the
// paint of the whole-day view when every curve has to be drawn again (a colour change, a resize).

#include "graphs/data_vis_popupGraph.h"
#include "graphs/graphFixture.h"
#include "graphs/graphWidgetFixture.h"
#include "support/benchFigures.h"
#include "support/files.h"
#include "support/testHome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <cstdio>
#include <memory>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// The appended lines fill the last minutes of the day, so that the file ends as a full day.
constexpr int kAppendRuns = 300;
constexpr int kFileEnd = 86399 - kAppendRuns;

std::unique_ptr<popupGraph> dashboardGraph()
{
    auto g = graphfixture::newGraph();
    g->p_xBufferL = 80;
    g->legendOn = false;
    g->serialNoArray = {"1234", "1234", "1234"};
    g->p_legendColor = {QColor(0x03, 0x33, 0xFF), QColor(0x01, 0xDE, 0x83),
                        QColor(0xFF, 0x40, 0xFF)};
    g->p_legendStyle = {Qt::SolidLine, Qt::SolidLine, Qt::SolidLine};
    g->lineVisabilityArray = {true, true, true};
    g->p_xTitleArray = {"UTC Time", "UTC Time", "UTC Time"};
    g->p_yTitleArray = {g->rawlabels[1], g->rawlabels[1], g->rawlabels[1]};
    g->windowView = false;
    g->resize(kWidth, kHeight);
    return g;
}

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// One dashboard update: the file read, the scale, the paint.
void update(popupGraph& g, const QString& path, QImage& target, int second)
{
    g.loadGraphFile(path);
    g.lastMeasTime = QTime(0, 0).addSecs(second);
    g.autoscale();
    g.render(&target);
}

} // namespace

int main(int argc, char** argv)
{
    TestHome home;
    QApplication app(argc, argv);
    const bool quick = bench::quickMode(argc, argv);
    const int referenceRuns = quick ? 1 : 7;
    const int appendRuns = quick ? 5 : kAppendRuns;
    const int paintRuns = quick ? 2 : 30;

    const QString path = home.filePath(QStringLiteral("graphFile.txt"));
    if (!writeFile(path, graphfixture::day(kFileEnd))) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    QImage target(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);

    QList<double> reference;
    for (int r = 0; r < referenceRuns; ++r) {
        auto g = dashboardGraph();
        g->setCaching(false);
        QElapsedTimer t;
        t.start();
        update(*g, path, target, kFileEnd);
        reference.append(msSince(t));
    }

    auto g = dashboardGraph();
    update(*g, path, target, kFileEnd);
    QList<double> appended;
    int second = kFileEnd;
    for (int r = 0; r < appendRuns; ++r) {
        ++second;
        if (!appendFile(path, graphfixture::lineAt(second))) {
            std::fprintf(stderr, "cannot append to %s\n", qPrintable(path));
            return 1;
        }
        QElapsedTimer t;
        t.start();
        update(*g, path, target, second);
        appended.append(msSince(t));
    }

    // The dashboard's default view moves its window with every sample.
    g->windowView = true;
    QList<double> windowAppended;
    for (int r = 0; r < appendRuns / 3 + 1; ++r) {
        QElapsedTimer t;
        t.start();
        update(*g, path, target, second - r);
        windowAppended.append(msSince(t));
    }
    g->windowView = false;
    g->autoscale();

    // Every curve drawn again: the colour of one curve changes back and forth.
    QList<double> paints;
    const QColor colors[] = {QColor(0x03, 0x33, 0xFF), QColor(0x00, 0xB0, 0xFF)};
    for (int r = 0; r < paintRuns; ++r) {
        g->p_legendColor[0] = colors[(r + 1) % 2];
        QElapsedTimer t;
        t.start();
        g->render(&target);
        paints.append(msSince(t));
    }
    QList<double> repaints;
    for (int r = 0; r < paintRuns; ++r) {
        QElapsedTimer t;
        t.start();
        g->render(&target);
        repaints.append(msSince(t));
    }

    const double a = bench::median(reference);
    const double b = bench::median(appended);
    bench::info(QStringLiteral("graph full read + autoscale + paint, the plain way (a)"), a,
                QStringLiteral("ms"));
    bench::info(QStringLiteral("graph repaint, nothing changed"), bench::median(repaints),
                QStringLiteral("ms"));
    bench::info(QStringLiteral("graph ten-minute view update: read + autoscale + paint"),
                bench::median(windowAppended), QStringLiteral("ms"));
    bench::report(QStringLiteral("graph whole-day paint, every curve drawn"), bench::median(paints),
                  QStringLiteral("ms"), QStringLiteral("<="), 16);
    bench::report(QStringLiteral("graph appended line: read + autoscale + paint (b)"), b,
                  QStringLiteral("ms"), QStringLiteral("<="), 5);
    bench::report(QStringLiteral("graph (a)/(b)"), b > 0 ? a / b : 0, QString(),
                  QStringLiteral(">="), 10);
    return 0;
}
