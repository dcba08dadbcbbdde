#pragma once

#include "errors/errorLog.h"
#include "graphs/graphRules.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>
#include <source_location>
#include <vector>

// The graph's samples without a widget: the parsed times and values of its curves' texts, kept
// while the lists they came from are unchanged, and the walks over a curve that the drawing and
// the scaling share. popupGraph holds these for its curves; the tests call them directly.
namespace graph {

// Parsed texts of one list, kept while the list is unchanged. Holding the list itself keeps
// its texts alive and unchanged (a shared list is copied before any change), so that "the same
// list" can be told by its data alone.
struct TimeColumn {
    int id = 0;
    QStringList source;
    qsizetype parsed = 0;
    std::vector<qint32> seconds;
    // Every text a time and none earlier than the one before: as a day's file is.
    bool ordered = true;
    bool used = false;

    void parseUpTo(qsizetype n);
    // Takes the seconds of the first texts, parsed elsewhere by the same rule.
    void takeParsed(std::vector<qint32>&& parsedSeconds);
};

enum class ValueKind : quint8 { Gap, Number, NotNumber };

struct ValueColumn {
    int id = 0;
    QStringList source;
    qsizetype parsed = 0;
    std::vector<double> number;
    std::vector<ValueKind> kind;
    qsizetype notNumbers = 0;
    // The extremes of all the numbers parsed, kept as they come: a whole day's scale is then
    // read off, not walked for at every sample. Infinite while there is none.
    double lowest = std::numeric_limits<double>::infinity();
    double highest = -std::numeric_limits<double>::infinity();
    bool used = false;

