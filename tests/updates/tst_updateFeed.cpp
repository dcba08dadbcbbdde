#include "errors/errorLog.h"
#include "feedFixture.h"
#include "records/directories.h"
#include "support/testHome.h"
#include "support/threadSpy.h"
#include "updates/archiveExtract.h"
#include "updates/updateScripts.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QTimer>

using updatefeed::UpdateCheck;

class UpdateFeedTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void versionCheck_data();
    void versionCheck();
    void apiArgEscapesNonAscii();
    void onlyHttpsOrLoopback_data();
    void onlyHttpsOrLoopback();

    void retryAfterWait_data();
    void retryAfterWait();
    void statusNamesTheReason_data();
    void statusNamesTheReason();

    void checkAgainstTheFeed_data();
    void checkAgainstTheFeed();
    void checkFails_data();
    void checkFails();
    void busyServiceIsWaitedOutWithoutBlocking();
    void expiredTokenIsRefreshedOnce_data();
    void expiredTokenIsRefreshedOnce();
    void withoutAccessSettingsNothingIsAsked();
    void noNetwork_data();
    void noNetwork();

    void download_data();
    void download();
    void downloadWithoutNetwork();

    void extractionRefuses_data();
    void extractionRefuses();
    void accessFileIsOwnerOnly();
    void signReleaseScriptSignsWhatTheProgramAccepts();

private:
    std::optional<UpdateCheck> runCheck(bool firmware, const QString& current, QString* why,
                                        bool* configured = nullptr);
    // Declared first, so it is constructed before publisher_ and destroyed after both publisher_
    // and cloud_.
    TestHome home_{QStringLiteral("Tessel/ORVANE_SOFTWARE")};
    TestPublisher publisher_;
    // Held by pointer because two cases destroy the server in mid-test to get a port where nothing
    // listens. It is null from then until the next init().
    std::unique_ptr<FakeCloud> cloud_;
};

// Runs once before the other cases. A failed QVERIFY here makes Qt Test skip them, so none of them
// runs without the key or the access settings.
void UpdateFeedTest::initTestCase()
{
    QVERIFY(home_.isValid());
    QVERIFY(publisher_.valid());
    QVERIFY(publisher_.installPublicKey());
    QVERIFY(writeTestAccess());
}

// Qt Test calls this before each case and again before each data row, so files, faults and
// counters set on one cloud never leak into the next row. It also replaces the service addresses
// that the cases without a network leave behind.
void UpdateFeedTest::init()
{
    cloud_ = std::make_unique<FakeCloud>();
    QVERIFY(cloud_->listen());
    cloud_->install();
}

void UpdateFeedTest::versionCheck_data()
{
    QTest::addColumn<QByteArray>("notes");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("lines");

    QTest::newRow("same version") << QByteArray("1.0.2.3\r\nfix\r\n") << "1.0.2.3" << true << false
                                  << QString() << QStringList();
    // The text is split at line feeds and the first line is taken off as the version. The carriage
    // returns of the later lines stay, and the line feed at the end yields a last empty entry,
    // hence three lines for two notes.
    QTest::newRow("newer software")
        << QByteArray("1.0.3.0\r\nFaster graph\r\nNew help\r\n") << "1.0.2.3" << true << true
        << "1.0.3.0" << QStringList{"Faster graph\r", "New help\r", ""};
    // The current firmware version is given without dots. Read the same way, 1.0.5 is 105, one
    // above 104, while the version handed back keeps its dots.
    QTest::newRow("firmware 1.0.5 against 104")
        << QByteArray("1.0.5\r\nBand timing\n") << "104" << true << true << "1.0.5"
        << QStringList{"Band timing", ""};
    // An older or equal version on the feed is a valid answer, not an error: the result has a
    // value, but its version and notes are empty.
    QTest::newRow("older on the feed")
        << QByteArray("1.0.2.2\r\n") << "1.0.2.3" << true << false << QString() << QStringList();
    // The digit stays: only a carriage return is dropped.
    QTest::newRow("no carriage return keeps the last digit")
        << QByteArray("1.0.2.4\nnote") << "1.0.2.3" << true << true << "1.0.2.4"
        << QStringList{"note"};
    QTest::newRow("not a number") << QByteArray("one\r\n") << "1.0.2.3" << false << false
                                  << QString() << QStringList();
    // The version must be refused even though it contains digits and dots, because a version also
    // goes into the names of downloaded files.
    QTest::newRow("a path in the version")
        << QByteArray("../1.0\r\n") << "1.0.2.3" << false << false << QString() << QStringList();
    QTest::newRow("empty file") << QByteArray() << "1.0.2.3" << false << false << QString()
                                << QStringList();
    QTest::newRow("current not a number")
        << QByteArray("1.0.5\r\n") << "N/A" << false << false << QString() << QStringList();
}

