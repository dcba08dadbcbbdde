// Where a logged sample goes, through the window: the backup, graph and data files, the quality
// file and the station network's broker. A file that cannot be written costs that file the
// sample and nothing else; a computer clock that jumps past midnight and back costs no line.
#include "app/mainwindow.h"
#include "station/dataFiles.h"
#include "dashboard/handPolled.h"
#include "dashboard/pollFixture.h"
#include "publishing/publishingSettings.h"
#include "records/QORD_Class.h"
#include "support/fileFaults.h"
#include "support/files.h"
#include "support/mqttBroker.h"
#include "support/savedInstruments.h"
#include "support/testClock.h"
#include "support/testHome.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <memory>

namespace {

// The publisher connects on the first sample, after the keychain has been asked (given up after
// a few seconds where none runs); then the queue goes out at once.
constexpr int kDeliveryTimeoutMs = 30000;
// Logging polls before the fault, while it lasts and after it.
constexpr int kPollsBefore = 2;
constexpr int kPollsDuring = 4;
// A fault is logged by the first poll that meets it, the rebuild's by the next.
constexpr int kPollsThatLog = 2;
// A day's data file on a disk that has no room left for it to grow (the other files are far
// smaller).
constexpr int kDataFileBytes = 400 * 1024;
constexpr int kRoomBytes = 256 * 1024;

const QString kBackup = QStringLiteral("backup");
const QString kGraph = QStringLiteral("graph");
const QString kData = QStringLiteral("data");
const QString kQuality = QStringLiteral("quality");

// "MM/dd/yyyy HH:mm:ss", as the instrument's clock gives it.
QString stampOf(const QDateTime& utc)
{
    return utc.toString(QStringLiteral("MM/dd/yyyy HH:mm:ss"));
}

} // namespace

class tst_loggedSamples : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { QVERIFY(freshProgramFolder(home_)); }

    void aFailingFileCostsOnlyThatFile_data();
    void aFailingFileCostsOnlyThatFile();
    void clockPastMidnightAndBackLosesNoLine();

private:
    TestHome home_;
    MqttBroker broker_;
};

void tst_loggedSamples::initTestCase()
{
    QVERIFY(freshProgramFolder(home_));
    QVERIFY(broker_.start());
}

void tst_loggedSamples::aFailingFileCostsOnlyThatFile_data()
{
    QTest::addColumn<QString>("serial"); // one queue and topic per row
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("chosenDataFolder"); // data and quality files away from the others
    QTest::addColumn<QStringList>("failing");
    QTest::newRow("full disk") << "701"
                               << "disk full" << false << QStringList{kData};
    QTest::newRow("read-only chosen data folder")
        << "702"
        << "read-only" << true << QStringList{kData, kQuality};
    QTest::newRow("read-only instrument folder")
        << "703"
        << "read-only" << false << QStringList{kBackup, kGraph, kData, kQuality};
}

