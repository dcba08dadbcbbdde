#pragma once

#include "quality/qualityTests.h"

#include <QByteArrayView>
#include <QString>

#include <array>
#include <optional>

// What a station sends, read back: its samples on <prefix>/sample, its retained status
// ("online", "offline", the broker's last will) on <prefix>/status and its logbook's latest
// entry, retained, on <prefix>/logbook. The station is named by its prefix, which is unique on
// the broker even where two networks share serial numbers.
namespace network {

enum class TopicKind { Sample, Status, Logbook, Other };

struct Topic {
    QString station; // the topic prefix
    TopicKind kind = TopicKind::Other;
};

Topic splitTopic(QByteArrayView topic);

// One outcome per quality test: pass, fail, or not tested.
using QualityFlags = std::array<std::optional<bool>, quality::kTestCount>;

struct StationSample {
    qint64 timeMs = 0; // the instrument's UTC time stamp
    QString serial;
    QString model;
    std::optional<double> ghi, dni, dhi;
    std::optional<double> latitude, longitude;
    // The instrument's own sun position, degrees.
    std::optional<double> elevation, azimuth;
    QString mode;
    bool tested = false; // the sample carries quality outcomes
    QualityFlags quality{};
};

struct ParsedSample {
    std::optional<StationSample> sample;
    QString error; // why there is none, in words for the log
};

// A sample message; a damaged one (not JSON, a field of the wrong type, no time) gives the
// reason instead. Fields a station may add later are ignored.
ParsedSample parseSample(QByteArrayView payload);

// A logbook entry: maintenance, a setting changed, a note someone made at the station.
struct LogbookEntry {
    qint64 timeMs = 0; // UTC
    QString kind;
    QString text;
    QString who;
    QString serial;
    friend bool operator==(const LogbookEntry&, const LogbookEntry&) = default;
};

struct ParsedLogbook {
    std::optional<LogbookEntry> entry;
    QString error;
};

// An entry from the logbook topic; a damaged one (not JSON, no time, no kind or text, a field
// of the wrong type) gives the reason instead.
ParsedLogbook parseLogbook(QByteArrayView payload);

enum class Status { Unknown, Online, Offline };
// Unknown for anything but the two words.
Status parseStatus(QByteArrayView payload);

} // namespace network
