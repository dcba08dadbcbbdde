#include "simulator.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSim, "tessel.sim", QtInfoMsg)

namespace {

// Enough for any request and a burst of noise in one read.
constexpr int kReadChunk = 512;
// A control line longer than this is not a command; dropping it keeps a runaway peer from
// filling memory.
constexpr qsizetype kMaxControlLine = 4096;

// Written by the signal handler, read by the event loop.
int gSignalPipe = -1;

// A signal handler may call only async-signal-safe functions, which rules out Qt; write() is one.
// The pipe does not block, and if it is full the lost byte does not matter, as those already in it
// wake the loop.
void onTerminationSignal(int)
{
    const char byte = 1;
    const ssize_t ignored = ::write(gSignalPipe, &byte, 1);
    (void)ignored;
}

void writeStdout(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // On a pipe stdout is block-buffered, so without the flush a script would wait in vain for
    // 'ready' or a reply.
    std::fflush(stdout);
}

void sleepUntil(rtu::Clock::time_point due)
{
    // steady_clock is CLOCK_MONOTONIC here, so its time points are valid absolute deadlines.
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(due.time_since_epoch()).count();
    // Split into seconds and the rest: 2500000000 ns gives 2 s and 500000000 ns.
    timespec deadline{time_t(ns / 1000000000), long(ns % 1000000000)};
    // The deadline is absolute, so after a signal the same call is simply repeated, and one
    // already past returns at once.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

} // namespace

Simulator::Simulator(const SimOptions& options, QObject* parent)
    : QObject(parent), options_(options),
      instrument_(options.setup, rtu::Clock::now(), QDateTime::currentMSecsSinceEpoch()),
      slave_(instrument_, options.paceWireTime), bootloader_(options.paceWireTime),
      interpreter_(instrument_, slave_, bootloader_, *this),
      link_(options.linkPath),
      net_(instrument_, slave_, options.paceWireTime, [this] { return !bootloader_.active(); })
{
    replyTimer_.setSingleShot(true);
    replyTimer_.setTimerType(Qt::PreciseTimer);
    connect(&replyTimer_, &QTimer::timeout, this, &Simulator::sendDueReplies);
}

Simulator::~Simulator()
{
    // The pipe is closed after this body. With -1 the handler's write fails instead of hitting a
    // reused descriptor. The comparison spares a pipe that another Simulator has installed since.
    if (gSignalPipe == signalWrite_.get())
        gSignalPipe = -1;
}

bool Simulator::start(QString* error)
{
    // The kernel lets a sleeping thread oversleep by 50 µs by default, to batch wake-ups; the
    // replies' deadlines want it to the microsecond.
    ::prctl(PR_SET_TIMERSLACK, 1UL);
    if (!listenForSignals(error))
        return false;
    if (!options_.linkPath.isEmpty()) {
        if (!link_.open(error))
            return false;
        watchMaster();
    }
    if (options_.tcpPort >= 0 &&
        !net_.listen(NetServers::Protocol::RtuOverTcp, quint16(options_.tcpPort), error))
        return false;
    if (options_.modbusTcpPort >= 0 &&
        !net_.listen(NetServers::Protocol::ModbusTcp, quint16(options_.modbusTcpPort), error))
        return false;
    if (!options_.controlPath.isEmpty() && !listenForControl(error))
        return false;

    // Without standard input (closed or at its end) the socket is the only control.
    if (::fcntl(STDIN_FILENO, F_GETFD) != -1) {
        stdinNotifier_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
        connect(stdinNotifier_.get(), &QSocketNotifier::activated, this, &Simulator::readStdin);
    }
    QStringList served = net_.addresses();
    if (!options_.linkPath.isEmpty())
        served.prepend(options_.linkPath);
    writeStdout("ready " + QFile::encodeName(served.join(u' ')) + '\n');
    return true;
}

bool Simulator::listenForSignals(QString* error)
{
    int fds[2];
    // Both ends are non-blocking: the write end so that the handler cannot stall, the read end so
    // that the draining loop below comes to an end.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == -1) {
        *error = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    signalRead_ = UniqueFd(fds[0]);
    signalWrite_ = UniqueFd(fds[1]);
    // Has to be set before the handlers are installed, or an early signal would write to -1 and be
    // lost.
    gSignalPipe = signalWrite_.get();
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // A reader that went away must not kill the unit; the write just fails.
    ::signal(SIGPIPE, SIG_IGN);

    signalNotifier_ = std::make_unique<QSocketNotifier>(signalRead_.get(), QSocketNotifier::Read);
    connect(signalNotifier_.get(), &QSocketNotifier::activated, this, [this] {
        char drain[16];
        // The notifier keeps firing while bytes are left, so the pipe is emptied first.
        while (::read(signalRead_.get(), drain, sizeof drain) > 0) {
        }
        quit();
    });
    return true;
}

bool Simulator::listenForControl(QString* error)
{
    const QString& path = options_.controlPath;
    struct stat st;
    // Only a socket may be removed. If lstat fails, mostly because the path is free, listen()
    // reports whatever is wrong.
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            *error =
                QStringLiteral("refusing to replace %1: it exists and is not a socket").arg(path);
            return false;
        }
        QLocalServer::removeServer(path); // left behind by a simulator that was killed
    }
    controlServer_ = new QLocalServer(this);
    if (!controlServer_->listen(path)) {
        *error = QStringLiteral("cannot listen on %1: %2").arg(path, controlServer_->errorString());
        return false;
    }
    connect(controlServer_, &QLocalServer::newConnection, this,
            &Simulator::acceptControlConnection);
    return true;
}

