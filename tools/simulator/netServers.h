#pragma once

#include "instrument.h"
#include "modbusSlave.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <list>
#include <memory>

class QTcpServer;
class QTcpSocket;
class QTimer;

// The unit's network ends on 127.0.0.1: RTU frames on a raw TCP stream, as a serial device
// server passes them on, and Modbus TCP, as a gateway serves the unit. Each connection frames its
// own stream; all reach the one instrument, and the line's scripted fault holds for them too.
// The answer is due after the same wire time as on the line at the unit's own speed, which a
// device server's serial side would be set to.
class NetServers : public QObject {
    Q_OBJECT
public:
    enum class Protocol { RtuOverTcp, ModbusTcp };

    // `lineSlave`: the line's slave, whose fault the connections follow. `hearing`: false while
    // the unit cannot answer on the network (its bootloader speaks only on the serial line).
    NetServers(Instrument& instrument, const ModbusSlave& lineSlave, bool paceWireTime,
               std::function<bool()> hearing, QObject* parent = nullptr);
    ~NetServers() override;

    // Port 0 takes a free one; port() tells which.
    bool listen(Protocol protocol, quint16 port, QString* error);
    // Stops listening and drops every connection, so that connecting is refused until reopen().
    void close();
    // Listens again on the ports the servers had.
    bool reopen(QString* error);
    bool any() const { return !servers_.empty(); }
    // The addresses the application is given, "tcp://127.0.0.1:P" and "modbus-tcp://...".
    QStringList addresses() const;

private:
    struct Server;
    struct Connection;
    void accept(Server& server);
    void read(Connection* connection);
    void schedule(Connection* connection);
    void sendDue(Connection* connection);
    void drop(Connection* connection);

    Instrument& instrument_;
    const ModbusSlave& lineSlave_;
    bool paceWireTime_;
    std::function<bool()> hearing_;
    std::list<std::unique_ptr<Server>> servers_;
    std::list<std::unique_ptr<Connection>> connections_;
};
