#include "graphs/dashGraphFeed.h"

#include "errors/errorLog.h"
#include "graphs/data_vis_popupGraph.h"
#include "link/QORD_Dicts.h"

namespace {

constexpr int kGHI = 0;
constexpr int kDHI = 2;

} // namespace

QString xAxisTitleFor(const QString& graphTime)
{
    return graphTime == QStringLiteral("Local") ? QStringLiteral("Local Time")
                                                : QStringLiteral("UTC Time");
}

void setInstrumentCurves(popupGraph& graph, const QString& serialNo, const QString& graphFile,
                         const QString& graphTime, const QList<QColor>& colours)
{
    constexpr int kCurves = 3;
    graph.serialNoArray = QStringList(kCurves, serialNo);
    graph.p_legendStyle = QList<Qt::PenStyle>(kCurves, Qt::SolidLine);
    graph.lineVisabilityArray = QList<bool>(kCurves, true);
    graph.p_fileArray = QStringList(kCurves, graphFile);
    graph.p_legendArray = {QStringLiteral("GHI"), QStringLiteral("DHI"), QStringLiteral("DNI")};
    graph.p_xTitleArray = QStringList(kCurves, xAxisTitleFor(graphTime));
    graph.p_yTitleArray = QStringList(kCurves, graph.rawlabels.value(1));
    // A graph built without an instrument has no curves to point at yet.
    while (graph.p_graphx.size() < kCurves)
        graph.p_graphx.append(QStringList());
    while (graph.p_graphy.size() < kCurves)
        graph.p_graphy.append(QStringList());
    // The next missing place picks the colour: with one colour held, colours[1] and colours[2] are
    // added; a place beyond `colours` gets an invalid colour.
    while (graph.p_legendColor.size() < kCurves)
        graph.p_legendColor.append(colours.value(int(graph.p_legendColor.size())));
}

DashGraphConditions dashGraphConditions(const QString& measurementText, const QString& model,
                                        const QString& pyr2Status)
{
    const bool pyr2Connected = pyr2Status == QStringLiteral("Connected");
    DashGraphConditions c;
    c.allThree = measurementText.contains(QStringLiteral("RSB")) || isVQ38(model) || pyr2Connected;
    c.tsbOnly = measurementText.contains(QStringLiteral("TSB")) && !pyr2Connected;
    return c;
}

CurveRowDecision curveRowDecision(const DashGraphConditions& conditions,
                                  const CurveFlags& rowsShown, const QList<bool>& visIconStatus)
{
    // A button without a state counts as on.
    const auto button = [&](int i) { return visIconStatus.value(i, true); };
    CurveRowDecision d;
    // Needs the GHI row hidden: with allThree alone set, rows {false, false, false} give rule 1,
    // and the next call with {true, true, true} gives rule 0.
    if (!rowsShown[kGHI] && conditions.allThree) {
        d.rule = 1;
        d.curvesVisible = {button(0), button(1), button(2)};
        d.rowsShown = {true, true, true};
    } else if ((rowsShown[kGHI] && conditions.tsbOnly) ||
               (!rowsShown[kDHI] && conditions.tsbOnly)) {
        d.rule = rowsShown[kGHI] ? 2 : 3;
        d.curvesVisible = {false, false, button(kDHI)};
        d.rowsShown = {false, false, true};
    } else if (!conditions.allThree && !conditions.tsbOnly && rowsShown[kDHI]) {
        d.rule = 4;
        d.curvesVisible = {false, false, false};
        d.rowsShown = {false, false, false};
    } else {
        // Rows pass through unchanged, but curvesVisible stays all false here and must not be
        // applied; feedDashGraph checks the rule first.
        d.rowsShown = rowsShown;
    }
    return d;
}

int firstCurveOf(const popupGraph& graph, const QString& serialNo)
{
    const qsizetype first = graph.serialNoArray.indexOf(serialNo);
    if (first < 0)
        throw TesselError(
            kind::ValueError,
            QStringLiteral("the graph has no curves for the instrument %1").arg(serialNo));
    return int(first);
}

DashGraphFeed feedDashGraph(popupGraph& graph, const QString& graphFilePath,
                            const QString& serialNo, const DashGraphConditions& conditions,
                            const CurveFlags& rowsShown, const QList<bool>& visIconStatus)
{
    // Looked up before the file is read, so a missing instrument throws with the graph untouched.
    const int first = firstCurveOf(graph, serialNo);
    DashGraphFeed feed;
    // An unreadable file is logged once by the graph, which keeps its curves.
    feed.fileRead = graph.loadGraphFile(graphFilePath);
    feed.decision = curveRowDecision(conditions, rowsShown, visIconStatus);
    if (feed.decision.rule != 0) {
        // Curves prepared without visibility flags get them here rather than failing the paint.
        while (graph.lineVisabilityArray.size() < first + 3)
            graph.lineVisabilityArray.append(true);
        for (int i = 0; i < 3; ++i)
            graph.lineVisabilityArray[first + i] = feed.decision.curvesVisible[size_t(i)];
    }
    // Comes after the visibility flags, because the scale is taken from visible curves only; it
    // runs after a failed read as well.
    graph.autoscale();
    return feed;
}

QList<popupGraph::Mark> graphMarks(const QList<station::TimeMark>& moments, bool graphTimeLocal,
                                   const QDateTime& now)
{
    const auto inBase = [graphTimeLocal](const QDateTime& t) {
        return graphTimeLocal ? t.toLocalTime() : t.toUTC();
    };
    const QDateTime base = inBase(now);
    const QDateTime midnight(base.date(), QTime(0, 0), base.timeSpec());
    QList<popupGraph::Mark> marks;
    for (const station::TimeMark& m : moments) {
        // Wall-clock seconds, so that a day with a clock change still places a mark where
        // the samples of its time of day are.
        const QDateTime t = inBase(m.utc);
        const qint64 days = midnight.date().daysTo(t.date());
        const qint64 secs = days * 86400 + t.time().msecsSinceStartOfDay() / 1000;
        marks.append({std::chrono::seconds(secs), m.text});
    }
    return marks;
}
