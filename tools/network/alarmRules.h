#pragma once

#include "stationRecord.h"

#include <QString>

#include <vector>

namespace network {

struct AlarmSettings {
    // No sample for longer than this: the "No sample" alarm.
    qint64 staleMs = 10 * 60'000;
    // A test whose share of passing samples today falls below this (0..1) ...
    double passShareThreshold = 0.8;
    // ... once at least this many of today's samples were tested, so that the first cloudy
    // minutes of the morning do not judge the day.
    int minimumTested = 30;
    // Online but silent for longer than this many sample intervals (and at least
    // contactSilenceMinMs): the station runs, its instrument does not answer.
    int contactSilenceIntervals = 3;
    qint64 contactSilenceMinMs = 30'000;
};

// Whether each alarm is in force for the station at `nowMs` (this computer's time), and its
// words for the pane. A station that is offline gets no "No sample" or contact alarm: the one
// alarm says why it is silent.
struct AlarmJudgement {
    std::array<bool, kAlarmKindCount> active{};
    std::array<QString, kAlarmKindCount> detail;
};
AlarmJudgement judgeAlarms(const StationRecord& r, qint64 nowMs, const AlarmSettings& s);

struct AlarmEvent {
    qint64 atMs = 0;
    QString station;
    QString serial;
    AlarmKind kind = AlarmKind::Offline;
    bool raised = true; // false: cleared
    QString detail;
};

// Takes a judgement into the record: an alarm is raised when it comes into force and cleared
// when it ends, once each, however often the station is judged in between.
std::vector<AlarmEvent> applyJudgement(StationRecord& r, const AlarmJudgement& j, qint64 nowMs);

// One line of the alarm file: "2027-01-02 10:15:30Z<TAB>raised<TAB>station<TAB>serial<TAB>
// alarm<TAB>detail".
QByteArray alarmLine(const AlarmEvent& e);

} // namespace network
