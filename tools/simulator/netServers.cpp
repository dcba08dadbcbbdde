#include "netServers.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <thread>

Q_DECLARE_LOGGING_CATEGORY(lcSim)

namespace {

// Modbus TCP's header: transaction id, protocol id (0), length of what follows, unit id.
constexpr int kMbapLength = 7;
// The length field counts the unit id and the PDU, which is at most 253 bytes.
constexpr int kMaxMbapFollowing = 254;
// Qt's timers count whole milliseconds and may fire one late; the last stretch before a reply
// is due is slept exactly instead.
constexpr auto kTimerSlack = std::chrono::milliseconds(3);

quint16 wordAt(const QByteArray& bytes, qsizetype offset)
{
    return quint16((quint8(bytes[offset]) << 8) | quint8(bytes[offset + 1]));
}

void appendWord(QByteArray* bytes, quint16 word)
{
    bytes->append(char(word >> 8));
    bytes->append(char(word & 0xFF));
}

} // namespace

struct NetServers::Server {
    Protocol protocol;
    quint16 port = 0;
    std::unique_ptr<QTcpServer> tcp;
};

struct NetServers::Connection {
    Protocol protocol;
    QTcpSocket* socket = nullptr; // owned by the connection, deleted with deleteLater
    std::unique_ptr<ModbusSlave> slave;
    QByteArray pending; // Modbus TCP bytes short of a whole request
    struct Out {
        QByteArray bytes;
        rtu::Clock::time_point sendAt;
    };
    std::deque<Out> outgoing;
    std::unique_ptr<QTimer> timer;
};

NetServers::NetServers(Instrument& instrument, const ModbusSlave& lineSlave, bool paceWireTime,
                       std::function<bool()> hearing, QObject* parent)
    : QObject(parent), instrument_(instrument), lineSlave_(lineSlave), paceWireTime_(paceWireTime),
      hearing_(std::move(hearing))
{
}

NetServers::~NetServers()
{
    close();
}

bool NetServers::listen(Protocol protocol, quint16 port, QString* error)
{
    auto server = std::make_unique<Server>();
    server->protocol = protocol;
    server->tcp = std::make_unique<QTcpServer>();
    if (!server->tcp->listen(QHostAddress::LocalHost, port)) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                     .arg(port)
                     .arg(server->tcp->errorString());
        return false;
    }
    server->port = server->tcp->serverPort();
    Server* raw = server.get();
    connect(raw->tcp.get(), &QTcpServer::newConnection, this, [this, raw] { accept(*raw); });
    servers_.push_back(std::move(server));
    return true;
}

void NetServers::close()
{
    for (const auto& server : servers_)
        server->tcp->close();
    while (!connections_.empty())
        drop(connections_.front().get());
}

bool NetServers::reopen(QString* error)
{
    for (const auto& server : servers_) {
        if (server->tcp->isListening())
            continue;
        if (!server->tcp->listen(QHostAddress::LocalHost, server->port)) {
            *error = QStringLiteral("cannot listen on 127.0.0.1:%1 again: %2")
                         .arg(server->port)
                         .arg(server->tcp->errorString());
            return false;
        }
    }
    return true;
}

QStringList NetServers::addresses() const
{
    QStringList out;
    for (const auto& server : servers_)
        out.append((server->protocol == Protocol::ModbusTcp ? QStringLiteral("modbus-tcp://")
                                                            : QStringLiteral("tcp://")) +
                   QStringLiteral("127.0.0.1:%1").arg(server->port));
    return out;
}

void NetServers::accept(Server& server)
{
    while (QTcpSocket* socket = server.tcp->nextPendingConnection()) {
        auto connection = std::make_unique<Connection>();
        connection->protocol = server.protocol;
        connection->socket = socket;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connection->slave = std::make_unique<ModbusSlave>(instrument_, paceWireTime_);
        connection->timer = std::make_unique<QTimer>();
        connection->timer->setSingleShot(true);
        connection->timer->setTimerType(Qt::PreciseTimer);
        Connection* raw = connection.get();
        connect(raw->timer.get(), &QTimer::timeout, this, [this, raw] { sendDue(raw); });
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { read(raw); });
        connect(socket, &QTcpSocket::disconnected, this, [this, raw] { drop(raw); });
        connections_.push_back(std::move(connection));
    }
}

void NetServers::drop(Connection* connection)
{
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        if (it->get() != connection)
            continue;
        std::unique_ptr<Connection> gone = std::move(*it);
        connections_.erase(it);
        gone->timer->stop();
        QTcpSocket* socket = gone->socket;
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
        return;
    }
}

void NetServers::read(Connection* connection)
{
    const QByteArray bytes = connection->socket->readAll();
    if (bytes.isEmpty())
        return;
    if (!hearing_())
        return;
    const auto arrival = rtu::Clock::now();
    ModbusSlave& slave = *connection->slave;
    slave.setFault(lineSlave_.fault());
    // The device server's or gateway's serial side runs at whatever the unit is set to.
    const int baud = instrument_.activeLine(arrival).baudrate;

    if (connection->protocol == Protocol::RtuOverTcp) {
        for (const Reply& reply : slave.receive(bytes, arrival, baud))
            connection->outgoing.push_back({reply.frame, reply.sendAt});
        schedule(connection);
        return;
    }

    connection->pending += bytes;
    QByteArray& in = connection->pending;
    while (in.size() >= kMbapLength) {
        const quint16 transaction = wordAt(in, 0);
        const quint16 protocolId = wordAt(in, 2);
        const int following = wordAt(in, 4);
        if (protocolId != 0 || following < 2 || following > kMaxMbapFollowing) {
            qCWarning(lcSim) << "Modbus TCP: not a request header, closing the connection";
            drop(connection);
            return;
        }
        if (in.size() < 6 + following)
            break;
        // The unit id and the PDU are an RTU frame without its CRC.
        const QByteArray frame = rtu::withCrc(in.mid(6, following));
        in.remove(0, 6 + following);
        for (const Reply& reply : slave.receive(frame, arrival, baud)) {
            // A gateway drops a reply that failed its check on the serial side.
            if (rtu::crc16(reply.frame.left(reply.frame.size() - 2)) !=
                quint16(quint8(reply.frame[reply.frame.size() - 2]) |
                        (quint8(reply.frame[reply.frame.size() - 1]) << 8)))
                continue;
            QByteArray out;
            appendWord(&out, transaction);
            appendWord(&out, 0);
            appendWord(&out, quint16(reply.frame.size() - 2));
            out += reply.frame.left(reply.frame.size() - 2);
            connection->outgoing.push_back({out, reply.sendAt});
        }
    }
    schedule(connection);
}

void NetServers::schedule(Connection* connection)
{
    if (connection->outgoing.empty() || connection->timer->isActive())
        return;
    const auto remaining = connection->outgoing.front().sendAt - rtu::Clock::now();
    if (remaining <= kTimerSlack) {
        sendDue(connection);
        return;
    }
    connection->timer->start(std::chrono::ceil<std::chrono::milliseconds>(remaining - kTimerSlack));
}

void NetServers::sendDue(Connection* connection)
{
    while (!connection->outgoing.empty()) {
        const Connection::Out& out = connection->outgoing.front();
        if (out.sendAt - rtu::Clock::now() > kTimerSlack)
            break;
        std::this_thread::sleep_until(out.sendAt);
        connection->socket->write(out.bytes);
        connection->socket->flush();
        connection->outgoing.pop_front();
        connection->slave->replySent();
    }
    schedule(connection);
}