void Simulator::watchMaster()
{
    // A notifier is tied to one descriptor, so each newly opened line needs its own.
    masterNotifier_ = std::make_unique<QSocketNotifier>(link_.masterFd(), QSocketNotifier::Read);
    connect(masterNotifier_.get(), &QSocketNotifier::activated, this, &Simulator::readMaster);
}

void Simulator::readMaster()
{
    QByteArray bytes;
    char buf[kReadChunk];
    // Collects everything available, so that the batch is handled once and with one arrival time.
    for (;;) {
        const ssize_t n = ::read(link_.masterFd(), buf, sizeof buf);
        if (n > 0) {
            bytes.append(buf, n);
            continue;
        }
        if (n == -1 && errno == EINTR)
            continue;
        if (n == -1 && errno != EAGAIN)
            qCWarning(lcSim) << "reading the line failed:" << std::strerror(errno);
        break;
    }
    if (bytes.isEmpty())
        return;
    const auto arrival = rtu::Clock::now();
    const int speed = link_.lineSpeed();
    // The mode is chosen once for the whole batch, before its bytes can change it.
    const QList<Reply> replies = bootloader_.active() ? bootloader_.receive(bytes, arrival, speed)
                                                      : slave_.receive(bytes, arrival, speed);
    outgoing_.insert(outgoing_.end(), replies.begin(), replies.end());
    // Asked after the replies are queued, so those from before the reset still go out.
    if (bootloader_.takeReset())
        leaveBootloader();
    scheduleReplies();
}

void Simulator::leaveBootloader()
{
    // Without a version set for after the reset, the unit keeps the one it has.
    if (const auto version = bootloader_.firmwareAfterReset()) {
        QString error;
        if (!instrument_.set(QStringLiteral("firmwareVersion"), QString::number(*version),
                             rtu::Clock::now(), &error))
            qCWarning(lcSim) << "firmware version after the reset:" << error;
    }
    qCDebug(lcSim) << "bootloader reset: back on Modbus";
}

void Simulator::scheduleReplies()
{
    // New replies join at the back, so a running timer is already set for the one in front.
    if (outgoing_.empty() || replyTimer_.isActive())
        return;
    const auto remaining = outgoing_.front().sendAt - rtu::Clock::now();
    if (remaining <= kTimerSlack) {
        sendDueReplies();
        return;
    }
    // Stops short of the deadline by the slack, and sendDueReplies() sleeps the rest. With a slack
    // of 2 ms, a reply due in 10.3 ms would start a timer of 8.3 ms, rounded up to 9, leaving 1.3
    // ms to sleep.
    replyTimer_.start(std::chrono::ceil<std::chrono::milliseconds>(remaining - kTimerSlack));
}

