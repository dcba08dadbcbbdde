#include "graphs/data_vis_popupGraph.h"

#include "errors/errorLog.h"
#include "graphs/graphRaster.h"
#include "graphs/graphRules.h"
#include "graphs/popupGraphData.h"
#include "records/directories.h"
#include "station/freedMemory.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QHash>
#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <array>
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
enum Step { kBackground = 1, kTitle, kPaintSteps, kAxes, kAxesTitles, kAutoscale, kRead, kMarks };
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

// The per-curve lists may be shorter than the list of curves. Instead of an unchecked index, this
// throws an error naming the curve and the setting, which step() can log.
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
    // Ids of the cached columns, so that a curve pointed at another column compares as changed;
    // both stay 0 for a hidden curve and without caching.
    int xColumn = 0;
    int yColumn = 0; // 0: the curve has no values list
    bool operator==(const CurveLook&) const = default;
};

// How far a curve is drawn in the image, and the sample counts it was drawn from, which drawCurves
// compares with the columns.
struct DrawnCurve {
    CurveLook look;
    qsizetype xCount = 0;
    qsizetype yCount = 0;
    qsizetype drawnUpTo = 0;
    // Drawing stopped at a failure, and the curve is skipped until the image is started over.
    bool ended = false;
};

// The curve image's size and what its pixels show.
struct CurveArea {
    QSize size;
    graph::PlotFrame frame;
};

// Everything a paint draws from besides the curves' samples: while it is what the last whole
// paint had, samples appended since change only the curve image's pixels they cover.
struct PaintInputs {
    QSize size;
    double devicePixelRatio = 0;
    QString title;
    QString xAxesTitle;
    QString yAxesTitle;
    QStringList xTitles;
    QStringList yTitles;
    seconds xMin{};
    seconds xMax{};
    seconds xResolution{};
    double yMin = 0;
    double yMax = 0;
    double yResolution = 0;
    QList<QColor> colors;
    QList<Qt::PenStyle> styles;
    QList<bool> visible;
    qsizetype curves = 0;
    std::array<int, 9> layout{}; // the buffers and font sizes
    double char8PixelHeight = 0;
    bool autoscaledWithCurves = false;
    bool operator==(const PaintInputs&) const = default;
};

} // namespace

struct popupGraph::State {
    bool caching = true;
    GraphFileReader reader;
    ColumnCache<TimeColumn> times;
    ColumnCache<ValueColumn> values;
    // Pointers into the two caches, one per curve and rebuilt by syncColumns; the values pointer
    // is null for a curve without a values list.
    std::vector<const TimeColumn*> xColumns;
    std::vector<const ValueColumn*> yColumns;

    CurveRaster raster;
    // What the last paint of the whole widget drew from, when every step of it succeeded.
    std::optional<PaintInputs> painted;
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

    // Matches each curve's lists to cached columns in one round. Addresses are kept while later
    // lists are synced, so the caches must not move a column within a round.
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

    static CurveArea curveArea(const popupGraph& g, double scale)
    {
        // The curves are drawn in the pixels of an image of the plot area, its edges included, and
        // so stay inside the plot whatever the samples.
        const double plotWidth = (g.width() - g.p_xBufferR - g.p_xBufferL) * scale;
        const double plotHeight = (g.height() - 2 * g.p_yBuffer) * scale;
        CurveArea area;
        area.size = QSize(plotWidth >= 0 ? int(std::floor(plotWidth)) + 1 : 0,
                          plotHeight >= 0 ? int(std::floor(plotHeight)) + 1 : 0);
        area.frame = graph::PlotFrame::of(0, plotWidth, 0, plotHeight, g.p_xMin.count(),
                                          g.p_xMax.count(), g.p_yMin, g.p_yMax);
        return area;
    }

