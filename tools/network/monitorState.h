#pragma once

#include "stationRecord.h"

#include <QString>

#include <vector>

namespace network {

// The stations seen and their alarms, kept across restarts in the monitor's folder as JSON.
// Written whole to a temporary file and renamed, so a crash leaves the last state or the new
// one, never half of one.
QByteArray stateBytes(const std::vector<StationRecord>& records);
// A damaged file gives no stations and the reason; entries with a bad field are left out.
std::vector<StationRecord> stationsFromState(const QByteArray& bytes, QString* error);

bool saveState(const QString& path, const std::vector<StationRecord>& records, QString* error);
std::vector<StationRecord> loadState(const QString& path, QString* error);

} // namespace network
