#include "publishing/mqttClient.h"

#include "publishing/publishingLog.h"

#include <QFileInfo>
#include <QDeadlineTimer>

#include <algorithm>

#include <cerrno>

#include <mosquitto.h>

namespace publishing {

namespace {

constexpr int kQos = 1;

void initLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mosquitto_lib_init();
        std::atexit([] { mosquitto_lib_cleanup(); });
    });
}

QString connackText(int rc)
{
    switch (rc) {
    case 1:
        return QStringLiteral("the broker refused the connection: unacceptable protocol version");
    case 2:
        return QStringLiteral("the broker refused the client id");
    case 3:
        return QStringLiteral("the broker is unavailable");
    case 4:
        return QStringLiteral("the broker refused the login: wrong user name or password");
    case 5:
        return QStringLiteral("the broker refused the login: not authorised");
    default:
        return QStringLiteral("the broker refused the connection (code %1)").arg(rc);
    }
}

} // namespace

QString stateText(MqttClient::State state)
{
    switch (state) {
    case MqttClient::State::Connected:
        return QStringLiteral("Connected");
    case MqttClient::State::Connecting:
        return QStringLiteral("Connecting...");
    case MqttClient::State::Disconnected:
        break;
    }
    return QStringLiteral("Disconnected");
}

MqttClient::MqttClient(const BrokerSettings& settings, QObject* parent)
    : QObject(parent), settings_(settings)
{
    initLibrary();
    const QByteArray id = settings_.clientId.toUtf8();
    mosq_ = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), true, this);
    if (!mosq_) {
        lastError_ = QStringLiteral("cannot create an MQTT client");
        return;
    }
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Messages are published from the owner's thread while ours runs the link.
    mosquitto_threaded_set(mosq_, true);
    mosquitto_connect_callback_set(mosq_, &MqttClient::onConnect);
    mosquitto_disconnect_callback_set(mosq_, &MqttClient::onDisconnect);
    mosquitto_publish_callback_set(mosq_, &MqttClient::onPublish);
    mosquitto_log_callback_set(mosq_, &MqttClient::onLog);
    mosquitto_max_inflight_messages_set(mosq_, kMaxInflight);
}

MqttClient::~MqttClient()
{
    if (!mosq_)
        return;
    stopThread(true);
    mosquitto_destroy(mosq_);
}

void MqttClient::abandon()
{
    if (!mosq_)
        return;
    stopThread(false);
    // The socket closes without a DISCONNECT: the broker publishes the last will.
    mosquitto_destroy(mosq_);
    mosq_ = nullptr;
    setState(State::Disconnected);
}

void MqttClient::stopThread(bool goodbye)
{
    if (!thread_.joinable())
        return;
    if (goodbye && state_ == State::Connected) {
        if (!settings_.statusTopic.isEmpty()) {
            const QByteArray topic = settings_.statusTopic.toUtf8();
            mosquitto_publish(mosq_, nullptr, topic.constData(), 7, "offline", kQos, true);
        }
        // Queued behind "offline"; the network thread writes both, then the link closes.
        mosquitto_disconnect(mosq_);
    }
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        goodbye_ = goodbye && state_ == State::Connected;
    }
    wake_.notify_all();
    thread_.join();
}

