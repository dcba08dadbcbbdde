#pragma once

#include "errors/failureKinds.h"

#include <QDateTime>
#include <QString>
#include <exception>
#include <functional>
#include <source_location>

// A caught failure: its kind is the name the error text shows and the name callers look for
// (NoResponseError, PermissionError, SerialException, KeyError, ...).
class TesselError : public std::exception {
public:
    TesselError(QString kind, QString message,
                std::source_location where = std::source_location::current());
    // A refusal of the system, with its error number (errno).
    TesselError(QString kind, QString message, int osError,
                std::source_location where = std::source_location::current());

    const QString& kind() const { return kind_; }
    // The system's error number behind the failure; 0 when the system refused nothing.
    int osError() const { return osError_; }
    const QString& message() const { return message_; }
    int line() const { return line_; }
    const QString& file() const { return file_; }
    const char* what() const noexcept override { return what_.constData(); }

private:
    QString kind_;
    QString message_;
    int osError_ = 0;
    int line_;
    QString file_;
    QByteArray what_;
};

// "<class 'Kind'>, line N, in file.cpp, message"
QString errorText(const QString& kind, int line, const QString& file, const QString& message);
QString errorText(const TesselError& e);
// Standard exceptions carry no origin; they are placed at the guard that caught them.
QString errorText(const std::exception& e, std::source_location where);
QString kindOf(const std::exception& e);

namespace errorlog {

// Hands the log its file ("errorLog.log" in the program folder) and creates it; the first call
// of the process decides, later calls change nothing. The log knows no folder of its own.
void setUp(const QString& path);
// Empty until set up.
QString logPath();
// Appends one whole line at error level. Safe from any thread; a failed write is not fatal.
// Lines that could not be written are counted, and a notice of how many, when and why goes in
// ahead of the next line that fits.
void error(const QString& message);
// Writes that notice on its own, for callers that know the disk may have room again (a file
// written successfully): when the failures stop with the full disk, no later line may come to
// carry it. Does nothing when no line was lost.
void writePendingNotice();
// The message is written with its control characters escaped, so that a line is always one
// line and holds only what a reader can see.
QString formatLine(const QDateTime& localTime, const QString& message);
// Control characters (C0, DEL, C1) as "\xHH", line and paragraph separators as "\uHHHH"; every
// other character as it is.
QString escapedControls(QStringView text);
// Standard output, one whole line per call from any thread.
void console(const QString& text);

} // namespace errorlog

enum class Recording {
    Full,       // console, log and the blinking header icon (the main window's errorCatch)
    Logged,     // console and log
    ConsoleOnly // console
};

// The main window installs its errorCatch here; without one, Full records like Logged.
void setFullRecorder(std::function<void(const QString& errorText)> recorder);
void record(Recording level, const QString& text);

// While one lives, failures recorded at the full level on its thread go to `handler` instead of
// the full recorder: a step that counts its own failures (the files of one logging poll) sees
// them all, whoever records them. Rounds nest; the innermost takes the failure.
class FailureRound {
public:
    explicit FailureRound(std::function<void(const QString& errorText)> handler);
    ~FailureRound();
    FailureRound(const FailureRound&) = delete;
    FailureRound& operator=(const FailureRound&) = delete;

private:
    friend void record(Recording level, const QString& text);
    std::function<void(const QString&)> handler_;
    FailureRound* outer_;
};

// Runs a handler body and records whatever it throws, so that no failure escapes a handler.
// Returns false when the body failed; `onFailure` sees the error text first, so a caller can
// still leave expected failures out of the log by recording them at a lower level.
template <class Body>
bool guarded(Recording level, Body&& body,
             std::source_location where = std::source_location::current())
{
    try {
        body();
        return true;
    } catch (const TesselError& e) {
        record(level, errorText(e));
    } catch (const std::exception& e) {
        record(level, errorText(e, where));
    } catch (...) {
        record(level, errorText(kind::Exception, int(where.line()),
                                QString::fromUtf8(where.file_name()).section(u'/', -1),
                                QStringLiteral("unknown failure")));
    }
    return false;
}

// A caught failure as a worker keeps it: callers decide by its kind and the system's error
// number, and show or log its text.
struct Failure {
    QString kind;
    int osError = 0;
    QString text; // the error text; empty when nothing failed

    bool isEmpty() const { return text.isEmpty(); }
};

// Whatever a handler body threw, for workers that decide per failure what to record.
template <class Body>
Failure failureOf(Body&& body, std::source_location where = std::source_location::current())
{
    try {
        body();
        return {};
    } catch (const TesselError& e) {
        return {e.kind(), e.osError(), errorText(e)};
    } catch (const std::exception& e) {
        return {kindOf(e), 0, errorText(e, where)};
    } catch (...) {
        return {kind::Exception, 0,
                errorText(kind::Exception, int(where.line()),
                          QString::fromUtf8(where.file_name()).section(u'/', -1),
                          QStringLiteral("unknown failure"))};
    }
}

// Its text alone.
template <class Body>
QString failureText(Body&& body, std::source_location where = std::source_location::current())
{
    return failureOf(std::forward<Body>(body), where).text;
}