// While the fault lasts every file it spares and the broker get every sample; each failing file
// is logged once, not once a poll.
void tst_loggedSamples::aFailingFileCostsOnlyThatFile()
{
    QFETCH(QString, serial);
    QFETCH(QString, fault);
    QFETCH(bool, chosenDataFolder);
    QFETCH(QStringList, failing);

    saved::Record saved;
    saved.serial = serial;
    publishing::PublishingSettings publishing;
    publishing.enabled = true;
    publishing.host = QStringLiteral("127.0.0.1");
    publishing.port = broker_.port();
    const QString prefix = publishing::defaultTopicPrefix(serial);
    MqttSubscriber sub(broker_.port(), prefix + QStringLiteral("/#"),
                       QStringLiteral("consumers-") + serial);
    QVERIFY(subscribed(sub, broker_.port(), prefix));

    HandPolled s;
    QVERIFY(s.open(home_, saved, publishing::recordLines(publishing)));
    if (chosenDataFolder) {
        s.record->dataFilepath = home_.filePath(QStringLiteral("Chosen/"));
        QVERIFY(QDir().mkpath(s.record->dataFilepath));
    }
    const QString folder = s.record->instrumentDataFolder();
    const QString dataFile = s.record->dataFilepath +
                             LogClock::now().today.toString(QStringLiteral("yyyyMMdd")) +
                             QStringLiteral(".txt");
    const auto lines = [&](const QString& consumer) {
        if (consumer == kBackup)
            return readLines(folder + QStringLiteral("backup.txt")).size();
        if (consumer == kGraph)
            return readLines(folder + QStringLiteral("graphFile.txt")).size();
        if (consumer == kData)
            return readLines(dataFile).size();
        qsizetype n = 0;
        for (const QString& name :
             QDir(s.record->dataFilepath).entryList({QStringLiteral("QC_*.txt")}, QDir::Files))
            n += readLines(s.record->dataFilepath + name).size();
        return n;
    };
    const QStringList consumers{kBackup, kGraph, kData, kQuality};

    const QDateTime start = QDateTime::currentDateTimeUtc();
    QSet<QString> expectedTimes;
    int polls = 0;
    const auto poll = [&] {
        const QDateTime at = start.addSecs(polls++);
        ValueTable values = goodPoll();
        values["timeStamp"] = stampOf(at);
        s.poll(values, true);
        expectedTimes << at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ"));
    };
    for (int i = 0; i < kPollsBefore; ++i)
        poll();
    for (const QString& c : consumers)
        QVERIFY2(lines(c) > 0, qPrintable(c));

    std::unique_ptr<DiskFull> full;
    std::unique_ptr<ReadOnlyFolder> readOnly;
    if (fault == u"disk full") {
        QByteArray earlier;
        while (earlier.size() < kDataFileBytes)
            earlier += "06:00:00,1.0,2.0,3.0,20.0\n";
        QVERIFY(appendFile(dataFile, earlier));
        full = std::make_unique<DiskFull>(kRoomBytes);
        if (!full->active())
            QSKIP("cannot fill the disk here");
    } else {
        readOnly = std::make_unique<ReadOnlyFolder>(QFileInfo(dataFile).absolutePath());
        if (!readOnly->active())
            QSKIP("cannot make a folder read-only here");
    }
    // The log's lines about these files (an update check started by the first poll may add
    // others of its own at any time).
    const auto filesLog = [&] {
        QStringList out;
        for (const QString& line : home_.errorLogLines())
            if (line.contains(folder) || line.contains(s.record->dataFilepath))
                out << line;
        return out;
    };
    QMap<QString, qsizetype> before;
    for (const QString& c : consumers)
        before[c] = lines(c);
    const qsizetype logBefore = filesLog().size();
    qsizetype logAfterFirstPolls = 0;
    for (int i = 0; i < kPollsDuring; ++i) {
        poll();
        if (i + 1 == kPollsThatLog)
            logAfterFirstPolls = filesLog().size();
    }
    const QStringList logged = filesLog().mid(logBefore);
    full.reset();
    readOnly.reset();

    for (const QString& c : consumers)
        QCOMPARE(lines(c) - before[c], failing.contains(c) ? 0 : kPollsDuring);
    const QMap<QString, QString> fileOf{{kBackup, QStringLiteral("backup.txt")},
                                        {kGraph, QStringLiteral("graphFile.txt")},
                                        {kData, QFileInfo(dataFile).fileName()},
                                        {kQuality, QStringLiteral("QC_")}};
    for (const QString& c : failing) {
        const bool named = std::any_of(logged.cbegin(), logged.cend(), [&](const QString& line) {
            return line.contains(fileOf[c]);
        });
        QVERIFY2(named, qPrintable(c + u'\n' + logged.join(u'\n')));
    }
    QCOMPARE(logged.size(), logAfterFirstPolls - logBefore);

    poll();
    QSet<QString> times;
    const auto arrived = [&] {
        times.clear();
        for (const QString& payload : sub.payloads(prefix + QStringLiteral("/sample")))
            times << QJsonDocument::fromJson(payload.toUtf8())
                         .object()
                         .value(QStringLiteral("time"))
                         .toString();
        return times == expectedTimes;
    };
    QTRY_VERIFY_WITH_TIMEOUT(arrived(), kDeliveryTimeoutMs);
}

// The computer's clock goes a day ahead for two polls and comes back: the day's backup and graph
// files go on with every line they had, and the lines of the jump are kept beside them.
void tst_loggedSamples::clockPastMidnightAndBackLosesNoLine()
{
    HandPolled s;
    QVERIFY(s.open(home_, saved::Record{}));
    const QDateTime today(QDate(2024, 6, 21), QTime(23, 59, 0), QTimeZone::utc());
    TestClock clock(today);
    const QList<int> days{0, 0, 0, 1, 1, 0, 0};
    QStringList times;
    for (int i = 0; i < days.size(); ++i) {
        clock.set(today.addDays(days[i]).addSecs(i));
        const QDateTime instrument = today.addSecs(i);
        ValueTable values = goodPoll();
        values["timeStamp"] = stampOf(instrument);
        s.poll(values, true);
        times << instrument.toString(QStringLiteral("HH:mm:ss"));
    }
    const QString folder = s.record->instrumentDataFolder();
    const auto timesIn = [](const QString& path) {
        QStringList out;
        for (const QString& line : readLines(path).mid(2))
            out << line.section(u',', 0, 0);
        return out;
    };
    const QString backup = folder + QStringLiteral("backup.txt");
    QCOMPARE(readLines(backup).value(0), QStringLiteral("21/06/2024"));
    QCOMPARE(timesIn(backup), (QStringList{times[0], times[1], times[2], times[5], times[6]}));
    QCOMPARE(readLines(previousGenerationPath(backup)).value(0), QStringLiteral("22/06/2024"));
    QCOMPARE(timesIn(previousGenerationPath(backup)), (QStringList{times[3], times[4]}));
    const QString graph = folder + QStringLiteral("graphFile.txt");
    QCOMPARE(readLines(graph).size() - 2 + readLines(previousGenerationPath(graph)).size() - 2,
             days.size());
    QCOMPARE(readLines(graph).value(0), QStringLiteral("21/06/2024"));
}

QTEST_MAIN(tst_loggedSamples)
#include "tst_loggedSamples.moc"
