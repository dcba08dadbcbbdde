#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

// The graph's arithmetic, free of widgets: time and number texts, tick steps, the y range, tick
// labels and what one sample draws. popupGraph and its tests both work through these.
namespace graph {

using std::chrono::seconds;

constexpr int kSecondsPerDay = 24 * 3600;
// Room a column grown by appending takes at a time: an hour of samples at one a second. A day's
// column grown by doubling would hold up to twice the room it needs, all day.
constexpr qsizetype kGrowRows = 3600;

// Makes room for `n` items in `column` (a QList or a std::vector) ahead of an append.
template <class Column> void roomFor(Column& column, qsizetype n)
{
    if (qsizetype(column.capacity()) < n)
        column.reserve(decltype(column.capacity())(n + kGrowRows));
}

// A parsed time that is none, where times are kept as numbers.
constexpr qint32 kBadTime = std::numeric_limits<qint32>::min();
// "H:M:S" as the graph files write it (one or two digits each, 24-hour clock) to the seconds
// after midnight of the graph's fixed day; nothing for any other text.
inline std::optional<int> parseClockText(QStringView text);
// The same rule over the bytes of a file line, for the passes that read a graph file without
// making texts of it: the same answer parseClockText gives for the text of those bytes.
inline std::optional<int> parseClockBytes(QByteArrayView text);
// Both rules as a number, kBadTime for a text that is no time: for the loops over a whole file.
inline qint32 clockSecondsOf(QStringView text);
inline qint32 clockSecondsOf(QByteArrayView text);
// The time of day of a graph time, "HH:MM:SS"; times of the day before or after wrap around.
QString clockText(seconds t);
// The text "HH:MM:SS" of a second of the day (0 to kSecondsPerDay - 1), held in one table for
// the whole program and handed out without a copy: a day's graph file names every second once,
// and 86,400 strings of their own would cost a few MB all day.
QString sharedClockText(int secondOfDay);
// The text of a graph file's time field, `parsed` being its seconds as clockSecondsOf reads
// them: the table's where the bytes are that time written out in full, a string of its own for
// any other spelling.
QString timeFieldText(QByteArrayView field, qint32 parsed);

// A value text as a number; nothing for a text that is not a finite number.
std::optional<double> parseNumber(QStringView text);
// The number of a text as this program writes values, "-12.5" or "1023": an optional minus,
// digits and a point between digits, at most fifteen digits after the point and fifteen from
// the first digit that is not 0. Nothing for any other text, which parseNumber may still read;
// where this reads one, both read the same number.
std::optional<double> plainDecimal(QStringView text);
// A value that leaves a gap in its curve rather than failing it.
inline bool isGapText(QStringView text)
{
    return text.isEmpty() || text.contains(u"N/A");
}

// The x tick step for an x span: coarse enough that the labels never crowd.
seconds xStepFor(seconds span);

struct YScale {
    double yMin;
    double yMax;
    double step;
};
// The y range and step around the extremes of the visible values; `lowest` and `highest` still
// at their starting values (kNoLowest, kNoHighest) mean there was no number at all.
constexpr double kNoLowest = 1000000.0;
constexpr double kNoHighest = -1000000.0;
YScale yScaleFor(double lowest, double highest);

// A y tick label: the value rounded to two decimals in its shortest form with at least one
// decimal, or a whole number while the graph still shows the whole-number scale it was built with.
QString yTickText(double value, bool wholeNumbers);

// Labels wider than their tick spacing are kept on every k-th tick only.
int labelEvery(double labelExtent, double spacing);

// Where the plot lies on the widget and which part of the data it shows.
struct PlotFrame {
    double left = 0;   // x of the left edge
    double right = 0;  // x of the right edge
    double top = 0;    // y of the top edge
    double bottom = 0; // y of the bottom edge
    qint64 xMin = 0;   // seconds
    qint64 xMax = 0;
    double yMin = 0;
    double yMax = 0;
    // Pixels per second and per unit, worked out once for the quarter million samples of a day.
    double xPerSecond = 0;
    double yPerUnit = 0;

    static PlotFrame of(double left, double right, double top, double bottom, qint64 xMin,
                        qint64 xMax, double yMin, double yMax)
    {
        PlotFrame f{left, right, top, bottom, xMin, xMax, yMin, yMax};
        if (f.canPlace()) {
            f.xPerSecond = (right - left) / double(xMax - xMin);
            f.yPerUnit = (bottom - top) / (yMax - yMin);
        }
        return f;
    }

    // Samples cannot be placed on a range of no width: nothing is drawn then.
    bool canPlace() const { return xMax != xMin && yMax != yMin; }
    double xOf(qint64 t) const { return left + double(t - xMin) * xPerSecond; }
    double yOf(double v) const { return bottom - (v - yMin) * yPerUnit; }
    bool operator==(const PlotFrame&) const = default;
};

struct Sample {
    qint64 t; // seconds
    double v;
};

// What drawing one sample of a curve adds, given the sample before it when that one is valid.
// Samples are numbered from 0; the first one of a curve is never drawn on its own.
// `Sink` has point(x, y) and line(x0, y0, x1, y1) in widget coordinates.
template <class Sink>
void drawSample(const PlotFrame& f, qsizetype index, Sample c, const Sample* p, Sink& sink);

// Gaps wider than these break a curve: 20 s across the plot, a minute where it leaves through
// the top or bottom edge.
constexpr qint64 kJoinGap = 20;
constexpr qint64 kEdgeJoinGap = 60;

} // namespace graph

#include "graphs/graphRules_impl.h"
