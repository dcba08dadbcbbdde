/*
 * Asks the update feed whether a newer version exists and fetches, verifies and unpacks release
 * files. A check loads the access settings, downloads a notes file through a Client and lets
 * versionCheck compare its first line with the version in use. Client runs requests
 * asynchronously: send obtains a token when it has none, and finishReply ends the call or sends it
 * again after a 401 or 429. downloadFile drives the same Client from a worker thread, waiting for
 * each step in a local event loop, and gives the file its final name after the signature check.
 */
#include "updates/updateScripts.h"

#include "errors/errorLog.h"
#include "errors/logCategories.h"
#include "records/directories.h"
#include "updates/archiveExtract.h"
#include "updates/releaseSignature.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrlQuery>
#include <memory>

namespace updatefeed {

namespace {

QMutex serviceMutex;
// Hands out a reference to the shared setting, so callers must hold serviceMutex while they use
// it. The static is filled from defaultService on the first call.
Service& currentService()
{
    static Service s = defaultService();
    return s;
}

const QString kSoftwareNotes = QStringLiteral("/VersionNotes.txt");
const QString kFirmwareNotes = QStringLiteral("/FirmwareNotes.txt");

// What the service's JSON error answer calls the failure ("path/not_found/...").
QString errorSummary(const QByteArray& body)
{
    // Three shapes are tried in turn: an "error_summary" text, an "error" object with a ".tag",
    // and a plain "error" string as OAuth answers use. A body that is not JSON parses to an empty
    // object and gives an empty summary.
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    QString summary = o.value(QStringLiteral("error_summary")).toString();
    if (summary.isEmpty())
        summary =
            o.value(QStringLiteral("error")).toObject().value(QStringLiteral(".tag")).toString();
    if (summary.isEmpty())
        summary = o.value(QStringLiteral("error")).toString();
    return summary;
}

// tail must start with a slash. The base's own trailing slash is dropped first, so "/2" and "/2/"
// both give "/2/files/download".
QUrl joined(const QUrl& base, const QString& tail)
{
    QUrl url = base;
    QString p = url.path();
    if (p.endsWith(u'/'))
        p.chop(1);
    url.setPath(p + tail);
    return url;
}

} // namespace

Service defaultService()
{
    return Service{QUrl(QStringLiteral("https://api.dropbox.com/oauth2/token")),
                   QUrl(QStringLiteral("https://api.dropboxapi.com/2")),
                   QUrl(QStringLiteral("https://content.dropboxapi.com/2")), kTransferTimeoutMs};
}

// The copy is made while the lock is held, so a caller keeps a consistent set even if setService
// runs on another thread.
Service service()
{
    QMutexLocker lock(&serviceMutex);
    return currentService();
}

void setService(const Service& s)
{
    QMutexLocker lock(&serviceMutex);
    currentService() = s;
}

// send and refreshToken ask this before a token or secret goes out. https passes for any host,
// plain http for "localhost" or a loopback IP address. A host name that is not an IP gives a null
// QHostAddress, which is not loopback.
bool isAllowedUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == u"https")
        return true;
    if (url.scheme() != u"http")
        return false;
    const QString host = url.host();
    return host == u"localhost" || QHostAddress(host).isLoopback();
}

QByteArray apiArg(const QString& path)
{
    QByteArray out = "{\"path\": \"";
    for (const QChar c : path) {
        const ushort u = c.unicode();
        if (u == '"' || u == '\\') {
            out += '\\';
            out += char(u);
        } else if (u < 0x20 || u >= 0x7F) {
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0')).toLatin1();
        } else {
            out += char(u);
        }
    }
    out += "\"}";
    return out;
}

