#include "dashboard/dataFileOwner.h"

#include "errors/errorLog.h"
#include "errors/lineAppend.h"
#include "records/textFiles.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

namespace {

// One key per file however the caller spelled its path.
QString fileKey(const QString& path)
{
    // Relative paths resolve against the working directory first, so "logs/../a.txt" and "a.txt"
    // share one turn.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

void appendLine(const QString& path, const QByteArray& line)
{
    if (const QString reason = lineappend::appendLines(path, line); !reason.isEmpty())
        throw TesselError(kind::OSError,
                          QStringLiteral("cannot append to '%1': %2").arg(path, reason));
}

} // namespace

DataFileOwner& DataFileOwner::instance()
{
    static DataFileOwner owner;
    return owner;
}

DataFileOwner::Outcome DataFileOwner::append(const QString& path, const QByteArray& line, Turn turn)
{
    return run(path, Request{line, {}}, turn);
}

DataFileOwner::Outcome DataFileOwner::replace(const QString& path, Builder build, Turn turn)
{
    return run(path, Request{{}, std::move(build)}, turn);
}

void DataFileOwner::execute(const QString& path, const Request& request)
{
    if (!request.build) {
        appendLine(path, request.line);
        return;
    }
    std::optional<QByteArray> present;
    if (QFileInfo::exists(path))
        present = textfile::readBytes(path);
    const std::optional<QByteArray> next = request.build(present);
    if (next)
        textfile::writeWhole(path, *next);
}

DataFileOwner::Outcome DataFileOwner::run(const QString& path, Request request, Turn turn)
{
    const QString key = fileKey(path);
    std::unique_lock lock(mutex_);
    FileState& state = files_[key]; // std::map: the reference survives other insertions
    if (state.busy) {
        if (turn == Turn::HoldIfBusy) {
            state.held.push_back(std::move(request));
            return Outcome::Held;
        }
        ++state.waiting;
        turnFree_.wait(lock, [&] { return !state.busy; });
        --state.waiting;
    }
    state.busy = true;
    lock.unlock();

    std::exception_ptr failure;
    try {
        execute(key, request);
    } catch (...) {
        failure = std::current_exception();
    }
    for (;;) {
        lock.lock();
        if (state.held.empty()) {
            state.busy = false;
            if (state.waiting == 0)
                files_.erase(key);
            else
                turnFree_.notify_all();
            break;
        }
        std::deque<Request> batch;
        batch.swap(state.held);
        lock.unlock();
        // Lines held in a row go out in one write. Their callers have gone on; a failure of
        // theirs can only be logged.
        for (auto it = batch.begin(); it != batch.end(); ++it) {
            Request merged = std::move(*it);
            while (!merged.build && std::next(it) != batch.end() && !std::next(it)->build)
                merged.line += std::move((++it)->line);
            guarded(Recording::Logged, [&] { execute(key, merged); });
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    return Outcome::Done;
}
