#include "brokerLink.h"

#include "publishing/mqttClient.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <mosquitto.h>

namespace network {

namespace {

constexpr unsigned kFirstDelayS = 1;
constexpr unsigned kMaxDelayS = 60;
constexpr int kKeepAliveS = 30;
constexpr int kLoopWaitMs = 100;

QString clockNow()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

struct BrokerLink::Link {
    BrokerOptions options;
    mosquitto* mosq = nullptr;
    std::mutex mutex; // guards owner, stop, inbox, posted, reason
    std::condition_variable wake;
    BrokerLink* ownerRaw = nullptr; // nullptr once the owner is going
    bool stop = false;
    std::vector<BrokerMessage> inbox;
    bool posted = false;
    QString reason; // why the present attempt failed, from the broker or libmosquitto's log
    bool sessionUp = false;

    template <class F> void toOwner(F f)
    {
        std::lock_guard lock(mutex);
        if (!ownerRaw)
            return;
        // A queued call to a deleted object is dropped with it.
        QMetaObject::invokeMethod(
            ownerRaw, [o = ownerRaw, f = std::move(f)] { f(*o); }, Qt::QueuedConnection);
    }
    void state(State s, const QString& line)
    {
        toOwner([s, line](BrokerLink& o) { o.setState(s, line); });
    }
    bool waitUnlessStopped(unsigned seconds)
    {
        std::unique_lock lock(mutex);
        return !wake.wait_for(lock, std::chrono::seconds(seconds), [this] { return stop; });
    }
    bool stopped()
    {
        std::lock_guard lock(mutex);
        return stop;
    }
    static void run(std::shared_ptr<Link> link);

