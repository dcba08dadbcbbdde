#include "graphs/dashGraphFeed.h"
#include "graphs/data_vis_popupGraph.h"
#include "graphs/graphFixture.h"
#include "graphs/graphRules.h"
#include "graphs/graphWidgetFixture.h"
#include "support/testHome.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPaintEvent>
#include <QScreen>
#include <QTest>
#include <QTimeZone>
#include <cmath>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Compared for exact equality with painted pixels, so a curve under test must come out in the pure
// colour; a blended shade counts as not drawn.
const QColor kRed(0xC3, 0x00, 0x00);
// setCurves takes these in turn and starts again after the third. The colours must differ from one
// another and from frame and background, as the screenshot test tells the curves apart by them.
const QList<QColor> kPalette = {QColor(0x03, 0x33, 0xFF), QColor(0x01, 0xDE, 0x83),
                                QColor(0xFF, 0x40, 0xFF)};

using graphfixture::dashboardGraph;

// Replaces the curves and gives the per-curve lists one entry for each curve, because the paint
// looks a curve's settings up by its index and stops where one is lacking. Ranges, windowView and
// lastMeasTime are left alone; visible must be as long as x.
void setCurves(popupGraph& g, const QList<QStringList>& x, const QList<QStringList>& y,
               const QList<bool>& visible)
{
    g.p_graphx = x;
    g.p_graphy = y;
    g.lineVisabilityArray = visible;
    g.p_legendColor.clear();
    g.p_legendStyle.clear();
    g.p_xTitleArray.clear();
    g.p_yTitleArray.clear();
    for (qsizetype i = 0; i < x.size(); ++i) {
        g.p_legendColor.append(kPalette[i % kPalette.size()]);
        g.p_legendStyle.append(Qt::SolidLine);
        g.p_xTitleArray.append(QStringLiteral("UTC Time"));
        // The curves share one y title, so the axis title does not fall back to a blank as it does
        // when titles differ.
        g.p_yTitleArray.append(g.rawlabels[1]);
    }
}

