#include "stationRecord.h"

#include "quality/qualityChecks.h"
#include "quality/solarPosition.h"

#include <algorithm>
#include <cmath>

namespace network {

namespace {

constexpr qint64 kDayMs = 86'400'000;
// Offsets kept for the clock: a minute of samples.
constexpr qint64 kClockWindowMs = 60'000;
constexpr int kClockMinimumSamples = 3;
// Offsets that differ by more than this within the window are a queue being sent, not a clock.
constexpr double kClockSteadySpread = 2.0;

int minuteOfDay(qint64 timeMs)
{
    const qint64 ms = ((timeMs % kDayMs) + kDayMs) % kDayMs;
    return int(ms / 60'000);
}

qint64 dayOf(qint64 timeMs)
{
    return timeMs >= 0 ? timeMs / kDayMs : (timeMs - kDayMs + 1) / kDayMs;
}

void takeClockOffset(StationRecord& r, qint64 sampleMs, qint64 receivedMs)
{
    r.clockOffsets.push_back({receivedMs, double(sampleMs - receivedMs) / 1000.0});
    while (!r.clockOffsets.empty() && r.clockOffsets.front().atMs < receivedMs - kClockWindowMs)
        r.clockOffsets.pop_front();
    r.clockOffset.reset();
    if (int(r.clockOffsets.size()) < kClockMinimumSamples)
        return;
    std::vector<double> v;
    v.reserve(r.clockOffsets.size());
    for (const auto& o : r.clockOffsets)
        v.push_back(o.seconds);
    std::sort(v.begin(), v.end());
    if (v.back() - v.front() > kClockSteadySpread)
        return;
    r.clockOffset = v[(v.size() - 1) / 2];
}

void takePosition(StationRecord& r, const StationSample& s)
{
    if (!s.latitude || !s.longitude || !s.elevation || !s.azimuth ||
        std::abs(*s.latitude) > 90 || std::abs(*s.longitude) > 180)
        return;
    solar::Observer observer;
    observer.latitude = *s.latitude;
    observer.longitude = *s.longitude;
    const solar::Position sun = solar::position(double(s.timeMs) / 1000.0, observer);
    const auto d =
        quality::positionDifference(*s.elevation, *s.azimuth, sun.geometricElevation, sun.azimuth);
    // A low sun says nothing either way: the last judgement stands.
    if (!d)
        return;
    r.elevationDifference = d->elevation;
    r.azimuthDifference = d->azimuth;
    r.positionWarns = quality::positionWarns(*d);
}

void addToMinute(StationRecord& r, const StationSample& s)
{
    const qint64 day = dayOf(s.timeMs);
    const int minute = minuteOfDay(s.timeMs);
    if (day != r.graphDay) {
        if (day < r.graphDay)
            return; // a late sample of yesterday
        r.graphDay = day;
        r.minutes.clear();
        r.minuteSum = {};
        r.recent.clear();
    }
    const qint32 second = qint32((((s.timeMs % kDayMs) + kDayMs) % kDayMs) / 1000);
    if (r.recent.empty() || second > r.recent.back().second) {
        r.recent.push_back({second, float(s.ghi.value_or(0)), float(s.dni.value_or(0)),
                            float(s.dhi.value_or(0)), bool(s.ghi), bool(s.dni), bool(s.dhi)});
        while (r.recent.front().second < second - kRecentMs / 1000)
            r.recent.pop_front();
    }
    if (!r.minutes.isEmpty() && minute < r.minutes.back().minute)
        return; // from a queue sent late; the graph keeps the order of the day
    if (r.minutes.isEmpty() || r.minutes.back().minute != minute) {
        r.minuteSum = {};
        r.minutes.append(MinutePoint{minute});
    }
    StationRecord::Sum& sum = r.minuteSum;
    if (s.ghi)
        sum.ghi += *s.ghi, ++sum.nGhi;
    if (s.dni)
        sum.dni += *s.dni, ++sum.nDni;
    if (s.dhi)
        sum.dhi += *s.dhi, ++sum.nDhi;
    MinutePoint& p = r.minutes.back();
    p.hasGhi = sum.nGhi > 0, p.hasDni = sum.nDni > 0, p.hasDhi = sum.nDhi > 0;
    p.ghi = float(sum.nGhi ? sum.ghi / sum.nGhi : 0);
    p.dni = float(sum.nDni ? sum.dni / sum.nDni : 0);
    p.dhi = float(sum.nDhi ? sum.dhi / sum.nDhi : 0);
}

} // namespace

QString alarmTitle(AlarmKind kind)
{
    switch (kind) {
    case AlarmKind::Offline:
        return QStringLiteral("Station offline");
    case AlarmKind::Stale:
        return QStringLiteral("No sample");
    case AlarmKind::ContactLost:
        return QStringLiteral("Instrument contact lost");
    case AlarmKind::Quality:
        return QStringLiteral("Quality below threshold");
    case AlarmKind::Clock:
        return QStringLiteral("Clock warning");
    case AlarmKind::Position:
        return QStringLiteral("Position warning");
    }
    return {};
}

QString alarmCode(AlarmKind kind)
{
    static const char* const codes[kAlarmKindCount] = {"offline", "stale",  "contact",
                                                       "quality", "clock", "position"};
    return QString::fromLatin1(codes[int(kind)]);
}

std::optional<AlarmKind> alarmFromCode(const QString& code)
{
    for (int k = 0; k < kAlarmKindCount; ++k)
        if (alarmCode(AlarmKind(k)) == code)
            return AlarmKind(k);
    return std::nullopt;
}

int StationRecord::alarmCount() const
{
    return int(std::count_if(alarmSince.begin(), alarmSince.end(), [](qint64 t) { return t; }));
}

std::optional<double> StationRecord::passShare(int test) const
{
    if (tested[size_t(test)] == 0)
        return std::nullopt;
    return double(passed[size_t(test)]) / tested[size_t(test)];
}

int StationRecord::weakestTest() const
{
    int weakest = -1;
    for (int t = 0; t < quality::kTestCount; ++t)
        if (const auto share = passShare(t); share && (weakest < 0 || *share < *passShare(weakest)))
            weakest = t;
    return weakest;
}

void takeSample(StationRecord& r, const StationSample& s, qint64 receivedMs)
{
    if (!s.serial.isEmpty())
        r.serial = s.serial;
    if (!s.model.isEmpty())
        r.model = s.model;
    if (s.latitude && s.longitude)
        r.latitude = s.latitude, r.longitude = s.longitude;
    if (r.lastSampleMs && s.timeMs > r.lastSampleMs)
        r.intervalMs = s.timeMs - r.lastSampleMs;
    // A repeat or a late sample from a queue counts but does not turn the latest values back.
    const bool latest = s.timeMs >= r.lastSampleMs;
    if (latest) {
        r.lastSampleMs = s.timeMs;
        r.ghi = s.ghi, r.dni = s.dni, r.dhi = s.dhi;
        r.hasReadings = s.ghi || s.dni || s.dhi;
    }
    r.lastReceivedMs = receivedMs;
    ++r.samples;

    const qint64 day = dayOf(s.timeMs);
    if (s.tested && day >= r.qcDay) {
        if (day != r.qcDay) {
            r.qcDay = day;
            r.passed.fill(0);
            r.tested.fill(0);
        }
        for (int t = 0; t < quality::kTestCount; ++t) {
            if (!s.quality[size_t(t)])
                continue;
            ++r.tested[size_t(t)];
            r.passed[size_t(t)] += *s.quality[size_t(t)] ? 1 : 0;
        }
    }
    takeClockOffset(r, s.timeMs, receivedMs);
    if (latest)
        takePosition(r, s);
    addToMinute(r, s);
}

bool takeLogbook(StationRecord& r, const LogbookEntry& e)
{
    if (r.logbook && e.timeMs < r.logbook->timeMs)
        return false;
    if (r.serial.isEmpty())
        r.serial = e.serial;
    r.logbook = e;
    return true;
}

} // namespace network
