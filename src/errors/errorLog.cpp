#include "errors/errorLog.h"

#include "errors/lineAppend.h"
#include "errors/logCategories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ios>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

namespace {

// Cuts at both kinds of separator, so "src/errors/a.cpp" and "src\errors\a.cpp" both give "a.cpp".
QString baseName(const char* path)
{
    return QString::fromUtf8(path).section(u'/', -1).section(u'\\', -1);
}

struct LogState {
    std::mutex mutex;
    bool ready = false;
    QString path;
    bool reportedWriteFailure = false;
    bool reportedNotSetUp = false;
    // Lines that could not be written since the last one that could, for the notice that goes in
    // ahead of the next line that fits.
    qint64 lostLines = 0;
    QDateTime firstLost;
    QDateTime lastLost;
    QString lostReason;
};

// A local static is built on first use, so a failure recorded while other globals are still being
// set up finds a working state.
LogState& logState()
{
    static LogState state;
    return state;
}

std::mutex& consoleMutex()
{
    static std::mutex m;
    return m;
}

std::function<void(const QString&)>& fullRecorder()
{
    static std::function<void(const QString&)> recorder;
    return recorder;
}

// Caller holds the log mutex.
void setUpLocked(LogState& s, const QString& path)
{
    if (s.ready)
        return;
    s.ready = true;
    s.path = path;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(s.path);
    if (!f.open(QIODevice::Append))
        errorlog::console(
            QStringLiteral("cannot open the error log %1: %2").arg(s.path, f.errorString()));
    else
        qCDebug(lcErrors) << "error log" << s.path;
}

} // namespace

TesselError::TesselError(QString kind, QString message, std::source_location where)
    : kind_(std::move(kind)), message_(std::move(message)), line_(int(where.line())),
      file_(baseName(where.file_name()))
{
    // Made in the body, once the four members that errorText() reads have their values.
    what_ = errorText(*this).toUtf8();
}

TesselError::TesselError(QString kind, QString message, int osError, std::source_location where)
    : TesselError(std::move(kind), std::move(message), where)
{
    osError_ = osError;
}

QString errorText(const QString& kind, int line, const QString& file, const QString& message)
{
    return QStringLiteral("<class '%1'>, line %2, in %3, %4")
        .arg(kind)
        .arg(line)
        .arg(file, message);
}

QString errorText(const TesselError& e)
{
    return errorText(e.kind(), e.line(), e.file(), e.message());
}

QString kindOf(const std::exception& e)
{
    if (dynamic_cast<const std::out_of_range*>(&e))
        return kind::KeyError;
    if (dynamic_cast<const std::invalid_argument*>(&e) ||
        dynamic_cast<const std::domain_error*>(&e))
        return kind::ValueError;
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return kind::MemoryError;
    if (dynamic_cast<const std::filesystem::filesystem_error*>(&e) ||
        dynamic_cast<const std::ios_base::failure*>(&e) ||
        dynamic_cast<const std::system_error*>(&e))
        return kind::OSError;
    if (dynamic_cast<const std::overflow_error*>(&e) || dynamic_cast<const std::range_error*>(&e))
        return kind::OverflowError;
    if (dynamic_cast<const std::bad_cast*>(&e))
        return kind::TypeError;
    if (dynamic_cast<const std::runtime_error*>(&e))
        return kind::RuntimeError;
    return kind::Exception;
}

QString errorText(const std::exception& e, std::source_location where)
{
    return errorText(kindOf(e), int(where.line()), baseName(where.file_name()),
                     QString::fromLocal8Bit(e.what()));
}

