#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

struct mosquitto;

namespace publishing {

// How long libmosquitto waits between reconnect attempts: from a second, doubling, to a minute
// at most, so that a broker back from maintenance is reached soon without hammering one that is not.
inline constexpr unsigned kReconnectFirstDelayS = 1;
inline constexpr unsigned kReconnectMaxDelayS = 60;
// Keep-alive: a dead connection is noticed (and the last will published) within about 1.5 times this.
inline constexpr int kKeepAliveS = 30;
// Unacknowledged QoS 1 messages on the wire at once; enough to fill a local link, few enough to
// resend cheaply after a reconnect.
inline constexpr int kMaxInflight = 100;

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

// One connection to an MQTT broker through libmosquitto, with libmosquitto's own network thread,
// which reconnects with back-off. libmosquitto refuses new messages while it is not connected
// (the caller keeps them) and sends again those it had on the wire when the link broke. Signals arrive on the owner's (GUI) thread.
// The password is never logged or put in an error text.
class MqttClient : public QObject {
    Q_OBJECT
public:
    enum class State { Disconnected, Connecting, Connected };

    explicit MqttClient(const BrokerSettings& settings, QObject* parent = nullptr);
    // A clean goodbye: status "offline" (retained), DISCONNECT, network thread joined.
    ~MqttClient() override;
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    // Starts connecting in the background, and keeps trying while the broker cannot be reached.
    // False (and lastError) when the settings cannot work, e.g. an unreadable CA file.
    bool start();
    // QoS 1. Returns the message id (> 0), or 0 when not connected or refused (lastError then).
    int publish(const QString& topic, const QByteArray& payload, bool retain = false);
    // Stops as a killed process would: no DISCONNECT, the socket just closes, and the broker
    // publishes the last will. The object is of no further use.
    void abandon();

    State state() const { return state_; }
    QString lastError() const { return lastError_; }

signals:
    void stateChanged();
    void errorChanged();
    // The broker acknowledged the message with this id.
    void acknowledged(int mid);

private:
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onLog(mosquitto*, void* self, int level, const char* text);
    void connectOrRetry();
    void setState(State state);
    void setError(const QString& text);

    BrokerSettings settings_;
    mosquitto* mosq_ = nullptr;
    bool running_ = false; // the network thread runs
    unsigned retryDelayS_ = kReconnectFirstDelayS;
    State state_ = State::Disconnected;
    QString lastError_;
};

QString stateText(MqttClient::State state);

} // namespace publishing