// Three outcomes have to stay apart: nullopt with a reason when either version cannot be read, a
// default UpdateCheck when nothing newer is offered, and a filled one with the version and its
// notes.
std::optional<UpdateCheck> versionCheck(const QByteArray& notesFile, const QString& currentVersion,
                                        QString* why)
{
    const auto fail = [&](const QString& text) {
        if (why)
            *why = text;
        return std::nullopt;
    };
    const QStringList lines = QString::fromUtf8(notesFile).split(u'\n');
    QString newVersion = lines.value(0);
    // Only the carriage return of a CR LF line end goes: a first line that ends without one keeps
    // its last digit.
    if (newVersion.endsWith(u'\r'))
        newVersion.chop(1);
    // The version names the files to download; only digits and dots may reach a path.
    static const QRegularExpression versionForm(QStringLiteral("^[0-9][0-9.]*$"));
    if (!versionForm.match(newVersion).hasMatch())
        return fail(QStringLiteral("the notes file's version \"%1\" is not a version number")
                        .arg(newVersion.left(40)));
    bool newOk = false, currentOk = false;
    const qlonglong newNumber = QString(newVersion).remove(u'.').toLongLong(&newOk);
    const qlonglong current = QString(currentVersion).remove(u'.').toLongLong(&currentOk);
    // The form above guarantees a digit, so this catches a number too long for 64 bits.
    if (!newOk)
        return fail(
            QStringLiteral("the notes file's version \"%1\" is not a number").arg(newVersion));
    if (!currentOk)
        return fail(
            QStringLiteral("the version in use \"%1\" is not a number").arg(currentVersion));
    if (newNumber <= current)
        return UpdateCheck{};
    // The dots were removed from copies, so newVersion still has them for the file name. The notes
    // keep their carriage returns, and a file ending in a newline adds an empty last note.
    return UpdateCheck{true, newVersion, lines.mid(1)};
}

namespace {

// Runs one check: access settings, then the notes file, then versionCheck. done gets configured as
// false when the settings cannot be loaded, which lets the caller tell that apart from a feed
// failure.
void check(const QString& notesPath, const QString& currentVersion, QObject* context,
           CheckDone done)
{
    // The callback may be reached from two ends (an answer, a context going away); it runs once.
    auto once = std::make_shared<CheckDone>(std::move(done));
    auto finish = [once](std::optional<UpdateCheck> r, const QString& why, bool configured = true) {
        // The callback is moved out and cleared before it runs, so a second call, even one made
        // from inside it, finds nothing. The copies of finish share this state through the
        // shared_ptr.
        if (*once) {
            CheckDone f = std::move(*once);
            *once = nullptr;
            f(std::move(r), why, configured);
        }
    };
    feedaccess::loadAccess(context, [=](std::optional<feedaccess::Access> access,
                                        const QString& why) {
        if (!access) {
            finish(std::nullopt, why, false);
            return;
        }
        // The context is the parent, so destroying it also ends a check that is under way.
        auto* client = new Client(*access, service(), context);
        client->download(
            notesPath, kMaxNotesBytes, [=](const QByteArray& content, const QString& error) {
                // Deletion is deferred because this callback runs from inside the client's own
                // methods.
                client->deleteLater();
                if (!error.isEmpty()) {
                    finish(std::nullopt, error);
                    return;
                }
                QString versionWhy;
                std::optional<UpdateCheck> r = versionCheck(content, currentVersion, &versionWhy);
                finish(r, r ? QString() : versionWhy);
            });
    });
}

} // namespace

void checkForUpdates(const QString& currentVersion, QObject* context, CheckDone done)
{
    check(kSoftwareNotes, currentVersion, context, std::move(done));
}

void checkForFirmwareUpdates(const QString& currentVersion, QObject* context, CheckDone done)
{
    check(kFirmwareNotes, currentVersion, context, std::move(done));
}

// One request together with all its tries. The lambdas on the way carry the shared_ptr, so the
// counters and the sink survive from one send to the next.
struct Client::Call {
    std::function<QNetworkRequest()> request; // built afresh for every try (the token changes)
    QByteArray body;
    QString what; // the file or operation, for error texts
    bool refreshed = false;
    int rateLimitTries = 0;
    // Streaming into a file: opened at the first byte of a good answer.
    QString sinkPath;
    std::unique_ptr<QFile> sink;
    qint64 maxBytes = 0;
    qint64 received = 0;
    // Set before abort, so finishReply can report the local cause instead of the aborted transfer.
    QString sinkError;
    // Called with a finished reply and an empty error, or with a null reply and a reason.
    std::function<void(QNetworkReply* reply, const QString& error)> done;
};

