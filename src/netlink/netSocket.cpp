#include "netlink/netSocket.h"

#include "errors/errorLog.h"

#include <QElapsedTimer>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString osText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

[[noreturn]] void throwConnect(const NetAddress& address, int err, bool connecting = true)
{
    throw TesselError(kind::ConnectionError,
                      (connecting ? connectFailurePrefix(address) : lostConnectionPrefix(address)) +
                          kind::ConnectionError +
                          QStringLiteral("(%1, '%2')").arg(err).arg(osText(err)),
                      err);
}

// A peer that closes while a request is written would end the whole program with SIGPIPE: the
// RTU framing writes with write(), which has no flag against it.
void ignoreBrokenPipes()
{
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

// One non-blocking connect, waited for up to timeoutMs. The socket, or -1 with errno set.
int connectOne(const addrinfo* ai, int timeoutMs)
{
    const int fd =
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0)
        return -1;
    int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (rc == -1 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        QElapsedTimer timer;
        timer.start();
        do {
            const int left = int(qMax<qint64>(0, timeoutMs - timer.elapsed()));
            rc = ::poll(&p, 1, left);
        } while (rc == -1 && errno == EINTR);
        if (rc == 0) {
            ::close(fd);
            errno = ETIMEDOUT;
            return -1;
        }
        int soError = 0;
        socklen_t len = sizeof soError;
        if (rc < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == -1) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return -1;
        }
        if (soError != 0) {
            ::close(fd);
            errno = soError;
            return -1;
        }
        rc = 0;
    }
    if (rc == -1) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

} // namespace

QString connectFailurePrefix(const NetAddress& address)
{
    return QStringLiteral("could not connect to %1: ").arg(address.hostPort());
}

QString lostConnectionPrefix(const NetAddress& address)
{
    return QStringLiteral("the connection to %1 failed: ").arg(address.hostPort());
}

int connectTcp(const NetAddress& address, int timeoutMs)
{
    ignoreBrokenPipes();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const QByteArray host = address.host.toUtf8();
    const QByteArray service = QByteArray::number(address.port);
    const int gai = ::getaddrinfo(host.constData(), service.constData(), &hints, &found);
    if (gai != 0) {
        const int err = gai == EAI_SYSTEM ? errno : 0;
        throw TesselError(kind::NameResolutionError,
                          connectFailurePrefix(address) + kind::NameResolutionError +
                              QStringLiteral("('the name %1 does not resolve: %2')")
                                  .arg(address.host, QString::fromLocal8Bit(::gai_strerror(gai))),
                          err);
    }
    int err = EHOSTUNREACH;
    for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
        const int fd = connectOne(ai, timeoutMs);
        if (fd >= 0) {
            ::freeaddrinfo(found);
            return fd;
        }
        err = errno;
    }
    ::freeaddrinfo(found);
    throwConnect(address, err);
}

void discardPending(int fd, const NetAddress& address)
{
    char buf[512];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            continue;
        if (n == 0)
            throwConnect(address, ECONNRESET, false);
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        throwConnect(address, errno, false);
    }
}
