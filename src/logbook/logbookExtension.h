#pragma once

#include "logbook/logbookFile.h"
#include "station/extension.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <map>
#include <optional>

namespace logbook {

class LogbookSection;

// The station logbook: the operator's maintenance entries from the LOGBOOK section of the
// settings page and Tessel's own events, written to the monthly file beside the data files,
// sent retained on the publisher's logbook topic and with the next published sample, and shown
// as marks on the graph.
class LogbookExtension : public station::Extension {
public:
    // Entries the section lists, newest first.
    static constexpr int kListedEntries = 6;

    QString settingsTitle() const override;
    QWidget* buildSettings(QORD& record, QWidget* parent) override;
    void polled(station::LoggedSample& sample) override;
    void event(QORD& record, const station::StationEvent& event) override;
    QList<station::TimeMark> timeMarks(const QORD& record, const QDateTime& fromUtc,
                                       const QDateTime& toUtc) override;
    void recordRemoved(QORD& record) override;

    // Writes the entry for the record and hands it on (network, graph, sections). Returns an
    // empty text, or why the file did not get it; it is still shown and sent then.
    QString addEntry(QORD& record, const Entry& entry);
    // The latest entries of the record, newest first.
    QList<Entry> latestEntries(const QORD& record, int count);

private:
    struct RecordLog {
        QString folder;                     // the data folder `recent` was read from
        QList<Entry> recent;                // since the start of the previous month, oldest first
        QJsonArray unsent;                  // for the next published sample
        std::optional<QString> flashedFrom; // the version before a flash, until one after it
    };
    RecordLog& logOf(const QORD& record);
    void refreshSections(const QORD& record);

    std::map<const QORD*, RecordLog> logs_;
    QList<QPointer<LogbookSection>> sections_;
};

// An entry as it is published.
QJsonObject entryJson(const Entry& entry);

} // namespace logbook
