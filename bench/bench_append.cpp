// The file work of one logging poll (backup, graph and data file, each with the daily check and
// the line end check, through the per-file owner) at the end of a whole day's files, next to
// three bare appends of the same lines measured in the same run, and next to the same poll on
// a day of a thousand lines: the cost of a poll must not grow with the day.

#include "station/dataFiles.h"
#include "records/QORD_Class.h"
#include "records/textFiles.h"
#include "loggedDay.h"
#include "support/benchFigures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTime>

#include <cstdio>

namespace {

constexpr int kDaySeconds = 86400;
// Each file is opened twice (the daily check, then the append with its line end check) where a
// bare append opens it once; more than that would be the owner's bookkeeping.
constexpr double kOverBareLimit = 4.0;
// A poll comes once a second; its file work must stay a vanishing part of that.
constexpr double kPollLimitUs = 1000.0;
// A poll at the end of the day against one early in it.
constexpr double kDayGrowthLimit = 1.5;

QByteArray day(const QByteArray& header, const QByteArray& line, int lines)
{
    QByteArray out = bench::dayStart(header);
    out.reserve(out.size() + (line.size() + 1) * lines);
    for (int i = 0; i < lines; ++i)
        out += line + '\n';
    return out;
}

void bareAppend(const QString& path, const QByteArray& line)
{
    QFile f(path);
    if (!f.open(QIODevice::Append) || f.write(line) != line.size())
        std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = bench::quickMode(argc, argv);
    bench::LoggedRecord logged;
    QORD& record = logged.record;
    ValueTable values;
    for (const QString& name : record.registerDictionary->names())
        values.insert(name, QStringLiteral("123.4"));
    values.insert(QStringLiteral("timeStamp"), QStringLiteral("06/21/2024 12:00:00"));
    DataFileWriter writer(values, record, bench::kLogDay);
    const auto lineOf = [&](const QStringList& columns, const QString& time) {
        return writer.createNewValueLine_datafile(columns, time).join(u',').toUtf8();
    };
    const QByteArray backupLine = lineOf(writer.backupColumns(), writer.utcTime());
    const QByteArray graphLine = lineOf(graphColumns(), writer.utcTime());
    const QByteArray dataLine = lineOf(writer.dataColumns(), writer.utcTime());

    const int polls = quick ? 200 : 3000;
    const int dayLines = quick ? 3600 : kDaySeconds;
    const auto fill = [&](int lines) {
        bench::writeFile(
            writer.backupFilePath(),
            day("UTC_time," + record.storedVariableOptions.join(',').toUtf8(), backupLine, lines));
        bench::writeFile(writer.graphFilePath(), day("timestamp,GHI,DNI,DHI", graphLine, lines));
        bench::writeFile(writer.dataFilePath(),
                  day("UTC_time," + record.loggingVariables.join(',').toUtf8(), dataLine, lines));
    };
    const auto measurePolls = [&] {
        QList<double> samples;
        bool changed = false;
        for (int i = 0; i < polls; ++i) {
            QElapsedTimer timer;
            timer.start();
            writer.logPoll(true, false, changed);
            samples.append(timer.nsecsElapsed() / 1e3);
        }
        return bench::median(samples);
    };

    // The first thousand lines of a day, against the whole day: the cost must not grow with it.
    constexpr int kEarlyLines = 1000;
    fill(kEarlyLines);
    const double early = measurePolls();
    fill(dayLines);
    const double fullDay = measurePolls();

    const QString bareFolder = logged.home.filePath("bare/");
    QDir().mkpath(bareFolder);
    QList<double> bare;
    for (int i = 0; i < polls; ++i) {
        QElapsedTimer timer;
        timer.start();
        bareAppend(bareFolder + "backup.txt", backupLine + '\n');
        bareAppend(bareFolder + "graphFile.txt", graphLine + '\n');
        bareAppend(bareFolder + "20240621.txt", dataLine + '\n');
        bare.append(timer.nsecsElapsed() / 1e3);
    }
    const double bareMedian = bench::median(bare);

    bench::info(QStringLiteral("poll files, three bare appends"), bareMedian, "us");
    bool ok = bench::report(QStringLiteral("poll files, day of %1 lines").arg(kEarlyLines), early,
                            "us", "<=", kPollLimitUs);
    ok &= bench::report(QStringLiteral("poll files, day of %1 lines").arg(dayLines), fullDay, "us",
                        "<=", kPollLimitUs);
    ok &= bench::report(QStringLiteral("poll files ours/bare"), fullDay / bareMedian, "",
                        "<=", kOverBareLimit);
    ok &= bench::report(QStringLiteral("poll files %1 lines/%2 lines").arg(dayLines).arg(kEarlyLines),
                        fullDay / early, "",
                        "<=", kDayGrowthLimit);
    // The quick run under ctest only proves the benchmark works; figures are for bench/run.
    return quick || ok ? 0 : 1;
}
