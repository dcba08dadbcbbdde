#include "link/portLock.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#endif

namespace {

#ifdef Q_OS_UNIX

// A lock file's contents are three short lines; anything past this is not ours to read.
constexpr qint64 kMaxLockFileRead = 256;

QByteArray makeLockContents()
{
    const QString app = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n' + app.toUtf8() + '\n' +
           QSysInfo::machineHostName().toUtf8() + '\n';
}

// Made once: a lock is taken for every transaction, and who we are does not change. Without
// the application object the program's name is not known yet, and nothing is kept.
QByteArray lockContents()
{
    if (!QCoreApplication::instance())
        return makeLockContents();
    static const QByteArray contents = makeLockContents();
    return contents;
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    bool valid() const { return fd_ >= 0; }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// The temporary name a lock is written under goes whatever the outcome: once linked, the lock
// lives on under its own name.
struct TemporaryName {
    QByteArray path;
    ~TemporaryName()
    {
        if (!path.isEmpty())
            ::unlink(path.constData());
    }
};

bool sameFile(int fd, const QByteArray& path)
{
    struct stat opened, named;
    return ::fstat(fd, &opened) == 0 && ::stat(path.constData(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QByteArray readSome(int fd)
{
    QByteArray bytes(kMaxLockFileRead, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    bytes.truncate(done);
    return bytes;
}

// Our lock, whole and flocked, under a hidden temporary name beside where it goes; an invalid
// Fd when no file can be made there.
Fd writeCandidate(const QByteArray& lockPath, TemporaryName* temporary)
{
    const qsizetype slash = lockPath.lastIndexOf('/');
    QByteArray name = lockPath.left(slash + 1) + '.' + lockPath.mid(slash + 1) + ".XXXXXX";
    Fd file(::mkostemp(name.data(), O_CLOEXEC));
    if (!file.valid())
        return Fd();
    temporary->path = name;
    // Readable by others, as QLockFile's are, so that their owners can see who holds the port.
    if (::fchmod(file.get(), 0644) != 0 || !writeAll(file.get(), lockContents()))
        return Fd();
    // Nobody else knows the file yet; where flock is not supported the lock still works as a
    // plain lock file.
    ::flock(file.get(), LOCK_EX | LOCK_NB);
    return Fd(file.release());
}

// The pid of a lock file whose first line is finished, else 0.
qint64 lockPid(const QByteArray& contents)
{
    const qsizetype newline = contents.indexOf('\n');
    bool ok = false;
    const qint64 pid = newline > 0 ? contents.left(newline).trimmed().toLongLong(&ok) : 0;
    return ok && pid > 0 ? pid : 0;
}

// Whether a lock file nobody holds an flock on still belongs to a live process.
bool isLive(int fd, const QByteArray& contents)
{
    const qint64 pid = lockPid(contents);
    if (pid == 0) {
        // Unfinished: stale only once no writer can still be at it.
        struct stat st;
        if (::fstat(fd, &st) != 0)
            return true;
        const qint64 age = qint64(std::time(nullptr)) - qint64(st.st_mtime);
        return std::llabs(age) < PortLock::kUnfinishedLockGraceSeconds;
    }
    const QByteArray host = contents.split('\n').value(2).trimmed();
    if (!host.isEmpty() && host != QSysInfo::machineHostName().toUtf8())
        return true; // another machine's process cannot be asked
    return !(::kill(pid_t(pid), 0) == -1 && errno == ESRCH);
}

#endif

} // namespace

PortLock::PortLock(QString path) : path_(std::move(path)) {}

PortLock::~PortLock()
{
    unlock();
}

PortLock::Result PortLock::tryLock(qint64* holderPid)
{
    if (locked_)
        return Result::Locked;
    qint64 ignored = 0;
    qint64& holder = holderPid ? *holderPid : ignored;
    holder = 0;
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path_);
    TemporaryName temporary;
    Fd candidate = writeCandidate(native, &temporary);
    for (int attempt = 0; attempt < kMaxLockAttempts; ++attempt) {
        if (candidate.valid()) {
            // link() never replaces: of all who try at once, exactly one gets the name.
            if (::link(temporary.path.constData(), native.constData()) == 0) {
                fd_ = candidate.release();
                locked_ = true;
                return Result::Locked;
            }
            if (errno != EEXIST)
                candidate.reset(); // no hard links here: no lock of ours can be made
        }

        Fd existing(::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!existing.valid()) {
            if (errno != ENOENT)
                return Result::Held; // a lock we may not read is still someone's lock
            if (candidate.valid())
                continue; // released meanwhile: try again
            return Result::Unavailable;
        }
        if (::flock(existing.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            holder = lockPid(readSome(existing.get()));
            return Result::Held;
        }
        if (!sameFile(existing.get(), native))
            continue; // released or taken over while we looked
        const QByteArray contents = readSome(existing.get());
        if (isLive(existing.get(), contents)) {
            holder = lockPid(contents);
            return Result::Held;
        }
        if (!candidate.valid())
            return Result::Unavailable; // stale, and we could not put ours in its place anyway
        // Stale. Holding its flock while it is still the file at the path, we are the only one
        // who removes it: anyone else who looks now finds the flock taken.
        ::unlink(native.constData());
    }
    // The lock keeps changing hands; someone has it.
    return Result::Held;
#else
    // Windows opens COM ports exclusively; no lock file is needed there.
    locked_ = true;
    return Result::Locked;
#endif
}

void PortLock::unlock()
{
    if (!locked_)
        return;
    locked_ = false;
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path_);
    // Removed before its flock goes, so that a waiter who then gets the flock sees it is gone.
    if (sameFile(fd_, native))
        ::unlink(native.constData());
    ::close(fd_);
    fd_ = -1;
#endif
}
