#pragma once

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>

// A made-up day at a station, one graph-file line per second: a clear morning, clouds passing
// in the afternoon, five minutes without readings ("N/A") before noon and a 40 s pause in the
// logging after two. The same second always gives the same line.
namespace graphfixture {

constexpr int kNoReadingsFrom = 10 * 3600 + 30 * 60;
constexpr int kNoReadingsTo = kNoReadingsFrom + 5 * 60;
constexpr int kPauseFrom = 14 * 3600;
constexpr int kPauseTo = kPauseFrom + 40;

inline bool logged(int second)
{
    return second < kPauseFrom || second > kPauseTo;
}

// A cheap deterministic noise in [0, 1).
inline double noise(std::uint32_t n)
{
    n = (n ^ 61u) ^ (n >> 16);
    n *= 9u;
    n ^= n >> 4;
    n *= 0x27d4eb2du;
    n ^= n >> 15;
    return double(n % 100000u) / 100000.0;
}

struct Reading {
    double ghi;
    double dni;
    double dhi;
};

inline Reading readingAt(int second)
{
    constexpr double kPi = 3.14159265358979323846;
    // Sun up from 05:00 to 19:00, highest at noon.
    const double dayPart = (second - 5 * 3600) / double(14 * 3600);
    const double sun = dayPart > 0 && dayPart < 1 ? std::sin(dayPart * kPi) : 0.0;
    double dni = sun > 0 ? 930 * std::pow(sun, 0.35) * sun : 0.0;
    double dhi = (55 + 60 * sun) * std::min(1.0, sun * 8);
    // Clouds from 13:00 to 16:30, one passing every quarter of an hour: the direct beam drops,
    // the diffuse light rises.
    const double in = std::clamp((second - 13 * 3600) / 1200.0, 0.0, 1.0);
    const double out = std::clamp((16 * 3600 + 1800 - second) / 1200.0, 0.0, 1.0);
    const double cloud =
        std::min(in, out) * std::pow(0.5 + 0.5 * std::sin(2 * kPi * second / 900.0), 3.0);
    dni *= 1 - 0.85 * cloud;
    dhi += 150 * cloud * sun;
    const double ghi = dni * sun + dhi;
    const double jitter = noise(std::uint32_t(second)) - 0.5;
    return {ghi + jitter * 2, dni + jitter * 3, dhi + jitter};
}

inline QByteArray lineAt(int second, char separator = ',')
{
    const QByteArray time =
        QString::asprintf("%02d:%02d:%02d", second / 3600, second / 60 % 60, second % 60)
            .toLatin1();
    QByteArray line = time;
    if (second >= kNoReadingsFrom && second < kNoReadingsTo) {
        for (int i = 0; i < 3; ++i)
            line += separator + QByteArray("N/A");
    } else {
        const Reading r = readingAt(second);
        for (double v : {r.ghi, r.dni, r.dhi})
            line += separator + QByteArray::number(v, 'f', 1);
    }
    return line + '\n';
}

inline QByteArray heading(char separator = ',')
{
    return QByteArray("21/06/2024\ntimestamp") + separator + "GHI" + separator + "DNI" + separator +
           "DHI\n";
}

// The lines of the seconds [from, to] that were logged.
inline QByteArray lines(int from, int to, char separator = ',')
{
    QByteArray out;
    out.reserve((to - from + 1) * 30);
    for (int s = from; s <= to; ++s)
        if (logged(s))
            out += lineAt(s, separator);
    return out;
}

inline QByteArray day(int lastSecond = 86399, char separator = ',')
{
    return heading(separator) + lines(0, lastSecond, separator);
}

} // namespace graphfixture