void UpdateFeedTest::versionCheck()
{
    QFETCH(QByteArray, notes);
    QFETCH(QString, current);
    QFETCH(bool, valid);
    QFETCH(bool, exists);
    QFETCH(QString, version);
    QFETCH(QStringList, lines);
    QString why;
    const std::optional<UpdateCheck> r = updatefeed::versionCheck(notes, current, &why);
    QCOMPARE(r.has_value(), valid);
    // An invalid input must come with a reason. Returning here also keeps the comparisons below
    // from reading an empty optional.
    if (!valid) {
        QVERIFY(!why.isEmpty());
        return;
    }
    QCOMPARE(r->updateExists, exists);
    QCOMPARE(r->version, version);
    QCOMPARE(r->notes, lines);
}

void UpdateFeedTest::apiArgEscapesNonAscii()
{
    QCOMPARE(updatefeed::apiArg(QStringLiteral("/kx5530_v105.bin")),
             QByteArray(R"({"path": "/kx5530_v105.bin"})"));
    // The path mixes the hard cases: a quote, a letter outside ASCII, a character above U+FFFF and
    // the control character 0x7F. JSON writes U+1F600 as a surrogate pair: 0x1F600 - 0x10000 =
    // 0xF600, whose upper ten bits give d83d and lower ten bits de00.
    const QByteArray arg = updatefeed::apiArg(QStringLiteral("/Notes \"ü\" \U0001F600\x7F.txt"));
    // The argument must hold printable ASCII alone, as it has to fit in an HTTP header. The cast
    // matters where char is signed: a raw byte such as 0xFC would otherwise compare as a negative
    // number.
    for (const char c : arg)
        QVERIFY2(uchar(c) >= 0x20 && uchar(c) < 0x7F, arg.constData());
    QCOMPARE(arg, QByteArray(R"({"path": "/Notes \"\u00fc\" \ud83d\ude00\u007f.txt"})"));
    // The service reads it back as the same path.
    QCOMPARE(QJsonDocument::fromJson(arg).object().value("path").toString(),
             QStringLiteral("/Notes \"ü\" \U0001F600\x7F.txt"));
}

void UpdateFeedTest::onlyHttpsOrLoopback_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://content.dropboxapi.com/2" << true;
    // Plain HTTP has to be accepted for loopback, or the fake service used by the other cases
    // could not be reached.
    QTest::newRow("http loopback") << "http://127.0.0.1:8080/2" << true;
    QTest::newRow("http localhost") << "http://localhost/2" << true;
    QTest::newRow("http elsewhere") << "http://content.dropboxapi.com/2" << false;
    QTest::newRow("http private net") << "http://192.168.1.4/2" << false;
    // A loopback host is not enough by itself; the scheme must be allowed too.
    QTest::newRow("ftp") << "ftp://127.0.0.1/" << false;
}

void UpdateFeedTest::onlyHttpsOrLoopback()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    QCOMPARE(updatefeed::isAllowedUrl(QUrl(url)), allowed);
}

