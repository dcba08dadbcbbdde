#pragma once

#include "updates/feedAccess.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The update feed: notes files, installer archives and firmware images in an app folder of the
// cloud file store, read over its HTTP API.
namespace updatefeed {

// A request that moves no byte for this long has failed (no network, a stalled server).
inline constexpr int kTransferTimeoutMs = 15000;
// A "too many requests" (429) or "unavailable" (503) answer is waited out and the request sent
// again this often before the operation fails.
inline constexpr int kBusyRetries = 2;
// The longest one Retry-After is waited for, however long the service asks. A download holds the
// one download worker while it waits, and a person watches "Downloading..." meanwhile: two waits
// of half a minute are as long as the page may stay without an answer.
inline constexpr int kMaxRetryAfterS = 30;
// The wait when a busy answer gives no readable Retry-After.
inline constexpr int kDefaultRetryAfterS = 1;
// A transfer cut short (the connection dropped, or stalled, before the announced length arrived)
// is tried this many times more before the operation fails.
inline constexpr int kCutRetries = 1;
// A recursive listing longer than this many pages is not our app folder.
inline constexpr int kMaxListPages = 100;
// A notes file is a few lines; anything larger is not one.
inline constexpr qint64 kMaxNotesBytes = 1024 * 1024;

// Where the service lives. The product uses https only; a test may point the client at a
// plain-http server on the loopback address.
struct Service {
    QUrl tokenUrl;
    QUrl apiUrl;     // base of the folder operations ("/files/list_folder" is appended)
    QUrl contentUrl; // base of the download operation ("/files/download")
    int transferTimeoutMs = kTransferTimeoutMs;
};
Service defaultService();
// The service every client of the process uses; tests set their fake here.
Service service();
void setService(const Service& s);
bool isAllowedUrl(const QUrl& url);

// The path argument of the download header: JSON with every character outside printable ASCII
// escaped as \uXXXX, since an HTTP header carries ASCII only.
QByteArray apiArg(const QString& path);

// The seconds to wait for a Retry-After value (delay seconds or an HTTP date), at most
// kMaxRetryAfterS; kDefaultRetryAfterS when the value is absent or unreadable.
int retryAfterSeconds(const QByteArray& value, const QDateTime& now);
// "HTTP 307 Temporary Redirect": the status with the service's reason phrase, or the usual phrase
// where the answer carried none (HTTP/2 has none).
QString statusText(int status, const QString& reasonPhrase);

struct UpdateCheck {
    bool updateExists = false;
    QString version;
    QStringList notes;
};

// Compares a notes file against the version in use. The first line is the newest version (a
// trailing carriage return dropped); dots are removed from both and the numbers compared. With
// an update: (true, version, every line after the first unchanged), else (false, {}, {}).
// Empty, with why, when the file is not UTF-8 text or a version is not a number.
std::optional<UpdateCheck> versionCheck(const QByteArray& notesFile, const QString& currentVersion,
                                        QString* why = nullptr);

// configured is false when this installation has no access settings for the feed at all (a
// build for the bench, a test folder): no check is possible, and none has failed.
using CheckDone =
    std::function<void(std::optional<UpdateCheck> result, const QString& why, bool configured)>;
// Reads "/VersionNotes.txt" (the application) or "/FirmwareNotes.txt" (the firmware) without
// blocking; done runs on context's thread, once, with the result or why there is none.
void checkForUpdates(const QString& currentVersion, QObject* context, CheckDone done);
void checkForFirmwareUpdates(const QString& currentVersion, QObject* context, CheckDone done);

// One authenticated session with the service. Each operation refreshes the access token when it
// has none or when the service says it expired (once per operation), waits out "too many
// requests" and "unavailable" (the token request's too) without blocking its thread, tries a
// transfer that was cut short once more, and reports a missing file by name, any other answer
// by its status and reason. Only the data of a whole transfer reaches a callback, which runs on
// the client's thread.
class Client : public QObject {
    Q_OBJECT
public:
    Client(feedaccess::Access access, Service service, QObject* parent = nullptr);
    ~Client() override;

    using Bytes = std::function<void(const QByteArray& content, const QString& error)>;
    using Done = std::function<void(const QString& error)>;
    using Listing = std::function<void(const QStringList& paths, const QString& error)>;

    // error is empty on success.
    void download(const QString& path, qint64 maxBytes, Bytes done);
    void downloadTo(const QString& path, const QString& localPath, qint64 maxBytes, Done done);
    void listFolder(Listing done);

private:
    struct Call;
    void send(std::shared_ptr<Call> call);
    void refreshToken(std::function<void(const QString& error)> then, int busyTries = 0,
                      int cutTries = 0);
    void finishReply(std::shared_ptr<Call> call, QNetworkReply* reply);
    // Runs `again` after the reply's Retry-After when the service is busy and fewer than
    // kBusyRetries waits were made; false when the answer is not a busy one or the waits are
    // used up.
    bool waitOutBusy(QNetworkReply* reply, int waited, const QString& what,
                     std::function<void()> again);

    feedaccess::Access access_;
    Service service_;
    QNetworkAccessManager* net_;
    QByteArray accessToken_;
};

} // namespace updatefeed

// The download worker: one run fetches the installer archive or the firmware image of
// versionNumber into the download folder with its signature, checks the signature, and for the
// software unpacks the archive there. The caller reads errorFlag and path after finished.
class downloadFile : public QThread {
    Q_OBJECT
public:
    explicit downloadFile(QObject* parent = nullptr);
    ~downloadFile() override;

    QString type;
    QString versionNumber;
    QString path;
    QString fn;
    bool errorFlag = false;
    // Why the last run failed (printed; the dialogs show only "Download Error").
    QString failure;

protected:
    void run() override;

private:
    QString fetch();
};
