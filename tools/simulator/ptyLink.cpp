/*
 * Creates a pseudo-terminal, points a symbolic link at its slave device, and takes both away
 * again. open() works on local descriptors and moves them into the members once the link exists,
 * so a failed open leaves the object closed and its descriptors released. close() and lineSpeed()
 * take a valid master_ as the sign that the line is up.
 */
#include "ptyLink.h"

#include <QFile>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Reads errno when called, so nothing that may change errno can come between the failure and this
// call.
QString osError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

int baudFromSpeed(speed_t speed)
{
    switch (speed) {
    case B1200:
        return 1200;
    case B2400:
        return 2400;
    case B4800:
        return 4800;
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    case B230400:
        return 230400;
    default:
        return 0;
    }
}

} // namespace

void UniqueFd::reset()
{
    if (fd_ >= 0)
        ::close(fd_);
    // Marks the object empty, so that a later reset or the destructor cannot close a number the
    // system has since reused.
    fd_ = -1;
}

bool PtyLink::linkPathUsable(const QString& path, QString* error)
{
    struct stat st;
    // lstat looks at the link itself: with stat, a stale link would count as a free path and a
    // link to a file as that file.
    if (::lstat(QFile::encodeName(path).constData(), &st) == -1) {
        if (errno == ENOENT)
            return true;
        *error = QStringLiteral("cannot use %1: %2").arg(path, osError("lstat"));
        return false;
    }
    if (S_ISLNK(st.st_mode))
        return true;
    *error =
        QStringLiteral("refusing to replace %1: it exists and is not a symbolic link").arg(path);
    return false;
}

bool PtyLink::open(QString* error)
{
    close();
    if (!linkPathUsable(linkPath_, error))
        return false;

    // Non-blocking, because Simulator::readMaster() reads until EAGAIN and would otherwise hang
    // there.
    UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!master.valid()) {
        *error = osError("posix_openpt");
        return false;
    }
    if (::grantpt(master.get()) == -1 || ::unlockpt(master.get()) == -1) {
        *error = osError("grantpt/unlockpt");
        return false;
    }
    char name[PATH_MAX];
    if (::ptsname_r(master.get(), name, sizeof name) != 0) {
        *error = osError("ptsname");
        return false;
    }
    UniqueFd slave(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave.valid()) {
        *error = osError("open slave");
        return false;
    }

    const QByteArray link = QFile::encodeName(linkPath_);
    if (::unlink(link.constData()) == -1 && errno != ENOENT) {
        *error = QStringLiteral("cannot replace %1: %2").arg(linkPath_, osError("unlink"));
        return false;
    }
    if (::symlink(name, link.constData()) == -1) {
        *error = QStringLiteral("cannot link %1: %2").arg(linkPath_, osError("symlink"));
        return false;
    }
    devicePath_ = QString::fromLocal8Bit(name);
    master_ = std::move(master);
    slave_ = std::move(slave);
    return true;
}

void PtyLink::close()
{
    // The destructor calls this too, so a second close has to do nothing.
    if (!master_.valid())
        return;
    // Only our own link goes: a path someone has pointed elsewhere meanwhile is theirs.
    const QByteArray link = QFile::encodeName(linkPath_);
    char target[PATH_MAX];
    // readlink writes no terminating zero; n gives the length.
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    if (n > 0 && QString::fromLocal8Bit(target, int(n)) == devicePath_)
        ::unlink(link.constData());
    slave_.reset();
    master_.reset();
    devicePath_.clear();
}

int PtyLink::lineSpeed() const
{
    // On a pseudo-terminal's master end the terminal settings read are the slave's: those the
    // other program chose.
    termios tio;
    if (!master_.valid() || ::tcgetattr(master_.get(), &tio) == -1)
        return 0;
    return baudFromSpeed(::cfgetospeed(&tio));
}