// Starts a software or firmware check and turns its callback into a return value by running the
// event loop for up to ten seconds. An empty result means the check failed, it answered before
// returning to the caller, or the time ran out; why tells the first and last apart. The configured
// flag is written by the callback alone, so a caller can preset it to see whether it changes.
std::optional<UpdateCheck> UpdateFeedTest::runCheck(bool firmware, const QString& current,
                                                    QString* why, bool* configured)
{
    std::optional<UpdateCheck> result;
    bool done = false;
    auto cb = [&](std::optional<UpdateCheck> r, const QString& w, bool c) {
        if (configured)
            *configured = c;
        result = r;
        *why = w;
        done = true;
    };
    if (firmware)
        updatefeed::checkForFirmwareUpdates(current, this, cb);
    else
        updatefeed::checkForUpdates(current, this, cb);
    // The check never blocks: nothing is known before the event loop runs.
    if (done)
        return std::nullopt;
    // This exact text marks a time-out of the test itself. noNetwork() compares against it, so the
    // two must stay the same.
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        *why = QStringLiteral("no answer");
    return result;
}

void UpdateFeedTest::checkAgainstTheFeed_data()
{
    QTest::addColumn<bool>("firmware");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("tokens");
    QTest::addColumn<int>("downloads");
    QTest::newRow("software update")
        << false << "1.0.2.3" << QStringList() << true << "1.0.3.0" << 1 << 1;
    QTest::newRow("software current")
        << false << "1.0.3.0" << QStringList() << false << QString() << 1 << 1;
    QTest::newRow("firmware update") << true << "104" << QStringList() << true << "1.0.5" << 1 << 1;
    QTest::newRow("too many requests, waited out")
        << true << "104" << QStringList{"download 429", "download 429"} << true << "1.0.5" << 1
        << 3;
    QTest::newRow("download unavailable, waited out")
        << true << "104" << QStringList{"download 503", "download 503"} << true << "1.0.5" << 1
        << 3;
    QTest::newRow("token service busy, waited out")
        << false << "1.0.2.3" << QStringList{"token 429"} << true << "1.0.3.0" << 2 << 1;
    QTest::newRow("token service unavailable twice, waited out")
        << false << "1.0.2.3" << QStringList{"token 503", "token 429"} << true << "1.0.3.0" << 3
        << 1;
    // A cut transfer is tried once more; the second, whole, is believed.
    QTest::newRow("notes cut once") << false << "1.0.2.3" << QStringList{"cut /VersionNotes.txt"}
                                    << true << "1.0.3.0" << 1 << 2;
}

void UpdateFeedTest::checkAgainstTheFeed()
{
    QFETCH(bool, firmware);
    QFETCH(QString, current);
    QFETCH(QStringList, faults);
    QFETCH(bool, exists);
    QFETCH(QString, version);
    QFETCH(int, tokens);
    QFETCH(int, downloads);
    cloud_->files.insert("/VersionNotes.txt", "1.0.3.0\r\nFaster graph\r\n");
    cloud_->files.insert("/FirmwareNotes.txt", "1.0.5\r\nBand timing\r\n");
    applyFaults(*cloud_, faults);
    QString why;
    const std::optional<UpdateCheck> r = runCheck(firmware, current, &why);
    QVERIFY2(r, qPrintable(why));
    QCOMPARE(r->updateExists, exists);
    QCOMPARE(r->version, version);
    if (exists)
        QCOMPARE(r->notes.value(0),
                 firmware ? QStringLiteral("Band timing\r") : QStringLiteral("Faster graph\r"));
    QCOMPARE(cloud_->count("/oauth2/token"), tokens);
    QCOMPARE(cloud_->count("/2/files/download"), downloads);
    QCOMPARE(cloud_->downloadedPaths().value(0),
             firmware ? QStringLiteral("/FirmwareNotes.txt") : QStringLiteral("/VersionNotes.txt"));
    // The refresh flow carries the app key and secret; the download only the access token.
    const FakeCloud::Request& token = cloud_->requests.first();
    QVERIFY(token.body.contains("grant_type=refresh_token"));
    const FakeCloud::Request& download = cloud_->requests.last();
    QVERIFY(download.headers.value("authorization").startsWith("Bearer token-"));
    QVERIFY(!download.body.contains(FakeCloud::kAppSecret.toUtf8()));
}

