#include "publishing/mqttClient.h"

#include "publishing/publishingLog.h"

#include <QDeadlineTimer>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include <mosquitto.h>

namespace publishing {

void initMosquitto()
{
    // Never cleaned up: a network thread left in a name lookup may still be using the library
    // when the program exits, and the system takes it all back then anyway.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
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


namespace {

constexpr int kQos = 1;
// Acknowledgements go to the owner in bunches: this long after the first of them at most, or at
// once when this many are waiting. The broker has them already; only the journal's marks wait,
// and libmosquitto refills its window by itself meanwhile.
constexpr qint64 kAcknowledgementDelayMs = 5;
constexpr std::size_t kAcknowledgementBunch = 256;

// How a connection that was up broke, from what libmosquitto's loop returned.
QString lossReason(int rc, int error)
{
    switch (rc) {
    case MOSQ_ERR_CONN_LOST:
        return QStringLiteral("the broker or the network closed it");
    case MOSQ_ERR_KEEPALIVE:
        return QStringLiteral("no answer within the keep-alive time");
    case MOSQ_ERR_ERRNO:
        return qt_error_string(error);
    default:
        return QString::fromUtf8(mosquitto_strerror(rc));
    }
}

QString durationText(qint64 ms)
{
    const qint64 s = (ms + 500) / 1000;
    if (s < 120)
        return QStringLiteral("%1 s").arg(s);
    if (s < 120 * 60)
        return QStringLiteral("%1 min").arg((s + 30) / 60);
    return QStringLiteral("%1 h").arg((s + 1800) / 3600);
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

struct MqttClient::Link {
    BrokerSettings settings;
    mosquitto* mosq = nullptr;

    std::mutex mutex; // guards owner, stop, goodbye, finished, attemptReason and acknowledgements
    std::condition_variable wake;
    MqttClient* owner = nullptr; // nullptr once the client is gone
    bool stop = false;
    bool goodbye = false; // the owner queued "offline" and DISCONNECT before the stop
    bool finished = false;
    // Why the present attempt failed, in words libmosquitto only logs (a TLS refusal).
    QString attemptReason;
    std::atomic<bool> attemptTold = false; // the broker's own answer told it
    std::atomic<int> attempts = 0;
    std::atomic<bool> sessionUp = false; // the broker accepted this attempt's CONNECT
    // Acknowledgements not yet taken by the owner, since when, and whether a call to take them
    // is on its way: a drain brings thousands a second, and one call per bunch spares the
    // owner's event loop a call per message. Guarded by mutex.
    std::vector<int> acknowledged;
    std::chrono::steady_clock::time_point firstAcknowledgedAt;
    bool acknowledgementsPosted = false;

    // Runs `f` on the owner's thread, with the owner, unless the owner is gone by then.
    void toOwner(std::function<void(MqttClient&)> f)
    {
        std::lock_guard lock(mutex);
        if (!owner)
            return;
        MqttClient* client = owner;
        // A queued call to a deleted object is dropped with it; the lock keeps the owner
        // alive until the call is queued. One that arrives after the client stopped (it was
        // abandoned, and lives on) is of this link no more.
        QMetaObject::invokeMethod(
            client,
            [client, link = this, f = std::move(f)] {
                if (client->link_.get() == link)
                    f(*client);
            },
            Qt::QueuedConnection);
    }
    bool stopped()
    {
        std::lock_guard lock(mutex);
        return stop;
    }

    static void run(std::shared_ptr<Link> link);
    // One attempt: connect, then serve the link until it breaks or a stop is asked for.
    void attempt(bool first);
    bool waitUnlessStopped(unsigned seconds);
    // Posts the acknowledgements to the owner when they are due; returns how long the loop may
    // wait before the next look (ms).
    int handOverAcknowledgements(bool now);

    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid);
    static void onLog(mosquitto*, void* self, int level, const char* text);
};

MqttClient::MqttClient(const BrokerSettings& settings, QObject* parent)
    : QObject(parent), link_(std::make_shared<Link>())
{
    initMosquitto();
    link_->settings = settings;
    link_->owner = this;
    host_ = settings.host;
    port_ = settings.port;
    const QByteArray id = settings.clientId.toUtf8();
    mosquitto* mosq = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), true, link_.get());
    if (!mosq) {
        lastError_ = QStringLiteral("cannot create an MQTT client");
        link_.reset();
        return;
    }
    link_->mosq = mosq;
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // Messages are published from the owner's thread while the network thread runs the link.
    mosquitto_threaded_set(mosq, true);
    mosquitto_connect_callback_set(mosq, &Link::onConnect);
    mosquitto_disconnect_callback_set(mosq, &Link::onDisconnect);
    mosquitto_publish_callback_set(mosq, &Link::onPublish);
    mosquitto_log_callback_set(mosq, &Link::onLog);
    mosquitto_max_inflight_messages_set(mosq, kMaxInflight);
}

MqttClient::~MqttClient()
{
    stopThread(true);
}

void MqttClient::abandon()
{
    // The socket closes without a DISCONNECT: the broker publishes the last will.
    stopThread(false);
    setState(State::Disconnected);
}

int MqttClient::attempts() const
{
    return link_ ? link_->attempts.load() : 0;
}

void MqttClient::stopThread(bool goodbye)
{
    if (!link_)
        return;
    const std::shared_ptr<Link> link = std::move(link_);
    if (!thread_.joinable()) {
        mosquitto_destroy(link->mosq);
        return;
    }
    const bool sayGoodbye = goodbye && state_ == State::Connected;
    if (sayGoodbye) {
        if (!link->settings.statusTopic.isEmpty()) {
            const QByteArray topic = link->settings.statusTopic.toUtf8();
            mosquitto_publish(link->mosq, nullptr, topic.constData(), 7, "offline", kQos, true);
        }
        // Queued behind "offline"; the network thread writes both, then the link closes.
        mosquitto_disconnect(link->mosq);
    }
    std::unique_lock lock(link->mutex);
    link->stop = true;
    link->goodbye = sayGoodbye;
    link->owner = nullptr;
    link->wake.notify_all();
    const int waitMs = kStopWaitMs + (sayGoodbye ? kGoodbyeMs : 0);
    if (link->wake.wait_for(lock, std::chrono::milliseconds(waitMs),
                            [&] { return link->finished; })) {
        lock.unlock();
        thread_.join();
        return;
    }
    lock.unlock();
    qCInfo(lcPublishing).noquote()
        << "broker" << host_ << ": the network thread ends once its name lookup returns";
    thread_.detach();
}

bool MqttClient::start()
{
    if (!link_ || thread_.joinable())
        return thread_.joinable();
    const BrokerSettings& settings = link_->settings;
    mosquitto* mosq = link_->mosq;
    if (!settings.user.isEmpty()) {
        const QByteArray user = settings.user.toUtf8();
        const QByteArray password = settings.password.toUtf8();
        mosquitto_username_pw_set(mosq, user.constData(),
                                  password.isEmpty() ? nullptr : password.constData());
    }
    if (!settings.statusTopic.isEmpty()) {
        const QByteArray topic = settings.statusTopic.toUtf8();
        mosquitto_will_set(mosq, topic.constData(), 7, "offline", kQos, true);
    }
    if (settings.tls) {
        int rc = MOSQ_ERR_SUCCESS;
        if (settings.caFile.isEmpty()) {
            rc = mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else {
            if (!QFileInfo(settings.caFile).isReadable()) {
                attemptFailed(QStringLiteral("the CA file %1 cannot be read").arg(settings.caFile));
                return false;
            }
            const QByteArray ca = QFileInfo(settings.caFile).absoluteFilePath().toLocal8Bit();
            rc = mosquitto_tls_set(mosq, ca.constData(), nullptr, nullptr, nullptr, nullptr);
        }
        // Peer verification on, host name checked against the certificate.
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_opts_set(mosq, 1, nullptr, nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_insecure_set(mosq, false);
        if (rc != MOSQ_ERR_SUCCESS) {
            attemptFailed(QStringLiteral("TLS cannot be set up: %1")
                              .arg(QString::fromUtf8(mosquitto_strerror(rc))));
            return false;
        }
    }
    setState(State::Connecting);
    thread_ = std::thread(&Link::run, link_);
    return true;
}

bool MqttClient::Link::waitUnlessStopped(unsigned seconds)
{
    std::unique_lock lock(mutex);
    return !wake.wait_for(lock, std::chrono::seconds(seconds), [this] { return stop; });
}

void MqttClient::Link::run(std::shared_ptr<Link> link)
{
    unsigned delayS = kReconnectFirstDelayS;
    for (bool first = true;; first = false) {
        {
            std::lock_guard lock(link->mutex);
            if (link->stop)
                break;
            link->attemptReason.clear();
        }
        link->attemptTold = false;
        link->sessionUp = false;
        ++link->attempts;
        link->attempt(first);
        // A link the broker once accepted is tried again soon after it broke.
        if (link->sessionUp)
            delayS = kReconnectFirstDelayS;
        if (!link->waitUnlessStopped(delayS))
            break;
        if (!link->sessionUp)
            delayS = std::min(delayS * 2, kReconnectMaxDelayS);
    }
    // The handle ends here, whether the owner waited for this thread or not.
    mosquitto_destroy(link->mosq);
    link->mosq = nullptr;
    std::lock_guard lock(link->mutex);
    link->finished = true;
    link->wake.notify_all();
}

void MqttClient::Link::attempt(bool first)
{
    const QByteArray host = settings.host.toUtf8();
    // Only an attempt's failures are read in libmosquitto's log (see onConnect).
    mosquitto_log_callback_set(mosq, &Link::onLog);
    // Non-blocking apart from the name lookup; the handshake runs in the loop below.
    int rc = first ? mosquitto_connect_async(mosq, host.constData(), settings.port, kKeepAliveS)
                   : mosquitto_reconnect_async(mosq);
    int failErrno = errno;
    if (rc == MOSQ_ERR_SUCCESS) {
        QDeadlineTimer goodbyeDeadline(QDeadlineTimer::Forever);
        int waitMs = kLoopWaitMs;
        for (;;) {
            rc = mosquitto_loop(mosq, waitMs, 1);
            failErrno = errno;
            waitMs = handOverAcknowledgements(rc != MOSQ_ERR_SUCCESS);
            if (rc != MOSQ_ERR_SUCCESS)
                break;
            std::lock_guard lock(mutex);
            if (!stop)
                continue;
            // A goodbye queued by the owner goes out; the loop ends when libmosquitto has
            // closed the link after the DISCONNECT.
            if (!goodbye || goodbyeDeadline.hasExpired())
                return;
            if (goodbyeDeadline.isForever())
                goodbyeDeadline.setRemainingTime(kGoodbyeMs);
        }
    }
    if (stopped())
        return;
    // A broken link was told by onDisconnect, a refusal by onConnect.
    if (sessionUp || attemptTold)
        return;
    QString text;
    {
        std::lock_guard lock(mutex);
        text = attemptReason;
    }
    if (rc == MOSQ_ERR_EAI) {
        text = QStringLiteral("unknown host %1").arg(settings.host);
    } else if (text.isEmpty()) {
        errno = failErrno; // libmosquitto words MOSQ_ERR_ERRNO by the present errno
        text = QStringLiteral("cannot reach %1:%2: %3")
                   .arg(settings.host)
                   .arg(settings.port)
                   .arg(QString::fromUtf8(mosquitto_strerror(rc)));
    }
    toOwner([text](MqttClient& client) { client.attemptFailed(text); });
}

int MqttClient::publish(const QString& topic, QByteArrayView payload, bool retain)
{
    return publish(topic.toUtf8(), payload, retain);
}

int MqttClient::publish(const QByteArray& topic, QByteArrayView payload, bool retain)
{
    if (!link_)
        return 0;
    int mid = 0;
    const int rc = mosquitto_publish(link_->mosq, &mid, topic.constData(), int(payload.size()),
                                     payload.constData(), kQos, retain);
    // Not connected: the caller keeps the message and offers it again once connected.
    if (rc == MOSQ_ERR_NO_CONN)
        return 0;
    if (rc != MOSQ_ERR_SUCCESS) {
        const QString text =
            QStringLiteral("cannot publish: %1").arg(QString::fromUtf8(mosquitto_strerror(rc)));
        if (text != lastError_)
            emit notice(text);
        setError(text);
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
        qCWarning(lcPublishing).noquote() << "broker" << host_ << ":" << text;
    emit errorChanged();
}

void MqttClient::takeAcknowledgements()
{
    std::vector<int> mids;
    {
        std::lock_guard lock(link_->mutex);
        mids.swap(link_->acknowledged);
        link_->acknowledgementsPosted = false;
    }
    for (const int mid : mids)
        emit acknowledged(mid);
}

void MqttClient::attemptFailed(const QString& why)
{
    if (!outage_.isValid()) {
        outage_.start();
        outageTold_ = false;
    }
    const QString text = lossReason_.isEmpty()
                             ? why
                             : QStringLiteral("the connection to the broker was lost: ") + why;
    setError(text);
    if (outageTold_)
        return;
    outageTold_ = true;
    emit notice(text);
}

void MqttClient::linkLost(const QString& reason)
{
    outage_.start();
    outageTold_ = false;
    lossReason_ = reason;
    // Shown on the page at once; logged with the cause the next attempt finds.
    setError(QStringLiteral("the connection to the broker was lost"));
}

void MqttClient::linkUp()
{
    if (outage_.isValid()) {
        // Back at the first attempt: how the connection broke is all there is to tell.
        if (!outageTold_)
            emit notice(QStringLiteral("the connection to the broker %1:%2 was lost: %3")
                            .arg(host_)
                            .arg(port_)
                            .arg(lossReason_));
        emit notice(QStringLiteral("connected to the broker %1:%2 again after %3")
                        .arg(host_)
                        .arg(port_)
                        .arg(durationText(outage_.elapsed())));
    }
    outage_.invalidate();
    outageTold_ = false;
    lossReason_.clear();
    setError(QString());
}

void MqttClient::Link::onConnect(mosquitto*, void* self, int rc)
{
    auto* link = static_cast<Link*>(self);
    if (rc == 0) {
        link->sessionUp = true;
        // The log would otherwise be formatted for every message sent and acknowledged.
        mosquitto_log_callback_set(link->mosq, nullptr);
    } else {
        link->attemptTold = true;
    }
    link->toOwner([rc](MqttClient& client) {
        if (rc != 0) {
            client.attemptFailed(connackText(rc));
            client.setState(State::Connecting);
            return;
        }
        const BrokerSettings& settings = client.link_->settings;
        if (!settings.statusTopic.isEmpty())
            client.publish(settings.statusTopic, "online", true);
        client.linkUp();
        qCInfo(lcPublishing).noquote() << "connected to" << settings.host << settings.port;
        client.setState(State::Connected);
    });
}

void MqttClient::Link::onDisconnect(mosquitto*, void* self, int rc)
{
    // errno still holds the loop's reason here, on the network thread.
    const QString reason = lossReason(rc, errno);
    static_cast<Link*>(self)->toOwner([rc, reason](MqttClient& client) {
        if (rc != 0 && client.state_ == State::Connected)
            client.linkLost(reason);
        client.setState(rc == 0 ? State::Disconnected : State::Connecting);
    });
}

void MqttClient::Link::onPublish(mosquitto*, void* self, int mid)
{
    auto* link = static_cast<Link*>(self);
    std::lock_guard lock(link->mutex);
    if (link->acknowledged.empty())
        link->firstAcknowledgedAt = std::chrono::steady_clock::now();
    link->acknowledged.push_back(mid);
}

int MqttClient::Link::handOverAcknowledgements(bool now)
{
    {
        std::lock_guard lock(mutex);
        if (acknowledged.empty())
            return kLoopWaitMs;
        // The call on its way takes these too.
        if (acknowledgementsPosted)
            return kAcknowledgementDelayMs;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - firstAcknowledgedAt)
                                .count();
        if (!now && acknowledged.size() < kAcknowledgementBunch &&
            waited < kAcknowledgementDelayMs)
            return int(std::max<qint64>(1, kAcknowledgementDelayMs - waited));
        acknowledgementsPosted = true;
    }
    toOwner([](MqttClient& client) { client.takeAcknowledgements(); });
    return kLoopWaitMs;
}

void MqttClient::Link::onLog(mosquitto*, void* self, int level, const char* text)
{
    if (!(level & MOSQ_LOG_ERR))
        return;
    auto* link = static_cast<Link*>(self);
    // TLS failures (a wrong CA, a host name that does not match) only show here, in OpenSSL's
    // words, often over several lines; the attempt's end tells one of them, the one an operator
    // meets most in words of the page, so a retry does not log them again.
    const QString message = QString::fromUtf8(text);
    std::lock_guard lock(link->mutex);
    if (message.contains(QStringLiteral("certificate verify failed")))
        link->attemptReason = QStringLiteral(
            "the broker's certificate is not trusted (check the CA file and the host name)");
    else if (link->attemptReason.isEmpty())
        link->attemptReason = message;
}

} // namespace publishing