Client::Client(feedaccess::Access access, Service service, QObject* parent)
    : QObject(parent), access_(std::move(access)), service_(std::move(service)),
      net_(new QNetworkAccessManager(this))
{
    // A redirect could lead off the service or onto plain http: none is followed.
    net_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Counts time without any transferred bytes, not the whole duration, so a long but steady
    // download is not cut off.
    net_->setTransferTimeout(service_.transferTimeoutMs);
}

Client::~Client() = default;

// Trades the stored refresh token for an access token. then gets an empty string once accessToken_
// holds a non-empty token, which send relies on to continue.
void Client::refreshToken(std::function<void(const QString& error)> then)
{
    if (!isAllowedUrl(service_.tokenUrl)) {
        then(QStringLiteral("the token address is not https"));
        return;
    }
    QNetworkRequest request(service_.tokenUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    form.addQueryItem(QStringLiteral("refresh_token"), access_.refreshToken);
    form.addQueryItem(QStringLiteral("client_id"), access_.appKey);
    form.addQueryItem(QStringLiteral("client_secret"), access_.appSecret);
    QNetworkReply* reply = net_->post(request, form.toString(QUrl::FullyEncoded).toUtf8());
    connect(reply, &QNetworkReply::finished, this, [this, reply, then = std::move(then)] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // With no HTTP answer the status attribute is missing and reads as 0.
        if (status == 0) {
            then(QStringLiteral("no answer from the token service: ") + reply->errorString());
            return;
        }
        const QByteArray body = reply->readAll();
        const QByteArray token = QJsonDocument::fromJson(body)
                                     .object()
                                     .value(QStringLiteral("access_token"))
                                     .toString()
                                     .toUtf8();
        if (status != 200 || token.isEmpty()) {
            // The answer's text names the failure ("invalid_grant"); it never holds a secret.
            then(QStringLiteral("the token service refused the access settings (HTTP %1 %2)")
                     .arg(status)
                     .arg(errorSummary(body)));
            return;
        }
        // Stored before then runs, because send continues from there and would ask for a token
        // again if it were still empty.
        accessToken_ = token;
        then({});
    });
}

void Client::send(std::shared_ptr<Call> call)
{
    if (accessToken_.isEmpty()) {
        refreshToken([this, call](const QString& error) {
            if (!error.isEmpty())
                call->done(nullptr, error);
            else
                send(call);
        });
        return;
    }
    QNetworkRequest request = call->request();
    if (!isAllowedUrl(request.url())) {
        call->done(nullptr, QStringLiteral("the service address is not https"));
        return;
    }
    request.setRawHeader("Authorization", "Bearer " + accessToken_);
    QNetworkReply* reply = net_->post(request, call->body);
    // Streaming calls empty the reply as data arrives, so a large file does not build up in
    // memory.
    if (!call->sinkPath.isEmpty()) {
        connect(reply, &QNetworkReply::readyRead, this, [call, reply] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status != 200 || !call->sinkError.isEmpty())
                return; // an error answer stays in the reply for finishReply to read
            if (!call->sink) {
                call->sink = std::make_unique<QFile>(call->sinkPath);
                if (!call->sink->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                    call->sinkError = QStringLiteral("cannot write %1: %2")
                                          .arg(call->sinkPath, call->sink->errorString());
                    reply->abort();
                    return;
                }
            }
            const QByteArray chunk = reply->readAll();
            call->received += chunk.size();
            // Counted before writing, so a chunk that crosses the limit does not reach the file.
            if (call->received > call->maxBytes) {
                call->sinkError = QStringLiteral("%1 is larger than %2 bytes")
                                      .arg(call->what)
                                      .arg(call->maxBytes);
                reply->abort();
                return;
            }
            if (call->sink->write(chunk) != chunk.size()) {
                call->sinkError = QStringLiteral("cannot write %1: %2")
                                      .arg(call->sinkPath, call->sink->errorString());
                reply->abort();
            }
        });
    }
    connect(reply, &QNetworkReply::finished, this,
            [this, call, reply] { finishReply(call, reply); });
}

