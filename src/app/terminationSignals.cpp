#include "app/terminationSignals.h"

#include <QList>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX

constexpr std::array kHandled = {SIGTERM, SIGINT, SIGHUP};

// The pipe's write end for the handler; -1 while no object listens. A lock-free atomic is safe to
// read in a signal handler, where a plain global shared with another thread would be a race.
std::atomic<int> gWriteFd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

// The dispositions found at construction, put back at destruction.
std::array<struct sigaction, kHandled.size()> gPrevious{};

extern "C" void onTerminationSignal(int number)
{
    // Only async-signal-safe calls here: one write(). A full pipe drops the byte, which is fine:
    // the bytes already in it wake the reader all the same.
    const int savedErrno = errno;
    const int fd = gWriteFd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(number);
        [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

#endif

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
#ifdef Q_OS_UNIX
    if (gWriteFd.load() >= 0) {
        failure_ = QStringLiteral("another object already handles the termination signals");
        return;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == -1) {
        failure_ = QStringLiteral("cannot make the signal pipe: %1").arg(systemError());
        return;
    }
    readFd_ = fds[0];
    writeFd_ = fds[1];
    gWriteFd.store(writeFd_);

    notifier_ = std::make_unique<QSocketNotifier>(readFd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationSignals::drain);

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Worker threads may take the signal in the middle of a read of the serial port; restarted,
    // the read goes on as if nothing had happened.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kHandled.size(); ++i) {
        if (::sigaction(kHandled[i], &action, &gPrevious[i]) == -1) {
            failure_ =
                QStringLiteral("cannot handle %1: %2").arg(signalName(kHandled[i]), systemError());
            for (std::size_t j = 0; j < i; ++j)
                ::sigaction(kHandled[j], &gPrevious[j], nullptr);
            notifier_.reset();
            gWriteFd.store(-1);
            ::close(readFd_);
            ::close(writeFd_);
            readFd_ = writeFd_ = -1;
            return;
        }
    }
    listening_ = true;
#else
    failure_ = QStringLiteral("termination signals are not handled on this platform");
#endif
}

TerminationSignals::~TerminationSignals()
{
#ifdef Q_OS_UNIX
    if (!listening_)
        return;
    for (std::size_t i = 0; i < kHandled.size(); ++i)
        ::sigaction(kHandled[i], &gPrevious[i], nullptr);
    notifier_.reset();
    // After the handlers are gone, so none of them writes into a closed (or reused) descriptor.
    gWriteFd.store(-1);
    ::close(readFd_);
    ::close(writeFd_);
#endif
}

const QList<int>& TerminationSignals::handledSignals()
{
#ifdef Q_OS_UNIX
    static const QList<int> list(kHandled.begin(), kHandled.end());
#else
    static const QList<int> list;
#endif
    return list;
}

QString TerminationSignals::signalName(int signalNumber)
{
#ifdef Q_OS_UNIX
    switch (signalNumber) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        break;
    }
#endif
    return QStringLiteral("signal %1").arg(signalNumber);
}

void TerminationSignals::drain()
{
#ifdef Q_OS_UNIX
    unsigned char bytes[64];
    QList<int> numbers;
    ssize_t n;
    while ((n = ::read(readFd_, bytes, sizeof bytes)) > 0 || (n == -1 && errno == EINTR)) {
        for (ssize_t i = 0; i < n; ++i)
            numbers << int(bytes[i]);
    }
    // Emitted after the pipe is empty: a receiver may run a nested event loop (a close that
    // waits), and this notifier must not find the same bytes again meanwhile.
    for (const int number : std::as_const(numbers))
        emit received(number);
#endif
}
