/*
 * Turns clock and number texts into values, and works out the tick steps, y range and label texts
 * of a graph's axes. The functions keep no state between calls, so they need no order. Clock texts
 * arrive through the two parseClockWalk overloads, which clockSeconds calls for texts its inline
 * path does not settle; both run the same template, so characters and bytes follow one rule. The
 * parsers report a bad text as an empty optional.
 */
#include "graphs/graphRules.h"

#include <charconv>
#include <cmath>

namespace graph {

namespace {

// One or two decimal digits at text[pos], advancing pos; nothing when there is no digit.
template <class Text> std::optional<int> clockField(Text text, qsizetype& pos)
{
    using detail::clockUnit;
    int value = 0;
    int digits = 0;
    while (pos < text.size() && digits < 2 && clockUnit(text[pos]) >= u'0' &&
           clockUnit(text[pos]) <= u'9') {
        value = value * 10 + (clockUnit(text[pos]) - u'0');
        ++pos;
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    return value;
}

template <class Text> std::optional<int> walkClock(Text text)
{
    using detail::clockUnit;
    qsizetype pos = 0;
    const auto h = clockField(text, pos);
    // The size test must come first: it guards the read of text[pos++], which also steps past the
    // colon.
    if (!h || pos >= text.size() || clockUnit(text[pos++]) != u':')
        return std::nullopt;
    const auto m = clockField(text, pos);
    if (!m || pos >= text.size() || clockUnit(text[pos++]) != u':')
        return std::nullopt;
    const auto s = clockField(text, pos);
    // Requiring the end of the text rejects a third seconds digit or trailing characters. "7:5:09"
    // passes and gives 25200 + 300 + 9 = 25509.
    if (!s || pos != text.size() || *h > 23 || *m > 59 || *s > 59)
        return std::nullopt;
    return *h * 3600 + *m * 60 + *s;
}

} // namespace

std::optional<int> detail::parseClockWalk(QStringView text)
{
    return walkClock(text);
}

std::optional<int> detail::parseClockWalk(QByteArrayView text)
{
    return walkClock(text);
}

QString clockText(seconds t)
{
    // The remainder of a negative count is negative in C++, so a day is added and the remainder
    // taken again: -1 becomes 86399, shown as "23:59:59".
    const qint64 s = ((t.count() % kSecondsPerDay) + kSecondsPerDay) % kSecondsPerDay;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

std::optional<double> parseNumber(QStringView text)
{
    text = text.trimmed();
    // std::from_chars does not accept a leading plus sign.
    if (text.startsWith(u'+'))
        text = text.mid(1);
    // Value texts are short; anything longer is not one of ours.
    char buf[64];
    if (text.isEmpty() || text.size() >= qsizetype(sizeof buf))
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text[i].unicode();
        if (ch > 0x7f)
            return std::nullopt;
        buf[i] = char(ch);
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(buf, buf + text.size(), value);
    // A partial match such as "12abc" stops before the end and is refused. "inf" and "nan" do
    // parse, so isfinite has to turn them away.
    if (ec != std::errc() || end != buf + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

seconds xStepFor(seconds span)
{
    using std::chrono::hours;
    using std::chrono::minutes;
    // Limits are tested from widest to narrowest, and a span equal to a limit takes the finer
    // step: exactly 10 hours gets 60 minutes.
    if (span > hours(10))
        return minutes(120);
    if (span > minutes(300))
        return minutes(60);
    if (span > minutes(190))
        return minutes(30);
    if (span > minutes(90))
        return minutes(20);
    if (span > minutes(45))
        return minutes(10);
    if (span > minutes(20))
        return minutes(5);
    if (span > minutes(10))
        return minutes(2);
    return minutes(1);
}

YScale yScaleFor(double lowest, double highest)
{
    if (lowest == kNoLowest)
        lowest = -2.0;
    if (highest == kNoHighest)
        highest = 2.0;
    if (lowest == 0 && highest == 0) {
        lowest = -1.0;
        highest = 1.0;
    }
    // Equal extremes would give a margin and step of zero, so a flat curve at 5 gets 4.5 to 5.5
    // with step 0.2.
    if (lowest == highest) {
        lowest -= 0.5;
        highest += 0.5;
    } else {
        // Extremes 0 and 10 give a margin of 2, hence -2 to 12 and a step of 2.8.
        const double margin = (highest - lowest) / 5;
        lowest -= margin;
        highest += margin;
    }
    return {lowest, highest, (highest - lowest) / 5};
}

QString yTickText(double value, bool wholeNumbers)
{
    if (wholeNumbers)
        return QString::number(qint64(std::llround(value)));
    // Round through the decimal text, so that the label is the correctly rounded value and not
    // value * 100's binary neighbour.
    char buf[400];
    // The largest double has 309 digits before the point, so fixed notation with sign and two
    // decimals fits the buffer.
    auto printed = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    double rounded = value;
    std::from_chars(buf, printed.ptr, rounded);
    if (rounded == 0)
        rounded = 0; // no "-0.0"
    constexpr double kFixedLimit = 1e16;
    const auto format = std::fabs(rounded) >= kFixedLimit ? std::chars_format::scientific
                                                          : std::chars_format::fixed;
    printed = std::to_chars(buf, buf + sizeof buf, rounded, format);
    QString text = QString::fromLatin1(buf, int(printed.ptr - buf));
    if (format == std::chars_format::fixed && !text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

int labelEvery(double labelExtent, double spacing)
{
    // Written as a negation so that a NaN spacing is caught too.
    if (!(spacing > 0) || !std::isfinite(labelExtent / spacing))
        return 1;
    // Labels 50 wide at spacing 20 give 2 + 1 = 3. An exact fit also moves up one, so neighbouring
    // labels do not touch.
    const double k = std::floor(labelExtent / spacing) + 1;
    // Capped before the cast, because converting a double beyond int's range is undefined.
    return k > 1e9 ? 1000000000 : std::max(1, int(k));
}

} // namespace graph