// Ends the call or sends it again. A path that returns without calling done has a refresh or a
// timed retry under way, so the caller gets one result unless the client is destroyed first.
void Client::finishReply(std::shared_ptr<Call> call, QNetworkReply* reply)
{
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Tested first: an abort after a local failure leaves the status at 200, which would otherwise
    // count as success.
    if (!call->sinkError.isEmpty()) {
        call->done(nullptr, call->sinkError);
        return;
    }
    if (status == 0) {
        call->done(nullptr,
                   QStringLiteral("no answer for %1: %2").arg(call->what, reply->errorString()));
        return;
    }
    if (status == 200) {
        call->done(reply, {});
        return;
    }
    const QByteArray body = reply->readAll().left(4096);
    const QString summary = errorSummary(body);
    if (status == 401 && !call->refreshed) {
        qCInfo(lcUpdates) << "access token refused (" << summary << "), refreshing once";
        // Cleared first, so a failed refresh leaves no refused token behind for a later send.
        accessToken_.clear();
        call->refreshed = true;
        refreshToken([this, call](const QString& error) {
            if (!error.isEmpty())
                call->done(nullptr, error);
            else
                send(call);
        });
        return;
    }
    if (status == 429) {
        bool ok = false;
        // Retry-After may be missing or hold a date; the wait is then 1 second. A negative number
        // becomes 0.
        const int waitS = reply->rawHeader("Retry-After").trimmed().toInt(&ok);
        const int seconds = ok ? qMax(0, waitS) : 1;
        // A requested wait longer than kMaxRetryAfterS ends the call at once instead of holding
        // it.
        if (call->rateLimitTries < kRateLimitRetries && seconds <= kMaxRetryAfterS) {
            ++call->rateLimitTries;
            qCInfo(lcUpdates) << "too many requests for" << call->what << "- retrying in" << seconds
                              << "s";
            // With this as context, destroying the client cancels the pending retry.
            QTimer::singleShot(seconds * 1000, this, [this, call] { send(call); });
            return;
        }
        call->done(
            nullptr,
            QStringLiteral("the service refuses more requests for %1 (HTTP 429)").arg(call->what));
        return;
    }
    if (status == 409 && summary.contains(QStringLiteral("not_found"))) {
        call->done(nullptr, QStringLiteral("%1 is missing on the update feed").arg(call->what));
        return;
    }
    call->done(nullptr, QStringLiteral("the service refused %1 (HTTP %2 %3)")
                            .arg(call->what)
                            .arg(status)
                            .arg(summary));
}

// The content endpoint's download of `path`, made anew for every try.
static std::function<QNetworkRequest()> downloadRequest(const QUrl& contentUrl, const QString& path)
{
    const QUrl url = joined(contentUrl, QStringLiteral("/files/download"));
    return [url, path] {
        QNetworkRequest request(url);
        request.setRawHeader("Dropbox-API-Arg", apiArg(path));
        // An empty body with Qt's default form type is refused by the content endpoint.
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QStringLiteral("application/octet-stream"));
        return request;
    };
}

void Client::download(const QString& path, qint64 maxBytes, Bytes done)
{
    auto call = std::make_shared<Call>();
    call->what = path;
    call->request = downloadRequest(service_.contentUrl, path);
    call->done = [path, maxBytes, done = std::move(done)](QNetworkReply* reply,
                                                          const QString& error) {
        if (!error.isEmpty()) {
            done({}, error);
            return;
        }
        // Reads one byte past the limit to detect excess: with a limit of 65, a 70-byte answer
        // gives 66 bytes and is refused.
        const QByteArray content = reply->read(maxBytes + 1);
        if (content.size() > maxBytes)
            done({}, QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxBytes));
        else
            done(content, {});
    };
    send(call);
}

void Client::downloadTo(const QString& path, const QString& localPath, qint64 maxBytes, Done done)
{
    auto call = std::make_shared<Call>();
    call->what = path;
    call->sinkPath = localPath;
    call->maxBytes = maxBytes;
    call->request = downloadRequest(service_.contentUrl, path);
    // A raw pointer, because call owns done and a shared_ptr captured in it would keep both alive
    // forever. It stays valid since whoever runs done holds the call.
    Call* raw = call.get();
    call->done = [raw, localPath, done = std::move(done)](QNetworkReply* reply,
                                                          const QString& error) {
        QString failure = error;
        if (failure.isEmpty()) {
            // An empty file sends no readyRead; it is created here.
            if (!raw->sink) {
                raw->sink = std::make_unique<QFile>(localPath);
                if (!raw->sink->open(QIODevice::WriteOnly | QIODevice::Truncate))
                    failure = QStringLiteral("cannot write %1").arg(localPath);
            }
            if (failure.isEmpty()) {
                // Picks up what arrived since the last readyRead. flush is checked because
                // buffered data can still fail to reach the disk.
                const QByteArray rest = reply->readAll();
                if (raw->sink->write(rest) != rest.size() || !raw->sink->flush())
                    failure = QStringLiteral("cannot write %1").arg(localPath);
            }
        }
        // Closed before the removal, since Windows does not delete a file that is open here.
        if (raw->sink)
            raw->sink->close();
        if (!failure.isEmpty())
            QFile::remove(localPath);
        done(failure);
    };
    send(call);
}

