#pragma once

#include "graphs/data_vis_popupGraph.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QTime>

#include <chrono>
#include <memory>

namespace graphfixture {

// A graph as the main screen constructs it, before any curve: the whole day in UTC, 0 to
// 1000 W/m², five-hour ticks, on a 1920x1080 screen.
inline std::unique_ptr<popupGraph> newGraph()
{
    return std::make_unique<popupGraph>(
        QString(), QStringLiteral("UTC Time"), QStringLiteral("Irradiance (W/m²)"), QTime(0, 0),
        QTime(23, 59, 59), 0, 1000, std::chrono::hours(5), 200, QStringList(), QList<QColor>(),
        QList<Qt::PenStyle>(), QList<QStringList>(), QList<QStringList>(), QList<QPointF>(), 1920,
        1080);
}

// The same graph laid out as the dashboard area shows it: no legend, room for the scale.
inline std::unique_ptr<popupGraph> dashboardGraph(int width = 900, int height = 400)
{
    auto g = newGraph();
    g->p_xBufferL = 80;
    g->legendOn = false;
    g->resize(width, height);
    return g;
}

} // namespace graphfixture
