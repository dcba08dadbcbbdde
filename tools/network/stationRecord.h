#pragma once

#include "stationMessage.h"

#include <QList>
#include <QString>

#include <array>
#include <deque>
#include <optional>

namespace network {

// A live sample reaches the broker up to a logging second after its stamp, and the monitor a
// moment later: a steady offset (sample time minus arrival) within these bounds is a clock that
// keeps time.
inline constexpr double kClockAheadWarnS = 2.0;
inline constexpr double kClockBehindWarnS = -5.0;

enum class AlarmKind { Offline, Stale, ContactLost, Quality, Clock, Position };
inline constexpr int kAlarmKindCount = 6;
// The alarm's name in the pane, the file and the state file.
QString alarmTitle(AlarmKind kind);
QString alarmCode(AlarmKind kind);
std::optional<AlarmKind> alarmFromCode(const QString& code);

// The means of one minute of a station's day, for its day graph: a day at 1 Hz would not fit a
// thousand stations in memory, a minute's points do.
struct MinutePoint {
    int minute = 0; // of the UTC day
    float ghi = 0, dni = 0, dhi = 0;
    bool hasGhi = false, hasDni = false, hasDhi = false;
};

// One sample of the last hour, for the graph's close view.
struct RecentPoint {
    qint32 second = 0; // of the UTC day
    float ghi = 0, dni = 0, dhi = 0;
    bool hasGhi = false, hasDni = false, hasDhi = false;
};
inline constexpr qint64 kRecentMs = 3'600'000;

// One station as the monitor knows it.
struct StationRecord {
    QString key; // the topic prefix
    QString serial;
    QString model;
    std::optional<double> latitude, longitude;
    Status status = Status::Unknown;
    qint64 firstSeenMs = 0;     // this computer's time
    qint64 lastReceivedMs = 0;  // this computer's time of the latest sample, 0: none yet
    qint64 lastSampleMs = 0;    // the latest sample's own time stamp
    qint64 intervalMs = 0;      // between the station's samples, as last seen
    quint64 samples = 0;        // received since the monitor started
    std::optional<double> ghi, dni, dhi;
    bool hasReadings = true; // the latest sample carried an irradiance

    // Today's quality outcomes (the UTC day of the samples' time stamps).
    qint64 qcDay = 0; // days since 1970
    std::array<int, quality::kTestCount> passed{};
    std::array<int, quality::kTestCount> tested{};

    // Sample time minus arrival time of the last minute's samples, seconds.
    struct Offset {
        qint64 atMs;
        double seconds;
    };
    std::deque<Offset> clockOffsets;
    std::optional<double> clockOffset; // judged steady; nothing while it is not
    std::optional<double> elevationDifference; // instrument minus computed, degrees
    std::optional<double> azimuthDifference;
    bool positionWarns = false;

    // The day graph: the day (days since 1970) and its minutes so far.
    qint64 graphDay = 0;
    QList<MinutePoint> minutes;
    struct Sum {
        double ghi = 0, dni = 0, dhi = 0;
        int nGhi = 0, nDni = 0, nDhi = 0;
    } minuteSum;
    // The samples of the last hour of that day, in order of time.
    std::deque<RecentPoint> recent;

    // The station logbook's latest entry known.
    std::optional<LogbookEntry> logbook;

    // The alarms in force, with when each was raised (this computer's time, 0: not in force).
    std::array<qint64, kAlarmKindCount> alarmSince{};
    bool alarmed(AlarmKind kind) const { return alarmSince[size_t(kind)] != 0; }
    int alarmCount() const;

    // A test's share of passing samples today; nothing before any was tested.
    std::optional<double> passShare(int test) const;
    // The test with the lowest share today (-1: none tested).
    int weakestTest() const;
};

// The rules a sample feeds, each a pure function of the record so the tests can drive them.
void takeSample(StationRecord& r, const StationSample& s, qint64 receivedMs);
// False when the record already knows a later entry (an older one can come from a station
// whose queue is being sent, or again as the retained entry on subscribing).
bool takeLogbook(StationRecord& r, const LogbookEntry& e);

} // namespace network
