#include "errors/errorLog.h"

#include "errors/logCategories.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <filesystem>
#include <ios>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <typeinfo>

namespace {

QString baseName(const char* path)
{
    return QString::fromUtf8(path).section(u'/', -1).section(u'\\', -1);
}

#ifdef Q_OS_WIN
constexpr const char* kLineEnd = "\r\n";
#else
constexpr const char* kLineEnd = "\n";
#endif

struct LogState {
    std::mutex mutex;
    bool ready = false;
    QString path;
    bool reportedWriteFailure = false;
    bool reportedNotSetUp = false;
};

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
        errorlog::console(QStringLiteral("cannot open the error log %1: %2").arg(s.path, f.errorString()));
    else
        qCDebug(lcErrors) << "error log" << s.path;
}

} // namespace

TesselError::TesselError(QString kind, QString message, std::source_location where)
    : kind_(std::move(kind)), message_(std::move(message)), line_(int(where.line())),
      file_(baseName(where.file_name()))
{
    what_ = errorText(*this).toUtf8();
}

QString errorText(const QString& kind, int line, const QString& file, const QString& message)
{
    return QStringLiteral("<class '%1'>, line %2, in %3, %4").arg(kind).arg(line).arg(file, message);
}

QString errorText(const TesselError& e)
{
    return errorText(e.kind(), e.line(), e.file(), e.message());
}

QString kindOf(const std::exception& e)
{
    if (dynamic_cast<const std::out_of_range*>(&e))
        return kind::KeyError;
    if (dynamic_cast<const std::invalid_argument*>(&e) || dynamic_cast<const std::domain_error*>(&e))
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

QString formatLine(const QDateTime& localTime, const QString& message)
{
    // The hour stays on the 24-hour clock; AM/PM is only appended.
    const QString meridiem = localTime.time().hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
    return localTime.toString(QStringLiteral("MM/dd/yyyy HH:mm:ss ")) + meridiem +
           QStringLiteral(" - ERROR: ") + message;
}

void error(const QString& message)
{
    const QByteArray line =
        formatLine(QDateTime::currentDateTime(), message).toLocal8Bit() + kLineEnd;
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
    QFile f(s.path);
    // One unbuffered write of the whole line in append mode: no other writer's line ends up
    // inside it, and a full disk shows in the count instead of being lost at close.
    if (f.open(QIODevice::Append | QIODevice::Unbuffered) && f.write(line) == line.size()) {
        s.reportedWriteFailure = false;
        return;
    }
    if (!s.reportedWriteFailure) {
        s.reportedWriteFailure = true;
        console(QStringLiteral("cannot write the error log %1: %2").arg(s.path, f.errorString()));
    }
}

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

void record(Recording level, const QString& text)
{
    switch (level) {
    case Recording::Full:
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