bool MqttClient::start()
{
    if (!mosq_ || thread_.joinable())
        return thread_.joinable();
    if (!settings_.user.isEmpty()) {
        const QByteArray user = settings_.user.toUtf8();
        const QByteArray password = settings_.password.toUtf8();
        mosquitto_username_pw_set(mosq_, user.constData(),
                                  password.isEmpty() ? nullptr : password.constData());
    }
    if (!settings_.statusTopic.isEmpty()) {
        const QByteArray topic = settings_.statusTopic.toUtf8();
        mosquitto_will_set(mosq_, topic.constData(), 7, "offline", kQos, true);
    }
    if (settings_.tls) {
        int rc = MOSQ_ERR_SUCCESS;
        if (settings_.caFile.isEmpty()) {
            rc = mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else {
            if (!QFileInfo(settings_.caFile).isReadable()) {
                setError(QStringLiteral("the CA file %1 cannot be read").arg(settings_.caFile));
                return false;
            }
            const QByteArray ca = QFileInfo(settings_.caFile).absoluteFilePath().toLocal8Bit();
            rc = mosquitto_tls_set(mosq_, ca.constData(), nullptr, nullptr, nullptr, nullptr);
        }
        // Peer verification on, host name checked against the certificate.
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_opts_set(mosq_, 1, nullptr, nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_insecure_set(mosq_, false);
        if (rc != MOSQ_ERR_SUCCESS) {
            setError(QStringLiteral("TLS cannot be set up: %1")
                         .arg(QString::fromUtf8(mosquitto_strerror(rc))));
            return false;
        }
    }
    setState(State::Connecting);
    thread_ = std::thread([this] { run(); });
    return true;
}

bool MqttClient::waitUnlessStopped(unsigned seconds)
{
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, std::chrono::seconds(seconds), [this] { return stop_; });
}

void MqttClient::run()
{
    unsigned delayS = kReconnectFirstDelayS;
    for (bool first = true;; first = false) {
        {
            std::lock_guard lock(mutex_);
            if (stop_)
                return;
            attemptReason_.clear();
        }
        attemptTold_ = false;
        sessionUp_ = false;
        ++attempts_;
        attempt(first);
        // A link the broker once accepted is tried again soon after it broke.
        if (sessionUp_)
            delayS = kReconnectFirstDelayS;
        if (!waitUnlessStopped(delayS))
            return;
        if (!sessionUp_)
            delayS = std::min(delayS * 2, kReconnectMaxDelayS);
    }
}

void MqttClient::attempt(bool first)
{
    const QByteArray host = settings_.host.toUtf8();
    // Non-blocking apart from the name lookup; the handshake runs in the loop below.
    int rc = first ? mosquitto_connect_async(mosq_, host.constData(), settings_.port, kKeepAliveS)
                   : mosquitto_reconnect_async(mosq_);
    int failErrno = errno;
    if (rc == MOSQ_ERR_SUCCESS) {
        QDeadlineTimer goodbyeDeadline(QDeadlineTimer::Forever);
        for (;;) {
            rc = mosquitto_loop(mosq_, kLoopWaitMs, 1);
            failErrno = errno;
            if (rc != MOSQ_ERR_SUCCESS)
                break;
            std::lock_guard lock(mutex_);
            if (!stop_)
                continue;
            // A goodbye queued by the owner goes out; the loop ends when libmosquitto has
            // closed the link after the DISCONNECT.
            if (!goodbye_ || goodbyeDeadline.hasExpired())
                return;
            if (goodbyeDeadline.isForever())
                goodbyeDeadline.setRemainingTime(kGoodbyeMs);
        }
    }
    {
        std::lock_guard lock(mutex_);
        if (stop_)
            return;
    }
    // A broken link was told by onDisconnect, a refusal by onConnect.
    if (sessionUp_ || attemptTold_)
        return;
    QString text;
    {
        std::lock_guard lock(mutex_);
        text = attemptReason_;
    }
    if (rc == MOSQ_ERR_EAI) {
        text = QStringLiteral("unknown host %1").arg(settings_.host);
    } else if (text.isEmpty()) {
        errno = failErrno; // libmosquitto words MOSQ_ERR_ERRNO by the present errno
        text = QStringLiteral("cannot reach %1:%2: %3")
                   .arg(settings_.host)
                   .arg(settings_.port)
                   .arg(QString::fromUtf8(mosquitto_strerror(rc)));
    }
    reportFromThread(text);
}

void MqttClient::reportFromThread(const QString& text)
{
    QMetaObject::invokeMethod(
        this, [this, text] { setError(text); }, Qt::QueuedConnection);
}

int MqttClient::publish(const QString& topic, const QByteArray& payload, bool retain)
{
    if (!mosq_)
        return 0;
    int mid = 0;
    const QByteArray t = topic.toUtf8();
    const int rc = mosquitto_publish(mosq_, &mid, t.constData(), int(payload.size()),
                                     payload.constData(), kQos, retain);
    // Not connected: the caller keeps the message and offers it again once connected.
    if (rc == MOSQ_ERR_NO_CONN)
        return 0;
    if (rc != MOSQ_ERR_SUCCESS) {
        setError(QStringLiteral("cannot publish: %1").arg(QString::fromUtf8(mosquitto_strerror(rc))));
        return 0;
    }
    return mid;
}

void MqttClient::setState(State state)
{
    if (state == state_)
        return;
    state_ = state;
    emit stateChanged();
}

void MqttClient::setError(const QString& text)
{
    if (text == lastError_)
        return;
    lastError_ = text;
    if (!text.isEmpty())
        qCWarning(lcPublishing).noquote() << "broker" << settings_.host << ":" << text;
    emit errorChanged();
}

void MqttClient::onConnect(mosquitto*, void* self, int rc)
{
    auto* client = static_cast<MqttClient*>(self);
    if (rc == 0)
        client->sessionUp_ = true;
    else
        client->attemptTold_ = true;
    QMetaObject::invokeMethod(
        client,
        [client, rc] {
            if (rc != 0) {
                client->setError(connackText(rc));
                client->setState(State::Connecting);
                return;
            }
            if (!client->settings_.statusTopic.isEmpty())
                client->publish(client->settings_.statusTopic, "online", true);
            client->setError(QString());
            qCInfo(lcPublishing).noquote()
                << "connected to" << client->settings_.host << client->settings_.port;
            client->setState(State::Connected);
        },
        Qt::QueuedConnection);
}

void MqttClient::onDisconnect(mosquitto*, void* self, int rc)
{
    auto* client = static_cast<MqttClient*>(self);
    QMetaObject::invokeMethod(
        client,
        [client, rc] {
            if (rc != 0 && client->state_ == State::Connected)
                client->setError(QStringLiteral("the connection to the broker was lost"));
            client->setState(rc == 0 ? State::Disconnected : State::Connecting);
        },
        Qt::QueuedConnection);
}

void MqttClient::onPublish(mosquitto*, void* self, int mid)
{
    auto* client = static_cast<MqttClient*>(self);
    QMetaObject::invokeMethod(
        client, [client, mid] { emit client->acknowledged(mid); }, Qt::QueuedConnection);
}

void MqttClient::onLog(mosquitto*, void* self, int level, const char* text)
{
    if (!(level & MOSQ_LOG_ERR))
        return;
    auto* client = static_cast<MqttClient*>(self);
    // TLS failures (a wrong CA, a host name that does not match) only show here, in OpenSSL's
    // words, often over several lines; the attempt's end tells one of them, the one an operator
    // meets most in words of the page, so a retry does not log them again.
    const QString message = QString::fromUtf8(text);
    std::lock_guard lock(client->mutex_);
    if (message.contains(QStringLiteral("certificate verify failed")))
        client->attemptReason_ = QStringLiteral(
            "the broker's certificate is not trusted (check the CA file and the host name)");
    else if (client->attemptReason_.isEmpty())
        client->attemptReason_ = message;
}

} // namespace publishing
