#pragma once

#include "graphs/data_vis_popupGraph.h"
#include "station/extension.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>
#include <array>

// The marks of `moments` in the graph's time: seconds from the midnight that starts `now`'s day
// in the graph's time base (local or UTC), so a moment of the day before is negative, as the
// window's samples of it are.
QList<popupGraph::Mark> graphMarks(const QList<station::TimeMark>& moments, bool graphTimeLocal,
                                   const QDateTime& now);

// The dashboard graph's x-axis title for the time base of the preferences ("Local" or UTC).
QString xAxisTitleFor(const QString& graphTime);

// Makes the graph's first three curves the instrument's (the GHI, DHI and DNI columns of its
// graph file): each shown, drawn solid and titled for the time base. A curve the graph lacks yet
// gets no samples and the colour of its place in `colours`; the graph's own samples and colours
// stay.
void setInstrumentCurves(popupGraph& graph, const QString& serialNo, const QString& graphFile,
                         const QString& graphTime, const QList<QColor>& colours);

// Which of the dashboard's three curves (GHI, DNI, DHI) and curve rows show, from what the
// instrument measures: all three while the band rotates, for the direct and diffuse model and
// with a second pyranometer; only the diffuse one while the band tracks without it; none
// otherwise. The user's visibility buttons decide within that.

using CurveFlags = std::array<bool, 3>; // GHI, DNI, DHI

struct DashGraphConditions {
    bool allThree = false;
    bool tsbOnly = false;
};
// measurementText: the status table's mode cell; pyr2Status: the page's pyranometer 2 status.
DashGraphConditions dashGraphConditions(const QString& measurementText, const QString& model,
                                        const QString& pyr2Status);

struct CurveRowDecision {
    // 0 when no rule applies: curves and rows stay as they are, so the user's choices persist
    // from poll to poll.
    int rule = 0;
    CurveFlags curvesVisible{};
    CurveFlags rowsShown{};
};
// rowsShown: the rows as they are now (all hidden when the dashboard is built); visIconStatus:
// the visibility buttons' states.
CurveRowDecision curveRowDecision(const DashGraphConditions& conditions,
                                  const CurveFlags& rowsShown, const QList<bool>& visIconStatus);

// The first of the instrument's three curves in the graph; ValueError when the graph has none
// for that serial number.
int firstCurveOf(const popupGraph& graph, const QString& serialNo);

struct DashGraphFeed {
    bool fileRead = false; // false: the graph file could not be read and the curves stay
    CurveRowDecision decision;
};
// Reads the graph file into the graph, applies the decision to the instrument's curves and
// autoscales (which repaints). The caller shows or hides the rows as the decision says. Throws
// when the graph has no curves for the instrument.
DashGraphFeed feedDashGraph(popupGraph& graph, const QString& graphFilePath,
                            const QString& serialNo, const DashGraphConditions& conditions,
                            const CurveFlags& rowsShown, const QList<bool>& visIconStatus);
