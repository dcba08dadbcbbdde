#include "station/sampleTime.h"

namespace station {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
qint64 daysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = int(y - era * 400);
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

} // namespace

std::optional<qint64> stampSeconds(const QString& t)
{
    // MM/dd/yyyy HH:mm:ss, read by hand: this runs at every poll.
    if (t.size() != 19 || t[2] != u'/' || t[5] != u'/' || t[10] != u' ' || t[13] != u':' ||
        t[16] != u':')
        return std::nullopt;
    const auto digits = [&](int at, int count) {
        int v = 0;
        for (int i = at; i < at + count; ++i) {
            const char16_t c = t[i].unicode();
            if (c < u'0' || c > u'9')
                return -1;
            v = v * 10 + (c - u'0');
        }
        return v;
    };
    const int month = digits(0, 2), day = digits(3, 2), year = digits(6, 4);
    const int hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

} // namespace station
