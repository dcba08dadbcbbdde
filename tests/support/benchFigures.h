#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>

// Benchmarks print one line per figure: "NAME: VALUE UNIT (target OP LIMIT) ok" or "... over".
namespace bench {

inline double median(QList<double> samples)
{
    if (samples.isEmpty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    const qsizetype n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2.0;
}

// op is "<=" or ">="; returns whether the figure meets its target.
inline bool report(const QString& name, double value, const QString& unit, const QString& op,
                   double limit)
{
    const bool ok = op == QStringLiteral(">=") ? value >= limit : value <= limit;
    const QString line = QStringLiteral("%1: %2%3 (target %4 %5) %6")
                             .arg(name, QString::number(value, 'f', value < 10 ? 3 : 1),
                                  unit.isEmpty() ? QString() : u' ' + unit, op,
                                  QString::number(limit), ok ? QStringLiteral("ok")
                                                             : QStringLiteral("over"));
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
    return ok;
}

// A plain figure without a target (a reference measured in the same run).
inline void info(const QString& name, double value, const QString& unit)
{
    std::printf("%s: %s %s\n", name.toUtf8().constData(),
                QString::number(value, 'f', value < 10 ? 3 : 1).toUtf8().constData(),
                unit.toUtf8().constData());
    std::fflush(stdout);
}

inline bool quickMode(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (QString::fromLocal8Bit(argv[i]) == QStringLiteral("--quick"))
            return true;
    return false;
}

} // namespace bench
