#include "support/fakeCloud.h"

#include "updates/updateScripts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

FakeCloud::FakeCloud(QObject* parent) : QObject(parent)
{
    connect(&server_, &QTcpServer::newConnection, this, &FakeCloud::onConnection);
}

FakeCloud::~FakeCloud()
{
    // The sockets go before the buffers their handlers use.
    for (QTcpSocket* socket : server_.findChildren<QTcpSocket*>()) {
        // Deleting an open socket can emit disconnected(), whose handler touches buffers_ and
        // schedules a second delete; cutting the connection first prevents both. Left to member
        // destruction, buffers_ would go before server_ and its child sockets.
        socket->disconnect(this);
        delete socket;
    }
}

bool FakeCloud::listen()
{
    return server_.listen(QHostAddress::LocalHost, 0);
}

QString FakeCloud::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void FakeCloud::install(int transferTimeoutMs) const
{
    // The setting is shared by the whole process and holds the port as it is now, so listen() must
    // have succeeded before.
    updatefeed::setService({QUrl(baseUrl() + QStringLiteral("/oauth2/token")),
                            QUrl(baseUrl() + QStringLiteral("/2")),
                            QUrl(baseUrl() + QStringLiteral("/2")), transferTimeoutMs});
}

int FakeCloud::count(const QByteArray& path) const
{
    int n = 0;
    for (const Request& r : requests)
        n += r.path == path;
    return n;
}

QStringList FakeCloud::downloadedPaths() const
{
    QStringList paths;
    // Refused downloads count too, as requests are recorded before they are answered; one without
    // the header adds an empty string.
    for (const Request& r : requests)
        if (r.path == "/2/files/download")
            paths.append(QJsonDocument::fromJson(r.headers.value("dropbox-api-arg"))
                             .object()
                             .value(QStringLiteral("path"))
                             .toString());
    return paths;
}

void FakeCloud::onConnection()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            buffers_.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeCloud::onData(QTcpSocket* socket)
{
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    // A read may hold part of a request or several, so the loop takes out whole ones and leaves
    // the rest for the next readyRead.
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        Request r;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        r.method = start.value(0);
        r.path = start.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                r.headers.insert(lines[i].left(colon).trimmed().toLower(),
                                 lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = r.headers.value("content-length", "0").toLongLong();
        // The 4 is the length of the blank-line marker. With headers ending at 100 and a body of
        // 20, 124 bytes are needed; until then nothing is removed, and the headers are parsed
        // again next time.
        if (buffer.size() < headerEnd + 4 + length)
            return;
        r.body = buffer.mid(headerEnd + 4, length);
        buffer.remove(0, headerEnd + 4 + length);
        requests.append(r);
        if (!silent)
            answer(socket, r);
    }
}

namespace {

QByteArray usualReason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Unknown";
    }
}

} // namespace

void FakeCloud::reply(QTcpSocket* socket, int status, const QByteArray& body,
                      const QByteArray& contentType,
                      const QList<QPair<QByteArray, QByteArray>>& extra, const QByteArray& reason,
                      qsizetype sendBytes)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' +
                      (reason.isEmpty() ? usualReason(status) : reason) +
                      "\r\nContent-Type: " + contentType +
                      "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    for (const auto& [name, value] : extra)
        head += name + ": " + value + "\r\n";
    if (sendBytes < 0) {
        socket->write(head + "\r\n" + body);
        return;
    }
    // The length was announced; the connection goes before the body is all there.
    socket->write(head + "\r\n" + body.left(sendBytes));
    socket->disconnectFromHost();
}

bool FakeCloud::authorised(const Request& r) const
{
    const QByteArray auth = r.headers.value("authorization");
    // mid(7) drops "Bearer ". Tokens are never taken out of validTokens_, so one answered as
    // expired is still accepted here.
    return auth.startsWith("Bearer ") && validTokens_.contains(QString::fromUtf8(auth.mid(7)));
}

