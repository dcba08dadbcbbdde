#include "publishing/publishingExtension.h"

#include "publishing/livePublishing.h"
#include "publishing/publishingSection.h"
#include "publishing/samplePublisher.h"

namespace publishing {

void PublishingExtension::recordLoaded(QORD& record, const QMap<QString, QString>& file)
{
    // Files from before publishing existed lack the keys and load with it off. Taking the
    // settings also rewrites their lines as this program writes them.
    setSettings(record, fromRecord(file));
    // What the last run left queued goes out once the broker is reached, whether or not the
    // instrument answers.
    restartPublisher(record);
}

QString PublishingExtension::settingsTitle() const
{
    return QStringLiteral("PUBLISHING");
}

QWidget* PublishingExtension::buildSettings(QORD& record, QWidget* parent)
{
    return new PublishingSection(record, parent);
}

void PublishingExtension::sampleLogged(const station::LoggedSample& sample)
{
    publishLoggedSample(sample.record, sample.findings);
}

QJsonObject PublishingExtension::statusFields(const QORD& record) const
{
    const SamplePublisher* publisher = runningPublisher(record);
    if (!publisher)
        return {{QStringLiteral("publishing"), QStringLiteral("off")}};
    QString state;
    switch (publisher->state()) {
    case MqttClient::State::Connected:
        state = QStringLiteral("connected");
        break;
    case MqttClient::State::Connecting:
        state = QStringLiteral("connecting");
        break;
    case MqttClient::State::Disconnected:
        state = QStringLiteral("disconnected");
        break;
    }
    QJsonObject fields{{QStringLiteral("publishing"), state},
                       {QStringLiteral("queued"), qint64(publisher->queueLength())}};
    const QString error = publisher->lastError();
    if (!error.isEmpty() && publisher->state() != MqttClient::State::Connected)
        fields.insert(QStringLiteral("publishingError"), error);
    return fields;
}

void PublishingExtension::recordRemoved(QORD& record)
{
    publisherOf(record).reset();
}

} // namespace publishing
