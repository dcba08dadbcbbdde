#pragma once

#include "errors/errorLog.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <source_location>

// Settings and record files that exist but cannot be read. Without them the program starts as
// if nothing were saved, and its next save would replace what the user had with that empty state;
// so each such file is copied aside the moment it fails, left as it is, and named in a popup once
// the main window is up (the log alone is read by nobody at a station).
namespace unreadable {

struct Problem {
    QString path;     // the file as the program reads it
    QString reason;   // why it could not be read, with the folder left out
    QString copyPath; // the copy kept beside it; empty when none could be made
    QString copyFailure;
    bool missing = false; // named by another file but not there: nothing to keep
};

// "<file>.unreadable-yyyyMMdd-HHmmss" beside the file; "-2", "-3", ... when that name is taken.
// A name never ends in ".txt", so that no reader takes the copy for a settings file.
QString copyPathFor(const QString& path, const QDateTime& localTime);

// Keeps a byte-for-byte copy of `path` beside it and returns the copy's path. An earlier copy
// with the same bytes is returned instead of making another, so a file that stays broken does not
// fill its folder with one copy per start. The file itself is only read. OSError when the file
// cannot be read or the copy cannot be written.
QString keepCopyBeside(const QString& path, const QDateTime& localTime);

// Notes that `path` could not be read for `reason`. The first note of a file in this process
// keeps the copy; later ones change nothing (the settings are read again by every record). A
// missing file is a problem only where Missing::Problem says so (a record the settings name); a
// missing settings file is the first start. Files outside the program folder (a name from a
// settings file that reaches out of it) are left to the log.
enum class Missing { FirstStart, Problem };
void note(const QString& path, const QString& reason, Missing missing);

// The problems noted since the last take; the files stay known, so a later failure of the same
// file is not reported again.
QList<Problem> takeProblems();
// Forgets every file noted (tests that start the program several times in one process).
void reset();

// The popup's text: one paragraph per file (which, why, left untouched, the copy), then where
// they are.
QString problemsText(const QList<Problem>& problems);

// Runs a body that reads `path`; a failure is noted and thrown on, for the caller to record.
template <class Body> void notingRead(const QString& path, Missing missing, Body&& body)
{
    try {
        body();
    } catch (const TesselError& e) {
        note(path, e.message(), missing);
        throw;
    } catch (const std::exception& e) {
        note(path, QString::fromUtf8(e.what()), missing);
        throw;
    }
}

// guarded() at the logged level for a body that reads `path`, noting a failure.
template <class Body>
bool guardedRead(const QString& path, Missing missing, Body&& body,
                 std::source_location where = std::source_location::current())
{
    return guarded(
        Recording::Logged, [&] { notingRead(path, missing, body); }, where);
}

} // namespace unreadable
