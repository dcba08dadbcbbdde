#pragma once

#include <QString>

// The "LCK.." lock file of a serial port, in the same place and form as QSerialPort's
// (QLockFile's: pid, application name, host name), so that Tessel and other programs keep out
// of each other's way on one port. QLockFile itself flushes the file to disk on every lock;
// the poll worker locks its port once a second for months, so this one does not.
class PortLock {
public:
    explicit PortLock(QString path);
    ~PortLock();
    PortLock(const PortLock&) = delete;
    PortLock& operator=(const PortLock&) = delete;

    enum class Result {
        Locked,
        Held,       // a live process holds it; holderPid tells which
        Unavailable // no lock file can be made here (no writable lock folder)
    };

    // A lock left by a process that is gone is taken over.
    Result tryLock(qint64* holderPid = nullptr);
    void unlock();
    bool isLocked() const { return locked_; }
    const QString& path() const { return path_; }

private:
    QString path_;
    bool locked_ = false;
};