void UpdateFeedTest::retryAfterWait_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("seconds");
    QTest::newRow("seconds") << QByteArray("5") << 5;
    QTest::newRow("now") << QByteArray("0") << 0;
    QTest::newRow("spaces") << QByteArray(" 2 ") << 2;
    QTest::newRow("longer than the cap") << QByteArray("3600") << updatefeed::kMaxRetryAfterS;
    QTest::newRow("absent") << QByteArray() << updatefeed::kDefaultRetryAfterS;
    QTest::newRow("not a number") << QByteArray("soon") << updatefeed::kDefaultRetryAfterS;
    QTest::newRow("negative") << QByteArray("-4") << updatefeed::kDefaultRetryAfterS;
    QTest::newRow("date ahead") << QByteArray("Mon, 22 Jun 2026 12:00:07 GMT") << 7;
    QTest::newRow("date passed") << QByteArray("Mon, 22 Jun 2026 11:00:00 GMT") << 0;
    QTest::newRow("date far ahead")
        << QByteArray("Tue, 23 Jun 2026 12:00:00 GMT") << updatefeed::kMaxRetryAfterS;
}

void UpdateFeedTest::retryAfterWait()
{
    QFETCH(QByteArray, value);
    QFETCH(int, seconds);
    const QDateTime now(QDate(2026, 6, 22), QTime(12, 0, 0), Qt::UTC);
    QCOMPARE(updatefeed::retryAfterSeconds(value, now), seconds);
}

void UpdateFeedTest::statusNamesTheReason_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("text");
    QTest::newRow("the service's phrase") << 307 << "Temporary Redirect"
                                          << "HTTP 307 Temporary Redirect";
    QTest::newRow("its own words") << 503 << "Back Soon"
                                   << "HTTP 503 Back Soon";
    // HTTP/2 carries no reason phrase: the usual one stands in.
    QTest::newRow("none sent") << 429 << ""
                               << "HTTP 429 Too Many Requests";
    QTest::newRow("none known") << 599 << ""
                                << "HTTP 599";
}

void UpdateFeedTest::statusNamesTheReason()
{
    QFETCH(int, status);
    QFETCH(QString, reason);
    QFETCH(QString, text);
    QCOMPARE(updatefeed::statusText(status, reason), text);
}

void UpdateFeedTest::checkFails_data()
{
    QTest::addColumn<QByteArray>("notes");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QByteArray>("endpoint");
    QTest::addColumn<int>("tries");
    QTest::addColumn<QString>("why");
    QTest::addColumn<bool>("blamesSettings");
    const QByteArray notes = "1.0.3.0\r\nInstaller downloads are checked\r\n"; // 42 bytes
    const QByteArray download = "/2/files/download";
    const QByteArray token = "/oauth2/token";
    QTest::newRow("notes cut twice")
        << notes << QStringList{"cut /VersionNotes.txt", "cut /VersionNotes.txt"} << download << 2
        << "the connection was cut after 21 of 42 bytes" << false;
    QTest::newRow("notes not UTF-8") << QByteArray("1.0.3.0\r\nInstaller \xff\xfe\r\n")
                                     << QStringList() << download << 1 << "UTF-8" << false;
    QTest::newRow("token service busy three times")
        << notes << QStringList{"token 429", "token 429", "token 429"} << token << 3
        << "HTTP 429 Too Many Requests" << false;
    QTest::newRow("token service unavailable three times")
        << notes << QStringList{"token 503", "token 503", "token 503"} << token << 3
        << "HTTP 503 Service Unavailable" << false;
    QTest::newRow("token redirect") << notes << QStringList{"token 307"} << token << 1
                                    << "HTTP 307 Temporary Redirect" << false;
    QTest::newRow("token server error") << notes << QStringList{"token 500"} << token << 1
                                        << "HTTP 500 Internal Server Error" << false;
    QTest::newRow("token bad request")
        << notes << QStringList{"token 400"} << token << 1 << "HTTP 400 Bad Request" << true;
    QTest::newRow("token unauthorised")
        << notes << QStringList{"token 401"} << token << 1 << "HTTP 401 Unauthorized" << true;
    QTest::newRow("download redirect") << notes << QStringList{"download 307"} << download << 1
                                       << "HTTP 307 Temporary Redirect" << false;
    QTest::newRow("download unavailable three times")
        << notes << QStringList{"download 503", "download 503", "download 503"} << download << 3
        << "HTTP 503 Service Unavailable" << false;
}

