#include "publishing/livePublishing.h"

#include "errors/errorLog.h"
#include "publishing/sampleMessage.h"
#include "publishing/samplePublisher.h"
#include "records/QORD_Class.h"
#include "records/directories.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QPointer>

namespace publishing {

namespace {

const QString kStateKey = QStringLiteral("publishing");

struct RecordState {
    PublishingSettings settings;
    std::unique_ptr<SamplePublisher> publisher;
};

RecordState& stateOf(QORD& record)
{
    std::shared_ptr<void>& slot = record.extensionState[kStateKey];
    if (!slot) {
        auto made = std::make_shared<RecordState>();
        made->settings = fromRecord(record.extensionSettings());
        slot = made;
    }
    return *static_cast<RecordState*>(slot.get());
}

} // namespace

const PublishingSettings& settingsOf(QORD& record)
{
    return stateOf(record).settings;
}

void setSettings(QORD& record, const PublishingSettings& settings)
{
    stateOf(record).settings = settings;
    record.replaceExtensionLines(recordKeys(), settings == PublishingSettings{}
                                                   ? QList<QPair<QString, QString>>{}
                                                   : recordEntries(settings));
}

std::unique_ptr<SamplePublisher>& publisherOf(QORD& record)
{
    return stateOf(record).publisher;
}

const SamplePublisher* runningPublisher(const QORD& record)
{
    const auto found = record.extensionState.find(kStateKey);
    if (found == record.extensionState.end() || !found->second)
        return nullptr;
    return static_cast<const RecordState*>(found->second.get())->publisher.get();
}

QString journalPath(const QORD& record)
{
    return programDirec() + QStringLiteral("/Publishing/") + record.fileName() +
           QStringLiteral(".journal");
}

void restartPublisher(QORD& record)
{
    guarded(Recording::Logged, [&] {
        std::unique_ptr<SamplePublisher>& running = publisherOf(record);
        running.reset();
        const PublishingSettings& s = settingsOf(record);
        if (!s.enabled || s.host.trimmed().isEmpty())
            return;
        const QString prefix = topicPrefixOf(s, record.serialNo);
        BrokerSettings broker;
        broker.host = s.host.trimmed();
        broker.port = s.port;
        broker.tls = s.tls;
        broker.caFile = s.caFile;
        broker.user = s.user;
        broker.clientId = QStringLiteral("tessel-") + record.fileName();
        broker.statusTopic = prefix + QStringLiteral("/status");
        // The journal opens at once, so no sample waits for the keychain.
        running = std::make_unique<SamplePublisher>(BrokerSettings{}, prefix, journalPath(record));
        QPointer<SamplePublisher> publisher = running.get();
        loadPassword(publisher, record.fileName(), [publisher, broker](const QString& password) {
            if (!publisher)
                return;
            BrokerSettings withPassword = broker;
            withPassword.password = password;
            publisher->startClient(withPassword);
        });
    });
}

namespace {

// The record's publisher, started when none runs; none while publishing is off.
SamplePublisher* livePublisher(QORD& record)
{
    if (!settingsOf(record).enabled)
        return nullptr;
    std::unique_ptr<SamplePublisher>& publisher = publisherOf(record);
    if (!publisher)
        restartPublisher(record);
    return publisher.get();
}

} // namespace

void publishLoggedSample(QORD& record, const QJsonObject& findings)
{
    guarded(Recording::Logged, [&] {
        SamplePublisher* publisher = livePublisher(record);
        if (!publisher)
            return;
        SampleInput in;
        in.serialNo = record.serialNo;
        in.model = record.model.isEmpty() ? record.name : record.model;
        in.loggingVariables = record.loggingVariables;
        in.values = record.commThread->readValuesDict;
        in.computerUtcMs = QDateTime::currentMSecsSinceEpoch();
        in.findings = findings;
        publisher->publishSample(sampleTimeMs(in.values, in.computerUtcMs), sampleMessage(in));
    });
}

void publishLogbookEntry(QORD& record, const QJsonObject& entry)
{
    guarded(Recording::Logged, [&] {
        SamplePublisher* publisher = livePublisher(record);
        if (!publisher)
            return;
        QJsonObject message = entry;
        // As the samples carry it: a number when it is one.
        bool isNumber = false;
        const qint64 serial = record.serialNo.toLongLong(&isNumber);
        message.insert(QStringLiteral("serial"),
                       isNumber ? QJsonValue(serial) : QJsonValue(record.serialNo));
        publisher->publishLogbookEntry(QJsonDocument(message).toJson(QJsonDocument::Compact));
    });
}

} // namespace publishing
