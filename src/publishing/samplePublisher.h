#pragma once

#include "publishing/mqttClient.h"
#include "publishing/sampleJournal.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>

namespace publishing {

// Samples handed to libmosquitto and not yet acknowledged, at most: its message ids are 16 bits
// wide, and a day's backlog must not wrap them nor sit twice in memory.
inline constexpr int kHandedWindow = 1000;

// Publishes logged samples to <prefix>/sample through the journal: a sample is on disk before
// it goes out and leaves the queue only when the broker acknowledged it, so a broker that is
// away, or a program that is killed, loses nothing; the next start sends what is still queued,
// oldest first. GUI thread only.
class SamplePublisher : public QObject {
    Q_OBJECT
public:
    // Without a host the journal is open but nothing connects until startClient.
    SamplePublisher(const BrokerSettings& broker, const QString& topicPrefix,
                    const QString& journalPath, QObject* parent = nullptr);
    // Connects (once); queued samples start going out.
    void startClient(const BrokerSettings& broker);
    ~SamplePublisher() override;

    void publishSample(qint64 timeMs, const QByteArray& payload);
    // The station logbook's latest entry, retained under <prefix>/logbook, so that a subscriber
    // that comes later still sees the last maintenance. Only the latest one waits for a broker
    // that cannot be reached: a retained topic holds one message anyway.
    void publishLogbookEntry(const QByteArray& payload);
    QString logbookTopic() const { return topicPrefix_ + QStringLiteral("/logbook"); }
    // As a killed process: no goodbye to the broker (its last will says "offline").
    void abandon();

    qsizetype queueLength() const { return journal_.length(); }
    MqttClient::State state() const;
    QString lastError() const;
    int connectAttempts() const { return client_ ? client_->attempts() : 0; }
    QString sampleTopic() const { return topicPrefix_ + QStringLiteral("/sample"); }

signals:
    void changed();

private:
    void handMore();
    void acknowledged(int mid);
    void markAcknowledged();

    QString topicPrefix_;
    SampleJournal journal_;
    std::unique_ptr<MqttClient> client_;
    std::map<int, quint64> handed_; // message id → journal sequence number
    quint64 lastHanded_ = 0;
    QList<quint64> acknowledged_; // by the broker, not yet marked in the journal
    bool refillQueued_ = false;
    QByteArray logbookWaiting_; // not yet taken by the client
    void sendLogbookEntry();
};

} // namespace publishing