namespace errorlog {

void setUp(const QString& path)
{
    LogState& s = logState();
    std::lock_guard lock(s.mutex);
    setUpLocked(s, path);
}

QString logPath()
{
    LogState& s = logState();
    std::lock_guard lock(s.mutex);
    return s.path;
}

namespace {

bool needsEscape(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

} // namespace

QString escapedControls(QStringView text)
{
    // Almost every message is plain text: it is copied only when it holds something to escape.
    const auto first =
        std::find_if(text.begin(), text.end(), [](QChar c) { return needsEscape(c.unicode()); });
    if (first == text.end())
        return text.toString();
    QString out;
    out.reserve(text.size() + 16);
    out.append(text.first(first - text.begin()));
    for (auto it = first; it != text.end(); ++it) {
        const char16_t c = it->unicode();
        if (!needsEscape(c))
            out.append(*it);
        else if (c <= 0xFF)
            out.append(QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0')));
        else
            out.append(QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0')));
    }
    return out;
}

QString formatLine(const QDateTime& localTime, const QString& message)
{
    // The hour stays on the 24-hour clock; AM/PM is only appended.
    const QString meridiem =
        localTime.time().hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
    return localTime.toString(QStringLiteral("MM/dd/yyyy HH:mm:ss ")) + meridiem +
           QStringLiteral(" - ERROR: ") + escapedControls(message);
}

namespace {

QString lostLinesNotice(qint64 count, const QDateTime& first, const QDateTime& last,
                        const QString& reason)
{
    // The time alone is enough within the notice's own day.
    const QString format = first.date() == QDate::currentDate() && last.date() == first.date()
                               ? QStringLiteral("HH:mm:ss")
                               : QStringLiteral("MM/dd/yyyy HH:mm:ss");
    // English grouping whatever the system's language: 1234 becomes "1,234".
    const QString number = QLocale(QLocale::English).toString(count);
    if (count == 1)
        return QStringLiteral("1 log line could not be written at %1 (%2)")
            .arg(first.toString(format), reason);
    return QStringLiteral("%1 log lines could not be written between %2 and %3 (%4)")
        .arg(number, first.toString(format), last.toString(format), reason);
}

// Caller holds the log mutex.
QByteArray pendingNotice(const LogState& s, const QDateTime& now)
{
    // Empty when no line was lost, so error() can put the result in front of its line without a
    // test.
    if (s.lostLines == 0)
        return {};
    return formatLine(now, lostLinesNotice(s.lostLines, s.firstLost, s.lastLost, s.lostReason))
               .toLocal8Bit() +
           lineappend::lineEnd();
}

} // namespace

// Reports lost lines without waiting for the next error. If this write fails too, the count and
// times stay for a later try, and the notice itself is not counted as a lost line.
void writePendingNotice()
{
    LogState& s = logState();
    std::lock_guard lock(s.mutex);
    if (!s.ready || s.lostLines == 0)
        return;
    if (lineappend::appendLines(s.path, pendingNotice(s, QDateTime::currentDateTime())).isEmpty()) {
        s.reportedWriteFailure = false;
        s.lostLines = 0;
    }
}

void error(const QString& message)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QByteArray line = formatLine(now, message).toLocal8Bit() + lineappend::lineEnd();
    LogState& s = logState();
    std::lock_guard lock(s.mutex);
    if (!s.ready) {
        // Only the program knows its folder; until it hands the log its path, lines stay on the
        // console that record() has already written them to.
        if (!s.reportedNotSetUp) {
            s.reportedNotSetUp = true;
            console(
                QStringLiteral("the error log is not set up yet; the line stays on the console"));
        }
        return;
    }
    // The notice and the line go out in one write: a disk with room for the line alone keeps
    // both back, and the count grows by one instead of the notice being lost.
    const QByteArray bytes = pendingNotice(s, now) + line;
    // An empty reason means the write succeeded.
    const QString reason = lineappend::appendLines(s.path, bytes);
    if (reason.isEmpty()) {
        s.reportedWriteFailure = false;
        s.lostLines = 0;
        return;
    }
    // The first loss fixes the start of the gap and each further one moves its end. After three
    // failures the count is 3, and the fourth line, if it fits, goes out behind a notice of 3
    // lines.
    if (s.lostLines++ == 0)
        s.firstLost = now;
    s.lastLost = now;
    s.lostReason = reason;
    // The console hears of a failing log once; a successful write resets this, so a new run of
    // failures is reported again.
    if (!s.reportedWriteFailure) {
        s.reportedWriteFailure = true;
        console(QStringLiteral("cannot write the error log %1: %2").arg(s.path, reason));
    }
}

// Text and line feed go out as one block under the lock, so lines from two threads do not mix. The
// flush makes the line appear even if the program ends abruptly afterwards.
void console(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::lock_guard lock(consoleMutex());
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

} // namespace errorlog

void setFullRecorder(std::function<void(const QString&)> recorder)
{
    fullRecorder() = std::move(recorder);
}

namespace {
thread_local FailureRound* innermostRound = nullptr;
} // namespace

FailureRound::FailureRound(std::function<void(const QString&)> handler)
    : handler_(std::move(handler)), outer_(innermostRound)
{
    innermostRound = this;
}

FailureRound::~FailureRound()
{
    innermostRound = outer_;
}

void record(Recording level, const QString& text)
{
    switch (level) {
    case Recording::Full:
        if (innermostRound && innermostRound->handler_) {
            innermostRound->handler_(text);
            return;
        }
        if (fullRecorder()) {
            fullRecorder()(text);
            return;
        }
        [[fallthrough]];
    case Recording::Logged:
        errorlog::console(text);
        errorlog::error(text);
        return;
    case Recording::ConsoleOnly:
        errorlog::console(text);
        return;
    }
}
