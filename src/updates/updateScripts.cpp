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
#include <QStringDecoder>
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

QString usualReason(int status)
{
    switch (status) {
    case 200:
        return QStringLiteral("OK");
    case 301:
        return QStringLiteral("Moved Permanently");
    case 302:
        return QStringLiteral("Found");
    case 303:
        return QStringLiteral("See Other");
    case 307:
        return QStringLiteral("Temporary Redirect");
    case 308:
        return QStringLiteral("Permanent Redirect");
    case 400:
        return QStringLiteral("Bad Request");
    case 401:
        return QStringLiteral("Unauthorized");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 409:
        return QStringLiteral("Conflict");
    case 429:
        return QStringLiteral("Too Many Requests");
    case 500:
        return QStringLiteral("Internal Server Error");
    case 502:
        return QStringLiteral("Bad Gateway");
    case 503:
        return QStringLiteral("Service Unavailable");
    case 504:
        return QStringLiteral("Gateway Timeout");
    default:
        return {};
    }
}

bool isBusy(int status)
{
    return status == 429 || status == 503;
}

// "HTTP 409 Conflict: path/not_found/..": the answer's status, reason and the service's own name
// for the failure.
QString answerText(QNetworkReply* reply, const QByteArray& body)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString text =
        statusText(status, reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    const QString summary = errorSummary(body);
    return summary.isEmpty() ? text : text + QStringLiteral(": ") + summary.left(200);
}

// Empty when the body of a good answer arrived whole; else what became of it. received counts
// every byte of the body that came, read or not.
QString incompleteTransfer(QNetworkReply* reply, qint64 received, const QString& what)
{
    qint64 announced = -1;
    // A compressed answer announces its compressed length while the reply hands out inflated
    // bytes: there only the transfer's own error tells.
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (encoding.isEmpty() || encoding == "identity") {
        bool ok = false;
        const qint64 length = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
        if (ok && length >= 0)
            announced = length;
    }
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::NoError && (announced < 0 || received == announced))
        return {};
    const QString count = announced >= 0
                              ? QStringLiteral("%1 of %2 bytes").arg(received).arg(announced)
                              : QStringLiteral("%1 bytes").arg(received);
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
        return QStringLiteral("the transfer stalled after %1 (%2)").arg(count, what);
    if (announced >= 0 && received > announced)
        return QStringLiteral("the service sent %1 bytes where it announced %2 (%3)")
            .arg(received)
            .arg(announced)
            .arg(what);
    return QStringLiteral("the connection was cut after %1 (%2)").arg(count, what);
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

int retryAfterSeconds(const QByteArray& value, const QDateTime& now)
{
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return kDefaultRetryAfterS;
    bool ok = false;
    const qlonglong seconds = text.toLongLong(&ok);
    if (ok)
        return seconds < 0 ? kDefaultRetryAfterS : int(qMin<qlonglong>(seconds, kMaxRetryAfterS));
    // An HTTP date is always GMT, a zone name Qt's RFC 2822 reading does not know.
    QString date = QString::fromLatin1(text);
    if (date.endsWith(QStringLiteral(" GMT")))
        date = date.chopped(4) + QStringLiteral(" +0000");
    const QDateTime at = QDateTime::fromString(date, Qt::RFC2822Date);
    if (!at.isValid())
        return kDefaultRetryAfterS;
    return int(qBound(qint64(0), now.secsTo(at), qint64(kMaxRetryAfterS)));
}

