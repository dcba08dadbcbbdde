#include "link/portLock.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

QByteArray lockContents()
{
    const QString app = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n' + app.toUtf8() + '\n' +
           QSysInfo::machineHostName().toUtf8() + '\n';
}

// A lock whose process no longer runs on this host is stale.
bool isStale(const QByteArray& contents, qint64* holderPid)
{
    const QList<QByteArray> lines = contents.split('\n');
    bool ok = false;
    const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
    if (holderPid)
        *holderPid = ok ? pid : 0;
    if (!ok || pid <= 0)
        return true;
    const QByteArray host = lines.value(2).trimmed();
    if (!host.isEmpty() && host != QSysInfo::machineHostName().toUtf8())
        return false;
#ifdef Q_OS_UNIX
    return ::kill(pid_t(pid), 0) == -1 && errno == ESRCH;
#else
    return false;
#endif
}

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
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path_);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            const QByteArray contents = lockContents();
            const bool written = ::write(fd, contents.constData(), size_t(contents.size())) ==
                                 contents.size();
            ::close(fd);
            if (!written) {
                ::unlink(native.constData());
                return Result::Unavailable;
            }
            locked_ = true;
            return Result::Locked;
        }
        if (errno != EEXIST)
            return Result::Unavailable;
        QFile existing(path_);
        if (!existing.open(QIODevice::ReadOnly))
            return Result::Unavailable;
        if (!isStale(existing.read(256), holderPid))
            return Result::Held;
        ::unlink(native.constData());
    }
    return Result::Held;
#else
    Q_UNUSED(holderPid);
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
    ::unlink(QFile::encodeName(path_).constData());
#endif
}
