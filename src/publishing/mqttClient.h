#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <memory>
#include <thread>

namespace publishing {

// libmosquitto's start, once per program, for every client of it.
void initMosquitto();
// The broker's CONNACK refusal code in words.
QString connackText(int rc);

// The wait between connect attempts: from a second, doubling, to a minute at most, so that a
// broker back from maintenance is reached soon without hammering one that is not.
inline constexpr unsigned kReconnectFirstDelayS = 1;
inline constexpr unsigned kReconnectMaxDelayS = 60;
// Keep-alive: a dead connection is noticed (and the last will published) within about 1.5 times this.
inline constexpr int kKeepAliveS = 30;
// Unacknowledged QoS 1 messages on the wire at once; enough to fill a local link, few enough to
// resend cheaply after a reconnect.
inline constexpr int kMaxInflight = 100;
// The network thread looks at a stop request at least this often while the link is idle; the
// owner's destructor waits no longer than this for it.
inline constexpr int kLoopWaitMs = 100;
// A goodbye ("offline", DISCONNECT) that has not gone out in this time is given up.
inline constexpr int kGoodbyeMs = 2000;
// The owner waits this long for the network thread to end (and kGoodbyeMs more for a goodbye);
// a thread still in a name lookup then is left to end on its own, so that closing never hangs
// on the network.
inline constexpr int kStopWaitMs = 2 * kLoopWaitMs;

struct BrokerSettings {
    QString host;
    int port = 1883;
    bool tls = false;
    QString caFile; // empty with TLS: the system's certificate store
    QString user;
    QString password;
    QString clientId;
    QString statusTopic; // retained "online", "offline" as the last will
};

// One connection to an MQTT broker through libmosquitto, with a network thread of its own that
// makes every connect attempt (the name lookup blocks), runs the link and reconnects with
// back-off, so the owner's (GUI) thread never waits on the network. libmosquitto refuses new
// messages while it is not connected (the caller keeps them) and sends again those it had on the
// wire when the link broke. Signals arrive on the owner's thread. The password is never logged
// or put in an error text.
class MqttClient : public QObject {
    Q_OBJECT
public:
    enum class State { Disconnected, Connecting, Connected };

    explicit MqttClient(const BrokerSettings& settings, QObject* parent = nullptr);
    // A clean goodbye: status "offline" (retained), DISCONNECT, the network thread ended (or,
    // when a name lookup holds it past kStopWaitMs, left to end on its own).
    ~MqttClient() override;
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    // Starts connecting on the network thread and returns at once; keeps trying while the broker
    // cannot be reached. False (and lastError) when the settings cannot work, e.g. an unreadable
    // CA file.
    bool start();
    // QoS 1. Returns the message id (> 0), or 0 when not connected or refused (lastError then).
    int publish(const QString& topic, QByteArrayView payload, bool retain = false);
    // The same with the topic already in UTF-8, for a drain that sends thousands to one topic.
    int publish(const QByteArray& topic, QByteArrayView payload, bool retain = false);
    // Stops as a killed process would: no DISCONNECT, the socket just closes, and the broker
    // publishes the last will. The object is of no further use.
    void abandon();

    State state() const { return state_; }
    QString lastError() const { return lastError_; }
    // Connect attempts begun so far (the first included).
    int attempts() const;

signals:
    void stateChanged();
    void errorChanged();
    // The broker acknowledged the message with this id.
    void acknowledged(int mid);
    // A line for the error log: an outage begins (with its cause) or ends, or a message was
    // refused. An outage is told once, whatever the retries meet.
    void notice(const QString& text);

private:
    // What the network thread shares with the client: libmosquitto's handle, the stop request,
    // and the way back to the owner. Held by both, so that a thread in a name lookup can
    // outlive the client and end on its own.
    struct Link;

    void stopThread(bool goodbye);
    void setState(State state);
    void setError(const QString& text);
    void takeAcknowledgements();
    // The outage's turns, on the owner's thread.
    void attemptFailed(const QString& why);
    void linkLost(const QString& reason);
    void linkUp();

    std::shared_ptr<Link> link_; // nullptr once stopped
    std::thread thread_;
    QString host_;
    int port_ = 0;
    State state_ = State::Disconnected;
    QString lastError_;
    // Since when the broker cannot be used (invalid: it can); whether that was told; and, for an
    // outage that began with a connection that broke, how it broke. The cause is told with the
    // first attempt after the break: "the connection was lost" alone does not say whether the
    // broker is down, the network, or the name.
    QElapsedTimer outage_;
    bool outageTold_ = false;
    QString lossReason_;
};

QString stateText(MqttClient::State state);

} // namespace publishing