// Paints the widget at its current size, without showing it. Tests that look at what the paint
// itself sets, such as the axis titles or the log lines, call this for its side effect.
QImage rendered(popupGraph& g)
{
    QImage image(g.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels. Black is not a colour the tests expect from the graph,
    // so an area the paint left out stands out.
    image.fill(Qt::black);
    g.render(&image);
    return image;
}

// Keeps the texts of labelled ticks in axis order. Ticks without a label are dropped, so a test of
// thinning has to look at the ticks themselves.
QStringList labels(const QList<popupGraph::Tick>& ticks)
{
    QStringList out;
    for (const auto& t : ticks)
        if (t.labelled)
            out.append(t.label);
    return out;
}

// Clock texts from one second to another, both ends included when step divides the distance:
// times(0, 60, 10) gives seven. An end before the start gives an empty list, which the tests use
// for curves without samples.
QStringList times(int from, int to, int step)
{
    QStringList out;
    for (int s = from; s <= to; s += step)
        out.append(graph::clockText(std::chrono::seconds(s)));
    return out;
}

// A small plot with whole pixels per second and per unit: the plot runs from (10, 10) to
// (110, 110); the sample (t, v) lies at (10 + t - 50, 110 - v) for the window 00:00:50 to
// 00:02:30 and the values 0 to 100.
std::unique_ptr<popupGraph> pixelGraph(const QStringList& x, const QStringList& y)
{
    // 120 px less a buffer of 10 px on either side leaves 100 px for 100 s and 100 units. At this
    // scale a sample at 60 s with the value 50 lies on (20, 60).
    auto g = dashboardGraph(120, 120);
    g->p_xBufferL = 10;
    g->p_xBufferR = 10;
    g->p_yBuffer = 10;
    setCurves(*g, {x}, {y}, {true});
    g->p_legendColor = {kRed};
    // The ranges are set by hand and hold only as long as autoscale() is not called, which would
    // work them out anew from the samples.
    g->p_xMin = 50s;
    g->p_xMax = 150s;
    g->p_yMin = 0;
    g->p_yMax = 100;
    return g;
}

// The point must lie inside the image: pixelColor gives an invalid colour outside it, and a point
// expected to be blank would then pass unnoticed.
bool isRed(const QImage& image, QPoint p)
{
    return image.pixelColor(p) == kRed;
}

// The paints a widget gets and the region of the last one.
class PaintSpy : public QObject {
public:
    explicit PaintSpy(QWidget* widget) { widget->installEventFilter(this); }
    int count = 0;
    QRegion region;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
            region = static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
};

// What the window shows now: its backing store, not a paint made for the asking.
QImage onScreen(QWidget& w)
{
    return w.screen()->grabWindow(w.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

class TestPopupGraph : public QObject {
    Q_OBJECT
private slots:
    // When this check fails, Qt Test runs none of the test functions, so they need not check the
    // directory again.
    void initTestCase() { QVERIFY(home.isValid()); }

    void beforeAnyCurveTheConstructorScaleHolds()
    {
        auto g = dashboardGraph();
        g->autoscale(); // no curves: nothing is recomputed
        // Five-hour steps and y labels without decimals belong to the scale before any curve; once
        // a range is worked out, 200 reads "200.0" instead.
        QCOMPARE(labels(g->xAxisTicks()),
                 QStringList({"00:00:00", "05:00:00", "10:00:00", "15:00:00", "20:00:00"}));
        QCOMPARE(labels(g->yAxisTicks()), QStringList({"0", "200", "400", "600", "800", "1000"}));
        // The last x tick falls short of the right edge.
        QVERIFY(g->xAxisTicks().last().position < g->width() - g->p_xBufferR - 10);
    }

    // The range is widened by a fifth of its span at both ends and cut into five equal steps. For
    // 0 to 1000 the margin is 200, so the axis runs from -200 to 1200 in steps of 280. For -3 to
    // 12 the margin is 3, which gives -6 to 15 in steps of 4.2.
    void yScaleFromVisibleValues_data()
    {
        QTest::addColumn<QList<QStringList>>("values");
        QTest::addColumn<QList<bool>>("visible");
        QTest::addColumn<QStringList>("expected");
        // The range when no visible curve has a number: -2.8 to 2.8 in five steps of 1.12.
        const QStringList noNumbers = {"-2.8", "-1.68", "-0.56", "0.56", "1.68", "2.8"};
        QTest::newRow("no curve visible")
            << QList<QStringList>{{"1", "2", "3"}} << QList<bool>{false} << noNumbers;
        QTest::newRow("no number")
            << QList<QStringList>{{"N/A", "", "N/A"}} << QList<bool>{true} << noNumbers;
        QTest::newRow("three cleared curves")
            << QList<QStringList>{{}, {}, {}} << QList<bool>{true, true, true} << noNumbers;
        // Equal values have no span to take a margin from, so they need a range of their own:
        // zeros get 1.4 on both sides, while fives get half a unit, 4.5 to 5.5.
        QTest::newRow("all zero") << QList<QStringList>{{"0", "0.0", "0"}} << QList<bool>{true}
                                  << QStringList({"-1.4", "-0.84", "-0.28", "0.28", "0.84", "1.4"});
        QTest::newRow("all five") << QList<QStringList>{{"5", "5.0", "N/A"}} << QList<bool>{true}
                                  << QStringList({"4.5", "4.7", "4.9", "5.1", "5.3", "5.5"});
        QTest::newRow("0 to 1000, not snapped to tidy values")
            << QList<QStringList>{{"0", "1000", "250"}} << QList<bool>{true}
            << QStringList({"-200.0", "80.0", "360.0", "640.0", "920.0", "1200.0"});
        // With the first curve counted, the axis would run from -200 to 1200; the expected labels
        // are those of the fives alone.
        QTest::newRow("a hidden curve leaves the range")
            << QList<QStringList>{{"0", "1000", "250"}, {"5", "5", "5"}} << QList<bool>{false, true}
            << QStringList({"4.5", "4.7", "4.9", "5.1", "5.3", "5.5"});
        QTest::newRow("two curves together")
            << QList<QStringList>{{"-3", "1"}, {"12"}} << QList<bool>{true, true}
            << QStringList({"-6.0", "-1.8", "2.4", "6.6", "10.8", "15.0"});
    }
    void yScaleFromVisibleValues()
    {
        QFETCH(QList<QStringList>, values);
        QFETCH(QList<bool>, visible);
        QFETCH(QStringList, expected);
        // The scale has to be the same whether or not results are kept between calls, so both ways
        // run on a fresh graph.
        for (bool caching : {true, false}) {
            auto g = dashboardGraph();
            g->setCaching(caching);
            QList<QStringList> x;
            // One sample for each value, ten seconds apart from 01:00:00. For an empty curve the
            // end is 3590, before the start, so it gets no times either and both lists stay
            // equally long.
            for (const QStringList& v : values)
                x.append(times(3600, 3600 + 10 * int(v.size() - 1), 10));
            setCurves(*g, x, values, visible);
            g->windowView = false;
            g->autoscale();
            QCOMPARE(labels(g->yAxisTicks()), expected);
            // The whole-day axis does not depend on where the samples lie: twelve ticks from
            // 00:00:00 to 22:00:00, though these curves cover a few seconds after 01:00:00.
            QCOMPARE(labels(g->xAxisTicks()), times(0, 22 * 3600, 7200));
        }
    }

    // The window begins ten minutes before lastMeasTime and ends one minute after it, here
    // 11:50:00 to 12:01:00. These 11 minutes get two-minute steps, so the last tick is 12:00:00.
    void tenMinuteWindowEndsAtTheLatestSample()
    {
        auto g = dashboardGraph();
        // Every 10 s from 11:40:00; the sample just before the window counts, the one before not.
        QStringList x = times(11 * 3600 + 40 * 60, 12 * 3600, 10);
        QStringList y(x.size(), QStringLiteral("100"));
        // The line from this sample into the window is visible, so its value has to count for the
        // y range. The one before it gets a low value that would pull the minimum far down if it
        // were counted too.
        const qsizetype justBefore = x.indexOf("11:49:50");
        y[justBefore] = QStringLiteral("5000");
        y[justBefore - 1] = QStringLiteral("-5000");
        setCurves(*g, {x}, {y}, {true});
        g->lastMeasTime = QTime(12, 0, 0);
        g->autoscale();
        QCOMPARE(graph::clockText(g->p_xMin), QStringLiteral("11:50:00"));
        QCOMPARE(graph::clockText(g->p_xMax), QStringLiteral("12:01:00"));
        QCOMPARE(labels(g->xAxisTicks()), times(11 * 3600 + 50 * 60, 12 * 3600, 120));
        // The counted values run from 100 to 5000. A fifth of that span of 4900 is 980, which puts
        // the ends at 5980 and -880.
        QCOMPARE(g->p_yMax, 5000 + 4900 / 5.0);
        QCOMPARE(g->p_yMin, 100 - 4900 / 5.0);
    }

    // Ten minutes before 00:04:00 is kept as -6 minutes instead of 23:54:00, so the start stays
    // below the end and positions can be worked out by subtraction. Only the label text wraps
    // round to the day before.
    void tenMinuteWindowAcrossMidnight()
    {
        auto g = dashboardGraph();
        setCurves(*g, {times(0, 240, 10)}, {QStringList(25, "7")}, {true});
        g->lastMeasTime = QTime(0, 4, 0);
        g->autoscale();
        QCOMPARE(g->p_xMin, -6min);
        QCOMPARE(labels(g->xAxisTicks()), QStringList({"23:54:00", "23:56:00", "23:58:00",
                                                       "00:00:00", "00:02:00", "00:04:00"}));
        // The values are all 7, so the range takes half a unit below them, as in the row of fives.
        QCOMPARE(g->p_yMin, 6.5);
    }

    // Without a latest sample the window ends one minute after the current UTC time. The clock is
    // read before and after autoscale(), and the time it used must lie between the two readings.
    void tenMinuteWindowBeforeTheFirstSample()
    {
        auto g = dashboardGraph();
        setCurves(*g, {{}, {}, {}}, {{}, {}, {}}, {true, true, true});
        QVERIFY(!g->lastMeasTime);
        // Other tests write to the same log, so the count is compared with this one and not with
        // zero.
        const int logLines = int(home.errorLogLines().size());
        const QTime before = QDateTime::currentDateTimeUtc().time();
        g->autoscale();
        const QTime after = QDateTime::currentDateTimeUtc().time();
        QCOMPARE(home.errorLogLines().size(), logLines);
        QCOMPARE(g->p_xMax - g->p_xMin, 11min);
        const qint64 end = (g->p_xMax - 1min).count();
        // When midnight falls between the two readings, before is the larger one and the bounds
        // mean nothing, so the check is left out.
        if (before <= after) // not across midnight
            QVERIFY(end >= before.msecsSinceStartOfDay() / 1000 &&
                    end <= after.msecsSinceStartOfDay() / 1000);
        QCOMPARE(labels(g->yAxisTicks()).first(), QStringLiteral("-2.8"));
    }

    // The rows come in pairs around the limits. A span exactly on a limit takes the smaller step:
    // 36000 s gives one hour, 36001 s gives two.
    void xStepBySpan_data()
    {
        QTest::addColumn<int>("span");
        QTest::addColumn<int>("step");
        QTest::newRow("whole day") << 86399 << 120 * 60;
        QTest::newRow("just over 10 hours") << 36001 << 120 * 60;
        QTest::newRow("10 hours") << 36000 << 60 * 60;
        QTest::newRow("just over 300 minutes") << 18001 << 60 * 60;
        QTest::newRow("300 minutes") << 18000 << 30 * 60;
        QTest::newRow("just over 190 minutes") << 11401 << 30 * 60;
        QTest::newRow("190 minutes") << 11400 << 20 * 60;
        QTest::newRow("91 minutes") << 5460 << 20 * 60;
        QTest::newRow("90 minutes") << 5400 << 10 * 60;
        QTest::newRow("46 minutes") << 2760 << 10 * 60;
        QTest::newRow("45 minutes") << 2700 << 5 * 60;
        QTest::newRow("21 minutes") << 1260 << 5 * 60;
        QTest::newRow("20 minutes") << 1200 << 2 * 60;
        QTest::newRow("ten-minute view") << 660 << 2 * 60;
        QTest::newRow("10 minutes") << 600 << 60;
        // A step above zero even for an empty span, so that walking the axis by it moves forward.
        QTest::newRow("nothing") << 0 << 60;
    }
    void xStepBySpan()
    {
        QFETCH(int, span);
        QFETCH(int, step);
        QCOMPARE(graph::xStepFor(std::chrono::seconds(span)), std::chrono::seconds(step));
    }

    // A text has at most two decimals and at least one, with spare zeros dropped: 983.5999 rounds
    // to 983.60 and reads "983.6". The whole form has none.
    void yTickTexts_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<QString>("text");
        QTest::newRow("one decimal at least") << 200.0 << false << "200.0";
        QTest::newRow("two decimals") << -2.8 + 1.12 << false << "-1.68";
        QTest::newRow("rounded to two") << 983.5999 << false << "983.6";
        // Rounding -0.001 to two decimals gives a zero that still has its minus sign; the text
        // must not show it.
        QTest::newRow("no negative zero") << -0.001 << false << "0.0";
        // The double nearest to 0.285 lies slightly below it, so correct rounding of the stored
        // value goes down to 0.28.
        QTest::newRow("half a cent, as the decimal text has it") << 0.285 << false << "0.28";
        QTest::newRow("whole numbers before any curve") << 800.0 << true << "800";
    }
    void yTickTexts()
    {
        QFETCH(double, value);
        QFETCH(bool, whole);
        QFETCH(QString, text);
        QCOMPARE(graph::yTickText(value, whole), text);
    }

    // A time is three fields of one or two ASCII digits with colons between, within 23:59:59, and
    // nothing around them. "7:5:3" is 25200 + 300 + 3 = 25503 s. Valid results start at 0, so -1
    // is free to stand for no result.
    void clockTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("seconds"); // -1: not a time
        QTest::newRow("midnight") << "00:00:00" << 0;
        QTest::newRow("last second") << "23:59:59" << 86399;
        QTest::newRow("single digits") << "7:5:3" << 7 * 3600 + 5 * 60 + 3;
        QTest::newRow("hour 24") << "24:00:00" << -1;
        QTest::newRow("minute 60") << "12:60:00" << -1;
        QTest::newRow("no seconds") << "12:00" << -1;
        QTest::newRow("trailing blank") << "12:00:00 " << -1;
        QTest::newRow("three digits") << "012:00:00" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("letters") << "ab:cd:ef" << -1;
        QTest::newRow("second 60") << "23:59:60" << -1;
        // This row and the ones after it have the length of a well-formed hh:mm:ss text, so a
        // parser that goes by length or by colon positions still has to check the characters.
        QTest::newRow("eight characters, fields of one and three digits") << "12:3:456" << -1;
        QTest::newRow("eight characters, a sign") << "+1:00:00" << -1;
        QTest::newRow("eight characters, a letter") << "1a:00:00" << -1;
        // Unicode counts these as digits too, but they are not ASCII. The text has eight
        // characters and takes twelve bytes in UTF-8, so the two parsers see different lengths and
        // must both refuse it.
        QTest::newRow("full-width digits") << QString::fromUtf8("\uff11\uff12:00:00") << -1;
    }
    void clockTexts()
    {
        QFETCH(QString, text);
        QFETCH(int, seconds);
        const auto parsed = graph::parseClockText(text);
        QCOMPARE(parsed ? *parsed : -1, seconds);
        // The passes over a file's bytes read its times by the same rule.
        const auto fromBytes = graph::parseClockBytes(text.toUtf8());
        QCOMPARE(fromBytes ? *fromBytes : -1, seconds);
    }

    // Labels are thinned by the room at the current size, so resizing after autoscale() is enough
    // to change them; the ticks themselves stay.
    void crowdedLabelsAreThinned()
    {
        auto g = dashboardGraph();
        setCurves(*g, {times(0, 60, 10)}, {QStringList(7, "1")}, {true});
        g->windowView = false;
        g->autoscale();
        // Twelve 2-hour steps on 360 px: 30 px apart, labels estimated 8 x 4.725 px wide.
        g->resize(g->p_xBufferL + g->p_xBufferR + 360, 400);
        const auto x = g->xAxisTicks();
        QCOMPARE(x.size(), 12);
        for (int i = 0; i < x.size(); ++i) {
            // An estimated label is 37.8 px wide and ticks are 30 px apart, so neighbours would
            // overlap; every second one leaves 60 px. The labelled ticks are also marked dark to
            // tell them from the bare ones.
            QCOMPARE(x[i].labelled, i % 2 == 0);
            QCOMPARE(x[i].dark, i % 2 == 0);
        }
        // Five y steps on 40 px: 8 px apart, every third labelled.
        g->resize(900, 2 * g->p_yBuffer + 40);
        const auto y = g->yAxisTicks();
        QCOMPARE(y.size(), 6);
        for (int i = 0; i < y.size(); ++i)
            QCOMPARE(y[i].labelled, i % 3 == 0);
        // With room for a label on every tick none is marked dark, as there are no bare ones to
        // tell them from.
        g->resize(900, 400);
        for (const auto& t : g->yAxisTicks())
            QVERIFY(t.labelled && !t.dark);
    }

    // Titles of visible curves are compared: if they agree, that title is used, otherwise a blank.
    // Hidden curves do not take part, so A and B in the third row do not disturb C.
    void axisTitlesFromTheCurves_data()
    {
        QTest::addColumn<QStringList>("xTitles");
        QTest::addColumn<QList<bool>>("visible");
        QTest::addColumn<QString>("expected");
        QTest::newRow("all the same") << QStringList{"Local Time", "Local Time", "Local Time"}
                                      << QList<bool>{true, true, true} << "Local Time";
        QTest::newRow("the last two differ") << QStringList{"UTC Time", "UTC Time", "Local Time"}
                                             << QList<bool>{true, true, true} << " ";
        QTest::newRow("the last curve is the first visible")
            << QStringList{"A", "B", "C"} << QList<bool>{false, false, true} << "C";
        QTest::newRow("none visible: the first curve")
            << QStringList{"A", "A", "A"} << QList<bool>{false, false, false} << "A";
    }
    void axisTitlesFromTheCurves()
    {
        QFETCH(QStringList, xTitles);
        QFETCH(QList<bool>, visible);
        QFETCH(QString, expected);
        auto g = dashboardGraph();
        setCurves(*g, {{}, {}, {}}, {{}, {}, {}}, visible);
        g->p_xTitleArray = xTitles;
        // The axis titles are worked out during the paint, so they cannot be compared before one
        // has run.
        rendered(*g);
        QCOMPARE(g->xAxesTitle, expected);
        QCOMPARE(g->yAxesTitle, g->rawlabels[1]);
    }

    // Which pixels one curve's samples leave on a small plot.
    void samplesOnPixels_data()
    {
        QTest::addColumn<QStringList>("x");
        QTest::addColumn<QStringList>("y");
        QTest::addColumn<QList<QPoint>>("drawn");
        QTest::addColumn<QList<QPoint>>("blank");
        auto t = [](QList<int> seconds) {
            QStringList out;
            for (int s : seconds)
                out.append(graph::clockText(std::chrono::seconds(s)));
            return out;
        };
        QTest::newRow("joined from the third sample on")
            << t({60, 70, 80}) << QStringList{"50", "50", "50"}
            << QList<QPoint>{{30, 60}, {35, 60}, {40, 60}} << QList<QPoint>{{20, 60}, {25, 60}};
        QTest::newRow("a single sample draws nothing")
            << t({100}) << QStringList{"50"} << QList<QPoint>{} << QList<QPoint>{{60, 60}};
        // The second sample gets a point of its own at x = 40 but no line back to the first,
        // though 20 s apart is close enough to join.
        QTest::newRow("the first sample is no point")
            << t({60, 80}) << QStringList{"50", "50"} << QList<QPoint>{{40, 60}}
            << QList<QPoint>{{20, 60}, {30, 60}};
        QTest::newRow("N/A leaves a gap")
            << t({60, 70, 80, 90, 100}) << QStringList{"50", "50", "N/A", "50", "50"}
            << QList<QPoint>{{30, 60}, {50, 60}, {55, 60}, {60, 60}}
            << QList<QPoint>{{20, 60}, {35, 60}, {40, 60}, {45, 60}};
        // From 70 s to 91 s is 21 s, one more than may be joined. The samples at both ends are
        // still drawn, at x = 30 and 51.
        QTest::newRow("more than 20 s apart: not joined")
            << t({60, 70, 91, 100}) << QStringList{"50", "50", "50", "50"}
            << QList<QPoint>{{30, 60}, {51, 60}, {55, 60}, {60, 60}}
            << QList<QPoint>{{40, 60}, {45, 60}};
        QTest::newRow("20 s apart: joined")
            << t({60, 70, 90}) << QStringList{"50", "50", "50"}
            << QList<QPoint>{{30, 60}, {40, 60}, {50, 60}} << QList<QPoint>{{20, 60}, {25, 60}};
        // A line that leaves the plot may span more than 20 s. This one runs 50 s, from (30, 60)
        // towards (80, -40), and is cut at the top edge y = 10, which it meets at x = 55.
        QTest::newRow("out through the top within a minute: up to the edge")
            << t({60, 70, 120}) << QStringList{"50", "50", "150"}
            << QList<QPoint>{{30, 60}, {35, 50}, {40, 40}, {50, 20}}
            << QList<QPoint>{{58, 5}, {60, 0}, {80, 60}};
        QTest::newRow("out through the top after more than a minute: nothing")
            << t({60, 70, 140}) << QStringList{"50", "50", "150"} << QList<QPoint>{{30, 60}}
            << QList<QPoint>{{44, 40}, {58, 20}};
        QTest::newRow("back in from above")
            << t({60, 70, 80}) << QStringList{"50", "150", "50"}
            << QList<QPoint>{{40, 60}, {39, 50}} << QList<QPoint>{{20, 60}, {30, 5}};
        // The sample at 40 s lies at x = 0, left of the plot. Its line to the one at 60 s is drawn
        // from the left edge x = 10 on.
        QTest::newRow("in from the left edge")
            << t({30, 40, 60}) << QStringList{"50", "50", "50"}
            << QList<QPoint>{{12, 60}, {15, 60}, {20, 60}} << QList<QPoint>{{5, 60}, {2, 60}};
        QTest::newRow("back in time, out through the left edge")
            << t({70, 80, 40}) << QStringList{"50", "50", "50"}
            << QList<QPoint>{{12, 60}, {20, 60}, {30, 60}, {40, 60}} << QList<QPoint>{{5, 60}};
        // Both ends are outside, at (30, 160) and (40, -40), yet the line between them crosses the
        // plot, so testing the end points alone would lose it. Its middle is (35, 60).
        QTest::newRow("from below to above: across the whole plot")
            << t({60, 70, 80}) << QStringList{"50", "-50", "150"} << QList<QPoint>{{35, 60}}
            << QList<QPoint>{{38, 5}, {32, 115}, {30, 60}};
        // There is no time difference to divide by here, so the crossing with the top edge cannot
        // come from a slope over time: the line is upright at x = 30, from y = 10 down to 60.
        QTest::newRow("the same time from above: down from the top edge")
            << t({60, 70, 70}) << QStringList{"50", "150", "50"}
            << QList<QPoint>{{30, 15}, {30, 40}, {30, 60}} << QList<QPoint>{{30, 5}};
        QTest::newRow("the same time, both above: nothing beyond the frame")
            << t({60, 70, 70}) << QStringList{"50", "150", "120"} << QList<QPoint>{}
            << QList<QPoint>{{30, 5}, {30, 2}, {30, 0}};
    }
    void samplesOnPixels()
    {
        QFETCH(QStringList, x);
        QFETCH(QStringList, y);
        QFETCH(QList<QPoint>, drawn);
        QFETCH(QList<QPoint>, blank);
        for (bool caching : {true, false}) {
            // A new graph for each way, so the second pass cannot show pixels left from the first.
            auto g = pixelGraph(x, y);
            g->setCaching(caching);
            const QImage image = rendered(*g);
            for (QPoint p : drawn)
                QVERIFY2(isRed(image, p),
                         qPrintable(QStringLiteral("(%1, %2) not drawn").arg(p.x()).arg(p.y())));
            for (QPoint p : blank)
                QVERIFY2(!isRed(image, p),
                         qPrintable(QStringLiteral("(%1, %2) drawn").arg(p.x()).arg(p.y())));
        }
    }

    // The second curve has a letter O in a time, which the parser refuses. Painting happens often,
    // so the error must be logged at the first paint and not repeated at the next, and the sound
    // curve must still appear.
    void brokenCurveIsLoggedOnceAndTheOthersDrawn()
    {
        auto g = pixelGraph({}, {});
        setCurves(*g, {{"00:01:00", "00:01:10", "00:01:20"}, {"00:01:00", "00:01:1O", "00:01:20"}},
                  {{"50", "50", "50"}, {"20", "20", "20"}}, {true, true});
        g->p_legendColor = {kRed, Qt::blue};
        const int before = int(home.errorLogLines().size());
        QImage image = rendered(*g);
        image = rendered(*g);
        const QStringList lines = home.errorLogLines();
        QCOMPARE(lines.size(), before + 1);
        QVERIFY2(lines.last().contains("<class 'ValueError'>") && lines.last().contains("00:01:1O"),
                 qPrintable(lines.last()));
        QVERIFY(isRed(image, {35, 60}));
    }

    // Curves are drawn in order and the frame after them. A colour lacking for the second curve
    // stops the paint in between, which leaves the first curve without a frame; once the colour is
    // there, the next paint is complete.
    void missingCurveSettingEndsThePaint()
    {
        auto g = pixelGraph({"00:01:00", "00:01:10", "00:01:20"}, {"50", "50", "50"});
        g->p_graphx.append(g->p_graphx[0]);
        g->p_graphy.append(QStringList{"20", "20", "20"});
        g->lineVisabilityArray.append(true);
        g->p_xTitleArray.append("UTC Time");
        g->p_yTitleArray.append("x");
        g->p_legendStyle.append(Qt::SolidLine);
        g->p_legendColor = {kRed}; // none for the second curve
        const int before = int(home.errorLogLines().size());
        const QImage image = rendered(*g);
        QCOMPARE(home.errorLogLines().size(), before + 1);
        QVERIFY(home.errorLogLines().last().contains("<class 'IndexError'>"));
        QVERIFY(isRed(image, {35, 60}));                       // the first curve is drawn
        QCOMPARE(image.pixelColor(10, 40), QColor(Qt::white)); // but no frame
        g->p_legendColor.append(Qt::blue);
        const QImage fixed = rendered(*g);
        QCOMPARE(fixed.pixelColor(10, 40), QColor(0xB0, 0xB2, 0xB2));
        // The second curve has the value 20, which lies on y = 90.
        QCOMPARE(fixed.pixelColor(35, 90), QColor(Qt::blue));
    }

    // Both curves pass through (30, 60), where the later, blue one lies on top. When the red one
    // then grows from that point, drawing its new piece over the kept pixels would cover the blue,
    // so the order of the curves has to be kept.
    void aCurveGrownLaterStaysUnderTheCurvesAfterIt()
    {
        auto g = pixelGraph({}, {});
        setCurves(*g, {{"00:01:00", "00:01:10"}, {"00:00:59", "00:01:10", "00:01:21"}},
                  {{"50", "50"}, {"39", "50", "61"}}, {true, true});
        g->p_legendColor = {kRed, Qt::blue};
        QCOMPARE(rendered(*g).pixelColor(30, 60), QColor(Qt::blue));
        g->p_graphx[0].append("00:01:20");
        g->p_graphy[0].append("50");
        const QImage image = rendered(*g);
        QVERIFY(isRed(image, {35, 60}));
        QCOMPARE(image.pixelColor(30, 60), QColor(Qt::blue));
    }

    // Curves that grow a few samples at a time on a plot that keeps its ranges are drawn on
    // the pixels kept from the paint before; the result is what drawing all samples gives.
    void growingCurvesMatchADrawingFromScratch()
    {
        // A walk that leaves the plot at the top and the bottom, with gaps, repeated times,
        // pauses and a step back in time now and then.
        QStringList x;
        QList<QStringList> y(3);
        int t = 0;
        for (int k = 0; k < 143; ++k) {
            // Repeats a time at multiples of 41, pauses for 25 s at those of 23, which is too long
            // to be joined, and steps back 30 s at those of 53. The walk ends at 483 s, so it
            // starts before the 20 s to 400 s window and runs out past it.
            t += k % 41 == 0 ? 0 : (k % 23 == 0 ? 25 : (k % 53 == 0 ? -30 : 3));
            x.append(graph::clockText(std::chrono::seconds(t)));
            // Adding c puts the gaps at a different sample in each curve. The sine alone swings
            // from -15 to 115, beyond the values 0 to 100 at both ends.
            for (int c = 0; c < 3; ++c)
                y[c].append((k + c) % 37 == 0
                                ? QStringLiteral("N/A")
                                : QString::number(50 + 65 * std::sin(k / (5.0 + c)) +
                                                      30 * (graphfixture::noise(k * 3 + c) - 0.5),
                                                  'f', 1));
        }
        // 380 s on 380 px keeps one pixel per second. With dashed and dotted lines, a curve
        // continued on kept pixels must also pick up its pattern where it stopped, or the images
        // differ.
        auto prepare = [](popupGraph& g) {
            g.resize(400, 220);
            g.p_xMin = 20s;
            g.p_xMax = 400s;
            g.p_legendStyle = {Qt::SolidLine, Qt::DashLine, Qt::DotLine};
        };
        auto growing = pixelGraph({}, {});
        setCurves(*growing, {{}, {}, {}}, {{}, {}, {}}, {true, true, true});
        prepare(*growing);
        auto scratch = pixelGraph({}, {});
        setCurves(*scratch, {{}, {}, {}}, {{}, {}, {}}, {true, true, true});
        prepare(*scratch);
        scratch->setCaching(false);

        qsizetype shown = 0;
        // The chunks add up to the 143 samples of the walk. The first paints have one and two
        // samples, where a curve is empty or a single point.
        for (int chunk : {1, 1, 2, 3, 5, 8, 13, 21, 34, 55}) {
            shown += chunk;
            const QStringList times = x.mid(0, shown);
            // Grown as a reader grows them: the old texts kept, new ones after them.
            QList<QStringList> grown = growing->p_graphy;
            for (int c = 0; c < 3; ++c)
                grown[c].append(y[c].mid(grown[c].size(), shown - grown[c].size()));
            QStringList grownTimes = growing->p_graphx[0];
            grownTimes.append(x.mid(grownTimes.size(), shown - grownTimes.size()));
            growing->p_graphx = {grownTimes, grownTimes, grownTimes};
            growing->p_graphy = grown;
            scratch->p_graphx = {times, times, times};
            scratch->p_graphy = {y[0].mid(0, shown), y[1].mid(0, shown), y[2].mid(0, shown)};
            const QImage a = rendered(*growing);
            const QImage b = rendered(*scratch);
            QVERIFY2(a == b, qPrintable(QStringLiteral("after %1 samples").arg(shown)));
        }
    }

    // Drawn from parsed texts kept between paints, grown sample by sample, the graph shows the
    // same pixels as drawing every sample from its texts at once.
    void growingGraphMatchesADrawingFromScratch_data()
    {
        QTest::addColumn<bool>("wholeDay");
        QTest::newRow("whole day") << true;
        QTest::newRow("ten minutes") << false;
    }
    void growingGraphMatchesADrawingFromScratch()
    {
        QFETCH(bool, wholeDay);
        using namespace graphfixture;
        const QString path = home.filePath("growing.txt");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(day(kNoReadingsFrom - 200));
        }
        auto growing = dashboardGraph(1000, 420);
        setCurves(*growing, {{}, {}, {}}, {{}, {}, {}}, {true, true, true});
        growing->p_legendStyle[1] = Qt::DashLine;
        growing->windowView = !wholeDay;
        int last = kNoReadingsFrom - 200;
        // Through the morning, the N/A stretch, and on into the night, where all three curves
        // lie on one another and the y range stays as it is.
        const QList<int> steps = {1, 1, 7, 60, 300, 9000, 1, 3, 20000, 1, 1, 30, 600};
        for (int step : steps) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::Append));
            f.write(lines(last + 1, last + step));
            // QFile buffers what is written; without closing it, the load that follows could miss
            // the new lines.
            f.close();
            last += step;
            QVERIFY(growing->loadGraphFile(path));
            growing->lastMeasTime = QTime(0, 0).addSecs(last);
            growing->autoscale();
            rendered(*growing);
        }
        // Paints once without the first curve, so that what was kept belongs to another set of
        // curves when it is shown again.
        growing->lineVisabilityArray[0] = false;
        growing->autoscale();
        rendered(*growing);
        growing->lineVisabilityArray[0] = true;
        growing->autoscale();

        auto scratch = dashboardGraph(1000, 420);
        scratch->setCaching(false);
        setCurves(*scratch, {{}, {}, {}}, {{}, {}, {}}, {true, true, true});
        scratch->p_legendStyle[1] = Qt::DashLine;
        scratch->windowView = !wholeDay;
        QVERIFY(scratch->loadGraphFile(path));
        // The window is placed by this time, so both graphs need the same one to be comparable.
        scratch->lastMeasTime = growing->lastMeasTime;
        scratch->autoscale();

        const QImage a = rendered(*growing);
        const QImage b = rendered(*scratch);
        // Compared before the pixels, so that a difference in scale is reported as such and not
        // just as unequal images.
        QCOMPARE(scratch->p_yMax, growing->p_yMax);
        QVERIFY(a == b);
        // Two images that were not painted at all would be equal too; this pixel must have lost
        // the black of the fill.
        QVERIFY(a.pixelColor(500, 300) != QColor(Qt::black));
    }

    // On a whole day that keeps its scale, a sample appended repaints no more of the widget
    // than the pixels it changed, and nothing when it changed none, and the window still shows
    // what drawing every sample at once gives; a change of scale repaints the whole graph.
    void appendedSamplesRepaintOnlyThePixelsTheyChange()
    {
        auto line = [](int s, const char* v) {
            return QString::asprintf("%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60).toLatin1() +
                   ',' + v + ',' + v + ',' + v + '\n';
        };
        // The morning's lowest and highest readings set the scale; then a flat stretch.
        QByteArray file = graphfixture::heading();
        for (int s = 8 * 3600; s <= 43100; ++s)
            file += line(s, s == 8 * 3600 ? "0.0" : (s == 9 * 3600 ? "900.0" : "500.0"));
        const QString path = home.filePath("appendedRepaint.txt");
        auto write = [&path](const QByteArray& bytes, QIODevice::OpenMode mode) {
            QFile f(path);
            return f.open(mode) && f.write(bytes) == bytes.size();
        };
        QVERIFY(write(file, QIODevice::WriteOnly));
        auto prepare = [&path](popupGraph& g) {
            setCurves(g, {{}, {}, {}}, {{}, {}, {}}, {true, true, true});
            g.windowView = false;
            QVERIFY(g.loadGraphFile(path));
            g.autoscale();
        };
        auto g = dashboardGraph(1000, 420);
        prepare(*g);
        PaintSpy paints(g.get());
        g->show();
        QVERIFY(QTest::qWaitForWindowExposed(g.get()));
        QTRY_VERIFY(paints.count > 0);
        auto append = [&](int s, const char* v) {
            QVERIFY(write(line(s, v), QIODevice::Append));
            paints.count = 0;
            QVERIFY(g->loadGraphFile(path));
            g->autoscale();
            QCoreApplication::processEvents();
        };

        // The day's 86,400 s lie on 895 px: 11:58:20 and the next two seconds share a column.
        append(43101, "500.0");
        QCOMPARE(paints.count, 0);
        append(43102, "100.0");
        QCOMPARE(paints.count, 1);
        const QRect strip = paints.region.boundingRect();
        QVERIFY2(strip.width() <= 4 && strip.height() < g->height() - 100,
                 qPrintable(QStringLiteral("%1 x %2").arg(strip.width()).arg(strip.height())));
        auto scratch = dashboardGraph(1000, 420);
        scratch->setCaching(false);
        prepare(*scratch);
        QVERIFY(onScreen(*g) == rendered(*scratch).convertToFormat(QImage::Format_RGB32));

        append(43103, "1500.0");
        QCOMPARE(paints.count, 1);
        QCOMPARE(paints.region.boundingRect(), g->rect());
        prepare(*scratch);
        QVERIFY(onScreen(*g) == rendered(*scratch).convertToFormat(QImage::Format_RGB32));
    }

    // Pictures of a day for the eye: build/graph-shots/day.png, the whole day at its end, and
    // tenMinutes.png, the dashboard's view four minutes after a pause in the logging.
    void screenshotsOfAFixtureDay()
    {
        const QString path = home.filePath("shots.txt");
        // Opening with WriteOnly alone empties the file first, and it is closed when the lambda
        // returns, so the load finds the full content.
        auto write = [&path](int lastSecond) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(graphfixture::day(lastSecond)) > 0;
        };
        auto g = dashboardGraph(1400, 480);
        setCurves(*g, {{}, {}, {}}, {{}, {}, {}}, {true, true, true});
        QDir shots(QCoreApplication::applicationDirPath() + QStringLiteral("/../graph-shots"));
        QVERIFY(shots.mkpath("."));

        QVERIFY(write(86399));
        QVERIFY(g->loadGraphFile(path));
        g->windowView = false;
        g->autoscale();
        const QImage day = rendered(*g);
        QVERIFY(day.save(shots.filePath("day.png")));

        // The same path now holds a shorter day than the one loaded before, so the graph has to
        // read it as a new file and not as lines added to the old one.
        QVERIFY(write(14 * 3600 + 4 * 60));
        QVERIFY(g->loadGraphFile(path));
        g->windowView = true;
        g->lastMeasTime = QTime(14, 4, 0);
        g->autoscale();
        const QImage window = rendered(*g);
        QVERIFY(window.save(shots.filePath("tenMinutes.png")));

        // Every curve shows, and the 40 s pause at 14:00:00 breaks them in the window.
        for (const QColor& c : kPalette) {
            int n = 0;
            for (int x = 0; x < day.width(); ++x)
                for (int y = 0; y < day.height(); ++y)
                    n += day.pixelColor(x, y) == c;
            QVERIFY2(n > 500, qPrintable(c.name()));
        }
        const auto ticks = g->xAxisTicks();
        // Ticks of the ten-minute view are two minutes apart, which gives the scale. The first
        // tick is at the window's start, 13:54:00, so it can serve as the origin for the column in
        // the middle of the pause.
        const double pxPerSecond = (ticks[1].position - ticks[0].position) / 120.0;
        const int pause = int(ticks[0].position +
                              (graphfixture::kPauseFrom + 20 - g->p_xMin.count()) * pxPerSecond);
        // Leaves out three pixels at the top and bottom for the frame. A line joined across the
        // pause would colour some pixel of this column.
        for (int y = g->p_yBuffer + 3; y < window.height() - g->p_yBuffer - 3; ++y)
            QCOMPARE(window.pixelColor(pause, y), QColor(Qt::white));
    }

    // Each mark is one pixel column across the plot at its time, drawn over the curves; a mark
    // outside the range is not drawn; nothing else of the picture changes.
    void marksAtTheirTimes()
    {
        for (bool caching : {true, false}) {
            auto g = pixelGraph(times(50, 150, 10), QStringList(11, QStringLiteral("50")));
            g->setCaching(caching);
            const QImage plain = rendered(*g);
            g->setMarks({{60s, QStringLiteral("cleaning")},
                         {120s, QStringLiteral("levelling")},
                         {40s, QStringLiteral("before the window")},
                         {200s, QStringLiteral("after it")}});
            const QImage marked = rendered(*g);
            for (int x = 0; x < marked.width(); ++x)
                for (int y = 0; y < marked.height(); ++y) {
                    // Over the plot and the curve; the frame and the ticks are drawn over it.
                    const bool markColumn = (x == 20 || x == 80) && y > 10 && y < 110;
                    const QColor under = plain.pixelColor(x, y);
                    if (markColumn && (under == Qt::white || under == kRed))
                        QVERIFY2(marked.pixelColor(x, y) == popupGraph::kMarkColor,
                                 qPrintable(QStringLiteral("(%1, %2) unmarked").arg(x).arg(y)));
                    else if (!markColumn) // a translucent tick shows the mark through it
                        QVERIFY2(marked.pixel(x, y) == plain.pixel(x, y),
                                 qPrintable(QStringLiteral("(%1, %2) changed").arg(x).arg(y)));
                }
            QVERIFY(plain.pixelColor(20, 60) == kRed); // the curve crosses the first mark
            // The tooltip's words: a few pixels either side of the line, not between the lines.
            QCOMPARE(g->markTextsAt(22), QStringList{"cleaning"});
            QCOMPARE(g->markTextsAt(78), QStringList{"levelling"});
            QVERIFY(g->markTextsAt(50).isEmpty());
            QVERIFY(g->markTextsAt(10).isEmpty()); // 40 s is outside the window
            g->setMarks({});
            QCOMPARE(rendered(*g), plain);
        }
    }

    void marksInTheGraphsTime_data()
    {
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<qint64>("seconds");
        const QDate today(2027, 1, 2);
        QTest::newRow("today") << QDateTime(today, QTime(6, 30, 5), Qt::UTC) << qint64(23405);
        QTest::newRow("midnight") << QDateTime(today, QTime(0, 0), Qt::UTC) << qint64(0);
        QTest::newRow("the day before")
            << QDateTime(today.addDays(-1), QTime(23, 0), Qt::UTC) << qint64(-3600);
        QTest::newRow("given in another zone")
            << QDateTime(today, QTime(8, 0), QTimeZone(3600)) << qint64(7 * 3600);
    }
    void marksInTheGraphsTime()
    {
        QFETCH(QDateTime, moment);
        QFETCH(qint64, seconds);
        const QDateTime now(QDate(2027, 1, 2), QTime(12, 0), Qt::UTC);
        const QList<popupGraph::Mark> marks =
            graphMarks({{moment, QStringLiteral("m")}}, false, now);
        QCOMPARE(marks.size(), 1);
        QCOMPARE(marks[0].at.count(), seconds);
        QCOMPARE(marks[0].text, QStringLiteral("m"));
    }

private:
    // Holds the graph files and the error log for the whole run. The tests use file names of their
    // own, and compare the log with its length at their start.
    TestHome home;
};

// Widgets need an application object with a GUI before they are created, and this main provides
// it. The class is declared in a source file, so the moc output has to be included after it.
QTEST_MAIN(TestPopupGraph)
#include "tst_popupGraph.moc"
