#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <thread>
#include <vector>

namespace network {

struct BrokerOptions {
    QString host;
    int port = 1883;
    bool tls = false;
    QString caFile; // empty with TLS: the system's certificates
    QString user;
    QString password; // never logged nor shown
    QString clientId;
    QString filter = QStringLiteral("tessel/#");
};

struct BrokerMessage {
    QByteArray topic;
    QByteArray payload;
};

// A subscription through libmosquitto with a network thread of its own: it connects, subscribes
// (QoS 1, a persistent session, so what comes while the monitor is away waits at the broker),
// and when the broker goes away tries again after 1 s, doubling to 60 s. Messages are handed
// to the owner's thread in batches. The state line says what it is doing in words an operator
// reads.
class BrokerLink : public QObject {
    Q_OBJECT
public:
    enum class State { Stopped, Connecting, Connected, Waiting };

    explicit BrokerLink(const BrokerOptions& options, QObject* parent = nullptr);
    ~BrokerLink() override;
    BrokerLink(const BrokerLink&) = delete;
    BrokerLink& operator=(const BrokerLink&) = delete;

    // False (and the reason in stateLine) when the options cannot work (an unreadable CA file).
    bool start();
    State state() const { return state_; }
    QString stateLine() const { return stateLine_; }
    // Everything received since the last call, in arrival order.
    std::vector<BrokerMessage> take();

signals:
    void stateChanged();
    void messagesWaiting();
    // A line for the log: an outage begins or ends.
    void notice(const QString& text);

private:
    struct Link;
    void setState(State state, const QString& line);

    std::shared_ptr<Link> link_;
    std::thread thread_;
    BrokerOptions options_;
    State state_ = State::Stopped;
    QString stateLine_;
    bool outage_ = false;
};

} // namespace network
