#pragma once

#include <QByteArray>
#include <QString>

// Appending whole lines to a text file that other lines already fill: the error log and the
// backup, graph and data files. It lives beside the error log because the log, which everything
// else builds on, needs it too.
namespace lineappend {

// The platform's text line end: "\r\n" on Windows, "\n" elsewhere.
const QByteArray& lineEnd();

// Appends `lines` (line ends included) in one unbuffered write. A file whose last line lost its
// line end (a crash mid-write) gets one first, so two records never merge into one line; a write
// cut short (a full disk) is cut back, so no part of a line stays to glue itself to the next.
// Returns an empty text when every byte is in the file, else why not; the file is then as it was.
QString appendLines(const QString& path, const QByteArray& lines);

} // namespace lineappend