void UpdateFeedTest::checkFails()
{
    QFETCH(QByteArray, notes);
    QFETCH(QStringList, faults);
    QFETCH(QByteArray, endpoint);
    QFETCH(int, tries);
    QFETCH(QString, why);
    QFETCH(bool, blamesSettings);
    cloud_->files.insert("/VersionNotes.txt", notes);
    applyFaults(*cloud_, faults);
    QString error;
    QVERIFY(!runCheck(false, "1.0.2.3", &error));
    QVERIFY2(error.contains(why), qPrintable(error));
    QVERIFY2(error.contains("access settings") == blamesSettings, qPrintable(error));
    QVERIFY2(!error.contains("signature"), qPrintable(error));
    QCOMPARE(cloud_->count(endpoint), tries);
}

void UpdateFeedTest::busyServiceIsWaitedOutWithoutBlocking()
{
    cloud_->files.insert("/VersionNotes.txt", "1.0.3.0\r\n");
    applyFaults(*cloud_, {"token 429 1"});
    // The check runs on this thread: its wait must leave the event loop turning.
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&] { ++ticks; });
    tick.start(50);
    QElapsedTimer clock;
    clock.start();
    QString why;
    const std::optional<UpdateCheck> r = runCheck(false, "1.0.2.3", &why);
    QVERIFY2(r && r->updateExists, qPrintable(why));
    QVERIFY2(clock.elapsed() >= 950, "the Retry-After was waited for");
    QVERIFY2(ticks >= 8, qPrintable(QString::number(ticks)));
    QCOMPARE(cloud_->count("/oauth2/token"), 2);
}

void UpdateFeedTest::expiredTokenIsRefreshedOnce_data()
{
    QTest::addColumn<int>("expiring");
    QTest::addColumn<bool>("answered");
    // The sequence is token, download refused, new token, download answered. That makes two token
    // requests and two downloads.
    QTest::newRow("first token expired") << 1 << true;
    // The refreshed token expires as well: one refresh and one retry, then the check gives up.
    QTest::newRow("every token expired") << 2 << false;
}

void UpdateFeedTest::expiredTokenIsRefreshedOnce()
{
    QFETCH(int, expiring);
    QFETCH(bool, answered);
    cloud_->files.insert("/VersionNotes.txt", "1.0.3.0\r\n");
    cloud_->expireTokens = expiring;
    QString why;
    const std::optional<UpdateCheck> r = runCheck(false, "1.0.2.3", &why);
    QCOMPARE(r.has_value(), answered);
    if (!answered)
        QVERIFY2(why.contains("HTTP 401"), qPrintable(why));
    // The counts are the same in both rows, because the second refusal ends the check. A third
    // token request would mean the retry had turned into a loop.
    QCOMPARE(cloud_->count("/oauth2/token"), 2);
    QCOMPARE(cloud_->count("/2/files/download"), 2);
}

void UpdateFeedTest::withoutAccessSettingsNothingIsAsked()
{
    cloud_->files.insert("/VersionNotes.txt", "1.0.3.0\r\n");
    const QString saved = feedaccess::accessFilePath() + ".away";
    QVERIFY(QFile::rename(feedaccess::accessFilePath(), saved));
    QString why;
    // Starts as true so that the false expected below can come from nowhere but the callback.
    bool configured = true;
    const std::optional<UpdateCheck> r = runCheck(false, "1.0.2.3", &why, &configured);
    // The file is put back before the first assertion on the result. A failing QVERIFY returns at
    // once, and later cases would then run without access settings.
    QVERIFY(QFile::rename(saved, feedaccess::accessFilePath()));
    QVERIFY(!r);
    QVERIFY(!configured);
    QVERIFY2(why.contains("updateAccess.txt"), qPrintable(why));
    QVERIFY(cloud_->requests.isEmpty());
    // The failure of a configured check is a failure.
    cloud_->files.remove("/VersionNotes.txt");
    QVERIFY(!runCheck(false, "1.0.2.3", &why, &configured));
    QVERIFY(configured);
    QVERIFY2(why.contains("missing"), qPrintable(why));
}

void UpdateFeedTest::noNetwork_data()
{
    QTest::addColumn<bool>("silent");
    QTest::newRow("connection refused") << false;
    QTest::newRow("time-out") << true;
}

