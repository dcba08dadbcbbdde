#pragma once

#include "link/QORD_Dicts.h"
#include "quality/qualityChecks.h"
#include "quality/qualityTests.h"
#include "quality/solarPosition.h"
#include "station/sampleTime.h"

#include <QDate>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <array>
#include <map>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcQuality)

namespace quality {

using station::stampSeconds;

// Today's share of the samples that passed each test, among those it tested.
class DailyShares {
public:
    // Starts afresh when `today` is another day than the last sample's.
    void add(const Results& results, const QDate& today);
    std::optional<double> share(Test test) const; // 0 to 1; nothing before a tested sample
    int samples() const { return samples_; }
    const QDate& day() const { return day_; }
    // The day's shares as its QC file holds them (one row per logged sample, a code per test),
    // so a restarted Tessel goes on counting where it was. Rows it cannot read are not counted;
    // a missing file is a day without samples yet.
    static DailyShares fromQcFile(const QString& path, const QDate& today);

private:
    QDate day_;
    int samples_ = 0;
    std::array<int, kTestCount> passed_{};
    std::array<int, kTestCount> tested_{};
};

// What one poll found.
struct PollQuality {
    bool tested = false; // a logged sample with a time and a place: sun and tests below
    std::optional<qint64> utcSeconds; // the sample's time stamp, seconds since 1970 (UTC)
    solar::Position sun;
    double sa = 0;
    Results results;
    std::optional<double> clockOffset;
    std::optional<PositionDifference> position;
    QDate day; // the local day whose counts, and whose QC file, the sample belongs to
};

// The checks of one instrument across its polls.
class QualityMonitor {
public:
    // Every good poll feeds the clock check; a logged one (a line in the data file) is also
    // tested and counted in today's shares.
    PollQuality poll(const ValueTable& values, qint64 computerUtcMs, const QDate& today,
                     bool logged);
    const DailyShares& shares() const { return shares_; }
    // Before the first logged sample of a day: the day's file is where its counts are.
    void resumeDay(const QString& qcPath, const QDate& today);
    // The data folder the QC file was last written to, to see the user move it.
    QString& qcFolder() { return qcFolder_; }
    const std::optional<PositionDifference>& lastPosition() const { return lastPosition_; }

private:
    solar::Tracker tracker_;
    ClockCheck clock_;
    // The instrument's manual GPS mode and values as last seen: SET or STOP moves its clock on
    // purpose, and the comparison starts over then, even for a move too small to be a jump.
    QString manualGps_;
    QString qcFolder_;
    DailyShares shares_;
    std::optional<PositionDifference> lastPosition_;
};

// The shadowband unit derives DNI from its GHI and DHI readings.
bool dniDerived(const QString& model);

} // namespace quality

namespace quality {

// One monitor per instrument, by its data folder: a removed and re-added instrument starts over.
class QualityDesk {
public:
    QualityMonitor& monitorFor(const QString& key) { return monitors_[key]; }

private:
    std::map<QString, QualityMonitor> monitors_;
};

} // namespace quality
