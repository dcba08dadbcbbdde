#include "graphs/data_vis_popupGraph.h"

#include "errors/errorLog.h"
#include "graphs/graphRaster.h"
#include "graphs/graphRules.h"
#include "graphs/popupGraphData.h"
#include "records/directories.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QHash>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <utility>
#include <vector>

using graph::CachedCurve;
using graph::ColumnCache;
using graph::CurveRun;
using graph::TextCurve;
using graph::TimeColumn;
using graph::ValueColumn;
using std::chrono::seconds;

namespace {

// Steps whose failures are logged once until they succeed again; curve i logs as kCurveStep + i.
enum Step { kBackground = 1, kTitle, kPaintSteps, kAxes, kAxesTitles, kAutoscale, kRead };
constexpr int kCurveStep = 1000;

// A tick count beyond any screen's resolution means a range or step set by mistake.
constexpr double kMaxTicks = 10000;
constexpr int kTickLength = 5;
constexpr int kFrameWidth = 2;
constexpr int kTitleBaseline = 35;
constexpr double kTitleCharWidth = 10;
constexpr double kAxesTitleCharWidth = 7;
constexpr int kYTitleBaseline = 12;
constexpr int kYLabelBaselineShift = 3;
constexpr double kMinYTickSpacing = 20;
constexpr int kDayEnd = graph::kSecondsPerDay - 1;

const QColor kFrameColor(0xB0, 0xB2, 0xB2);
const QColor kLabelColor(0x70, 0x70, 0x70);

QFont graphFont(int pointSize)
{
    QFont font(QStringLiteral("Open Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(qMax(1, pointSize));
    return font;
}

bool isWhole(double v)
{
    return std::isfinite(v) && v == std::trunc(v);
}

template <class T> const T& at(const QList<T>& list, qsizetype i, const char* what)
{
    if (i < 0 || i >= list.size())
        throw TesselError(kind::IndexError,
                          QStringLiteral("curve %1 has no %2").arg(i).arg(QLatin1String(what)));
    return list[i];
}

// What a curve was drawn with, so that a paint can tell whether the curve image still holds.
struct CurveLook {
    bool visible = false;
    QRgb color = 0;
    Qt::PenStyle style = Qt::SolidLine;
    int xColumn = 0;
    int yColumn = 0; // 0: the curve has no values list
    bool operator==(const CurveLook&) const = default;
};

struct DrawnCurve {
    CurveLook look;
    qsizetype xCount = 0;
    qsizetype yCount = 0;
    qsizetype drawnUpTo = 0;
    bool ended = false;
};

} // namespace

struct popupGraph::State {
    bool caching = true;
    GraphFileReader reader;
    ColumnCache<TimeColumn> times;
    ColumnCache<ValueColumn> values;
    std::vector<const TimeColumn*> xColumns;
    std::vector<const ValueColumn*> yColumns;

    CurveRaster raster;
    bool rasterValid = false;
    QSize rasterSize;
    double rasterScale = 0;
    graph::PlotFrame rasterFrame;
    std::vector<DrawnCurve> drawn;

    QHash<int, QString> reported;
    // The lines of the file read last that were skipped for their time, by line number and
    // bytes, so that each is logged once however often the file is read whole again.
    std::set<std::pair<int, QByteArray>> skippedLines;

    // Logs the lines `update` skipped that were not logged before; a whole read forgets those
    // the file no longer holds.
    void reportSkipped(const GraphFileReader::Update& update)
    {
        std::set<std::pair<int, QByteArray>> kept;
        if (!update.whole)
            kept = std::move(skippedLines);
        for (const GraphFileReader::Update::SkippedLine& line : update.skipped) {
            std::pair<int, QByteArray> key(line.line, line.text);
            if (!skippedLines.count(key) && !kept.count(key))
                record(Recording::Logged, line.failure);
            kept.insert(std::move(key));
        }
        skippedLines = std::move(kept);
    }

    void syncColumns(const QList<QStringList>& x, const QList<QStringList>& y)
    {
        times.beginRound();
        values.beginRound();
        xColumns.clear();
        yColumns.clear();
        for (qsizetype i = 0; i < x.size(); ++i) {
            xColumns.push_back(&times.sync(x[i]));
            yColumns.push_back(i < y.size() ? &values.sync(y[i]) : nullptr);
        }
        times.endRound();
        values.endRound();
    }

    std::vector<CachedCurve> cachedCurves() const
    {
        std::vector<CachedCurve> curves;
        curves.reserve(xColumns.size());
        for (std::size_t i = 0; i < xColumns.size(); ++i)
            curves.emplace_back(*xColumns[i], yColumns[i]);
        return curves;
    }
};

popupGraph::popupGraph(const QString& title, const QString& xTitle, const QString& yTitle,
                       QTime xMin, QTime xMax, double yMin, double yMax, seconds xResolution,
                       double yResolution, const QStringList& legendTitles,
                       const QList<QColor>& colors, const QList<Qt::PenStyle>& styles,
                       const QList<QStringList>& x, const QList<QStringList>& y,
                       const QList<QPointF>& points, int screenWidth, int screenHeight,
                       QWidget* parent)
    : QWidget(parent), p_title(title), xAxesTitle(xTitle), yAxesTitle(yTitle),
      p_xMin(seconds(xMin.isValid() ? xMin.msecsSinceStartOfDay() / 1000 : 0)),
      p_xMax(seconds(xMax.isValid() ? xMax.msecsSinceStartOfDay() / 1000 : kDayEnd)), p_yMin(yMin),
      p_yMax(yMax), p_xResolution(xResolution), p_yResolution(yResolution), p_graphx(x),
      p_graphy(y), p_legendColor(colors), p_legendStyle(styles), p_legendArray(legendTitles),
      p_points(points), char8PixelHeight(double(screenHeight) / 1600.0 * 7.0),
      state_(std::make_unique<State>())
{
    Q_UNUSED(screenWidth);
    setUpErrorLog();
    // Every pixel is painted, white first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

popupGraph::~popupGraph() = default;

QSize popupGraph::sizeHint() const
{
    return {900, 420};
}

QSize popupGraph::minimumSizeHint() const
{
    return {p_xBufferL + p_xBufferR + 120, 2 * p_yBuffer + 80};
}

void popupGraph::setCaching(bool on)
{
    state_->caching = on;
    state_->reader.setIncremental(on);
    state_->rasterValid = false;
    state_->times.clear();
    state_->values.clear();
    state_->xColumns.clear();
    state_->yColumns.clear();
}

bool popupGraph::caching() const
{
    return state_->caching;
}

void popupGraph::reportFailure(int step, const QString& text)
{
    auto it = state_->reported.find(step);
    if (it != state_->reported.end() && *it == text)
        return;
    state_->reported.insert(step, text);
    record(Recording::Logged, text);
}

void popupGraph::clearFailure(int step)
{
    state_->reported.remove(step);
}

template <class Body> bool popupGraph::step(int id, Body&& body)
{
    const QString failure = failureText(std::forward<Body>(body));
    if (failure.isEmpty()) {
        clearFailure(id);
        return true;
    }
    reportFailure(id, failure);
    return false;
}

seconds popupGraph::windowEnd() const
{
    if (lastMeasTime && lastMeasTime->isValid())
        return seconds(lastMeasTime->msecsSinceStartOfDay() / 1000);
    // Before the first sample: now, on the clock the graph's times follow.
    const QString base = p_xTitleArray.isEmpty() ? xAxesTitle : p_xTitleArray.first();
    const QTime now = base == QStringLiteral("Local Time") ? QTime::currentTime()
                                                           : QDateTime::currentDateTimeUtc().time();
    return seconds(now.msecsSinceStartOfDay() / 1000);
}

void popupGraph::autoscale()
{
    if (step(kAutoscale, [this] {
            if (p_graphx.isEmpty())
                return;
            auto scale = [this](const auto& curves) {
                qsizetype first = 0;
                if (windowView) {
                    const seconds end = windowEnd();
                    p_xMin = end - timeWindow;
                    p_xMax = end + std::chrono::minutes(1);
                    first = graph::firstCountedSample(curves, p_xMin.count());
                } else {
                    p_xMin = seconds(0);
                    p_xMax = seconds(kDayEnd);
                    first = 0;
                }
                double lowest = graph::kNoLowest;
                double highest = graph::kNoHighest;
                for (std::size_t i = 0; i < curves.size(); ++i)
                    if (at(lineVisabilityArray, qsizetype(i), "visibility"))
                        graph::widenOver(curves[i], int(i), first, lowest, highest);
                p_xResolution = graph::xStepFor(p_xMax - p_xMin);
                const graph::YScale y = graph::yScaleFor(lowest, highest);
                p_yMin = y.yMin;
                p_yMax = y.yMax;
                p_yResolution = y.step;
                autoscaledWithCurves_ = true;
            };
            if (state_->caching) {
                state_->syncColumns(p_graphx, p_graphy);
                scale(state_->cachedCurves());
            } else {
                scale(graph::textCurves(p_graphx, p_graphy));
            }
        }))
        update();
}

std::optional<GraphFileColumns> popupGraph::parse_rsboutputFile(const QString& path)
{
    std::optional<GraphFileReader::Update> update;
    if (!step(kRead, [&] { update = state_->reader.readUpdate(path); }))
        return std::nullopt;
    state_->reportSkipped(*update);
    state_->reader.apply(std::move(*update));
    return state_->reader.columns();
}

bool popupGraph::loadGraphFile(const QString& path)
{
    std::optional<GraphFileReader::Update> update;
    if (!step(kRead, [&] { update = state_->reader.readUpdate(path); }))
        return false;
    state_->reportSkipped(*update);
    GraphFileColumns& columns = state_->reader.columns();
    if (!update->whole && update->rows.size() > 0) {
        // The columns grow in place only where nothing else shares them: let go of this
        // widget's own references first (a day's column is copied in a millisecond otherwise).
        QStringList* held[] = {&timeArray, &GHI_Array, &DNI_Array, &DHI_Array};
        for (QStringList* list : held)
            *list = QStringList();
        for (QStringList& list : p_graphx)
            list = QStringList();
        for (QStringList& list : p_graphy)
            list = QStringList();
        const auto timeIds = state_->times.release(columns.times);
        const auto ghiIds = state_->values.release(columns.GHI);
        const auto dniIds = state_->values.release(columns.DNI);
        const auto dhiIds = state_->values.release(columns.DHI);
        state_->reader.apply(std::move(*update));
        state_->times.reattach(timeIds, columns.times);
        state_->values.reattach(ghiIds, columns.GHI);
        state_->values.reattach(dniIds, columns.DNI);
        state_->values.reattach(dhiIds, columns.DHI);
    } else {
        state_->reader.apply(std::move(*update));
    }
    timeArray = columns.times;
    GHI_Array = columns.GHI;
    DNI_Array = columns.DNI;
    DHI_Array = columns.DHI;
    p_graphx = {timeArray, timeArray, timeArray};
    p_graphy = {GHI_Array, DNI_Array, DHI_Array};
    return true;
}

bool popupGraph::takeGraphFile(const QString& path, GraphFileReader::Update&& read)
{
    // Without caching every read is whole; without a mark nothing can be read after `read`.
    if (!state_->caching || !read.whole || !read.mark)
        return false;
    std::vector<qint32> seconds = std::move(read.timeSeconds);
    const bool parsed = !seconds.empty() && qsizetype(seconds.size()) == read.rows.size();
    GraphFileReader reader;
    // A read made as the file was written holds no skipped line: the file holds none.
    state_->reportSkipped(read);
    reader.apply(std::move(read));
    try {
        GraphFileReader::Update since = reader.readUpdate(path);
        if (since.whole)
            return false;
        state_->reportSkipped(since);
        reader.apply(std::move(since));
    } catch (const std::exception&) {
        // loadGraphFile meets the same failure and logs it.
        return false;
    }
    state_->reader = std::move(reader);
    const GraphFileColumns& columns = state_->reader.columns();
    timeArray = columns.times;
    GHI_Array = columns.GHI;
    DNI_Array = columns.DNI;
    DHI_Array = columns.DHI;
    p_graphx = {timeArray, timeArray, timeArray};
    p_graphy = {GHI_Array, DNI_Array, DHI_Array};
    if (parsed) {
        // The times were parsed where they were written: the next round finds them parsed, up
        // to the lines appended since.
        TimeColumn column;
        column.takeParsed(std::move(seconds));
        state_->times.adopt(timeArray, std::move(column));
    }
    return true;
}

QList<popupGraph::Tick> popupGraph::xAxisTicks() const
{
    const double span = double((p_xMax - p_xMin).count());
    const double stepSeconds = double(p_xResolution.count());
    if (stepSeconds == 0 || span == 0)
        throw TesselError(kind::ZeroDivisionError,
                          QStringLiteral("x range %1 to %2 in steps of %3 s")
                              .arg(graph::clockText(p_xMin), graph::clockText(p_xMax))
                              .arg(p_xResolution.count()));
    const double intervals = span / stepSeconds;
    if (!std::isfinite(intervals) || intervals > kMaxTicks)
        throw TesselError(kind::ValueError, QStringLiteral("%1 x ticks").arg(intervals));
    const double left = p_xBufferL;
    const double dx = (width() - p_xBufferL - p_xBufferR) / intervals;
    QList<Tick> ticks;
    const int count = int(std::floor(intervals));
    for (int i = 0; i <= count; ++i) {
        Tick tick;
        tick.position = left + i * dx;
        tick.label = graph::clockText(p_xMin + i * p_xResolution);
        const double w = tick.label.size() * char8PixelHeight;
        const bool thin = w > dx;
        tick.labelled = !thin || i % graph::labelEvery(w, dx) == 0;
        tick.dark = thin && tick.labelled;
        ticks.append(tick);
    }
    return ticks;
}

QList<popupGraph::Tick> popupGraph::yAxisTicks() const
{
    const double span = p_yMax - p_yMin;
    const double intervals = (p_yResolution == 0 || span == 0) ? 5.0 : span / p_yResolution;
    if (!std::isfinite(intervals) || intervals > kMaxTicks)
        throw TesselError(kind::ValueError, QStringLiteral("%1 y ticks").arg(intervals));
    const double bottom = height() - p_yBuffer;
    const double dy = (height() - 2 * p_yBuffer) / intervals;
    const bool thin = dy < kMinYTickSpacing;
    const int every = thin ? graph::labelEvery(kMinYTickSpacing, dy) : 1;
    const bool whole = !autoscaledWithCurves_ && isWhole(p_yMin) && isWhole(p_yResolution);
    QList<Tick> ticks;
    const int count = int(std::floor(intervals));
    for (int i = 0; i <= count; ++i) {
        Tick tick;
        tick.position = bottom - i * dy;
        tick.label = graph::yTickText(p_yMin + i * p_yResolution, whole);
        tick.labelled = !thin || i % every == 0;
        tick.dark = thin && tick.labelled;
        ticks.append(tick);
    }
    return ticks;
}

void popupGraph::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    auto paintStep = [&](int id, auto&& body) {
        painter.save();
        const bool ok = step(id, body);
        painter.restore();
        return ok;
    };
    paintStep(kBackground, [&] { p_drawBackground(painter); });
    paintStep(kTitle, [&] { p_drawTitle(painter); });
    if (!paintStep(kPaintSteps, [&] {
            chooseAxesTitles();
            drawCurves(painter);
        }))
        return;
    paintStep(kAxes, [&] { p_drawAxes(painter); });
    paintStep(kAxesTitles, [&] { p_drawAxesTitles(painter); });
}

void popupGraph::p_drawBackground(QPainter& painter)
{
    painter.setPen(Qt::white);
    painter.setBrush(Qt::white);
    painter.drawRect(0, 0, width() - 1, height() - 1);
}

void popupGraph::p_drawTitle(QPainter& painter)
{
    painter.setPen(Qt::black);
    painter.setFont(graphFont(titleFontSize));
    painter.drawText(QPointF(width() / 2.0 - p_title.size() * kTitleCharWidth / 2, kTitleBaseline),
                     p_title);
}

void popupGraph::chooseAxesTitles()
{
    if (p_graphx.isEmpty())
        return;
    qsizetype first = 0;
    for (qsizetype i = 0; i < p_graphx.size(); ++i)
        if (at(lineVisabilityArray, i, "visibility")) {
            first = i;
            break;
        }
    const QStringList& xTitles = p_xTitleArray;
    const QStringList& yTitles = p_yTitleArray;
    QString x = xAxesTitle;
    QString y = yAxesTitle;
    for (qsizetype i = 0; i < p_graphx.size(); ++i) {
        if (i == first) {
            x = at(xTitles, i, "x title");
            y = at(yTitles, i, "y title");
        } else if (i > 0) {
            // Curves that differ leave a blank title rather than one that fits only some.
            const QString& ownX = at(xTitles, i, "x title");
            const QString& ownY = at(yTitles, i, "y title");
            x = ownX == xTitles[i - 1] ? ownX : QStringLiteral(" ");
            y = ownY == yTitles[i - 1] ? ownY : QStringLiteral(" ");
        }
    }
    xAxesTitle = x;
    yAxesTitle = y;
}

void popupGraph::drawCurves(QPainter& painter)
{
    State& s = *state_;
    // The curves are drawn in the pixels of an image of the plot area, its edges included, and
    // so stay inside the plot whatever the samples.
    const double scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const double plotWidth = (width() - p_xBufferR - p_xBufferL) * scale;
    const double plotHeight = (height() - 2 * p_yBuffer) * scale;
    const QSize size(plotWidth >= 0 ? int(std::floor(plotWidth)) + 1 : 0,
                     plotHeight >= 0 ? int(std::floor(plotHeight)) + 1 : 0);
    const graph::PlotFrame frame = graph::PlotFrame::of(0, plotWidth, 0, plotHeight, p_xMin.count(),
                                                        p_xMax.count(), p_yMin, p_yMax);

    // What each curve is to be drawn with, up to the first curve that lacks a setting.
    std::optional<TesselError> lookupFailure;
    std::vector<CurveLook> looks;
    if (s.caching)
        s.syncColumns(p_graphx, p_graphy);
    for (qsizetype i = 0; i < p_graphx.size(); ++i) {
        try {
            CurveLook look;
            look.visible = at(lineVisabilityArray, i, "visibility");
            if (look.visible) {
                look.color = at(p_legendColor, i, "colour").rgba();
                look.style = at(p_legendStyle, i, "line style");
                if (s.caching) {
                    look.xColumn = s.xColumns[std::size_t(i)]->id;
                    look.yColumn = s.yColumns[std::size_t(i)] ? s.yColumns[std::size_t(i)]->id : 0;
                }
            }
            looks.push_back(look);
        } catch (const TesselError& e) {
            lookupFailure = e;
            break;
        }
    }

    bool whole = !s.caching || !s.rasterValid || s.rasterSize != size || s.rasterScale != scale ||
                 s.rasterFrame != frame || s.drawn.size() != looks.size();
    for (std::size_t i = 0; !whole && i < looks.size(); ++i) {
        const DrawnCurve& d = s.drawn[i];
        if (!(d.look == looks[i])) {
            whole = true;
        } else if (looks[i].visible) {
            const qsizetype xCount = s.xColumns[i]->parsed;
            const qsizetype yCount = s.yColumns[i] ? s.yColumns[i]->parsed : 0;
            if (xCount < d.xCount || (d.ended && (xCount != d.xCount || yCount != d.yCount)))
                whole = true;
        }
    }
    if (whole) {
        s.raster.reset(size, scale);
        s.rasterSize = size;
        s.rasterScale = scale;
        s.rasterFrame = frame;
        s.drawn.assign(looks.size(), DrawnCurve());
        for (std::size_t i = 0; i < looks.size(); ++i)
            s.drawn[i].look = looks[i];
        s.rasterValid = s.caching;
    }
    // Drawn afresh, the curves come in their order; added to, a curve may lie under later ones.
    s.raster.setKeepLaterCurvesOnTop(!whole);
    for (std::size_t i = 0; i < looks.size(); ++i) {
        if (!looks[i].visible)
            continue;
        DrawnCurve& d = s.drawn[i];
        if (d.ended || (s.caching && d.drawnUpTo >= s.xColumns[i]->parsed && d.drawnUpTo > 0))
            continue;
        s.raster.setPen(int(i), std::as_const(p_legendColor)[qsizetype(i)],
                        std::as_const(p_legendStyle)[qsizetype(i)]);
        p_graph_it(int(i), d.drawnUpTo);
    }
    if (!s.raster.image().isNull())
        painter.drawImage(QPointF(p_xBufferL, p_yBuffer), s.raster.image());
    if (lookupFailure)
        throw *lookupFailure;
}

void popupGraph::p_graph_it(int curve, qsizetype from)
{
    State& s = *state_;
    DrawnCurve& d = s.drawn[std::size_t(curve)];
    CurveRun run;
    if (s.caching) {
        const TimeColumn& x = *s.xColumns[std::size_t(curve)];
        const ValueColumn* y = s.yColumns[std::size_t(curve)];
        const CachedCurve samples(x, y);
        const qsizetype n = samples.count();
        if (x.ordered && y && y->parsed >= n && y->notNumbers == 0) {
            // In time order and free of faults, only the samples in the window draw anything:
            // one before it is left of the window, and so is its predecessor, and the same on
            // the right. The window's samples are found by their times.
            const auto begin = x.seconds.begin();
            const auto lo = std::lower_bound(begin, begin + n, s.rasterFrame.xMin) - begin;
            const auto hi = std::upper_bound(begin, begin + n, s.rasterFrame.xMax) - begin;
            run = graph::runCurve(samples, curve, s.rasterFrame, std::max<qsizetype>(from, lo), hi,
                                  s.raster);
            run.drawnUpTo = std::max<qsizetype>(n, 1);
        } else {
            run = graph::runCurve(samples, curve, s.rasterFrame, from, n, s.raster);
        }
        d.xCount = n;
        d.yCount = samples.valueCount();
    } else {
        const QStringList* y = curve < p_graphy.size() ? &std::as_const(p_graphy)[curve] : nullptr;
        const TextCurve samples(std::as_const(p_graphx)[curve], y);
        run = graph::runCurve(samples, curve, s.rasterFrame, from, samples.count(), s.raster);
        d.xCount = samples.count();
        d.yCount = samples.valueCount();
    }
    d.drawnUpTo = run.drawnUpTo;
    d.ended = run.failure.has_value();
    if (run.failure)
        reportFailure(kCurveStep + curve, *run.failure);
    else if (from <= 1)
        clearFailure(kCurveStep + curve);
}

void popupGraph::p_drawAxes(QPainter& painter)
{
    const QList<Tick> xTicks = xAxisTicks();
    const QList<Tick> yTicks = yAxisTicks();
    const double left = p_xBufferL;
    const double right = width() - p_xBufferR;
    const double top = p_yBuffer;
    const double bottom = height() - p_yBuffer;

    const QPen frame(kFrameColor, kFrameWidth);
    const QPen dark(Qt::black, kFrameWidth);
    painter.setPen(frame);
    painter.drawLine(QPointF(left, top), QPointF(left, bottom));
    painter.drawLine(QPointF(left, bottom), QPointF(right, bottom));
    painter.drawLine(QPointF(left, top), QPointF(right, top));
    painter.drawLine(QPointF(right, top), QPointF(right, bottom));

    // Labels are placed by their drawn width: the character-count estimate that decides which
    // ticks get one is too narrow for Open Sans and would put the y labels over the frame.
    const QFont font = graphFont(tickFontSize);
    const QFontMetricsF metrics(font, painter.device());
    painter.setFont(font);
    for (const Tick& tick : xTicks) {
        painter.setPen(tick.dark ? dark : frame);
        painter.drawLine(QPointF(tick.position, bottom),
                         QPointF(tick.position, bottom - kTickLength));
        if (!tick.labelled)
            continue;
        painter.setPen(kLabelColor);
        painter.drawText(QPointF(tick.position - metrics.horizontalAdvance(tick.label) / 2,
                                 bottom + xTickBuffer),
                         tick.label);
    }
    for (const Tick& tick : yTicks) {
        painter.setPen(tick.dark ? dark : frame);
        painter.drawLine(QPointF(left, tick.position), QPointF(left + kTickLength, tick.position));
        if (!tick.labelled)
            continue;
        painter.setPen(kLabelColor);
        painter.drawText(QPointF(left - yTickBuffer - metrics.horizontalAdvance(tick.label),
                                 tick.position + kYLabelBaselineShift),
                         tick.label);
    }
}

void popupGraph::p_drawAxesTitles(QPainter& painter)
{
    painter.setPen(Qt::black);
    painter.setFont(graphFont(axesTitleFontSize));
    painter.drawText(QPointF(width() / 2.0 - xAxesTitle.size() * kAxesTitleCharWidth / 2,
                             height() - xAxesTitleBuffer),
                     xAxesTitle);
    painter.translate(0, height());
    painter.rotate(-90);
    painter.drawText(
        QPointF(height() / 2.0 - yAxesTitle.size() * kAxesTitleCharWidth / 2, kYTitleBaseline),
        yAxesTitle);
}