    std::vector<CurveLook> curveLooks(const popupGraph& g,
                                      std::optional<TesselError>& lookupFailure) const
    {
        // What each curve is to be drawn with, up to the first curve that lacks a setting.
        std::vector<CurveLook> looks;
        for (qsizetype i = 0; i < g.p_graphx.size(); ++i) {
            try {
                CurveLook look;
                look.visible = at(g.lineVisabilityArray, i, "visibility");
                if (look.visible) {
                    look.color = at(g.p_legendColor, i, "colour").rgba();
                    look.style = at(g.p_legendStyle, i, "line style");
                    if (caching) {
                        look.xColumn = xColumns[std::size_t(i)]->id;
                        look.yColumn = yColumns[std::size_t(i)] ? yColumns[std::size_t(i)]->id : 0;
                    }
                }
                looks.push_back(look);
            } catch (const TesselError& e) {
                lookupFailure = e;
                break;
            }
        }
        return looks;
    }

    bool wholeCurveDraw(const std::vector<CurveLook>& looks, const CurveArea& area,
                        double scale) const
    {
        if (!caching || !rasterValid || rasterSize != area.size || rasterScale != scale ||
            rasterFrame != area.frame || drawn.size() != looks.size())
            return true;
        for (std::size_t i = 0; i < looks.size(); ++i) {
            const DrawnCurve& d = drawn[i];
            if (!(d.look == looks[i]))
                return true;
            if (looks[i].visible) {
                const qsizetype xCount = xColumns[i]->parsed;
                const qsizetype yCount = yColumns[i] ? yColumns[i]->parsed : 0;
                if (xCount < d.xCount || (d.ended && (xCount != d.xCount || yCount != d.yCount)))
                    return true;
            }
        }
        return false;
    }

    void drawNewSamples(popupGraph& g, const std::vector<CurveLook>& looks, bool addedTo)
    {
        // Drawn afresh, the curves come in their order; added to, a curve may lie under later ones.
        raster.setKeepLaterCurvesOnTop(addedTo);
        for (std::size_t i = 0; i < looks.size(); ++i) {
            if (!looks[i].visible)
                continue;
            DrawnCurve& d = drawn[i];
            if (d.ended || (caching && d.drawnUpTo >= xColumns[i]->parsed && d.drawnUpTo > 0))
                continue;
            raster.setPen(int(i), std::as_const(g.p_legendColor)[qsizetype(i)],
                          std::as_const(g.p_legendStyle)[qsizetype(i)]);
            g.p_graph_it(int(i), d.drawnUpTo);
        }
    }

    static PaintInputs paintInputs(const popupGraph& g)
    {
        PaintInputs in;
        in.size = g.size();
        in.devicePixelRatio = g.devicePixelRatioF();
        in.title = g.p_title;
        in.xAxesTitle = g.xAxesTitle;
        in.yAxesTitle = g.yAxesTitle;
        in.xTitles = g.p_xTitleArray;
        in.yTitles = g.p_yTitleArray;
        in.xMin = g.p_xMin;
        in.xMax = g.p_xMax;
        in.xResolution = g.p_xResolution;
        in.yMin = g.p_yMin;
        in.yMax = g.p_yMax;
        in.yResolution = g.p_yResolution;
        in.colors = g.p_legendColor;
        in.styles = g.p_legendStyle;
        in.visible = g.lineVisabilityArray;
        in.curves = g.p_graphx.size();
        in.layout = {g.p_xBufferL,   g.p_xBufferR,        g.p_yBuffer,
                     g.xTickBuffer,  g.yTickBuffer,       g.xAxesTitleBuffer,
                     g.tickFontSize, g.axesTitleFontSize, g.titleFontSize};
        in.char8PixelHeight = g.char8PixelHeight;
        in.autoscaledWithCurves = g.autoscaledWithCurves_;
        return in;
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

// An invalid time opens the range to that end of the day. char8PixelHeight scales with the screen:
// 7 for a height of 1600, 4.725 for 1080; the x labels are thinned by it.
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
    state_->painted.reset();
    state_->times.clear();
    state_->values.clear();
    state_->xColumns.clear();
    state_->yColumns.clear();
}

bool popupGraph::caching() const
{
    return state_->caching;
}

// A step that fails at every paint logs once; a different text for the same step counts as news
// and is logged again.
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

// failureText runs the body and returns an empty text when nothing failed. Success forgets the
// step's last failure, so the same one is logged anew if it returns.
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

// The right end of the moving window in seconds since midnight: a last measurement at 12:00:30
// gives 43230.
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
    if (step(kAutoscale,
             [this] {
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
             }) &&
        !drawAppendedSamples())
        update();
}

