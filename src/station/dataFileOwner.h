#pragma once

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

// The one owner of the backup, graph and data files. Every append, restart, rebuild and conversion
// of a file runs through it, one at a time per file, so that a conversion on a worker thread and
// the GUI thread's appends never lose or repeat each other's lines.
//
// The GUI thread never waits: while another thread works on a file, its request is held and run,
// in order, by that thread as soon as it is done, so the line lands in the rewritten file. Worker
// threads wait for their turn instead.
class DataFileOwner {
public:
    // The new content of a file from its present one (nullopt: there is no file). nullopt as the
    // result leaves the file as it is.
    using Builder =
        std::function<std::optional<QByteArray>(const std::optional<QByteArray>& present)>;

    enum class Outcome { Done, Held };
    enum class Turn { HoldIfBusy, Wait };

    static DataFileOwner& instance();

    // Appends `line`, which carries its own line end. A file whose last line lost its line end
    // (a crash mid-write) gets one first, so two records never merge into one line. Done requests
    // throw OSError when they fail, leaving the file as it was; held ones are logged.
    Outcome append(const QString& path, const QByteArray& line, Turn turn = Turn::HoldIfBusy);
    // Replaces the file whole through a temporary file: a crash or a full disk leaves the old file.
    Outcome replace(const QString& path, Builder build, Turn turn = Turn::HoldIfBusy);
    // Deletes the file if it exists; OSError when it stays.
    Outcome remove(const QString& path, Turn turn = Turn::HoldIfBusy);

    // A file's turn taken now for a rewrite that another thread builds later: every request made
    // after it runs after that rewrite, so the thread that decides when the file's content changes
    // meaning (a switch of time base) fixes that point itself. Dropping it unused gives the turn
    // back.
    class Reservation {
    public:
        Reservation() = default;
        Reservation(Reservation&& other) noexcept = default;
        Reservation& operator=(Reservation&& other) noexcept;
        ~Reservation();
        explicit operator bool() const { return bool(slot_); }

    private:
        friend class DataFileOwner;
        struct Slot {
            DataFileOwner* owner = nullptr;
            QString key;
            bool granted = false; // the file's turn is this reservation's
            bool settled = false; // used or given up
        };
        void release();
        std::shared_ptr<Slot> slot_;
    };
    Reservation reserve(const QString& path);
    // Waits for the reserved turn, then replaces the file as replace() does; the requests held
    // behind the reservation follow, after `written` (if set) has looked at the file as the
    // rewrite left it. Throws like replace().
    void replace(Reservation reservation, Builder build, std::function<void()> written = {});

private:
    struct Request {
        QByteArray line; // an append when neither build nor remove nor slot is set
        Builder build;
        bool remove = false;
        std::shared_ptr<Reservation::Slot> slot; // a reserved turn waiting among the held
        bool isAppend() const { return !build && !remove && !slot; }
    };
    struct FileState {
        bool busy = false;
        int waiting = 0;
        std::deque<Request> held;
    };

    Outcome run(const QString& path, Request request, Turn turn);
    static void execute(const QString& path, const Request& request);
    // Runs what was held while this thread had the file's turn, then gives the turn up, or hands
    // it to a reservation met among the held.
    void finishTurn(const QString& key);

    std::mutex mutex_;
    std::condition_variable turnFree_;
    std::map<QString, FileState> files_;
};
