#pragma once

#include "quality/qualityTests.h"

#include <QByteArrayView>
#include <QString>

#include <array>
#include <optional>

// What a station sends, read back: its samples on <prefix>/sample and its retained status
// ("online", "offline", the broker's last will) on <prefix>/status. The station is named by its
// prefix, which is unique on the broker even where two networks share serial numbers.
namespace network {

enum class TopicKind { Sample, Status, Other };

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

enum class Status { Unknown, Online, Offline };
// Unknown for anything but the two words.
Status parseStatus(QByteArrayView payload);

} // namespace network
