#include "publishing/livePublishing.h"

#include "errors/errorLog.h"
#include "publishing/sampleMessage.h"
#include "publishing/samplePublisher.h"
#include "records/QORD_Class.h"
#include "records/directories.h"

#include <QDateTime>
#include <QPointer>

namespace publishing {

QString journalPath(const QORD& record)
{
    return programDirec() + QStringLiteral("/Publishing/") + record.fileName() +
           QStringLiteral(".journal");
}

void restartPublisher(QORD& record)
{
    guarded(Recording::Logged, [&] {
        record.publisher.reset();
        const PublishingSettings& s = record.publishing;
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
        record.publisher =
            std::make_unique<SamplePublisher>(BrokerSettings{}, prefix, journalPath(record));
        QPointer<SamplePublisher> publisher = record.publisher.get();
        loadPassword(publisher, record.fileName(), [publisher, broker](const QString& password) {
            if (!publisher)
                return;
            BrokerSettings withPassword = broker;
            withPassword.password = password;
            publisher->startClient(withPassword);
        });
    });
}

void publishLoggedSample(QORD& record, const QJsonObject& findings)
{
    guarded(Recording::Logged, [&] {
        if (!record.publishing.enabled)
            return;
        if (!record.publisher)
            restartPublisher(record);
        if (!record.publisher)
            return;
        SampleInput in;
        in.serialNo = record.serialNo;
        in.model = record.model.isEmpty() ? record.name : record.model;
        in.loggingVariables = record.loggingVariables;
        in.values = record.commThread->readValuesDict;
        in.computerUtcMs = QDateTime::currentMSecsSinceEpoch();
        in.findings = findings;
        record.publisher->publishSample(sampleTimeMs(in.values, in.computerUtcMs),
                                        sampleMessage(in));
    });
}

} // namespace publishing