bool popupGraph::drawAppendedSamples()
{
    State& s = *state_;
    if (!s.caching || !s.rasterValid || !s.painted || !(*s.painted == State::paintInputs(*this)))
        return false;
    try {
        const double scale = devicePixelRatioF();
        const CurveArea area = State::curveArea(*this, scale);
        std::optional<TesselError> lookupFailure;
        const std::vector<CurveLook> looks = s.curveLooks(*this, lookupFailure);
        if (lookupFailure || s.wholeCurveDraw(looks, area, scale))
            return false;
        // What the next paint would draw into the curve image, drawn now: the widget then
        // repaints only the pixels that changed, and not at all while the samples fall on the
        // pixels drawn already.
        s.raster.takeChanged();
        s.drawNewSamples(*this, looks, true);
        const QRect changed = s.raster.takeChanged();
        if (!changed.isEmpty())
            update(QRectF(p_xBufferL + changed.x() / scale, p_yBuffer + changed.y() / scale,
                          changed.width() / scale, changed.height() / scale)
                       .toAlignedRect()
                       .adjusted(-1, -1, 1, 1));
        return true;
    } catch (const std::exception&) {
        // The whole paint meets the same failure and logs it.
        s.rasterValid = false;
        return false;
    }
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
    const bool whole = update->whole;
    update.reset();
    timeArray = columns.times;
    GHI_Array = columns.GHI;
    DNI_Array = columns.DNI;
    DHI_Array = columns.DHI;
    p_graphx = {timeArray, timeArray, timeArray};
    p_graphy = {GHI_Array, DNI_Array, DHI_Array};
    // A whole day's read leaves the file's bytes and the pools of its texts behind.
    if (whole)
        handBackFreedMemory();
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

// Places a tick at each step from the left edge. For 0 to 86399 s in steps of 7200 s there are
// just under 12 intervals, so ticks 0 to 11, the last at 22:00.
QList<popupGraph::Tick> popupGraph::xAxisTicks() const
{
    const double span = double((p_xMax - p_xMin).count());
    const double stepSeconds = double(p_xResolution.count());
    // A zero step or a zero span would end up as a divisor, here or in dx.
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
        // An estimated width: 5 characters at 7 pixels take 35, too much for ticks 30 apart.
        // labelEvery then says which ticks keep a label, and these are drawn dark.
        const double w = tick.label.size() * char8PixelHeight;
        const bool thin = w > dx;
        tick.labelled = !thin || i % graph::labelEvery(w, dx) == 0;
        tick.dark = thin && tick.labelled;
        ticks.append(tick);
    }
    return ticks;
}

// Counts from the bottom up. Unlike the x axis, a zero range or step is no error here: it falls
// back to 5 intervals.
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

void popupGraph::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    auto paintStep = [&](int id, auto&& body) {
        painter.save();
        const bool ok = step(id, body);
        painter.restore();
        return ok;
    };
    state_->painted.reset();
    bool ok = paintStep(kBackground, [&] { p_drawBackground(painter); });
    ok = paintStep(kTitle, [&] { p_drawTitle(painter); }) && ok;
    if (!paintStep(kPaintSteps, [&] {
            chooseAxesTitles();
            drawCurves(painter);
        }))
        return;
    if (!marks_.isEmpty())
        paintStep(kMarks, [&] { drawMarks(painter); });
    ok = paintStep(kAxes, [&] { p_drawAxes(painter); }) && ok;
    ok = paintStep(kAxesTitles, [&] { p_drawAxesTitles(painter); }) && ok;
    if (ok && event->rect().contains(rect()))
        state_->painted = State::paintInputs(*this);
}

void popupGraph::setMarks(const QList<Mark>& marks)
{
    if (marks == marks_)
        return;
    marks_ = marks;
    update();
}

double popupGraph::xOfTime(std::chrono::seconds at) const
{
    const double span = double((p_xMax - p_xMin).count());
    if (span <= 0)
        return p_xBufferL;
    return p_xBufferL + (width() - p_xBufferL - p_xBufferR) * double((at - p_xMin).count()) / span;
}

