#include "publishing/livePublishing.h"
#include "publishing/publishingSettings.h"
#include "records/QORD_Class.h"
#include "records/textFiles.h"
#include "support/savedInstruments.h"
#include "support/testHome.h"

#include <QFile>
#include <QTest>

using publishing::PublishingSettings;

class tst_publishingSettings : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(freshProgramFolder(home_)); }
    void readsRecordKeys_data();
    void readsRecordKeys();
    void recordKeepsSettings();
    void fileWithoutKeysLoads();
    void rewriteKeepsTheBrokerLines_data();
    void rewriteKeepsTheBrokerLines();
    void passwordStaysOwnerOnly();

private:
    TestHome home_;
};

void tst_publishingSettings::readsRecordKeys_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QString>("prefix"); // as published, serial 1234

    QTest::newRow("no keys: off, defaults") << QStringList{} << false << 1883 << false
                                            << QStringLiteral("tessel/1234");
    // The trailing slash of the prefix is dropped: "site/north/" is published as "site/north", so
    // a topic built by adding "/sample" has no empty level.
    QTest::newRow("all keys")
        << QStringList{"publishEnabled = on", "publishHost = mq.example", "publishPort = 1884",
                       "publishTls = off", "publishTopicPrefix = site/north/"}
        << true << 1884 << false << QStringLiteral("site/north");
    // "x" is no number and counts as no port given; the default then follows the TLS switch, 8883
    // instead of 1883.
    QTest::newRow("TLS without a port: 8883")
        << QStringList{"publishEnabled = on", "publishTls = on", "publishPort = x"} << true << 8883
        << true << QStringLiteral("tessel/1234");
    // 70000 exceeds 65535 and falls back to the default port; it is not clamped to the limit.
    QTest::newRow("port out of range")
        << QStringList{"publishPort = 70000"} << false << 1883 << false
        << QStringLiteral("tessel/1234");
    QTest::newRow("unknown switch text is off")
        << QStringList{"publishEnabled = yes"} << false << 1883 << false
        << QStringLiteral("tessel/1234");
}

void tst_publishingSettings::readsRecordKeys()
{
    QFETCH(QStringList, lines);
    QFETCH(bool, enabled);
    QFETCH(int, port);
    QFETCH(bool, tls);
    QFETCH(QString, prefix);
    const PublishingSettings s = publishing::fromRecord(textfile::parseSettings(lines));
    QCOMPARE(s.enabled, enabled);
    QCOMPARE(s.port, port);
    QCOMPARE(s.tls, tls);
    QCOMPARE(publishing::topicPrefixOf(s, QStringLiteral("1234")), prefix);
}

void tst_publishingSettings::recordKeepsSettings()
{
    PublishingSettings s;
    s.enabled = true;
    s.host = QStringLiteral("broker.station.net");
    s.port = 8883;
    s.tls = true;
    s.caFile = QStringLiteral("/etc/ca = test.pem");
    s.user = QStringLiteral("station 7");
    s.topicPrefix = QStringLiteral("net/7");
    {
        QORD record(QStringLiteral("VQ-27SR Plus+"), QStringLiteral("1234"));
        publishing::setSettings(record, s);
        record.saveSettings();
    }
    QORD loaded(QStringLiteral("VQ-27SR Plus+"), QStringLiteral("1234"));
    QVERIFY(!loaded.loadSettings());
    QVERIFY(publishing::settingsOf(loaded) == s);
    // The password is not part of the record file.
    QVERIFY(!textfile::readText(loaded.recordFilePath()).contains(QStringLiteral("assword")));
}

void tst_publishingSettings::fileWithoutKeysLoads()
{
    QORD record(QStringLiteral("VQ38-Plus+"), QStringLiteral("77"));
    record.saveSettings();
    // A record file as it was written before publishing existed.
    QStringList kept;
    for (const QString& line : textfile::splitLines(textfile::readText(record.recordFilePath())))
        if (!line.startsWith(QStringLiteral("publish")))
            kept << line;
    textfile::writeWhole(record.recordFilePath(), kept.join(u'\n').toUtf8() + '\n');
    QORD loaded(QStringLiteral("VQ38-Plus+"), QStringLiteral("77"));
    QVERIFY(!loaded.loadSettings());
    QVERIFY(publishing::settingsOf(loaded) == PublishingSettings{});
}

