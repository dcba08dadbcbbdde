#include "graphs/graphRules.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <mutex>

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

namespace {

constexpr int kSecondsPerHour = 3600;
// "HH:MM:SS" and a terminating null, so that a text from the table never needs a copy to be
// handed to code that wants one.
constexpr int kClockChars = 8;
constexpr int kClockStride = kClockChars + 1;

// The texts of one hour, made when a time of that hour is first asked for: a file of a few
// minutes makes one hour's, a whole day all of them. Never freed, as strings pointing into
// them may live until the program ends.
const char16_t* hourOfClockTexts(int hour)
{
    static std::array<std::once_flag, 24> made;
    static std::array<const char16_t*, 24> hours{};
    std::call_once(made[std::size_t(hour)], [hour] {
        auto* texts = new char16_t[std::size_t(kSecondsPerHour * kClockStride)];
        for (int s = 0; s < kSecondsPerHour; ++s) {
            char16_t* at = texts + s * kClockStride;
            const int digits[] = {hour / 10, hour % 10, s / 600, s / 60 % 10, s % 60 / 10, s % 10};
            at[0] = char16_t(u'0' + digits[0]);
            at[1] = char16_t(u'0' + digits[1]);
            at[2] = u':';
            at[3] = char16_t(u'0' + digits[2]);
            at[4] = char16_t(u'0' + digits[3]);
            at[5] = u':';
            at[6] = char16_t(u'0' + digits[4]);
            at[7] = char16_t(u'0' + digits[5]);
            at[8] = u'\0';
        }
        hours[std::size_t(hour)] = texts;
    });
    return hours[std::size_t(hour)];
}

} // namespace

QString sharedClockText(int secondOfDay)
{
    if (secondOfDay < 0 || secondOfDay >= kSecondsPerDay)
        return clockText(seconds(secondOfDay));
    const char16_t* text = hourOfClockTexts(secondOfDay / kSecondsPerHour) +
                           secondOfDay % kSecondsPerHour * kClockStride;
    return QString::fromRawData(reinterpret_cast<const QChar*>(text), kClockChars);
}

QString timeFieldText(QByteArrayView field, qint32 parsed)
{
    if (field.size() == kClockChars && parsed >= 0 && parsed < kSecondsPerDay) {
        const QString shared = sharedClockText(parsed);
        const QChar* chars = shared.constData();
        bool same = true;
        for (int i = 0; same && i < kClockChars; ++i)
            same = chars[i].unicode() == char16_t(static_cast<unsigned char>(field[i]));
        if (same)
            return shared;
    }
    return QString::fromUtf8(field);
}

std::optional<double> plainDecimal(QStringView text)
{
    // Whole numbers below 2^53 and powers of ten up to 1e15 are exact in a double, and their
    // quotient is rounded once, to the double nearest the decimal: what from_chars gives.
    constexpr int kMostDigits = 15;
    static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                              1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const QChar* at = text.data();
    const QChar* const end = at + text.size();
    const bool negative = at != end && *at == u'-';
    if (negative)
        ++at;
    std::int64_t whole = 0;
    int digits = 0;
    int significant = 0; // from the first digit that is not 0
    int decimals = -1;   // digits after the point; none before a point is seen
    for (; at != end; ++at) {
        const char16_t ch = at->unicode();
        if (ch >= u'0' && ch <= u'9') {
            ++digits;
            if (whole > 0 || ch != u'0')
                ++significant;
            if (decimals >= 0)
                ++decimals;
            if (significant > kMostDigits || decimals > kMostDigits)
                return std::nullopt;
            whole = whole * 10 + (ch - u'0');
        } else if (ch == u'.' && decimals < 0 && digits > 0) {
            decimals = 0;
        } else {
            return std::nullopt;
        }
    }
    if (digits == 0 || decimals == 0)
        return std::nullopt;
    const double value = double(whole) / kPowersOfTen[std::max(decimals, 0)];
    return negative ? -value : value;
}

std::optional<double> parseNumber(QStringView text)
{
    if (const auto plain = plainDecimal(text))
        return plain;
    text = text.trimmed();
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
