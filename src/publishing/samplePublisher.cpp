#include "publishing/samplePublisher.h"

#include "errors/errorLog.h"

#include <QDateTime>

namespace publishing {

SamplePublisher::SamplePublisher(const BrokerSettings& broker, const QString& topicPrefix,
                                 const QString& journalPath, QObject* parent)
    : QObject(parent), topicPrefix_(topicPrefix), journal_(journalPath)
{
    if (!broker.host.isEmpty())
        startClient(broker);
}

void SamplePublisher::startClient(const BrokerSettings& broker)
{
    if (client_)
        return;
    client_ = std::make_unique<MqttClient>(broker);
    connect(client_.get(), &MqttClient::stateChanged, this, [this] {
        // What libmosquitto refused while it could not connect is offered again.
        if (client_->state() == MqttClient::State::Connected) {
            sendLogbookEntry();
            handMore();
        }
        emit changed();
    });
    connect(client_.get(), &MqttClient::errorChanged, this, &SamplePublisher::changed);
    connect(client_.get(), &MqttClient::notice, this, [](const QString& text) {
        record(Recording::Logged, QStringLiteral("Publishing: ") + text);
    });
    connect(client_.get(), &MqttClient::acknowledged, this, &SamplePublisher::acknowledged);
    client_->start();
    handMore();
    emit changed();
}

SamplePublisher::~SamplePublisher()
{
    // What the broker has is not sent again at the next start.
    markAcknowledged();
}

MqttClient::State SamplePublisher::state() const
{
    return client_ ? client_->state() : MqttClient::State::Disconnected;
}

QString SamplePublisher::lastError() const
{
    // A journal error hides the client's error.
    if (!journal_.error().isEmpty())
        return journal_.error();
    return client_ ? client_->lastError() : QString();
}

void SamplePublisher::publishSample(qint64 timeMs, const QByteArray& payload)
{
    // The journal must have the sample first, because handMore takes payloads only from there.
    journal_.append(timeMs, payload, QDateTime::currentMSecsSinceEpoch());
    handMore();
    emit changed();
}

void SamplePublisher::publishLogbookEntry(const QByteArray& payload)
{
    logbookWaiting_ = payload;
    sendLogbookEntry();
}

void SamplePublisher::sendLogbookEntry()
{
    if (logbookWaiting_.isEmpty() || !client_ || client_->state() != MqttClient::State::Connected)
        return;
    if (client_->publish(logbookTopic(), logbookWaiting_, true) > 0)
        logbookWaiting_.clear();
}

void SamplePublisher::handMore()
{
    // Nothing is read from the journal for a client that cannot take it.
    if (!client_ || client_->state() != MqttClient::State::Connected)
        return;
    // Samples given up for age may have been handed already; their acknowledgements are ignored.
    const QList<quint64> next =
        journal_.waiting(lastHanded_, kHandedWindow - qsizetype(handed_.size()));
    const QByteArray topic = sampleTopic().toUtf8();
    for (const quint64 seq : next) {
        qint64 timeMs = 0;
        QByteArrayView payload;
        if (!journal_.readView(seq, &timeMs, &payload)) {
            lastHanded_ = seq; // damaged on disk, dropped by the journal
            continue;
        }
        const int mid = client_->publish(topic, payload);
        if (mid <= 0)
            return;
        handed_[mid] = seq;
        lastHanded_ = seq;
    }
}

void SamplePublisher::acknowledged(int mid)
{
    const auto it = handed_.find(mid);
    if (it == handed_.end())
        return; // the status message
    acknowledged_.append(it->second);
    handed_.erase(it);
    // Acknowledgements come in bursts: the journal marks a burst in one write, and the window
    // is refilled once per burst.
    if (refillQueued_)
        return;
    refillQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            refillQueued_ = false;
            markAcknowledged();
            handMore();
            emit changed();
        },
        Qt::QueuedConnection);
}

void SamplePublisher::markAcknowledged()
{
    if (acknowledged_.isEmpty())
        return;
    journal_.markSent(acknowledged_);
    acknowledged_.clear();
}

void SamplePublisher::abandon()
{
    if (client_)
        client_->abandon();
    client_.reset();
    markAcknowledged();
    handed_.clear();
    emit changed();
}

} // namespace publishing
