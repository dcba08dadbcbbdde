#pragma once

#include "station/extension.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The station logbook of one instrument: one line per entry (UTC time, kind, text, who) in a
// file per UTC month beside the data files, "Logbook_YYYYMM.txt". The first line names the
// columns and fixes the file's delimiter, the one the data files had when it was started: a
// later change of the data format leaves the month's file readable as it is.
namespace logbook {

struct Entry {
    QDateTime utc;
    QString kind;
    QString text;
    QString who;
    bool operator==(const Entry&) const = default;
};

// What an operator records on a visit.
const QStringList& operatorKinds();
// The kind a logbook entry of Tessel's own gets for an event.
QString kindOf(station::StationEvent::Kind kind);

QString filePath(const QString& dataFolder, const QDate& utcDay);
// A tab for "tab delimited", otherwise a comma, as the data files have.
QString delimiterFor(const QString& dataFormat);
QByteArray headerLine(const QString& delimiter);
// One entry as its line, line end included. The text is one line whatever was typed: line ends
// and tabs become blanks; in a comma file a field holding a comma or a quote is quoted, its
// quotes doubled, so no text can add a column.
QByteArray entryLine(const Entry& entry, const QString& delimiter);
// The whole entries of a file's content, in file order. The column line, blank lines and a last
// line without its line end (an append cut short) are not entries; a line that is not one
// (damaged) is left out.
QList<Entry> parseEntries(const QByteArray& content);

// Appends the entry through the data files' owner as a whole-file replacement: a crash leaves
// the file as it was or with the entry, never half a line, and a half line that an earlier
// program left at its end is dropped (and logged). Starts the file with its column line.
// Throws OSError when it cannot be written.
void appendEntry(const QString& path, const Entry& entry, const QString& delimiter);

// The entries from `fromUtc` to `toUtc` (both included) of the monthly files in the folder.
QList<Entry> readEntries(const QString& dataFolder, const QDateTime& fromUtc,
                         const QDateTime& toUtc);

// The month's file copied from one data folder to another that has none for the month; nothing
// when the first has none. Throws OSError when it cannot be copied.
void carryMonth(const QString& fromFolder, const QString& toFolder, const QDate& utcDay);

// The name of the user this program runs as.
QString computerUser();

} // namespace logbook
