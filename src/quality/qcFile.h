#pragma once

#include "quality/qualityMonitor.h"

#include <QDate>
#include <QString>
#include <QStringList>

// The day's quality file beside the data file: one line per data-file line, with the sample's
// UTC date and time ("2026-06-21T23:59:59Z"), the sun's position, Sa, the outcome of every test
// and the clock and position differences. Files written before the rows carried their date have
// the UTC time of day alone ("23:59:59") in the first column.
namespace quality {

// "QC_YYYYMMDD.txt" in the record's data folder.
QString qcFilePath(const QString& dataFolder, const QDate& today);
QStringList qcColumns();
// The lines before the first sample: the local date (as the data files start), a line naming
// the algorithm and the codes, and the column names. None of them holds the delimiter inside
// a field.
QByteArray qcHeader(const QDate& today, const QString& delimiter);
QStringList qcValues(const PollQuality& q);

// The day's QC file goes with the data file when the user picks another data folder: copied over
// whatever the new folder holds for the day, as the data file is, so the two keep their rows
// side by side. Throws OSError when it cannot be copied; a day without a file copies nothing.
void carryQcFile(const QString& fromFolder, const QString& toFolder, const QDate& today);

// Appends the sample's line, starting the file with its header when it is not there. Through
// the data files' owner, so a crash leaves whole lines and a held request is never written
// twice. Throws OSError when the file cannot be written.
void appendQcLine(const QString& path, const QDate& today, const QString& delimiter,
                  const PollQuality& q);

} // namespace quality
