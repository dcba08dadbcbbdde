#pragma once

// The per-sample rules, inline because every sample of every curve goes through them: reading
// its time and what it draws.

#include <optional>

namespace graph {

namespace detail {

inline char16_t clockUnit(QChar c)
{
    return c.unicode();
}
inline char16_t clockUnit(char c)
{
    return char16_t(static_cast<unsigned char>(c));
}

// The times the program writes itself are all "HH:MM:SS": read here, inline and as a plain
// number (an optional returned through memory costs more than the parse), because the graph
// reads a day of them at every change of file; the rarer shapes take parseClockWalk.
std::optional<int> parseClockWalk(QStringView text);
std::optional<int> parseClockWalk(QByteArrayView text);

template <class Text> inline qint32 clockSeconds(Text text)
{
    constexpr qsizetype kFullClock = 8;
    if (text.size() == kFullClock && clockUnit(text[2]) == u':' && clockUnit(text[5]) == u':') {
        // Unsigned, so that a byte below '0' wraps round to a large value and fails the check.
        auto digit = [&](qsizetype i) { return unsigned(clockUnit(text[i])) - unsigned(u'0'); };
        const unsigned h1 = digit(0), h2 = digit(1), m1 = digit(3), m2 = digit(4),
                       s1 = digit(6), s2 = digit(7);
        if (h1 <= 9 && h2 <= 9 && m1 <= 9 && m2 <= 9 && s1 <= 9 && s2 <= 9) {
            const unsigned h = h1 * 10 + h2;
            const unsigned m = m1 * 10 + m2;
            const unsigned s = s1 * 10 + s2;
            if (h > 23 || m > 59 || s > 59)
                return kBadTime;
            return qint32(h * 3600 + m * 60 + s);
        }
    }
    const std::optional<int> walked = parseClockWalk(text);
    return walked ? *walked : kBadTime;
}

struct Point {
    double x;
    double y;
};

// The line through a and b meets the vertical x = at, or the horizontal y = at; nothing where
// it runs parallel to that edge.
inline std::optional<Point> atX(Point a, Point b, double at)
{
    if (b.x == a.x)
        return std::nullopt;
    return Point{at, a.y + (at - a.x) * (b.y - a.y) / (b.x - a.x)};
}
inline std::optional<Point> atY(Point a, Point b, double at)
{
    if (b.y == a.y)
        return std::nullopt;
    return Point{a.x + (at - a.y) * (b.x - a.x) / (b.y - a.y), at};
}

} // namespace detail

template <class Sink>
void drawSample(const PlotFrame& f, qsizetype index, Sample c, const Sample* p, Sink& sink)
{
    using detail::Point;
    if (!f.canPlace())
        return;
    const Point cp{f.xOf(c.t), f.yOf(c.v)};
    if (c.t >= f.xMin && c.t <= f.xMax && c.v >= f.yMin && c.v <= f.yMax)
        sink.point(cp.x, cp.y);
    if (!p)
        return;

    const Point pp{f.xOf(p->t), f.yOf(p->v)};
    const bool pLeft = p->t < f.xMin;
    const bool pRight = p->t > f.xMax;
    const bool pAbove = p->v > f.yMax;
    const bool pBelow = p->v < f.yMin;
    const bool pOutsideX = pLeft || pRight;
    const qint64 gap = c.t > p->t ? c.t - p->t : p->t - c.t;

    auto line = [&sink](Point a, Point b) { sink.line(a.x, a.y, b.x, b.y); };
    // A crossing that does not exist (the line runs along that edge) skips the sample.
    auto lineVia = [&](std::optional<Point> a, std::optional<Point> b) {
        if (a && b)
            line(*a, *b);
    };

    if (c.t == p->t) {
        if (pOutsideX)
            return;
        if (pAbove)
            line({cp.x, f.top}, cp);
        else if (pBelow)
            line({cp.x, f.bottom}, cp);
        else
            sink.point(cp.x, cp.y);
        return;
    }
    if (index < 2)
        return;

    const bool cRight = c.t > f.xMax;
    const bool cLeft = c.t < f.xMin;
    const bool cAbove = c.v > f.yMax;
    const bool cBelow = c.v < f.yMin;

    if (cRight)
        return;
    if (cLeft) {
        if (pOutsideX)
            return;
        if ((pBelow && !cBelow) || pAbove) {
            const auto left = detail::atX(pp, cp, f.left);
            if (!left || !(left->y > f.top && left->y < f.bottom) || gap > kJoinGap)
                return;
            lineVia(left, detail::atY(pp, cp, pBelow ? f.bottom : f.top));
        } else if (!pBelow && gap <= kEdgeJoinGap) {
            lineVia(pp, detail::atX(pp, cp, f.left));
        }
        return;
    }
    if (cAbove) {
        if (pOutsideX || pAbove || gap > kEdgeJoinGap)
            return;
        if (pBelow)
            lineVia(detail::atY(pp, cp, f.top), detail::atY(pp, cp, f.bottom));
        else
            lineVia(pp, detail::atY(pp, cp, f.top));
        return;
    }
    if (cBelow) {
        if (pOutsideX || pBelow || gap > kEdgeJoinGap)
            return;
        if (pAbove)
            lineVia(detail::atY(pp, cp, f.bottom), detail::atY(pp, cp, f.top));
        else
            lineVia(pp, detail::atY(pp, cp, f.bottom));
        return;
    }
    if (gap > kJoinGap)
        return;
    if (pLeft)
        lineVia(detail::atX(pp, cp, f.left), cp);
    else if (pRight)
        lineVia(detail::atX(pp, cp, f.right), cp);
    else if (pBelow)
        lineVia(detail::atY(pp, cp, f.bottom), cp);
    else if (pAbove)
        lineVia(detail::atY(pp, cp, f.top), cp);
    else
        line(pp, cp);
}

inline qint32 clockSecondsOf(QStringView text)
{
    return detail::clockSeconds(text);
}

inline qint32 clockSecondsOf(QByteArrayView text)
{
    return detail::clockSeconds(text);
}

inline std::optional<int> parseClockText(QStringView text)
{
    const qint32 t = clockSecondsOf(text);
    return t == kBadTime ? std::nullopt : std::optional<int>(t);
}

inline std::optional<int> parseClockBytes(QByteArrayView text)
{
    const qint32 t = clockSecondsOf(text);
    return t == kBadTime ? std::nullopt : std::optional<int>(t);
}

} // namespace graph
