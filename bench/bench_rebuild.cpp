// Rebuilding a whole day's data file after the user adds a logged variable, next to the bare
// file work the rebuild cannot avoid (reading the backup and the data file, writing the result
// through a temporary file) measured in the same run. The rebuild runs inside a poll on the GUI
// thread, so its time is time the window does not answer.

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
// The window stalls for this long at most, once, after a change of the logged variables.
constexpr double kRebuildLimitMs = 200.0;
// Matching lines by time may cost this much over reading and writing the same bytes; a scan of
// the backup per data line would be quadratic and miss it by far.
constexpr double kOverFileWorkLimit = 3.0;

QString timeText(int second)
{
    return QTime(0, 0).addSecs(second).toString(QStringLiteral("HH:mm:ss"));
}

QByteArray backupDay(const QORD& record, int lines)
{
    QByteArray out =
        bench::dayStart("UTC_time," + record.storedVariableOptions.join(',').toUtf8());
    for (int s = 0; s < lines; ++s) {
        const QByteArray local = timeText(s + bench::kLogDay.utcOffsetSecs).toUtf8();
        QByteArray line = timeText(s).toUtf8() + ',' + local;
        for (qsizetype c = 1; c < record.storedVariableOptions.size(); ++c)
            line += ',' + QByteArray::number(100.0 + (s * 7 + c * 13) % 900 / 10.0, 'f', 1);
        out += line + '\n';
    }
    return out;
}

QByteArray dataDay(const QORD& record, int lines)
{
    QByteArray out = bench::dayStart("UTC_time," + record.loggingVariables.join(',').toUtf8());
    for (int s = 0; s < lines; ++s) {
        QByteArray line = timeText(s).toUtf8();
        for (qsizetype c = 0; c < record.loggingVariables.size(); ++c)
            line += ',' + QByteArray::number(100.0 + (s * 7 + c * 13) % 900 / 10.0, 'f', 1);
        out += line + '\n';
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = bench::quickMode(argc, argv);
    bench::LoggedRecord logged;
    QORD& record = logged.record;
    const int lines = quick ? 3600 : kDaySeconds;
    const int rounds = quick ? 3 : 11;
    const QByteArray backup = backupDay(record, lines);
    const QByteArray data = dataDay(record, lines);
    record.loggingVariables.append(QStringLiteral("pyr2_temp"));

    ValueTable values;
    values.insert(QStringLiteral("timeStamp"), QStringLiteral("06/21/2024 23:59:59"));
    DataFileWriter writer(values, record, bench::kLogDay);
    bench::writeFile(writer.backupFilePath(), backup);

    QList<double> ours, fileWork;
    qint64 rebuiltSize = 0;
    for (int r = 0; r < rounds; ++r) {
        bench::writeFile(writer.dataFilePath(), data);
        bool changed = true;
        QElapsedTimer timer;
        timer.start();
        writer.writeDataFile(changed);
        ours.append(timer.nsecsElapsed() / 1e6);
        if (changed) {
            std::fprintf(stderr, "rebuild failed\n");
            return 1;
        }
        rebuiltSize = QFileInfo(writer.dataFilePath()).size();

        const QByteArray sameSize(rebuiltSize, 'x');
        timer.restart();
        const QByteArray readBackup = textfile::readBytes(writer.backupFilePath());
        const QByteArray readData = textfile::readBytes(writer.dataFilePath());
        textfile::writeWhole(logged.home.filePath("reference.txt"), sameSize);
        fileWork.append(timer.nsecsElapsed() / 1e6);
        if (readBackup.isEmpty() || readData.isEmpty())
            return 1;
    }

    const QString tag = QStringLiteral("rebuild %1 lines").arg(lines);
    bench::info(tag + " file work alone", bench::median(fileWork), "ms");
    bool ok =
        bench::report(tag, bench::median(ours), "ms", "<=", kRebuildLimitMs * lines / kDaySeconds);
    ok &= bench::report(tag + " ours/file work", bench::median(ours) / bench::median(fileWork), "",
                        "<=", kOverFileWorkLimit);
    // The quick run under ctest only proves the benchmark works; figures are for bench/run.
    return quick || ok ? 0 : 1;
}