QStringList popupGraph::markTextsAt(double x) const
{
    // A line one pixel wide is hard to hit: the tooltip answers a little either side of it.
    constexpr double kMarkHitPx = 4;
    QStringList texts;
    for (const Mark& m : marks_)
        if (m.at >= p_xMin && m.at <= p_xMax && std::abs(xOfTime(m.at) - x) <= kMarkHitPx)
            texts.append(m.text);
    return texts;
}

void popupGraph::drawMarks(QPainter& painter)
{
    painter.setPen(QPen(kMarkColor, 0));
    const double top = p_yBuffer;
    const double bottom = height() - p_yBuffer;
    for (const Mark& m : std::as_const(marks_)) {
        if (m.at < p_xMin || m.at > p_xMax)
            continue;
        const double x = std::round(xOfTime(m.at)) + 0.5;
        painter.drawLine(QPointF(x, top), QPointF(x, bottom));
    }
}

bool popupGraph::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && !marks_.isEmpty()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QStringList texts = markTextsAt(help->pos().x());
        if (texts.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), texts.join(u'\n'), this);
        return true;
    }
    return QWidget::event(event);
}

void popupGraph::p_drawBackground(QPainter& painter)
{
    // With a one-pixel pen drawRect covers one pixel more than the size it is given, hence the -
    // 1. The widget is marked opaque, so this has to reach each pixel.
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

// Starts from the first visible curve, or curve 0 when none is visible. Works on local copies, so
// a missing title throws before the stored ones change. Hidden curves after curve 0 need title
// entries too.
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
    const double scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const CurveArea area = State::curveArea(*this, scale);
    std::optional<TesselError> lookupFailure;
    if (s.caching)
        s.syncColumns(p_graphx, p_graphy);
    const std::vector<CurveLook> looks = s.curveLooks(*this, lookupFailure);
    const bool whole = s.wholeCurveDraw(looks, area, scale);
    if (whole) {
        s.raster.reset(area.size, scale);
        s.rasterSize = area.size;
        s.rasterScale = scale;
        s.rasterFrame = area.frame;
        s.drawn.assign(looks.size(), DrawnCurve());
        for (std::size_t i = 0; i < looks.size(); ++i)
            s.drawn[i].look = looks[i];
        s.rasterValid = s.caching;
    }
    s.drawNewSamples(*this, looks, !whole);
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
        // The shortcut needs sorted times for the binary search, and a number for each sample,
        // because skipped samples cannot report a fault.
        if (x.ordered && y && y->parsed >= n && y->notNumbers == 0) {
            // In time order and free of faults, only the samples in the window draw anything:
            // one before it is left of the window, and so is its predecessor, and the same on
            // the right. The window's samples are found by their times.
            const auto begin = x.seconds.begin();
            // Times 0, 60, 120, 180, 240 with a window of 100 to 200 give lo = 2 and hi = 4:
            // samples 2 and 3 are run.
            const auto lo = std::lower_bound(begin, begin + n, s.rasterFrame.xMin) - begin;
            const auto hi = std::upper_bound(begin, begin + n, s.rasterFrame.xMax) - begin;
            run = graph::runCurve(samples, curve, s.rasterFrame, std::max<qsizetype>(from, lo), hi,
                                  s.raster);
            // Samples outside the window count as done, since a moved window changes the frame and
            // redraws the curves. At least 1, so that an empty curve is not run at each paint.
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
    // A run from 0 or 1 covers the curve from its start, so its success clears an earlier report.
    // A later run has seen only the added samples and proves nothing about the ones before.
    if (run.failure)
        reportFailure(kCurveStep + curve, *run.failure);
    else if (from <= 1)
        clearFailure(kCurveStep + curve);
}

// Ticks are computed before anything is drawn, so a range that throws leaves no half-drawn frame.
// Painted after the curves, frame and ticks lie over them.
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
    // Moves the origin to the lower left corner and turns it, so x runs up the widget and y to the
    // right: a 20-character title in a height of 420 starts 210 - 70 = 140 above the bottom. The
    // restore in paintStep undoes this.
    painter.translate(0, height());
    painter.rotate(-90);
    painter.drawText(
        QPointF(height() / 2.0 - yAxesTitle.size() * kAxesTitleCharWidth / 2, kYTitleBaseline),
        yAxesTitle);
}