// Collects the paths of all pages and reports them in one go. Each page's answer starts the
// request for the next, so the page function has to outlive this method; it sits in a shared_ptr
// that its own callbacks hold.
void Client::listFolder(Listing done)
{
    struct State {
        QStringList paths;
        int pages = 0;
        Listing done;
    };
    auto state = std::make_shared<State>();
    state->done = std::move(done);
    auto page = std::make_shared<std::function<void(const QByteArray& cursor)>>();
    *page = [this, state, page](const QByteArray& cursor) {
        auto call = std::make_shared<Call>();
        call->what = QStringLiteral("the folder listing");
        const bool first = cursor.isEmpty();
        const QUrl url =
            joined(service_.apiUrl, first ? QStringLiteral("/files/list_folder")
                                          : QStringLiteral("/files/list_folder/continue"));
        call->body =
            first
                ? QByteArray(R"({"path": "", "recursive": true})")
                : QJsonDocument(QJsonObject{{QStringLiteral("cursor"), QString::fromUtf8(cursor)}})
                      .toJson(QJsonDocument::Compact);
        call->request = [url] {
            QNetworkRequest request(url);
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QStringLiteral("application/json"));
            return request;
        };
        call->done = [state, page](QNetworkReply* reply, const QString& error) {
            if (!error.isEmpty()) {
                state->done({}, error);
                *page = nullptr; // breaks the cycle of the page function holding itself
                return;
            }
            const QJsonObject o = QJsonDocument::fromJson(reply->readAll()).object();
            for (const QJsonValue& entry : o.value(QStringLiteral("entries")).toArray())
                state->paths.append(
                    entry.toObject().value(QStringLiteral("path_display")).toString());
            const QByteArray next = o.value(QStringLiteral("cursor")).toString().toUtf8();
            const bool more = o.value(QStringLiteral("has_more")).toBool();
            // pages counts answers that announce more. If the limit were 3, the third such answer
            // would make 3 < 3 false and stop, so at most three requests would go out.
            if (more && !next.isEmpty() && ++state->pages < kMaxListPages) {
                (*page)(next);
                return;
            }
            // An unfinished listing is reported as an error rather than passed on as if complete.
            if (more)
                state->done({}, QStringLiteral("the folder listing does not end"));
            else
                state->done(state->paths, {});
            *page = nullptr;
        };
        send(call);
    };
    (*page)({});
}

} // namespace updatefeed

downloadFile::downloadFile(QObject* parent) : QThread(parent) {}

downloadFile::~downloadFile()
{
    // run works on this object's members, so the thread has to end before they are destroyed.
    wait();
}

void downloadFile::run()
{
    // Results of an earlier run are reset, so the object can be started again. They are written
    // without a lock, so read them after the thread has finished.
    errorFlag = false;
    failure.clear();
    const QString thrown = failureText([&] { failure = fetch(); });
    if (!thrown.isEmpty())
        failure = thrown;
    if (failure.isEmpty())
        return;
    errorFlag = true;
    errorlog::console(QStringLiteral("Download failed: ") + failure);
}