    static void onConnect(mosquitto* m, void* self, int rc)
    {
        auto* link = static_cast<Link*>(self);
        if (rc != 0) {
            std::lock_guard lock(link->mutex);
            link->reason = publishing::connackText(rc);
            return;
        }
        link->sessionUp = true;
        const QByteArray filter = link->options.filter.toUtf8();
        mosquitto_subscribe(m, nullptr, filter.constData(), 1);
        link->state(State::Connected,
                    QStringLiteral("Connected to %1:%2, since %3")
                        .arg(link->options.host)
                        .arg(link->options.port)
                        .arg(clockNow()));
    }
    static void onMessage(mosquitto*, void* self, const mosquitto_message* m)
    {
        auto* link = static_cast<Link*>(self);
        BrokerMessage msg{QByteArray(m->topic),
                          QByteArray(static_cast<const char*>(m->payload), m->payloadlen)};
        std::lock_guard lock(link->mutex);
        link->inbox.push_back(std::move(msg));
        if (link->posted || !link->ownerRaw)
            return;
        link->posted = true;
        QMetaObject::invokeMethod(
            link->ownerRaw, [o = link->ownerRaw] { emit o->messagesWaiting(); },
            Qt::QueuedConnection);
    }
    static void onLog(mosquitto*, void* self, int level, const char* text)
    {
        if (!(level & MOSQ_LOG_ERR))
            return;
        auto* link = static_cast<Link*>(self);
        const QString message = QString::fromUtf8(text);
        std::lock_guard lock(link->mutex);
        if (message.contains(QStringLiteral("certificate verify failed")))
            link->reason = QStringLiteral(
                "the broker's certificate is not trusted (check the CA file and the host name)");
        else if (link->reason.isEmpty())
            link->reason = message;
    }
};

void BrokerLink::Link::run(std::shared_ptr<Link> link)
{
    const QByteArray host = link->options.host.toUtf8();
    const QString where = QStringLiteral("%1:%2").arg(link->options.host).arg(link->options.port);
    unsigned delayS = kFirstDelayS;
    for (bool first = true; !link->stopped(); first = false) {
        {
            std::lock_guard lock(link->mutex);
            link->reason.clear();
        }
        link->sessionUp = false;
        link->state(State::Connecting, QStringLiteral("Connecting to %1…").arg(where));
        int rc = first ? mosquitto_connect_async(link->mosq, host.constData(),
                                                 link->options.port, kKeepAliveS)
                       : mosquitto_reconnect_async(link->mosq);
        int failErrno = errno;
        if (rc == MOSQ_ERR_SUCCESS) {
            while (!link->stopped()) {
                rc = mosquitto_loop(link->mosq, kLoopWaitMs, 1);
                failErrno = errno;
                if (rc != MOSQ_ERR_SUCCESS)
                    break;
            }
        }
        if (link->stopped())
            break;
        QString why;
        {
            std::lock_guard lock(link->mutex);
            why = link->reason;
        }
        if (rc == MOSQ_ERR_EAI)
            why = QStringLiteral("unknown host %1").arg(link->options.host);
        else if (why.isEmpty()) {
            errno = failErrno;
            why = link->sessionUp ? QStringLiteral("the connection was lost (%1)")
                                        .arg(QString::fromUtf8(mosquitto_strerror(rc)))
                                  : QString::fromUtf8(mosquitto_strerror(rc));
        }
        if (link->sessionUp)
            delayS = kFirstDelayS;
        link->state(State::Waiting, QStringLiteral("No broker at %1 since %2: %3 — next try in %4 s")
                                        .arg(where, clockNow(), why)
                                        .arg(delayS));
        if (!link->waitUnlessStopped(delayS))
            break;
        if (!link->sessionUp)
            delayS = std::min(delayS * 2, kMaxDelayS);
    }
    mosquitto_disconnect(link->mosq);
    mosquitto_destroy(link->mosq);
    link->mosq = nullptr;
}

BrokerLink::BrokerLink(const BrokerOptions& options, QObject* parent)
    : QObject(parent), link_(std::make_shared<Link>()), options_(options)
{
    publishing::initMosquitto();
    link_->options = options;
    link_->ownerRaw = this;
    const QByteArray id = options.clientId.toUtf8();
    // A persistent session needs an id of its own; without one the broker gives a clean one.
    link_->mosq = mosquitto_new(id.isEmpty() ? nullptr : id.constData(), id.isEmpty(), link_.get());
    if (!link_->mosq) {
        stateLine_ = QStringLiteral("cannot create an MQTT client");
        return;
    }
    mosquitto_int_option(link_->mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(link_->mosq, &Link::onConnect);
    mosquitto_message_callback_set(link_->mosq, &Link::onMessage);
    mosquitto_log_callback_set(link_->mosq, &Link::onLog);
}

BrokerLink::~BrokerLink()
{
    {
        std::lock_guard lock(link_->mutex);
        link_->stop = true;
        link_->ownerRaw = nullptr;
        link_->wake.notify_all();
    }
    if (thread_.joinable())
        thread_.join();
    else if (link_->mosq)
        mosquitto_destroy(link_->mosq);
}

bool BrokerLink::start()
{
    if (!link_->mosq || thread_.joinable())
        return thread_.joinable();
    mosquitto* mosq = link_->mosq;
    if (!options_.user.isEmpty()) {
        const QByteArray user = options_.user.toUtf8();
        const QByteArray password = options_.password.toUtf8();
        mosquitto_username_pw_set(mosq, user.constData(),
                                  password.isEmpty() ? nullptr : password.constData());
    }
    if (options_.tls) {
        int rc = MOSQ_ERR_SUCCESS;
        if (options_.caFile.isEmpty()) {
            rc = mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else {
            if (!QFileInfo(options_.caFile).isReadable()) {
                setState(State::Stopped,
                         QStringLiteral("The CA file %1 cannot be read").arg(options_.caFile));
                return false;
            }
            const QByteArray ca = QFileInfo(options_.caFile).absoluteFilePath().toLocal8Bit();
            rc = mosquitto_tls_set(mosq, ca.constData(), nullptr, nullptr, nullptr, nullptr);
        }
        // The broker's certificate and host name are always checked.
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_opts_set(mosq, 1, nullptr, nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_insecure_set(mosq, false);
        if (rc != MOSQ_ERR_SUCCESS) {
            setState(State::Stopped, QStringLiteral("TLS cannot be set up: %1")
                                         .arg(QString::fromUtf8(mosquitto_strerror(rc))));
            return false;
        }
    }
    thread_ = std::thread(&Link::run, link_);
    return true;
}

std::vector<BrokerMessage> BrokerLink::take()
{
    std::vector<BrokerMessage> out;
    std::lock_guard lock(link_->mutex);
    out.swap(link_->inbox);
    link_->posted = false;
    return out;
}

void BrokerLink::setState(State state, const QString& line)
{
    const bool changed = state != state_ || line != stateLine_;
    if (state == State::Waiting && !outage_) {
        outage_ = true;
        emit notice(line);
    } else if (state == State::Connected && outage_) {
        outage_ = false;
        emit notice(line);
    }
    state_ = state;
    stateLine_ = line;
    if (changed)
        emit stateChanged();
}

} // namespace network
