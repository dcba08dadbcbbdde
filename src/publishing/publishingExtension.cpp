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

void PublishingExtension::recordRemoved(QORD& record)
{
    publisherOf(record).reset();
}

} // namespace publishing
