#pragma once

#include "link/QORD_Dicts.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>

class QORD;

// The local date and the local offset from UTC that one logging poll works with.
struct LogClock {
    QDate today;
    int utcOffsetSecs = 0; // local minus UTC

    // From the computer's clock, or from the source set below.
    static LogClock now();
    // The local date and time now() reads.
    static QDateTime localNow();

    // Where now() reads the local time; empty means the computer's clock. For tests that move
    // the clock the way a computer's clock can jump. Set on the GUI thread, between polls.
    using Source = std::function<QDateTime()>;
    static void setSource(Source source);
};

// Where the daily rule keeps a backup or graph file it replaces, for one more day: beside it, with
// ".previous" before its suffix (backup.txt -> backup.previous.txt).
QString previousGenerationPath(const QString& path);

// The UTC time of a poll: the part of the time stamp after its first blank; "N/A" without one.
QString utcTimeOf(const QString& timeStamp);
// That time moved into local time, wrapping round midnight; "N/A" for a time that is not one.
QString localTimeOf(const QString& utcTime, int utcOffsetSecs);

// The graph file's columns, as the main window's graphingVariables holds them.
const QStringList& graphColumns();

// Today's data file with the present logging variables as columns. Every earlier line keeps its
// place: its values come from the first backup line of the same time, and where the backup lacks
// that time or a column, from the line itself; a value found in neither is "N/A". Every time of
// today's backup that the file lacks is added from its first whole backup line, at its place in
// the backup's order, so no poll of the backup is missing. The poll's own line ends the file.
QByteArray rebuiltDataFile(const QByteArray& backupText, const QByteArray& dataText,
                           const QStringList& storedVariableOptions,
                           const QStringList& loggingVariables, const QString& dateLine,
                           const QString& delimiter, const QStringList& pollValues);
// The delimiter conversion: the first line as it is, every other line split at `from` and joined
// with `to`.
QByteArray convertedDelimiters(const QByteArray& content, const QString& from, const QString& to);

// The backup, graph and data files of one instrument for one logging poll, from the poll
// worker's value table and the record. Nothing here touches a widget: the main window's
// operations of the same names call it and act on what it returns.
class DataFileWriter {
public:
    DataFileWriter(const ValueTable& values, const QORD& record, LogClock clock = LogClock::now());

    QString delimiter() const;
    // The first line of a file started today: the local date as dd/MM/yyyy.
    QString dateLine() const;
    const QString& utcTime() const { return utcTime_; }
    const QString& localTime() const { return localTime_; }

    QString backupFilePath() const;
    QString graphFilePath() const;
    QString dataFilePath() const;
    QStringList backupColumns() const;
    QStringList dataColumns() const;

    // The daily rule: a file started on another day is replaced by a new one (date line, column
    // names, value line), a file of today gets the value line. Returns true when it replaced the
    // file. The replaced file is kept as its previous generation, and when that generation was
    // started today (the clock went ahead a day and has come back) the two change places, so a
    // clock that jumps loses no line. Throws OSError when the file cannot be written or kept.
    bool writeOrAppendToFile(bool removeFileCheck, bool notExisting, bool dateLine,
                             const QString& filepath, const QStringList& variableArray,
                             const QStringList& valueArray);
    void appendToFile(const QString& dataFilepath, const QStringList& valueArray);
    QStringList createNewValueLine_datafile(const QStringList& variableArray,
                                            const QString& timestampValue) const;
    // Rewrites today's data file with the present columns, ending with this poll's line. The
    // old file stays until the new one is complete. Throws when a file cannot be read or written.
    void rebuildDataFile(const QStringList& valueArray);

    // The steps of one logging poll, in the order the poll takes them. A failed backup, graph or
    // data-file write is recorded at the full level and the other files are still written. A
    // failed rebuild is recorded too, and the poll's line appended to the old file under its own
    // columns; when that fails as well writeDataFile throws, and logPoll records it as it does
    // the other files' failures.
    void writeBackupFile();
    // Returns true when the graph file was started afresh for a new day.
    bool writeGraphFile(bool graphTimeLocal);
    // changedStoredVariables is cleared once the data file has its new columns, and set again
    // when a line could not be written, so that the next rebuild takes it from the backup.
    void writeDataFile(bool& changedStoredVariables);

    struct PollOutcome {
        bool graphRestarted = false;
    };
    // All three in order; `afterGraphFile` runs between the graph and the data file (the graph
    // redraw). Records every failure and throws none: each file gets the poll's line whatever
    // became of the others.
    PollOutcome logPoll(bool loggingEnabled, bool graphTimeLocal, bool& changedStoredVariables,
                        const std::function<void()>& afterGraphFile = {});

private:
    QByteArray joinedLine(const QStringList& fields) const;

    const ValueTable& values_;
    const QORD& record_;
    LogClock clock_;
    QString utcTime_;
    QString localTime_;
    QString dateLine_;
};
