#include "graphs/popupGraphData.h"

namespace graph {

void TimeColumn::parseUpTo(qsizetype n)
{
    // Read through a const view: a non-const look at a shared list would copy it.
    const QStringList& texts = source;
    roomFor(seconds, n);
    seconds.resize(std::size_t(n));
    for (qsizetype j = parsed; j < n; ++j) {
        const qint32 t = clockSecondsOf(texts[j]);
        seconds[std::size_t(j)] = t;
        if (t == kBadTime || (j > 0 && t < seconds[std::size_t(j - 1)]))
            ordered = false;
    }
    parsed = n;
}

void TimeColumn::takeParsed(std::vector<qint32>&& parsedSeconds)
{
    seconds = std::move(parsedSeconds);
    parsed = qsizetype(seconds.size());
    ordered = true;
    for (std::size_t j = 0; j < seconds.size() && ordered; ++j)
        if (seconds[j] == kBadTime || (j > 0 && seconds[j] < seconds[j - 1]))
            ordered = false;
}

void ValueColumn::parseUpTo(qsizetype n)
{
    const QStringList& texts = source;
    roomFor(number, n);
    roomFor(kind, n);
    number.resize(std::size_t(n));
    kind.resize(std::size_t(n));
    for (qsizetype j = parsed; j < n; ++j) {
        // The values this program writes are plain decimals, which need no look for a gap.
        std::optional<double> v = plainDecimal(texts[j]);
        const bool gap = !v && isGapText(texts[j]);
        if (!v && !gap)
            v = parseNumber(texts[j]);
        number[std::size_t(j)] = v ? *v : std::numeric_limits<double>::quiet_NaN();
        kind[std::size_t(j)] = gap ? ValueKind::Gap : v ? ValueKind::Number : ValueKind::NotNumber;
        notNumbers += kind[std::size_t(j)] == ValueKind::NotNumber;
        if (v && !gap) {
            lowest = std::min(lowest, *v);
            highest = std::max(highest, *v);
        }
    }
    parsed = n;
}

bool sameStart(const QStringList& a, const QStringList& b, qsizetype n)
{
    if (a.size() < n || b.size() < n)
        return false;
    for (qsizetype j = 0; j < n; ++j) {
        const QString& x = a[j];
        const QString& y = b[j];
        // Strings that share their data pass on pointer and size; only others are compared by
        // their characters.
        if ((x.constData() != y.constData() || x.size() != y.size()) && x != y)
            return false;
    }
    return true;
}

std::vector<TextCurve> textCurves(const QList<QStringList>& x, const QList<QStringList>& y)
{
    std::vector<TextCurve> curves;
    curves.reserve(std::size_t(x.size()));
    for (qsizetype i = 0; i < x.size(); ++i)
        curves.emplace_back(x[i], i < y.size() ? &y[i] : nullptr);
    return curves;
}

TesselError missingValue(int curve, qsizetype j, std::source_location where)
{
    return TesselError(kind::IndexError,
                       QStringLiteral("curve %1 has no value for sample %2").arg(curve).arg(j),
                       where);
}

TesselError badTime(const QString& text, std::source_location where)
{
    return TesselError(kind::ValueError,
                       QStringLiteral("time data '%1' does not match format '%H:%M:%S'").arg(text),
                       where);
}

TesselError badNumber(const QString& text, std::source_location where)
{
    return TesselError(kind::ValueError,
                       QStringLiteral("could not convert string to float: '%1'").arg(text), where);
}

} // namespace graph