void UpdateFeedTest::noNetwork()
{
    QFETCH(bool, silent);
    if (silent) {
        cloud_->silent = true;
        cloud_->install(300);
    } else {
        // The port has to be read while the server exists. After the reset the same address
        // refuses connections, which fails at once instead of waiting for a time-out.
        const quint16 port = cloud_->port();
        cloud_.reset(); // nothing listens there any more
        updatefeed::setService({QUrl(QStringLiteral("http://127.0.0.1:%1/oauth2/token").arg(port)),
                                QUrl(QStringLiteral("http://127.0.0.1:%1/2").arg(port)),
                                QUrl(QStringLiteral("http://127.0.0.1:%1/2").arg(port)), 2000});
    }
    QString why;
    QVERIFY(!runCheck(false, "1.0.2.3", &why));
    QVERIFY2(why.contains("no answer"), qPrintable(why));
    QVERIFY(why != u"no answer"); // the check itself answered, the test did not time out
}

void UpdateFeedTest::download_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("errorFlag");
    QTest::addColumn<QString>("why"); // part of the failure's text, where it matters
    QTest::newRow("firmware, good signature") << "firmware"
                                              << "" << false << "";
    QTest::newRow("firmware, a changed byte") << "firmware"
                                              << "changed" << true << "";
    QTest::newRow("firmware, no signature") << "firmware"
                                            << "unsigned" << true << "missing";
    QTest::newRow("firmware, missing file") << "firmware"
                                            << "missing" << true << "missing";
    QTest::newRow("software, good archive") << "software"
                                            << "" << false << "";
    QTest::newRow("software, changed archive") << "software"
                                               << "changed" << true << "";
    QTest::newRow("software, ../ member") << "software"
                                          << "traversal" << true << "outside";
    QTest::newRow("software, a member bigger than it declares")
        << "software"
        << "declared" << true << "\"Tessel_Setup_1.0.3.0.exe\" inflates to more than";
    // A cut transfer is tried once more: the second try is the one that counts.
    QTest::newRow("firmware, cut once") << "firmware"
                                        << "cut" << false << "";
    QTest::newRow("firmware, cut twice")
        << "firmware"
        << "cut twice" << true << "the connection was cut after 1500 of 3000 bytes";
    QTest::newRow("firmware, signature cut twice")
        << "firmware"
        << "signature cut twice" << true << "the connection was cut after 32 of 64 bytes";
    QTest::newRow("software, cut twice") << "software"
                                         << "cut twice" << true << "the connection was cut after";
    QTest::newRow("firmware, service busy") << "firmware"
                                            << "busy" << false << "";
}

