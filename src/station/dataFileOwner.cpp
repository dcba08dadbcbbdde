#include "station/dataFileOwner.h"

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
    Request request;
    request.line = line;
    return run(path, std::move(request), turn);
}

DataFileOwner::Outcome DataFileOwner::replace(const QString& path, Builder build, Turn turn)
{
    Request request;
    request.build = std::move(build);
    return run(path, std::move(request), turn);
}

DataFileOwner::Outcome DataFileOwner::remove(const QString& path, Turn turn)
{
    Request request;
    request.remove = true;
    return run(path, std::move(request), turn);
}

DataFileOwner::Reservation::~Reservation()
{
    release();
}

DataFileOwner::Reservation& DataFileOwner::Reservation::operator=(Reservation&& other) noexcept
{
    if (this != &other) {
        release();
        slot_ = std::move(other.slot_);
    }
    return *this;
}

void DataFileOwner::Reservation::release()
{
    const std::shared_ptr<Slot> slot = std::move(slot_);
    if (!slot)
        return;
    DataFileOwner& owner = *slot->owner;
    std::unique_lock lock(owner.mutex_);
    if (slot->settled)
        return;
    slot->settled = true;
    // One still waiting among the held is passed over when its turn comes.
    if (!slot->granted)
        return;
    lock.unlock();
    owner.finishTurn(slot->key);
}

DataFileOwner::Reservation DataFileOwner::reserve(const QString& path)
{
    Reservation reservation;
    reservation.slot_ = std::make_shared<Reservation::Slot>();
    reservation.slot_->owner = this;
    reservation.slot_->key = fileKey(path);
    std::lock_guard lock(mutex_);
    FileState& state = files_[reservation.slot_->key];
    if (state.busy) {
        Request marker;
        marker.slot = reservation.slot_;
        state.held.push_back(std::move(marker));
    } else {
        state.busy = true;
        reservation.slot_->granted = true;
    }
    return reservation;
}

void DataFileOwner::replace(Reservation reservation, Builder build, std::function<void()> written)
{
    const std::shared_ptr<Reservation::Slot> slot = std::move(reservation.slot_);
    if (!slot || slot->owner != this)
        throw TesselError(kind::ValueError, QStringLiteral("a rewrite without a reserved turn"));
    {
        std::unique_lock lock(mutex_);
        if (slot->settled)
            throw TesselError(
                kind::ValueError,
                QStringLiteral("the reserved turn on '%1' is used up").arg(slot->key));
        turnFree_.wait(lock, [&] { return slot->granted; });
        slot->settled = true;
    }
    Request request;
    request.build = std::move(build);
    std::exception_ptr failure;
    try {
        execute(slot->key, request);
        if (written)
            written();
    } catch (...) {
        failure = std::current_exception();
    }
    finishTurn(slot->key);
    if (failure)
        std::rethrow_exception(failure);
}

void DataFileOwner::execute(const QString& path, const Request& request)
{
    if (request.remove) {
        QFile file(path);
        if (file.exists() && !file.remove())
            throw TesselError(
                kind::OSError,
                QStringLiteral("cannot delete '%1': %2").arg(path, file.errorString()));
        return;
    }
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
    finishTurn(key);
    if (failure)
        std::rethrow_exception(failure);
    return Outcome::Done;
}

void DataFileOwner::finishTurn(const QString& key)
{
    std::unique_lock lock(mutex_);
    FileState& state = files_[key];
    for (;;) {
        if (state.held.empty()) {
            state.busy = false;
            if (state.waiting == 0)
                files_.erase(key);
            else
                turnFree_.notify_all();
            return;
        }
        std::deque<Request> batch;
        batch.swap(state.held);
        lock.unlock();
        // Lines held in a row go out in one write. Their callers have gone on; a failure of
        // theirs can only be logged.
        for (auto it = batch.begin(); it != batch.end(); ++it) {
            if (it->slot) {
                lock.lock();
                if (it->slot->settled) {
                    lock.unlock();
                    continue;
                }
                // The reservation's rewrite comes next; what was held after it waits for that.
                state.held.insert(state.held.begin(), std::make_move_iterator(std::next(it)),
                                  std::make_move_iterator(batch.end()));
                it->slot->granted = true;
                turnFree_.notify_all();
                return;
            }
            Request merged = std::move(*it);
            while (merged.isAppend() && std::next(it) != batch.end() && std::next(it)->isAppend())
                merged.line += std::move((++it)->line);
            guarded(Recording::Logged, [&] { execute(key, merged); });
        }
        lock.lock();
    }
}