// Runs on the worker thread and returns an empty string on success. The order is: list the feed,
// store the file as .unverified, fetch its signature, verify, rename, and unpack if it is
// software. Nothing from this run appears under the final name before the check has passed.
QString downloadFile::fetch()
{
    using namespace updatefeed;
    static const QRegularExpression versionForm(QStringLiteral("^[0-9][0-9.]*$"));
    const QString folder = downloadDirec();
    // A type other than "software" is handled as firmware. For version 2.1 the software file is
    // Tessel_Setup_2.1.exe.zip, both locally and on the feed.
    if (type == u"software") {
        path =
            folder + QStringLiteral("Tessel_Setup_") + versionNumber + QStringLiteral(".exe.zip");
        fn = QStringLiteral("/Tessel_Setup_") + versionNumber + QStringLiteral(".exe.zip");
    } else {
        path = folder + QStringLiteral("kx5530_v") + versionNumber + QStringLiteral(".bin");
        fn = QStringLiteral("/kx5530_v") + versionNumber + QStringLiteral(".bin");
    }
    // The version comes from the feed and becomes part of a local path.
    if (!versionForm.match(versionNumber).hasMatch())
        return QStringLiteral("\"%1\" is not a version number").arg(versionNumber.left(40));

    QString why;
    const std::optional<feedaccess::Access> access = feedaccess::loadAccessForWorker(&why);
    if (!access)
        return why;
    // Created here rather than as a member, so that its network manager belongs to the worker
    // thread, whose event loops deliver the replies.
    Client client(*access, updatefeed::service());
    const auto wait = [](auto start) {
        QEventLoop loop;
        bool over = false;
        start([&] {
            over = true;
            loop.quit();
        });
        // The callback may already have run inside start, for example when an address is refused.
        // quit has no effect on a loop that is not running, so exec would then wait forever.
        if (!over)
            loop.exec();
    };

    QString error;
    wait([&](auto finished) {
        // Capturing by reference works because wait does not return before the callback has run;
        // finished is copied, as the outer lambda's parameter may be gone by then.
        client.listFolder([&, finished](const QStringList& paths, const QString& e) {
            error = e;
            if (e.isEmpty())
                qCInfo(lcUpdates) << "update feed holds" << paths;
            finished();
        });
    });
    if (!error.isEmpty())
        return error;

    // The file is kept under a name nobody runs until its signature has been checked.
    const QString unverified = path + QStringLiteral(".unverified");
    wait([&](auto finished) {
        client.downloadTo(fn, unverified, releasesig::kMaxSignedFileBytes,
                          [&, finished](const QString& e) {
                              error = e;
                              finished();
                          });
    });
    if (!error.isEmpty())
        return error;
    QByteArray signature;
    wait([&](auto finished) {
        client.download(fn + QStringLiteral(".sig"), releasesig::kSignatureBytes + 1,
                        [&, finished](const QByteArray& content, const QString& e) {
                            error = e;
                            signature = content;
                            finished();
                        });
    });
    const auto discard = [&](const QString& text) {
        QFile::remove(unverified);
        return text;
    };
    if (!error.isEmpty())
        return discard(QStringLiteral("no signature for %1: %2").arg(fn, error));
    const QString sigPath = unverified + QStringLiteral(".sig");
    {
        // The block closes the file, so the signature is written out before verifyFile opens it.
        QFile sigFile(sigPath);
        if (!sigFile.open(QIODevice::WriteOnly) || sigFile.write(signature) != signature.size())
            return discard(QStringLiteral("cannot write %1").arg(sigPath));
    }
    const QString bad = releasesig::verifyFile(unverified, sigPath);
    QFile::remove(sigPath);
    if (!bad.isEmpty())
        return discard(QStringLiteral("%1 refused: %2").arg(fn, bad));
    // QFile::rename refuses to replace an existing file, so an earlier download has to go first.
    if (QFile::exists(path))
        QFile::remove(path);
    if (!QFile::rename(unverified, path))
        return discard(QStringLiteral("cannot move the download to %1").arg(path));

    // Unpacking comes after the check and the rename, so the archive reader works on content that
    // has passed verification.
    if (type == u"software") {
        const QString installer = path.chopped(4); // the archive's name without ".zip"
        QStringList extracted = archive::extractAll(path, folder);
        for (QString& p : extracted)
            p = QDir::cleanPath(p);
        // Both sides go through cleanPath so that doubled separators or "." parts do not hide a
        // match.
        if (!extracted.contains(QDir::cleanPath(installer)))
            return QStringLiteral("the archive %1 holds no %2")
                .arg(fn, QFileInfo(installer).fileName());
    }
    qCInfo(lcUpdates) << "downloaded and verified" << path;
    return {};
}
