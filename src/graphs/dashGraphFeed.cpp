#include "graphs/dashGraphFeed.h"

#include "errors/errorLog.h"
#include "graphs/data_vis_popupGraph.h"
#include "link/QORD_Dicts.h"

namespace {

constexpr int kGHI = 0;
constexpr int kDHI = 2;

} // namespace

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
    const auto button = [&](int i) { return visIconStatus.value(i, true); };
    CurveRowDecision d;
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
    graph.autoscale();
    return feed;
}