void UpdateFeedTest::download()
{
    QFETCH(QString, type);
    QFETCH(QString, fault);
    QFETCH(bool, errorFlag);
    QFETCH(QString, why);
    const QString folder = downloadDirec();
    const bool software = type == u"software";
    const QString fn = software ? QStringLiteral("/Tessel_Setup_1.0.3.0.exe.zip")
                                : QStringLiteral("/kx5530_v1.0.5.bin");
    const QString local = folder + fn.mid(1);
    const QString installer = folder + QStringLiteral("Tessel_Setup_1.0.3.0.exe");
    QFile::remove(local);
    QFile::remove(installer);
    QFile::remove(home_.outerFilePath("evil.exe"));

    const QByteArray installerBytes = "MZ installer " + QByteArray(5000, 'x');
    QList<ZipMember> members{{"Tessel_Setup_1.0.3.0.exe", installerBytes}};
    if (fault == u"traversal")
        members.append(ZipMember{"../evil.exe", "bad"});
    QByteArray content =
        software ? makeZip(members, home_.outerFilePath("scratch.zip")) : QByteArray(3000, 'f');
    QVERIFY(!content.isEmpty());
    if (fault == u"declared")
        QVERIFY(declareSize(content, "Tessel_Setup_1.0.3.0.exe", 1024));
    cloud_->files.insert("/other.txt", "padding for a second listing page");
    cloud_->files.insert("/more.txt", "and for a third");
    cloud_->files.insert("/FirmwareNotes.txt", "1.0.5\r\n");
    if (fault != u"missing")
        publisher_.publish(*cloud_, fn, content);
    if (fault == u"changed")
        cloud_->files[fn][100] = char(cloud_->files[fn][100] ^ 1);
    if (fault == u"unsigned")
        cloud_->files.remove(fn + ".sig");
    if (fault == u"cut")
        applyFaults(*cloud_, {"cut " + fn});
    if (fault == u"cut twice")
        applyFaults(*cloud_, {"cut " + fn, "cut " + fn});
    if (fault == u"signature cut twice")
        applyFaults(*cloud_, {"cut " + fn + ".sig", "cut " + fn + ".sig"});
    if (fault == u"busy")
        applyFaults(*cloud_, {"token 503", "list 429", "download 503", "download 429"});

    downloadFile worker;
    worker.type = type;
    worker.versionNumber = software ? QStringLiteral("1.0.3.0") : QStringLiteral("1.0.5");
    ThreadSpy finished(&worker, &QThread::finished);
    worker.start();
    QVERIFY(finished.wait(10000));
    QCOMPARE(worker.errorFlag, errorFlag);
    QCOMPARE(worker.path, local);
    QCOMPARE(worker.fn, fn);
    QVERIFY(cloud_->count("/2/files/list_folder/continue") >= 1);
    QVERIFY(!QFile::exists(local + ".unverified"));
    if (fault.startsWith(u"cut"))
        QCOMPARE(cloud_->downloadedPaths().count(fn), 2);
    if (errorFlag) {
        QVERIFY2(!worker.failure.isEmpty(), "a failure says why");
        QVERIFY2(worker.failure.contains(why), qPrintable(worker.failure));
        // A transfer that was cut is no tampering.
        if (fault.contains(u"cut"))
            QVERIFY2(!worker.failure.contains("signature does not match"),
                     qPrintable(worker.failure));
        // A file that failed its check or an archive that was refused is not left to be run;
        // nothing lands outside the folder.
        QVERIFY(!QFile::exists(local));
        QVERIFY(!QFile::exists(installer));
        QVERIFY(!QFile::exists(home_.outerFilePath("evil.exe")));
        QVERIFY(!QFile::exists(QDir(folder).filePath("../evil.exe")));
        return;
    }
    QFile file(software ? installer : local);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), software ? installerBytes : content);
}

void UpdateFeedTest::downloadWithoutNetwork()
{
    QFile::remove(downloadDirec() + "kx5530_v1.0.5.bin"); // a good download of another case
    const quint16 port = cloud_->port();
    cloud_.reset();
    updatefeed::setService({QUrl(QStringLiteral("http://127.0.0.1:%1/oauth2/token").arg(port)),
                            QUrl(QStringLiteral("http://127.0.0.1:%1/2").arg(port)),
                            QUrl(QStringLiteral("http://127.0.0.1:%1/2").arg(port)), 2000});
    downloadFile worker;
    worker.type = QStringLiteral("firmware");
    worker.versionNumber = QStringLiteral("1.0.5");
    ThreadSpy finished(&worker, &QThread::finished);
    worker.start();
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.count(), 1);
    QVERIFY(worker.errorFlag);
    QVERIFY(!QFile::exists(worker.path));
}

void UpdateFeedTest::extractionRefuses_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<bool>("link");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("declared"); // the size the archive states for it, -1: the true one
    QTest::addColumn<QString>("why");
    QTest::newRow("parent folder") << "../x.exe" << false << 10 << -1 << "outside";
    QTest::newRow("deep parent") << "a/../../x.exe" << false << 10 << -1 << "outside";
    QTest::newRow("absolute") << "/tmp/x.exe" << false << 10 << -1 << "outside";
    QTest::newRow("drive") << "C:/x.exe" << false << 10 << -1 << "outside";
    QTest::newRow("backslash") << "..\\x.exe" << false << 10 << -1 << "outside";
    QTest::newRow("link") << "x.exe" << true << 10 << -1 << "link";
    // Zeros compress a thousandfold: the archive is small, the member is not.
    QTest::newRow("inflates past the cap") << "x.exe" << false << 3 * 1024 * 1024 << -1 << "limit";
    // Within every cap, but not what the archive says it holds.
    QTest::newRow("inflates past its declared size")
        << "x.exe" << false << 512 * 1024 << 1024
        << "\"x.exe\" inflates to more than the 1024 bytes it declares";
    QTest::newRow("inflates to less than it declares")
        << "x.exe" << false << 1000 << 5000 << "\"x.exe\" inflates to 1000 bytes, not the 5000";
}