void tst_publishingSettings::rewriteKeepsTheBrokerLines_data()
{
    QTest::addColumn<bool>("withPublishing"); // the window's publishing has read the record
    QTest::newRow("record alone") << false;
    QTest::newRow("with publishing") << true;
}

// A record with a broker, saved again by code that knows nothing of publishing (a change of the
// line settings), keeps its broker lines byte for byte, after the record's own; a broker put back
// to the defaults leaves the file as it was before publishing existed.
void tst_publishingSettings::rewriteKeepsTheBrokerLines()
{
    QFETCH(bool, withPublishing);
    PublishingSettings s;
    s.enabled = true;
    s.host = QStringLiteral("mq.example");
    s.user = QStringLiteral("op");
    QByteArray withBroker;
    QByteArray without;
    {
        QORD record(QStringLiteral("VQ-27SR Plus+"), QStringLiteral("4321"));
        record.saveSettings();
        without = textfile::readBytes(record.recordFilePath());
        publishing::setSettings(record, s);
        record.saveSettings();
        withBroker = textfile::readBytes(record.recordFilePath());
    }
    QCOMPARE(withBroker, without + publishing::recordLines(s));

    QORD loaded(QStringLiteral("VQ-27SR Plus+"), QStringLiteral("4321"));
    QVERIFY(!loaded.loadSettings());
    if (withPublishing) {
        QVERIFY(publishing::settingsOf(loaded) == s);
        s.enabled = false;
        publishing::setSettings(loaded, s);
        withBroker = without + publishing::recordLines(s);
    }
    QVERIFY(loaded.saveRecordFile());
    QCOMPARE(textfile::readBytes(loaded.recordFilePath()), withBroker);

    publishing::setSettings(loaded, PublishingSettings{});
    QVERIFY(loaded.saveRecordFile());
    QCOMPARE(textfile::readBytes(loaded.recordFilePath()), without);
}

void tst_publishingSettings::passwordStaysOwnerOnly()
{
    // No keychain service runs under the tests: the password goes to the owner-only file.
    const QString key = QStringLiteral("VQ-27SRPlus+_1234");
    // Two flags, because a callback that reports failure must be told apart from one that has not
    // come yet.
    bool stored = false;
    bool done = false;
    publishing::savePassword(this, key, QStringLiteral("s3cret"), [&](bool ok, const QString&) {
        stored = ok;
        done = true;
    });
    // Twice the keychain timeout leaves room for a keychain that never answers and the fallback to
    // the file after it.
    QTRY_VERIFY_WITH_TIMEOUT(done, publishing::kKeychainTimeoutMs * 2);
    QVERIFY(stored);
    const QString path = publishing::secretFilePath(key);
    // The file exists only if the password went there; if a keychain took it, the permission
    // checks are skipped and the round trip is still tested.
    if (QFile::exists(path)) {
        // The mask keeps just the read bits of group and others: mode 0600 gives nothing, 0644
        // would leave both and fail.
        QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        // A file opened up by hand is made owner-only again before it is read.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOther);
    }
    QString read;
    // Still true from the save; without the reset the next wait would end at once, before the
    // password is read.
    done = false;
    publishing::loadPassword(this, key, [&](const QString& password) {
        read = password;
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, publishing::kKeychainTimeoutMs * 2);
    QCOMPARE(read, QStringLiteral("s3cret"));
    // The read bit for others was added by hand above, so its absence now shows that
    // loadPassword() took it away.
    if (QFile::exists(path))
        QCOMPARE(QFile::permissions(path) & QFileDevice::ReadOther, QFileDevice::Permissions());
    for (const QString& line : home_.errorLogLines())
        QVERIFY(!line.contains(QStringLiteral("s3cret")));
}

QTEST_MAIN(tst_publishingSettings)
#include "tst_publishingSettings.moc"