QString statusText(int status, const QString& reasonPhrase)
{
    // The phrase is the peer's text on its way to a log line: printable and short.
    QString reason;
    for (const QChar c : reasonPhrase.left(80))
        if (c.isPrint())
            reason += c;
    reason = reason.trimmed();
    if (reason.isEmpty())
        reason = usualReason(status);
    if (reason.isEmpty())
        return QStringLiteral("HTTP %1").arg(status);
    return QStringLiteral("HTTP %1 %2").arg(status).arg(reason);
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

std::optional<UpdateCheck> versionCheck(const QByteArray& notesFile, const QString& currentVersion,
                                        QString* why)
{
    const auto fail = [&](const QString& text) {
        if (why)
            *why = text;
        return std::nullopt;
    };
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString text = utf8(notesFile);
    if (utf8.hasError())
        return fail(QStringLiteral("the notes file is not UTF-8 text"));
    const QStringList lines = text.split(u'\n');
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
    if (!newOk)
        return fail(
            QStringLiteral("the notes file's version \"%1\" is not a number").arg(newVersion));
    if (!currentOk)
        return fail(
            QStringLiteral("the version in use \"%1\" is not a number").arg(currentVersion));
    if (newNumber <= current)
        return UpdateCheck{};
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

struct Client::Call {
    std::function<QNetworkRequest()> request; // built afresh for every try (the token changes)
    QByteArray body;
    QString what; // the file or operation, for error texts
    bool refreshed = false;
    int busyTries = 0;
    int cutTries = 0;
    // Streaming into a file: opened at the first byte of a good answer.
    QString sinkPath;
    std::unique_ptr<QFile> sink;
    qint64 maxBytes = 0;
    qint64 received = 0;
    QString sinkError;
    std::function<void(QNetworkReply* reply, const QString& error)> done;

    // Forgets what a try that was cut short wrote, so the next starts the file afresh.
    void restart()
    {
        if (sink) {
            sink->close();
            sink.reset();
            QFile::remove(sinkPath);
        }
        received = 0;
    }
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

bool Client::waitOutBusy(QNetworkReply* reply, int waited, const QString& what,
                         std::function<void()> again)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (!isBusy(status) || waited >= kBusyRetries)
        return false;
    const int seconds =
        retryAfterSeconds(reply->rawHeader("Retry-After"), QDateTime::currentDateTimeUtc());
    qCInfo(lcUpdates).noquote()
        << what << "answered"
        << statusText(status,
                      reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString())
        << "- asking again in" << seconds << "s";
    // A timer, never a sleep: a check runs on the GUI thread, which goes on meanwhile.
    QTimer::singleShot(seconds * 1000, this, std::move(again));
    return true;
}

void Client::refreshToken(std::function<void(const QString& error)> then, int busyTries,
                          int cutTries)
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
    connect(reply, &QNetworkReply::finished, this, [this, reply, then, busyTries, cutTries] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 0) {
            then(QStringLiteral("no answer from the token service: ") + reply->errorString());
            return;
        }
        if (waitOutBusy(
                reply, busyTries, QStringLiteral("the token service"),
                [this, then, busyTries, cutTries] { refreshToken(then, busyTries + 1, cutTries); }))
            return;
        const QByteArray body = reply->readAll();
        // The answer's text names the failure ("invalid_grant"); it never holds a secret.
        const QString answer = answerText(reply, body);
        if (isBusy(status)) {
            then(QStringLiteral("the token service is busy (%1, still after %2 waits)")
                     .arg(answer)
                     .arg(kBusyRetries));
            return;
        }
        // Only these say that the key, secret or refresh token are wrong or revoked.
        if (status == 400 || status == 401) {
            then(QStringLiteral("the token service refused the access settings (%1)").arg(answer));
            return;
        }
        if (status / 100 == 3) {
            then(QStringLiteral("the token service answered with a redirect, which is not "
                                "followed (%1)")
                     .arg(answer));
            return;
        }
        if (status != 200) {
            then(QStringLiteral("the token service failed (%1)").arg(answer));
            return;
        }
        const QString cut =
            incompleteTransfer(reply, body.size(), QStringLiteral("the token service's answer"));
        if (!cut.isEmpty()) {
            if (cutTries < kCutRetries) {
                qCInfo(lcUpdates).noquote() << cut << "- trying once more";
                refreshToken(then, busyTries, cutTries + 1);
            } else {
                then(cut);
            }
            return;
        }
        const QByteArray token = QJsonDocument::fromJson(body)
                                     .object()
                                     .value(QStringLiteral("access_token"))
                                     .toString()
                                     .toUtf8();
        if (token.isEmpty()) {
            then(QStringLiteral("the token service's answer holds no access token"));
            return;
        }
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

void Client::finishReply(std::shared_ptr<Call> call, QNetworkReply* reply)
{
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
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
        // A status of 200 says the answer began well, not that it all came.
        const QString cut =
            incompleteTransfer(reply, call->received + reply->bytesAvailable(), call->what);
        if (cut.isEmpty()) {
            call->done(reply, {});
            return;
        }
        if (call->cutTries < kCutRetries) {
            ++call->cutTries;
            qCInfo(lcUpdates).noquote() << cut << "- trying once more";
            call->restart();
            send(call);
            return;
        }
        call->done(nullptr, cut);
        return;
    }
    if (waitOutBusy(reply, call->busyTries, call->what, [this, call] { send(call); })) {
        ++call->busyTries;
        return;
    }
    const QByteArray body = reply->readAll().left(4096);
    const QString summary = errorSummary(body);
    const QString answer = answerText(reply, body);
    if (status == 401 && !call->refreshed) {
        qCInfo(lcUpdates) << "access token refused (" << summary << "), refreshing once";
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
    if (isBusy(status)) {
        call->done(nullptr,
                   QStringLiteral("the service did not serve %1 (%2, still after %3 waits)")
                       .arg(call->what, answer)
                       .arg(kBusyRetries));
        return;
    }
    if (status == 409 && summary.contains(QStringLiteral("not_found"))) {
        call->done(nullptr, QStringLiteral("%1 is missing on the update feed").arg(call->what));
        return;
    }
    if (status / 100 == 3) {
        call->done(nullptr, QStringLiteral("the service answered %1 with a redirect, which is not "
                                           "followed (%2)")
                                .arg(call->what, answer));
        return;
    }
    call->done(nullptr, QStringLiteral("the service refused %1 (%2)").arg(call->what, answer));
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

QString downloadFile::fetch()
{
    using namespace updatefeed;
    static const QRegularExpression versionForm(QStringLiteral("^[0-9][0-9.]*$"));
    const QString folder = downloadDirec();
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
    Client client(*access, updatefeed::service());
    const auto wait = [](auto start) {
        QEventLoop loop;
        bool over = false;
        start([&] {
            over = true;
            loop.quit();
        });
        if (!over)
            loop.exec();
    };

    QString error;
    wait([&](auto finished) {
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
    // The error names the signature file: missing, or a transfer that did not arrive whole.
    if (!error.isEmpty())
        return discard(error);
    const QString sigPath = unverified + QStringLiteral(".sig");
    {
        QFile sigFile(sigPath);
        if (!sigFile.open(QIODevice::WriteOnly) || sigFile.write(signature) != signature.size())
            return discard(QStringLiteral("cannot write %1").arg(sigPath));
    }
    const QString bad = releasesig::verifyFile(unverified, sigPath);
    QFile::remove(sigPath);
    if (!bad.isEmpty())
        return discard(QStringLiteral("%1 refused: %2").arg(fn, bad));
    if (QFile::exists(path))
        QFile::remove(path);
    if (!QFile::rename(unverified, path))
        return discard(QStringLiteral("cannot move the download to %1").arg(path));

    if (type == u"software") {
        const QString installer = path.chopped(4); // the archive's name without ".zip"
        QStringList extracted;
        try {
            extracted = archive::extractAll(path, folder);
        } catch (const TesselError& e) {
            // A refused archive leaves nothing behind, itself included.
            QFile::remove(path);
            return e.message();
        }
        for (QString& p : extracted)
            p = QDir::cleanPath(p);
        if (!extracted.contains(QDir::cleanPath(installer))) {
            for (const QString& p : std::as_const(extracted))
                QFile::remove(p);
            QFile::remove(path);
            return QStringLiteral("the archive %1 holds no %2")
                .arg(fn, QFileInfo(installer).fileName());
        }
    }
    qCInfo(lcUpdates) << "downloaded and verified" << path;
    return {};
}