void UpdateFeedTest::extractionRefuses()
{
    QFETCH(QString, member);
    QFETCH(bool, link);
    QFETCH(int, size);
    QFETCH(int, declared);
    QFETCH(QString, why);
    QTemporaryDir dir;
    const QString zipPath = dir.filePath("a.zip");
    QByteArray zip =
        makeZip({{"good.exe", "fine"}, {member, QByteArray(size, '\0'), link}}, zipPath);
    QVERIFY(!zip.isEmpty());
    QVERIFY(zip.size() < 64 * 1024);
    if (declared >= 0) {
        QVERIFY(declareSize(zip, member, quint32(declared)));
        QFile file(zipPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(zip), zip.size());
    }
    const QString dest = dir.filePath("out");
    archive::Limits limits;
    limits.maxMemberBytes = 1024 * 1024;
    QString error;
    try {
        archive::extractAll(zipPath, dest, limits);
    } catch (const TesselError& e) {
        error = e.message();
    }
    QVERIFY2(error.contains(why), qPrintable(error));
    // Refused whole: not even the good member is left, and nothing else was written.
    QCOMPARE(QDir(dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"a.zip"});
}

void UpdateFeedTest::accessFileIsOwnerOnly()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("access.txt");
    QVERIFY(feedaccess::writeAccessFile(path, {"a", "b", "c"}));
    QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());
    // Opens the file to others on purpose: reading it must take these permissions away again, not
    // just accept the content.
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ReadOther | QFile::ReadGroup);
    const std::optional<feedaccess::Access> access = feedaccess::readAccessFile(path);
    QVERIFY(access);
    QCOMPARE(access->refreshToken, QStringLiteral("c"));
    QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());

    QFile incomplete(dir.filePath("part.txt"));
    QVERIFY(incomplete.open(QIODevice::WriteOnly));
    // The value is an unusual word, so finding it in the message could not be a coincidence. The
    // message has to name the missing setting instead.
    incomplete.write("appKey = zq9value\n");
    incomplete.close();
    QString why;
    QVERIFY(!feedaccess::readAccessFile(incomplete.fileName(), &why));
    QVERIFY(why.contains("refreshToken"));
    QVERIFY(!why.contains("zq9value")); // a value never reaches a message
}

void UpdateFeedTest::signReleaseScriptSignsWhatTheProgramAccepts()
{
    QTemporaryDir dir;
    const QString script = QStringLiteral(TESSEL_SOURCE_DIR "/tools/sign-release");
    const QString key = dir.filePath("publisher.pem");
    const QString pub = dir.filePath("updateKey.pem");
    QProcess p;
    p.start(script, {"--new-key", key, pub});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    const QString file = dir.filePath("kx5530_v106.bin");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1000, 'q'));
    // Closing writes the buffered bytes to disk before another process reads the file to sign it.
    f.close();
    p.start(script, {key, file});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    // An empty string means the signature was accepted; otherwise the text is the reason. The
    // script must have written the signature next to the file, under the same name with .sig
    // added.
    QCOMPARE(releasesig::verifyFile(file, file + ".sig", pub), QString());
    // Another publisher's key does not accept it.
    QVERIFY(!releasesig::verifyFile(file, file + ".sig", releasesig::publicKeyPath()).isEmpty());
    // The private key must not be readable by the group or by others from the moment the script
    // has finished.
    QVERIFY((QFile::permissions(key) & (QFile::ReadGroup | QFile::ReadOther)) ==
            QFile::Permissions());
}

// Provides a main() with a QCoreApplication, which gives the network code an event loop without
// needing a display. The moc output is included after it because the Q_OBJECT class is defined in
// a source file, not a header.
QTEST_GUILESS_MAIN(UpdateFeedTest)
#include "tst_updateFeed.moc"
