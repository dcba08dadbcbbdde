#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

// A small stand-in for the cloud file store's HTTP API on 127.0.0.1: the token endpoint of the
// refresh flow, the recursive folder listing with its continuation, and the download endpoint
// with its JSON path header. It serves the files it is given, answers as the service does when
// something is wrong (expired token, missing file, too many requests, a busy service, a
// redirect), drops a connection half way through a body when told to, and counts what it got.
class FakeCloud : public QObject {
    Q_OBJECT
public:
    static inline const QString kAppKey = QStringLiteral("k1a2b3c4d5e6f7g");
    static inline const QString kAppSecret = QStringLiteral("s1a2b3c4d5e6f7g");
    static inline const QString kRefreshToken =
        QStringLiteral("r-1234567890_abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ01");

    explicit FakeCloud(QObject* parent = nullptr);
    ~FakeCloud() override;
    bool listen();
    quint16 port() const { return server_.serverPort(); }
    QString baseUrl() const;
    // Points the process's update feed at this server, with a short transfer time-out.
    void install(int transferTimeoutMs = 2000) const;

    QMap<QString, QByteArray> files;
    // The first download with each of the first N access tokens is answered
    // "expired_access_token".
    int expireTokens = 0;
    // Answers given, in order, to the next requests of an endpoint ("/oauth2/token",
    // "/2/files/download", "/2/files/list_folder") before it is served as usual.
    struct Canned {
        int status = 503;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body = "{}";
        QByteArray reason; // the status's usual phrase when empty
    };
    QMap<QByteArray, QList<Canned>> canned;
    // The next N downloads of a file announce its whole length, send the first half of it and
    // close the connection.
    QMap<QString, int> cuts;
    // Accepts connections and never answers (a stalled service).
    bool silent = false;
    // Downloads are answered this much later (a slow line, to see a download under way).
    int downloadDelayMs = 0;
    // Listing entries per page, so that the continuation is used.
    int pageSize = 2;

    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;
    };
    QList<Request> requests;
    int count(const QByteArray& path) const;
    QStringList downloadedPaths() const; // the "path" of every download request, in order
    int tokensIssued = 0;

private:
    void onConnection();
    void onData(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const Request& r);
    static void reply(QTcpSocket* socket, int status, const QByteArray& body,
                      const QByteArray& contentType = "application/json",
                      const QList<QPair<QByteArray, QByteArray>>& extra = {},
                      const QByteArray& reason = {}, qsizetype sendBytes = -1);
    bool authorised(const Request& r) const;

    QTcpServer server_;
    QMap<QTcpSocket*, QByteArray> buffers_;
    QStringList validTokens_;
    QStringList usedTokens_;
};
