// A station restarted with samples still queued for the broker and an instrument that does not
// answer (unplugged, or powered off for maintenance): the queue must go out as soon as the broker
// is reached, not wait for the next logged sample, which may never come.
#include "app/mainwindow.h"
#include "publishing/livePublishing.h"
#include "publishing/publishingSettings.h"
#include "publishing/sampleJournal.h"
#include "publishing/samplePublisher.h"
#include "records/QORD_Class.h"
#include "support/files.h"
#include "support/liveWindow.h"
#include "support/mqttBroker.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QPushButton>
#include <QTest>

namespace {

// The window's start, the keychain's answer (given up after 3 s where none runs), the connect
// and a drain of a few hundred samples, on a loaded 2-core machine.
constexpr int kDrainTimeoutMs = 60000;

QByteArray sample(int i)
{
    return "{\"backlog\":" + QByteArray::number(i) + "}";
}

} // namespace

class tst_backlogAtStart : public QObject, public liveWindowFixture {
    Q_OBJECT
private slots:
    void cleanup() { closeLive(); }
    void queueGoesOutWithoutANewSample_data();
    void queueGoesOutWithoutANewSample();
};

void tst_backlogAtStart::queueGoesOutWithoutANewSample_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("queued");
    QTest::addColumn<bool>("simulator"); // false: nothing on the record's port at all

    // More than the publisher hands libmosquitto at once, and enough to be compacted on the way.
    QTest::newRow("instrument silent") << "2101" << 2500 << true;
    QTest::newRow("no instrument on the port") << "2102" << 50 << false;
}

void tst_backlogAtStart::queueGoesOutWithoutANewSample()
{
    QFETCH(QString, serial);
    QFETCH(int, queued);
    QFETCH(bool, simulator);
    QVERIFY(freshProgramFolder(home_));
    MqttBroker broker;
    QVERIFY(broker.start());

    saved::Record saved;
    saved.serial = serial;
    if (simulator) {
        QVERIFY(startSim(
            SimProcess::Options{.serial = serial.toInt(), .baud = saved.baudrate, .parity = 'E'}));
        QVERIFY(sim_->command(QStringLiteral("fault silent")).isEmpty());
    } else {
        saved.comport = home_.filePath(QStringLiteral("no-such-port"));
    }
    QVERIFY(saveRecord(saved));
    publishing::PublishingSettings settings;
    settings.enabled = true;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = broker.port();
    QVERIFY(appendFile(saved::recordPath(home_, saved), publishing::recordLines(settings)));

    // What the last run left queued: the broker was away when it ended.
    QStringList expected;
    {
        const QORD same(saved.name, saved.serial);
        publishing::SampleJournal journal(publishing::journalPath(same));
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (int i = 0; i < queued; ++i) {
            journal.append(now - (queued - i) * 1000LL, sample(i), now);
            expected << QString::fromUtf8(sample(i));
        }
        QCOMPARE(journal.length(), qsizetype(queued));
    }

    const QString prefix = publishing::defaultTopicPrefix(saved.serial);
    const QString topic = prefix + QStringLiteral("/sample");
    MqttSubscriber sub(broker.port(), prefix + QStringLiteral("/#"),
                       QStringLiteral("backlog-") + serial);
    QVERIFY(subscribed(sub, broker.port(), prefix));

    // Started and connected as a user does it.
    QVERIFY(connectWindow());
    QCOMPARE(w_->arrayOfInstruments.size(), size_t(1));

    QTRY_COMPARE_WITH_TIMEOUT(firstArrivals(sub.payloads(topic)).size(), qsizetype(queued),
                              kDrainTimeoutMs);
    QCOMPARE(firstArrivals(sub.payloads(topic)), expected);
    QVERIFY(publishing::publisherOf(*record));
    QTRY_COMPARE_WITH_TIMEOUT(publishing::publisherOf(*record)->queueLength(), qsizetype(0), kDrainTimeoutMs);
    // Nothing was logged meanwhile: the queue went out on its own.
    QVERIFY(QDir(record->instrumentDataFolder())
                .entryList({QStringLiteral("2*.txt")}, QDir::Files)
                .isEmpty());
}

QTEST_MAIN(tst_backlogAtStart)
#include "tst_backlogAtStart.moc"
