#pragma once

#include "alarmRules.h"
#include "brokerLink.h"
#include "stationTable.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <memory>

namespace network {

// The monitor without its window: the subscription, the station table, the alarms with their
// file, the log and the saved state, all in one folder. The window, the tests and the benchmark
// run this same object. GUI thread only.
class NetworkMonitor : public QObject {
    Q_OBJECT
public:
    // The table view hears of changes this often at most.
    static constexpr int kFlushMs = 250;
    // Silence, ages and today's shares are judged again this often.
    static constexpr int kJudgeMs = 1000;
    static constexpr int kSaveMs = 30'000;
    // The pane keeps this many of the latest alarm events; the file keeps them all.
    static constexpr int kHistory = 2000;

    // Loads the folder's saved state.
    explicit NetworkMonitor(const QString& folder, QObject* parent = nullptr);
    // Saves the state.
    ~NetworkMonitor() override;

    // Drops a running subscription and starts one with these options.
    void connectTo(const BrokerOptions& options);
    void setAlarmSettings(const AlarmSettings& s);

    StationTable& table() { return table_; }
    const QList<AlarmEvent>& history() const { return history_; }
    QString stateLine() const;
    BrokerLink::State brokerState() const;

    quint64 samplesReceived() const { return samples_; }
    quint64 damagedMessages() const { return damaged_; }

    QString folder() const { return folder_; }
    QString statePath() const { return folder_ + QStringLiteral("/state.json"); }
    QString alarmPath() const { return folder_ + QStringLiteral("/alarms.log"); }
    QString logPath() const { return folder_ + QStringLiteral("/monitor.log"); }

    bool saveNow();
    // Handles what the subscription has received (also called by its signal).
    void takeMessages();

signals:
    void stateLineChanged();
    void alarmsChanged(const std::vector<AlarmEvent>& events);
    void logged(const QString& line);

private:
    void judge();
    void record(std::vector<AlarmEvent>&& events);
    void log(const QString& text);

    QString folder_;
    StationTable table_;
    std::unique_ptr<BrokerLink> link_;
    QList<AlarmEvent> history_;
    QTimer flushTimer_;
    QTimer judgeTimer_;
    QTimer saveTimer_;
    quint64 samples_ = 0;
    quint64 damaged_ = 0;
    QString loadProblem_;
};

} // namespace network
