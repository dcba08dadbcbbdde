#pragma once

#include "alarmRules.h"
#include "brokerLink.h"

#include <QString>

namespace network {

// The monitor's folder: "Network" in the program folder (TESSEL_HOME in tests).
QString monitorFolder();

// What the monitor connects to and how it judges, kept in <folder>/monitor.txt as the record
// files keep their keys. The broker's fields are the PUBLISHING section's; the password is not
// here: it goes to the system keychain (or an owner-only file), as publishing keeps it.
struct MonitorSettings {
    QString host;
    int port = 1883;
    bool tls = false;
    QString caFile;
    QString user;
    // Stations publish under <prefix>/sample and <prefix>/status; the monitor takes every
    // prefix under this root (default tessel, as tessel/<serial> is publishing's default).
    QString topicRoot = QStringLiteral("tessel");
    QString clientId; // empty: one made from this computer's name
    int staleMinutes = 10;
    int passSharePercent = 80;
    int minimumTested = 30;

    bool operator==(const MonitorSettings&) const = default;
};

QString settingsPath(const QString& folder);
MonitorSettings loadSettings(const QString& folder);
// False with the reason when the file cannot be written.
bool saveSettings(const QString& folder, const MonitorSettings& s, QString* error);

AlarmSettings alarmSettingsOf(const MonitorSettings& s);
QString topicFilter(const QString& topicRoot);
// The subscription's options, without the password.
BrokerOptions brokerOptionsOf(const MonitorSettings& s);

// The key of the monitor's broker password in the keychain.
inline const QString kPasswordKey = QStringLiteral("network-monitor");

} // namespace network
