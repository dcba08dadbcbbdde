#include "quality/qcFile.h"

#include "station/dataFileOwner.h"
#include "errors/errorLog.h"
#include "errors/failureKinds.h"
#include "records/textFiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace quality {

namespace {

QString fixed(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

QString optionalFixed(const std::optional<double>& v, int decimals)
{
    return v ? fixed(*v, decimals) : kNA;
}

// The file is named by the local day, which away from Greenwich spans two UTC days: the row's
// own date is what places it.
QString utcDateTime(const std::optional<qint64>& seconds)
{
    return seconds ? QDateTime::fromSecsSinceEpoch(*seconds, Qt::UTC).toString(Qt::ISODate) : kNA;
}

} // namespace

void carryQcFile(const QString& fromFolder, const QString& toFolder, const QDate& today)
{
    const QString from = qcFilePath(fromFolder, today);
    const QString to = qcFilePath(toFolder, today);
    if (from == to || !QFileInfo::exists(from))
        return;
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        throw TesselError(kind::OSError, QStringLiteral("cannot read %1 to move it to %2: %3")
                                             .arg(from, toFolder, source.errorString()));
    const QByteArray rows = source.readAll();
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly) || target.write(rows) != rows.size() || !target.commit())
        throw TesselError(kind::OSError, QStringLiteral("cannot copy %1 to %2: %3")
                                             .arg(from, to, target.errorString()));
}

// The folder is joined as it stands, so it must end with a separator: "data/" on 21 December 2026
// gives "data/QC_20261221.txt".
QString qcFilePath(const QString& dataFolder, const QDate& today)
{
    return dataFolder + QStringLiteral("QC_") + today.toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral(".txt");
}

QStringList qcColumns()
{
    QStringList columns = {QStringLiteral("UTC_time"), QStringLiteral("zenith_deg"),
                           QStringLiteral("azimuth_deg"), QStringLiteral("Sa_Wm2")};
    // One column per test in enum order, the order in which qcValues walks the results.
    for (int i = 0; i < kTestCount; ++i)
        columns.append(testColumn(Test(i)));
    columns << QStringLiteral("clock_offset_s") << QStringLiteral("elevation_diff_deg")
            << QStringLiteral("azimuth_diff_deg");
    return columns;
}

QByteArray qcHeader(const QDate& today, const QString& delimiter)
{
    const QByteArray& end = textfile::lineEnd();
    const QString note =
        QStringLiteral("# Sun position: %1; zenith topocentric with refraction at 1010 hPa and "
                       "10 C; azimuth eastward from north; Sa = 1361 W/m2 / R^2. Tests: BSRN "
                       "physically possible and extremely rare limits; closure and diffuse ratio "
                       "below 93 deg. Codes: pass; fail; untested. clock_offset_s: instrument "
                       "minus computer UTC (median of the last minute). *_diff_deg: instrument "
                       "minus Tessel while the sun is more than 5 deg up; azimuth_diff_deg only "
                       "below 85 deg. UTC_time: the sample's UTC date and time (ISO 8601); the "
                       "file is named by the local day. N/A: not available or not compared.")
            .arg(QString::fromLatin1(solar::algorithmName()));
    return today.toString(QStringLiteral("dd/MM/yyyy")).toUtf8() + end + note.toUtf8() + end +
           qcColumns().join(delimiter).toUtf8() + end;
}

QStringList qcValues(const PollQuality& q)
{
    QStringList v = {utcDateTime(q.utcSeconds)};
    if (q.tested)
        v << fixed(q.sun.zenith, 4) << fixed(q.sun.azimuth, 4) << fixed(q.sa, 1);
    else
        v << kNA << kNA << kNA;
    for (const TestResult& r : q.results)
        v.append(outcomeCode(r.outcome));
    v.append(optionalFixed(q.clockOffset, 1));
    if (q.position)
        v << fixed(q.position->elevation, 2) << optionalFixed(q.position->azimuth, 2);
    else
        v << kNA << kNA;
    return v;
}

void appendQcLine(const QString& path, const QDate& today, const QString& delimiter,
                  const PollQuality& q)
{
    const QByteArray line = qcValues(q).join(delimiter).toUtf8() + textfile::lineEnd();
    DataFileOwner& owner = DataFileOwner::instance();
    // The usual case: the file has its header and needs only the new line.
    if (QFileInfo::exists(path)) {
        owner.append(path, line);
        return;
    }
    // Built now and captured by value with the line, since the request may run after this call has
    // returned.
    const QByteArray header = qcHeader(today, delimiter);
    // Decided again when it runs: a request held behind another may find the file started.
    owner.replace(path, [header, line](const std::optional<QByteArray>& present) {
        // Only a file that is still absent gets the header. One started in the meantime keeps its
        // content and gains just the line.
        if (!present)
            return std::optional<QByteArray>(header + line);
        QByteArray kept = *present;
        // An unfinished last line is closed first, or the new sample would run on from it.
        if (!kept.isEmpty() && !kept.endsWith('\n'))
            kept += textfile::lineEnd();
        return std::optional<QByteArray>(kept + line);
    });
}

} // namespace quality
