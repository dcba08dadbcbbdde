#pragma once

#include <QString>

// The "LCK.." lock file of a serial port, in the same place and form as QSerialPort's
// (QLockFile's: pid, application name, host name), so that Tessel and other programs keep out
// of each other's way on one port. QLockFile itself flushes the file to disk on every lock;
// the poll worker locks its port once a second for months, so this one does not.
//
// The file is written whole under a temporary name and linked into place, so it is never seen
// empty or half written, and the holder keeps an flock() on it (as QLockFile does) for as long
// as it holds it: a file whose flock is taken is live whatever it says, and a stale file is only
// removed by the one process that holds its flock.
class PortLock {
public:
    // A lock file that cannot be read as a lock yet (empty, or the pid line unfinished) and is
    // younger than this is taken for one another program is still writing.
    static constexpr int kUnfinishedLockGraceSeconds = 10;
    // Rounds of "the lock file changed under us" before giving up, reporting the port held: each
    // round means another process just took or released the lock.
    static constexpr int kMaxLockAttempts = 8;

    explicit PortLock(QString path);
    ~PortLock();
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    enum class Result {
        Locked,
        Held,       // a live process holds it; holderPid tells which (0: unknown)
        Unavailable // no lock file can be made here (no writable lock folder), and none is held
    };

    // A lock left by a process that is gone is taken over.
    Result tryLock(qint64* holderPid = nullptr);
    void unlock();
    bool isLocked() const { return locked_; }
    const QString& path() const { return path_; }

private:
    QString path_;
    bool locked_ = false;
    int fd_ = -1; // the lock file, flocked, while locked
};