void Simulator::sendDueReplies()
{
    while (!outgoing_.empty()) {
        const Reply& reply = outgoing_.front();
        if (reply.sendAt - rtu::Clock::now() > kTimerSlack)
            break;
        const auto woken = rtu::Clock::now();
        // Blocks the event loop, but for no longer than kTimerSlack, thanks to the test above.
        sleepUntil(reply.sendAt);
        const auto late = rtu::Clock::now() - reply.sendAt;
        if (link_.isOpen()) {
            const ssize_t n =
                ::write(link_.masterFd(), reply.frame.constData(), size_t(reply.frame.size()));
            if (n != reply.frame.size())
                qCWarning(lcSim) << "reply not sent whole:" << n << "of" << reply.frame.size()
                                 << "bytes" << (n == -1 ? std::strerror(errno) : "");
        }
        qCDebug(lcSim) << "reply of" << reply.frame.size() << "bytes"
                       << std::chrono::duration<double, std::micro>(late).count()
                       << "µs late, slept"
                       << std::chrono::duration<double, std::micro>(reply.sendAt - woken).count()
                       << "µs";
        // reply refers to the front element, so it must not be used past this point.
        outgoing_.pop_front();
        slave_.replySent();
        // The unit restarts into its bootloader once it has acknowledged the write asking so.
        if (instrument_.takeBootloaderRequest()) {
            slave_.reset();
            // readMaster() goes by active(), so the bytes of the next read go to the bootloader.
            bootloader_.enter();
            qCDebug(lcSim) << "bootloader started";
        }
    }
    // Sets the timer for the reply that ended the loop, or sends it directly if it has come within
    // the slack meanwhile.
    scheduleReplies();
}

void Simulator::runCommand(const QByteArray& rawLine,
                           const std::function<void(const QByteArray&)>& write)
{
    // A blank line gets no answer at all, not even 'end'.
    const QString line = QString::fromUtf8(rawLine).trimmed();
    if (line.isEmpty())
        return;
    QByteArray out;
    for (const QString& reply : interpreter_.execute(line, rtu::Clock::now()))
        out += reply.toUtf8() + '\n';
    out += "end\n";
    write(out);
}

void Simulator::readStdin()
{
    char buf[kReadChunk];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
        if (n == -1 && (errno == EINTR || errno == EAGAIN))
            return;
        // End of input only ends the control lines; the unit keeps serving.
        stdinNotifier_->setEnabled(false);
        // This runs inside the notifier's own signal, so deleting it here would destroy the sender
        // in mid-call. release() keeps the unique_ptr from doing so.
        stdinNotifier_.release()->deleteLater();
        return;
    }
    stdinBuffer_.append(buf, n);
    qsizetype end;
    // One read may bring several commands or part of one: after 'dump\nge' the first runs and 'ge'
    // waits for the rest.
    while ((end = stdinBuffer_.indexOf('\n')) >= 0) {
        const QByteArray line = stdinBuffer_.left(end);
        stdinBuffer_.remove(0, end + 1);
        runCommand(line, writeStdout);
    }
    if (stdinBuffer_.size() > kMaxControlLine)
        stdinBuffer_.clear();
}

void Simulator::acceptControlConnection()
{
    // One signal may stand for several waiting connections.
    while (QLocalSocket* socket = controlServer_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this,
                [this, socket] { readControlSocket(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void Simulator::readControlSocket(QLocalSocket* socket)
{
    // An unfinished line stays in the socket's own buffer until more arrives.
    while (socket->canReadLine()) {
        runCommand(socket->readLine(), [socket](const QByteArray& out) {
            socket->write(out);
            socket->flush();
        });
    }
    if (socket->bytesAvailable() > kMaxControlLine)
        socket->readAll();
}

bool Simulator::unplug(QString*)
{
    masterNotifier_.reset();
    replyTimer_.stop();
    outgoing_.clear();
    slave_.reset();
    bootloader_.dropPartial();
    link_.close();
    net_.close();
    return true;
}

bool Simulator::replug(QString* error)
{
    if (!net_.reopen(error))
        return false;
    if (link_.isOpen() || options_.linkPath.isEmpty())
        return true;
    if (!link_.open(error))
        return false;
    watchMaster();
    return true;
}

void Simulator::quit()
{
    // After the reply to the command that asked for it has gone out.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
}
