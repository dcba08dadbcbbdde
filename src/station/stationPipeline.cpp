#include "station/stationPipeline.h"

#include "errors/errorLog.h"
#include "link/commands_QORD.h"
#include "records/QORD_Class.h"
#include "station/dataFiles.h"

#include <QDir>
#include <QFileInfo>
#include <optional>
#include <utility>

namespace station {

namespace {

// A data folder deleted while the program runs is made again, so the next line has a place. When
// that is impossible the files' failures say so.
void remakeMissingFolders(const DataFileWriter& writer, const QORD& record, bool loggingEnabled)
{
    QStringList folders{record.instrumentDataFolder()};
    if (loggingEnabled)
        folders << QFileInfo(writer.dataFilePath()).absolutePath();
    for (const QString& folder : std::as_const(folders)) {
        if (QFileInfo::exists(folder) || !QDir().mkpath(folder))
            continue;
        ::record(Recording::Logged,
                 QStringLiteral("The data folder %1 was missing and has been made again")
                     .arg(QDir::toNativeSeparators(folder)));
    }
}

} // namespace

bool writesFileLine(bool loggingTick, const QString& timeStamp, bool pollFailed)
{
    return loggingTick && !pollFailed && utcTimeOf(timeStamp) != kNA;
}

StationPipeline::StationPipeline() : contact_(commThread::kHiddenFailures + 1) {}

bool StationPipeline::pollEnded(const QString& port, const QString& failure,
                                LinkFailure failureKind, const ValueTable& values, bool logging,
                                const QDateTime& now)
{
    if (const std::optional<bool> decided = starts.takeResult())
        logging = *decided;
    if (failure.isEmpty() && logging) {
        const QString stamp = values.value(QStringLiteral("timeStamp"), kNA);
        if (stamp != kNA && stamp == lastLoggedStamp_)
            logging = false;
        else
            lastLoggedStamp_ = stamp;
    }
    const bool wasLost = contact_.lost();
    const QString line = contact_.pollEnded(port, failureKind, logging, now);
    if (!line.isEmpty())
        ::record(Recording::Logged, line);
    if (wasLost != contact_.lost())
        contactEvents_.append(
            {wasLost ? StationEvent::Kind::ContactBack : StationEvent::Kind::ContactLost, line,
             now.toUTC()});
    return logging;
}

StationPipeline::Outcome StationPipeline::polled(LoggedSample& sample, const Files& files,
                                                 const Extensions& extensions)
{
    Outcome out;
    for (const StationEvent& event : std::exchange(contactEvents_, {}))
        tell(extensions, sample.record, event);
    const QORD& record = sample.record;
    const QDateTime now = QDateTime::currentDateTime();
    // One round of the files' failures, the extensions' included: each is logged once while
    // it lasts, and one that is gone by the next logging poll has cleared.
    const QString source = QStringLiteral("files ") + record.instrumentDataFolder();
    const FailureRound round([&](const QString& text) {
        out.failure = text;
        if (filesFailures_.failed(source, text, now))
            out.newFailure = true;
    });
    std::optional<DataFileWriter> writer;
    if (sample.logged) {
        writer.emplace(sample.values, record);
        remakeMissingFolders(*writer, record, sample.loggingEnabled);
    }
    // The extensions' checks come first: what they find goes out with the sample.
    for (const auto& extension : extensions)
        guarded(Recording::Full, [&] { extension->polled(sample); });
    if (!writer)
        return out;
    guarded(Recording::Full, [&] {
        bool unchanged = false;
        out.graphRestarted =
            writer
                ->logPoll(sample.loggingEnabled, files.graphTimeLocal,
                          files.changedStoredVariables ? *files.changedStoredVariables : unchanged,
                          files.afterGraphFile)
                .graphRestarted;
    });
    // Each extension stands on its own: one that fails is recorded, the others still get the
    // sample. The publisher's journal line follows the data file's at once, so a process killed
    // in between leaves no line of record the network never gets.
    for (const auto& extension : extensions)
        guarded(Recording::Full, [&] { extension->sampleLogged(sample); });
    filesFailures_.settle(source, now);
    return out;
}

} // namespace station
