#pragma once

#include <QString>
#include <functional>
#include <optional>

class QObject;

// The three access settings of the update feed (app key, app secret, refresh token). They are
// configuration set at installation: in the system keychain (service kKeychainService, one entry
// per setting), or, where no keychain service runs, in "Settings/updateAccess.txt" of the program
// folder, readable by its owner only. Their values are never logged, shown or put in an error text.
namespace feedaccess {

inline const QString kKeychainService = QStringLiteral("Tessel update feed");
inline const QString kAppKey = QStringLiteral("appKey");
inline const QString kAppSecret = QStringLiteral("appSecret");
inline const QString kRefreshToken = QStringLiteral("refreshToken");

// A keychain that does not answer in this time counts as absent (no service on the bus).
inline constexpr int kKeychainTimeoutMs = 3000;

struct Access {
    QString appKey;
    QString appSecret;
    QString refreshToken;
    bool complete() const
    {
        return !appKey.isEmpty() && !appSecret.isEmpty() && !refreshToken.isEmpty();
    }
};

QString accessFilePath();

// The settings file: "appKey = ...", "appSecret = ...", "refreshToken = ...". A file that others
// may read is made owner-only before it is used (and the change is logged, not its content).
// Empty with the reason in why when it is missing or incomplete.
std::optional<Access> readAccessFile(const QString& path, QString* why = nullptr);
// Writes the file readable and writable by its owner only. Returns false with why on failure.
bool writeAccessFile(const QString& path, const Access& access, QString* why = nullptr);

// Looks in the keychain first and in the settings file when the keychain has no complete entry
// or no service; done runs on context's thread with the settings or with why they are missing.
using Loaded = std::function<void(std::optional<Access> access, const QString& why)>;
void loadAccess(QObject* context, Loaded done);
// For worker threads, which do not talk to the keychain (its jobs belong to the GUI thread): the
// settings a loadAccess of this process found, else the settings file.
std::optional<Access> loadAccessForWorker(QString* why);
// The settings the last successful loadAccess found.
std::optional<Access> cachedAccess();

} // namespace feedaccess
