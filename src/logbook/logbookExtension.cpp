#include "logbook/logbookExtension.h"

#include "errors/errorLog.h"
#include "logbook/logbookSection.h"
#include "publishing/livePublishing.h"
#include "records/QORD_Class.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <utility>

namespace logbook {

QJsonObject entryJson(const Entry& entry)
{
    return {{QStringLiteral("time"), entry.utc.toUTC().toString(Qt::ISODate)},
            {QStringLiteral("kind"), entry.kind},
            {QStringLiteral("text"), entry.text},
            {QStringLiteral("who"), entry.who}};
}

QString LogbookExtension::settingsTitle() const
{
    return QStringLiteral("LOGBOOK");
}

QWidget* LogbookExtension::buildSettings(QORD& record, QWidget* parent)
{
    auto* section = new LogbookSection(record, *this, parent);
    sections_.removeAll(nullptr);
    sections_.append(section);
    return section;
}

LogbookExtension::RecordLog& LogbookExtension::logOf(const QORD& record)
{
    RecordLog& log = logs_[&record];
    // The files are beside the data files: another data folder has its own logbook.
    if (log.folder != record.dataFilepath) {
        log.folder = record.dataFilepath;
        log.recent.clear();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QDate thisMonth(now.date().year(), now.date().month(), 1);
        guarded(Recording::Logged, [&] {
            log.recent =
                readEntries(log.folder, QDateTime(thisMonth.addMonths(-1), QTime(0, 0), Qt::UTC),
                            now.addDays(1));
        });
    }
    return log;
}

QString LogbookExtension::addEntry(QORD& record, const Entry& entry)
{
    RecordLog& log = logOf(record);
    QString why;
    guarded(Recording::Full, [&] {
        try {
            appendEntry(filePath(record.dataFilepath, entry.utc.toUTC().date()), entry,
                        delimiterFor(record.dataFormat));
        } catch (const TesselError& e) {
            why = e.message();
            throw;
        }
    });
    const auto later =
        std::upper_bound(log.recent.begin(), log.recent.end(), entry,
                         [](const Entry& a, const Entry& b) { return a.utc < b.utc; });
    log.recent.insert(later, entry);
    log.unsent.append(entryJson(entry));
    publishing::publishLogbookEntry(record, entryJson(entry));
    refreshSections(record);
    return why;
}

QList<Entry> LogbookExtension::latestEntries(const QORD& record, int count)
{
    const QList<Entry>& recent = logOf(record).recent;
    QList<Entry> latest;
    for (qsizetype i = recent.size() - 1; i >= 0 && latest.size() < count; --i)
        latest.append(recent[i]);
    return latest;
}

void LogbookExtension::refreshSections(const QORD& record)
{
    sections_.removeAll(nullptr);
    for (const QPointer<LogbookSection>& section : std::as_const(sections_))
        if (&section->record() == &record)
            section->showLatest();
}

void LogbookExtension::event(QORD& record, const station::StationEvent& event)
{
    if (event.kind == station::StationEvent::Kind::DataFolderChanged) {
        // The month's entries go along, as today's data file does, so the new folder's logbook
        // does not start in the middle of a month with nothing before.
        const auto known = logs_.find(&record);
        if (known != logs_.end() && !known->second.folder.isEmpty())
            guarded(Recording::Full, [&] {
                carryMonth(known->second.folder, record.dataFilepath,
                           QDateTime::currentDateTimeUtc().date());
            });
    }
    Entry entry{event.utc.isValid() ? event.utc.toUTC() : QDateTime::currentDateTimeUtc(),
                kindOf(event.kind), event.text, computerUser()};
    if (event.kind == station::StationEvent::Kind::FirmwareFlashed) {
        // The version after it is known once the unit answers again (polled()).
        entry.text += QStringLiteral("; version before: %1").arg(event.versionBefore);
        logOf(record).flashedFrom = event.versionBefore;
    }
    if (entry.text.isEmpty())
        entry.text = entry.kind;
    addEntry(record, entry);
}

void LogbookExtension::polled(station::LoggedSample& sample)
{
    QORD& record = sample.record;
    RecordLog& log = logOf(record);
    if (log.flashedFrom && sample.kind == station::LoggedSample::Kind::Good) {
        const QString after = sample.values.value(QStringLiteral("firmwareVersion"), kNA);
        if (after != kNA) {
            const QString before = *std::exchange(log.flashedFrom, std::nullopt);
            addEntry(record, {QDateTime::currentDateTimeUtc(),
                              kindOf(station::StationEvent::Kind::FirmwareFlashed),
                              QStringLiteral("Firmware version after the flash: %1 (before: %2)")
                                  .arg(after, before),
                              computerUser()});
        }
    }
    // The entries since the last published sample go with the next one, so a network that
    // reads the samples alone sees maintenance beside the data.
    if (sample.logged && !log.unsent.isEmpty())
        sample.findings.insert(QStringLiteral("logbook"), std::exchange(log.unsent, {}));
}

QList<station::TimeMark> LogbookExtension::timeMarks(const QORD& record, const QDateTime& fromUtc,
                                                     const QDateTime& toUtc)
{
    QList<station::TimeMark> marks;
    for (const Entry& e : std::as_const(logOf(record).recent))
        if (e.utc >= fromUtc && e.utc <= toUtc)
            marks.append({e.utc, QStringLiteral("%1 UTC · %2 · %3 (%4)")
                                     .arg(e.utc.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                          e.kind, e.text, e.who)});
    return marks;
}

void LogbookExtension::recordRemoved(QORD& record)
{
    logs_.erase(&record);
}

} // namespace logbook