    void parseUpTo(qsizetype n);
};

// Whether the first n texts of both lists are the same.
bool sameStart(const QStringList& a, const QStringList& b, qsizetype n);

// The columns of the lists the curves ask for in one round (an autoscale or a paint): a list
// seen before keeps its column, a list grown by appending has only its new texts parsed.
template <class Column> class ColumnCache {
public:
    void beginRound()
    {
        for (auto& c : columns_)
            c->used = false;
    }
    // Forgets the columns no curve asked for since beginRound().
    void endRound()
    {
        std::erase_if(columns_, [](const std::unique_ptr<Column>& c) { return !c->used; });
    }

    const Column& sync(const QStringList& list)
    {
        for (auto& c : columns_)
            if (c->source.isSharedWith(list) && c->source.size() == list.size())
                return take(*c, list);
        // A copy of a list grown by appending, as a caller makes from the previous read.
        for (auto& c : columns_)
            if (!c->used && c->parsed > 0 && list.size() >= c->parsed &&
                sameStart(c->source, list, c->parsed))
                return take(*c, list);
        auto fresh = std::make_unique<Column>();
        fresh->id = ++lastId_;
        columns_.push_back(std::move(fresh));
        return take(*columns_.back(), list);
    }

    // Makes `column`, parsed elsewhere from the first texts of `list`, the column of `list`.
    void adopt(const QStringList& list, Column&& column)
    {
        auto taken = std::make_unique<Column>(std::move(column));
        taken->id = ++lastId_;
        taken->source = list;
        taken->used = false;
        // Found before any older column of the same list.
        columns_.insert(columns_.begin(), std::move(taken));
    }

    // Lets `list` grow in place: the columns parsed from it let go of it until reattach().
    std::vector<int> release(const QStringList& list)
    {
        std::vector<int> ids;
        for (auto& c : columns_)
            if (!list.isEmpty() && c->source.isSharedWith(list)) {
                c->source = QStringList();
                ids.push_back(c->id);
            }
        return ids;
    }
    void reattach(const std::vector<int>& ids, const QStringList& grown)
    {
        for (auto& c : columns_)
            if (std::find(ids.begin(), ids.end(), c->id) != ids.end())
                c->source = grown;
    }
    void clear() { columns_.clear(); }

private:
    Column& take(Column& c, const QStringList& list)
    {
        c.source = list;
        if (c.parsed < list.size())
            c.parseUpTo(list.size());
        c.used = true;
        return c;
    }

    // Held by pointer, so that the curves' pointers stay valid while columns come and go.
    std::vector<std::unique_ptr<Column>> columns_;
    int lastId_ = 0;
};

// One curve's samples as the drawing and the scaling read them: from the texts each time, or
// from the parsed columns.
class TextCurve {
public:
    TextCurve(const QStringList& x, const QStringList* y) : x_(x), y_(y) {}
    qsizetype count() const { return x_.size(); }
    qsizetype valueCount() const { return y_ ? y_->size() : 0; }
    bool isGap(qsizetype j) const { return isGapText((*y_)[j]); }
    std::optional<qint64> time(qsizetype j) const
    {
        const auto t = parseClockText(x_[j]);
        return t ? std::optional<qint64>(*t) : std::nullopt;
    }
    std::optional<double> number(qsizetype j) const { return parseNumber((*y_)[j]); }
    const QString& timeText(qsizetype j) const { return x_[j]; }
    const QString& valueText(qsizetype j) const { return (*y_)[j]; }

private:
    const QStringList& x_;
    const QStringList* y_;
};

class CachedCurve {
public:
    CachedCurve(const TimeColumn& x, const ValueColumn* y) : x_(x), y_(y) {}
    qsizetype count() const { return x_.parsed; }
    qsizetype valueCount() const { return y_ ? y_->parsed : 0; }
    bool isGap(qsizetype j) const { return y_->kind[std::size_t(j)] == ValueKind::Gap; }
    std::optional<qint64> time(qsizetype j) const
    {
        const qint32 t = x_.seconds[std::size_t(j)];
        return t == kBadTime ? std::nullopt : std::optional<qint64>(t);
    }
    std::optional<double> number(qsizetype j) const
    {
        if (y_->kind[std::size_t(j)] != ValueKind::Number)
            return std::nullopt;
        return y_->number[std::size_t(j)];
    }
    const QString& timeText(qsizetype j) const { return x_.source[j]; }
    const QString& valueText(qsizetype j) const { return y_->source[j]; }
    const ValueColumn* values() const { return y_; }

private:
    const TimeColumn& x_;
    const ValueColumn* y_;
};

// The curves of the graph's x and y lists read from their texts; a curve without a y list has
// no values.
std::vector<TextCurve> textCurves(const QList<QStringList>& x, const QList<QStringList>& y);

// The failures of a curve's samples, in the words the error log shows.
TesselError missingValue(int curve, qsizetype j,
                         std::source_location where = std::source_location::current());
TesselError badTime(const QString& text,
                    std::source_location where = std::source_location::current());
TesselError badNumber(const QString& text,
                      std::source_location where = std::source_location::current());

struct CurveRun {
    qsizetype drawnUpTo = 0;
    std::optional<QString> failure; // error text; the curve is not drawn past it
};

// Draws samples [from, to) of a curve into `sink` (see drawSample); sample 0 is never drawn on
// its own. Stops at the first sample that cannot be drawn, with its error text.
template <class Curve, class Sink>
CurveRun runCurve(const Curve& curve, int index, const PlotFrame& frame, qsizetype from,
                  qsizetype to, Sink& sink)
{
    CurveRun run;
    const qsizetype n = to;
    const qsizetype values = curve.valueCount();
    for (qsizetype j = std::max<qsizetype>(from, 1); j < n; ++j) {
        if (j >= values) {
            run.drawnUpTo = j;
            run.failure = errorText(missingValue(index, j));
            return run;
        }
        if (curve.isGap(j))
            continue;
        const auto t = curve.time(j);
        if (!t) {
            run.drawnUpTo = j;
            run.failure = errorText(badTime(curve.timeText(j)));
            return run;
        }
        const auto v = curve.number(j);
        if (!v) {
            run.drawnUpTo = j;
            run.failure = errorText(badNumber(curve.valueText(j)));
            return run;
        }
        const Sample c{*t, *v};
        if (curve.isGap(j - 1)) {
            drawSample(frame, j, c, nullptr, sink);
            continue;
        }
        const auto tp = curve.time(j - 1);
        const auto vp = tp ? curve.number(j - 1) : std::nullopt;
        if (!tp || !vp) {
            // The sample's own point is drawn before its predecessor is looked at.
            drawSample(frame, j, c, nullptr, sink);
            run.drawnUpTo = j;
            run.failure =
                errorText(!tp ? badTime(curve.timeText(j - 1)) : badNumber(curve.valueText(j - 1)));
            return run;
        }
        const Sample p{*tp, *vp};
        drawSample(frame, j, c, &p, sink);
    }
    run.drawnUpTo = std::max<qsizetype>(n, 1);
    return run;
}

// The first sample index that counts for the y range of a window starting at xMin: the oldest
// sample in the window, less one, so that the line coming into the window counts too. Throws on
// a time text that is not one.
template <class Curve> qsizetype firstCountedSample(const std::vector<Curve>& curves, qint64 xMin)
{
    qsizetype m = 0;
    for (const Curve& curve : curves) {
        const qsizetype n = curve.count();
        for (qsizetype j = n - 1; j >= 0; --j) {
            const auto t = curve.time(j);
            if (!t)
                throw badTime(curve.timeText(j));
            if (*t < xMin)
                break;
            m = j - 1;
        }
    }
    return m;
}

// Widens [lowest, highest] over the curve's numbers from sample `from` on; gaps and texts that
// are not numbers count for nothing. Throws when the curve has fewer values than times.
template <class Curve>
void widenOver(const Curve& curve, int index, qsizetype from, double& lowest, double& highest)
{
    const qsizetype n = curve.count();
    from = std::max<qsizetype>(from, 0);
    if (from < n && n > curve.valueCount())
        throw missingValue(index, std::max(from, curve.valueCount()));
    for (qsizetype j = from; j < n; ++j) {
        if (curve.isGap(j))
            continue;
        if (const auto v = curve.number(j)) {
            if (*v < lowest)
                lowest = *v;
            if (*v > highest)
                highest = *v;
        }
    }
}

// widenOver for parsed columns: a curve scaled over all its samples takes the extremes its
// column keeps; a part of it is walked straight over the arrays, several samples at a time.
inline void widenOver(const CachedCurve& curve, int index, qsizetype from, double& lowest,
                      double& highest)
{
    const qsizetype n = curve.count();
    from = std::max<qsizetype>(from, 0);
    if (from >= n)
        return;
    if (n > curve.valueCount())
        throw missingValue(index, std::max(from, curve.valueCount()));
    const ValueColumn& column = *curve.values();
    if (from == 0 && n == column.parsed) {
        lowest = std::min(lowest, column.lowest);
        highest = std::max(highest, column.highest);
        return;
    }
    const ValueKind* kind = column.kind.data();
    const double* number = column.number.data();
    // Four of each, so that no sample waits for the comparison of the one before.
    constexpr int kLanes = 4;
    std::array<double, kLanes> lo;
    std::array<double, kLanes> hi;
    lo.fill(lowest);
    hi.fill(highest);
    qsizetype j = from;
    for (; j + kLanes <= n; j += kLanes)
        for (int k = 0; k < kLanes; ++k) {
            const bool counts = kind[j + k] == ValueKind::Number;
            const double v = number[j + k];
            lo[k] = counts && v < lo[k] ? v : lo[k];
            hi[k] = counts && v > hi[k] ? v : hi[k];
        }
    for (; j < n; ++j)
        if (kind[j] == ValueKind::Number) {
            lo[0] = std::min(lo[0], number[j]);
            hi[0] = std::max(hi[0], number[j]);
        }
    lowest = *std::min_element(lo.begin(), lo.end());
    highest = *std::max_element(hi.begin(), hi.end());
}

} // namespace graph
