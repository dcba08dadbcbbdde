#pragma once

#include "bootloader.h"
#include "controlCommands.h"
#include "instrument.h"
#include "modbusSlave.h"
#include "netServers.h"
#include "ptyLink.h"
#include "simOptions.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QSocketNotifier;

// The running simulator: the unit on its pseudo-terminal, control lines from standard input and
// the control socket, all on one event loop that sleeps until a byte, a command or a reply's
// due time comes.
class Simulator : public QObject, private LinkControl {
    Q_OBJECT
public:
    // Qt's timers count whole milliseconds and may fire one late; the last stretch before a
    // reply is due is slept exactly instead.
    static constexpr auto kTimerSlack = std::chrono::milliseconds(3);

    explicit Simulator(const SimOptions& options, QObject* parent = nullptr);
    ~Simulator() override;

    // Opens the line, the network servers and the control socket and prints "ready" with the
    // link's path and the network addresses.
    bool start(QString* error);

private:
    bool unplug(QString* error) override;
    bool replug(QString* error) override;
    void quit() override;

    void watchMaster();
    void readMaster();
    void scheduleReplies();
    void sendDueReplies();
    void leaveBootloader();
    void readStdin();
    void acceptControlConnection();
    void readControlSocket(QLocalSocket* socket);
    void runCommand(const QByteArray& line, const std::function<void(const QByteArray&)>& write);
    bool listenForSignals(QString* error);
    bool listenForControl(QString* error);

    SimOptions options_;
    Instrument instrument_;
    ModbusSlave slave_;
    Bootloader bootloader_;
    ControlInterpreter interpreter_;
    PtyLink link_;
    NetServers net_;
    std::unique_ptr<QSocketNotifier> masterNotifier_;
    std::unique_ptr<QSocketNotifier> stdinNotifier_;
    std::unique_ptr<QSocketNotifier> signalNotifier_;
    QByteArray stdinBuffer_;
    QLocalServer* controlServer_ = nullptr;
    QTimer replyTimer_;
    std::deque<Reply> outgoing_;
    UniqueFd signalRead_;
    UniqueFd signalWrite_;
};