void FakeCloud::answer(QTcpSocket* socket, const Request& r)
{
    const auto json = [](const QJsonObject& o) {
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    };
    if (QList<Canned>& next = canned[r.path]; !next.isEmpty()) {
        const Canned c = next.takeFirst();
        reply(socket, c.status, c.body, "application/json", c.headers, c.reason);
        return;
    }
    if (r.path == "/oauth2/token") {
        const QUrlQuery form(QString::fromUtf8(r.body));
        if (form.queryItemValue(QStringLiteral("grant_type")) != u"refresh_token" ||
            form.queryItemValue(QStringLiteral("refresh_token")) != kRefreshToken ||
            form.queryItemValue(QStringLiteral("client_id")) != kAppKey ||
            form.queryItemValue(QStringLiteral("client_secret")) != kAppSecret) {
            reply(socket, 400, R"({"error": "invalid_grant"})");
            return;
        }
        const QString token = QStringLiteral("token-%1").arg(++tokensIssued);
        validTokens_.append(token);
        reply(socket, 200,
              json({{"access_token", token}, {"token_type", "bearer"}, {"expires_in", 14400}}));
        return;
    }
    if (!authorised(r)) {
        reply(
            socket, 401,
            R"({"error_summary": "invalid_access_token/", "error": {".tag": "invalid_access_token"}})");
        return;
    }
    const QString token = QString::fromUtf8(r.headers.value("authorization").mid(7));
    if (r.path == "/2/files/list_folder" || r.path == "/2/files/list_folder/continue") {
        int from = 0;
        if (r.path.endsWith("continue"))
            from = QJsonDocument::fromJson(r.body).object().value("cursor").toString().toInt();
        const QStringList names = files.keys();
        QJsonArray entries;
        for (int i = from; i < qMin(int(names.size()), from + pageSize); ++i)
            entries.append(QJsonObject{{".tag", "file"}, {"path_display", names[i]}});
        const int next = from + pageSize;
        reply(socket, 200,
              json({{"entries", entries},
                    {"cursor", QString::number(next)},
                    {"has_more", next < names.size()}}));
        return;
    }
    if (r.path == "/2/files/download") {
        if (validTokens_.indexOf(token) < expireTokens && !usedTokens_.contains(token)) {
            usedTokens_.append(token);
            reply(
                socket, 401,
                R"({"error_summary": "expired_access_token/", "error": {".tag": "expired_access_token"}})");
            return;
        }
        const QString contentType = QString::fromUtf8(r.headers.value("content-type"));
        if (!contentType.isEmpty() && !contentType.startsWith(u"application/octet-stream") &&
            !contentType.startsWith(u"text/plain")) {
            reply(socket, 400, "Bad HTTP \"Content-Type\" header", "text/plain");
            return;
        }
        const QString path = QJsonDocument::fromJson(r.headers.value("dropbox-api-arg"))
                                 .object()
                                 .value(QStringLiteral("path"))
                                 .toString();
        if (!files.contains(path)) {
            reply(
                socket, 409,
                R"({"error_summary": "path/not_found/..", "error": {".tag": "path", "path": {".tag": "not_found"}}})");
            return;
        }
        const QByteArray content = files.value(path);
        const QByteArray result = json({{"path_display", path}});
        if (cuts.value(path) > 0) {
            --cuts[path];
            reply(socket, 200, content, "application/octet-stream",
                  {{"Dropbox-API-Result", result}}, {}, content.size() / 2);
            return;
        }
        if (downloadDelayMs > 0)
            QTimer::singleShot(downloadDelayMs, socket, [socket, content, result] {
                reply(socket, 200, content, "application/octet-stream",
                      {{"Dropbox-API-Result", result}});
            });
        else
            reply(socket, 200, content, "application/octet-stream",
                  {{"Dropbox-API-Result", result}});
        return;
    }
    reply(socket, 404, "{}");
}
