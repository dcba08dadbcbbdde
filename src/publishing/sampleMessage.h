#pragma once

#include "link/QORD_Dicts.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace publishing {

// One logged sample as the broker gets it, one line of compact JSON:
//   {"time": "2026-12-21T10:15:30Z", "serial": 1234, "model": "VQ-27SR Plus+",
//    "GHI": 812.4, "DNI": null, ..., "mode": "RSB", "quality": {"GHI_possible": "pass", ...}}
// time is the instrument's UTC time stamp (the computer's UTC time when it has none), so that a
// subscriber can drop the repeats an at-least-once delivery may bring. Each logging variable
// appears under its register name: a number, null for "N/A", or its text when it is no number.
// "local_time" is the data file's column, not a reading, and is left out. What the checks found
// comes under their keys (quality, only for a sample that was tested).
struct SampleInput {
    QString serialNo;
    QString model;
    QStringList loggingVariables;
    ValueTable values;
    qint64 computerUtcMs = 0;
    QJsonObject findings;
};

QByteArray sampleMessage(const SampleInput& in);
// The sample's time in ms since 1970 UTC, as the message states it.
qint64 sampleTimeMs(const ValueTable& values, qint64 computerUtcMs);

} // namespace publishing
