#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>

namespace publishing {

inline constexpr int kDefaultPort = 1883;
inline constexpr int kDefaultTlsPort = 8883;

// The broker of one instrument, kept in its record file as keys after the others
// ("publishEnabled", "publishHost", ...); a file without them (written before publishing
// existed) loads with publishing off. The password is not here: it goes to the keychain.
struct PublishingSettings {
    bool enabled = false;
    QString host;
    int port = kDefaultPort;
    bool tls = false;
    QString caFile;
    QString user;
    QString topicPrefix; // empty: tessel/<serial>

    bool operator==(const PublishingSettings&) const = default;
};

QString defaultTopicPrefix(const QString& serialNo);
QString topicPrefixOf(const PublishingSettings& settings, const QString& serialNo);

// The record file's lines, and the settings read back from its key map (absent or unreadable
// values give the defaults).
QStringList recordKeys();
QList<QPair<QString, QString>> recordEntries(const PublishingSettings& settings);
QByteArray recordLines(const PublishingSettings& settings);
PublishingSettings fromRecord(const QMap<QString, QString>& file);

// The broker password of one record (key: the record's file name), in the system keychain, or,
// where no keychain service answers, in "Settings/publishing_<key>.secret", owner-only. Never
// logged. done runs on context's thread.
inline const QString kKeychainService = QStringLiteral("Tessel publishing");
// A keychain that does not answer in this time counts as absent (no service on the bus).
inline constexpr int kKeychainTimeoutMs = 3000;
QString secretFilePath(const QString& key);
void savePassword(QObject* context, const QString& key, const QString& password,
                  std::function<void(bool ok, const QString& why)> done);
void loadPassword(QObject* context, const QString& key,
                  std::function<void(const QString& password)> done);

} // namespace publishing
