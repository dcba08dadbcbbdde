#pragma once

#include "alarmRules.h"
#include "stationRecord.h"

#include <QAbstractTableModel>
#include <QHash>

#include <set>
#include <vector>

namespace network {

// Every station seen, one row each, in the order they appeared. Samples change their rows in
// place; the view hears of it in one go per flush(), so a thousand stations at 1 Hz cost the
// view a few repaints a second, not a thousand. Sorting and filtering are a proxy's work
// (Qt::UserRole holds each cell's sort key).
class StationTable : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        StationCol,
        ModelCol,
        SerialCol,
        PositionCol,
        StatusCol,
        AgeCol,
        GhiCol,
        DniCol,
        DhiCol,
        QualityCol,
        ContactCol,
        LogbookCol,
        AlarmsCol,
        ColumnCount
    };
    static constexpr int SortRole = Qt::UserRole;

    explicit StationTable(QObject* parent = nullptr);

    void setAlarmSettings(const AlarmSettings& s) { alarmSettings_ = s; }
    const AlarmSettings& alarmSettings() const { return alarmSettings_; }

    // Each returns the alarms it raised or cleared.
    std::vector<AlarmEvent> takeSample(const QString& station, const StationSample& s,
                                       qint64 nowMs);
    std::vector<AlarmEvent> takeStatus(const QString& station, Status status, qint64 nowMs);
    // A logbook entry raises no alarm; it only changes the row.
    void takeLogbook(const QString& station, const LogbookEntry& e, qint64 nowMs);
    // Every station judged again (silence grows without any message); ages move.
    std::vector<AlarmEvent> judgeAll(qint64 nowMs);
    // Rows from a saved state, before any message; their alarms stay in force as saved.
    void restore(std::vector<StationRecord> records);

    // Tells the view of every row changed since the last flush.
    void flush();

    const std::vector<StationRecord>& records() const { return rows_; }
    const StationRecord* find(const QString& station) const;
    int rowOf(const QString& station) const { return index_.value(station, -1); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The clock the ages are told by; this computer's unless a test sets another.
    void setNow(qint64 nowMs) { nowMs_ = nowMs; }

signals:
    // After flush(): the rows the view now shows as they are.
    void flushed(const std::vector<int>& rows);

private:
    StationRecord& rowFor(const QString& station, qint64 nowMs);
    std::vector<AlarmEvent> judge(int row, qint64 nowMs);

    std::vector<StationRecord> rows_;
    QHash<QString, int> index_;
    std::set<int> dirty_;
    AlarmSettings alarmSettings_;
    qint64 nowMs_ = 0;
};

// The words of a cell, also for the tests and the filter.
QString ageText(qint64 ageMs);
QString statusText(Status status);
// "kind: text" on one line.
QString logbookText(const LogbookEntry& e);

} // namespace network
