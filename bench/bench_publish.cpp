// Publishing a logged sample to a local broker: the extra cost of one sample on the poll (its
// message, the journal write, the hand-off to libmosquitto) and the time to drain a day's
// backlog from the journal, side by side with mosquitto_pub sending the same messages from a
// file, QoS 1, in the same run.

#include "publishing/sampleJournal.h"
#include "publishing/sampleMessage.h"
#include "publishing/samplePublisher.h"
#include "records/QORD_Class.h"
#include "benchHome.h"
#include "support/benchFigures.h"
#include "support/mqttBroker.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimeZone>
#include <QTimer>

#include <cstdio>
#include <functional>

using publishing::BrokerSettings;
using publishing::MqttClient;
using publishing::SamplePublisher;

namespace {

constexpr int kDaySeconds = 86400;
// A poll comes once a second; publishing must stay a vanishing part of it.
constexpr double kPerSampleLimitMs = 1.0;
// A day's backlog after a day without a broker goes out in a minute and a half at most.
constexpr double kDrainLimitS = 90.0;
// The drain against mosquitto_pub sending the same messages with the same QoS: a sample's way
// through the journal (read back, checked, marked sent) may cost something, not a different
// order of speed.
constexpr double kDrainRatioLimit = 3.0;
// mosquitto_pub -l stops at the first acknowledgement whose message id equals that of its last
// line; ids are 16 bits wide, so past 65,535 lines it quits after the first wrap with most of
// the file unsent (a day's 86,400 lines: some 21,000 delivered). It is fed parts of this many
// lines, one process after the other.
constexpr int kMosquittoPubLines = 50000;
// A connect or a drain that takes this long has failed.
constexpr int kConnectTimeoutMs = 20000;
constexpr int kDrainTimeoutMs = 600000;

[[noreturn]] void fail(const char* why)
{
    std::fprintf(stderr, "bench_publish: %s\n", why);
    std::exit(1);
}

// Runs the event loop until `done`, asleep between events as the program's loop is (a loop that
// spins takes the processor from the network thread and the broker), woken this often to look at
// the deadline.
constexpr int kWakeMs = 100;

void waitFor(const std::function<bool()>& done, int timeoutMs, const char* failure)
{
    QTimer wake;
    wake.start(kWakeMs);
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            fail(failure);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

BrokerSettings brokerSettings(const MqttBroker& broker, const QString& id)
{
    BrokerSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = broker.port();
    s.clientId = id;
    s.statusTopic = QStringLiteral("tessel/1234/status");
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = bench::quickMode(argc, argv);
    bench::Home home;
    MqttBroker broker;
    if (!broker.start())
        fail("mosquitto does not start");

    QORD record(QStringLiteral("VQ-27SR Plus+"), QStringLiteral("1234"));
    publishing::SampleInput in;
    in.serialNo = record.serialNo;
    in.model = QStringLiteral("VQ-27SR Plus+");
    // Every register logged: the largest message a station sends.
    in.loggingVariables = record.registerDictionary->names();
    for (const QString& name : record.registerDictionary->names())
        in.values.insert(name, QStringLiteral("123.4"));
    // Samples of the day before this run, so that none is old enough for the journal to give up.
    const qint64 start = (QDateTime::currentMSecsSinceEpoch() / 1000 - kDaySeconds) * 1000;
    const auto messageAt = [&](int second) {
        in.values.insert(QStringLiteral("timeStamp"),
                         QDateTime::fromMSecsSinceEpoch(start + second * 1000LL, QTimeZone::utc())
                             .toString(QStringLiteral("MM/dd/yyyy HH:mm:ss")));
        in.computerUtcMs = start + second * 1000LL;
        return publishing::sampleMessage(in);
    };

    // One sample per poll while connected: the message, the journal, the hand-off; the
    // acknowledgements are taken in between, as the event loop does between two polls.
    const int polls = quick ? 200 : 3000;
    QList<double> perSample;
    qsizetype messageBytes = 0;
    {
        SamplePublisher publisher(brokerSettings(broker, QStringLiteral("bench-live")),
                                  QStringLiteral("tessel/1234"), home.filePath("live.journal"));
        waitFor([&] { return publisher.state() == MqttClient::State::Connected; },
                kConnectTimeoutMs, "no connection to the broker");
        for (int i = 0; i < polls; ++i) {
            QElapsedTimer timer;
            timer.start();
            const QByteArray message = messageAt(i);
            publisher.publishSample(publishing::sampleTimeMs(in.values, in.computerUtcMs), message);
            perSample.append(timer.nsecsElapsed() / 1e6);
            messageBytes = message.size();
            QCoreApplication::processEvents();
        }
    }

    // A day's backlog in the journal, drained by a fresh start (as after a long outage).
    const int backlog = quick ? 2000 : kDaySeconds;
    const QString fullJournal = home.filePath("backlog.journal.full");
    const QString journalPath = home.filePath("backlog.journal");
    QByteArray lines;
    {
        publishing::SampleJournal journal(fullJournal);
        const qint64 now = start + backlog * 1000LL;
        for (int i = 0; i < backlog; ++i) {
            const QByteArray message = messageAt(i);
            journal.append(publishing::sampleTimeMs(in.values, in.computerUtcMs), message, now);
            lines += message + '\n';
        }
    }
    // mosquitto_pub with the same messages, one per line, in parts it sends whole.
    QStringList linesParts;
    for (qsizetype from = 0, part = 0; from < lines.size(); ++part) {
        qsizetype to = from;
        for (int n = 0; n < kMosquittoPubLines && to < lines.size(); ++n)
            to = lines.indexOf('\n', to) + 1;
        linesParts << home.filePath(QStringLiteral("backlog.lines.%1").arg(part));
        bench::writeFile(linesParts.last(), lines.mid(from, to - from));
        from = to;
    }
    lines.clear();

    // Rounds of the drain and of mosquitto_pub in turn, so that a passing load on the machine
    // falls on both; the figures are medians.
    const int rounds = quick ? 1 : 5;
    QList<double> drains;
    QList<double> pubs;
    QList<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        QFile::remove(journalPath);
        if (!QFile::copy(fullJournal, journalPath))
            fail("cannot copy the backlog");
        QElapsedTimer timer;
        timer.start();
        {
            SamplePublisher publisher(brokerSettings(broker, QStringLiteral("bench-drain")),
                                      QStringLiteral("tessel/1234"), journalPath);
            if (publisher.queueLength() != backlog)
                fail("the backlog did not load from the journal");
            waitFor([&] { return publisher.queueLength() == 0; }, kDrainTimeoutMs,
                    "the backlog did not drain");
        }
        drains.append(timer.nsecsElapsed() / 1e9);

        timer.start();
        for (const QString& part : std::as_const(linesParts)) {
            QProcess pub;
            pub.setStandardInputFile(part);
            pub.start(QStringLiteral("mosquitto_pub"),
                      {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                       QString::number(broker.port()), QStringLiteral("-t"),
                       QStringLiteral("tessel/1234/sample"), QStringLiteral("-q"),
                       QStringLiteral("1"), QStringLiteral("-l")});
            if (!pub.waitForFinished(kDrainTimeoutMs) || pub.exitCode() != 0)
                fail("mosquitto_pub failed");
        }
        pubs.append(timer.nsecsElapsed() / 1e9);
        ratios.append(drains.last() / pubs.last());
    }
    const double drainS = bench::median(drains);
    const double pubS = bench::median(pubs);

    bench::info(QStringLiteral("publish message size"), double(messageBytes), "bytes");
    bool ok = bench::report(QStringLiteral("publish per logged sample (median of %1)").arg(polls),
                            bench::median(perSample), "ms", "<=", kPerSampleLimitMs);
    std::sort(perSample.begin(), perSample.end());
    bench::info(QStringLiteral("publish per logged sample, 99th percentile"),
                perSample[qsizetype(perSample.size() * 0.99)], "ms");
    bench::info(QStringLiteral("mosquitto_pub -q 1 -l, %1 messages (median)").arg(backlog), pubS,
                "s");
    bench::info(QStringLiteral("mosquitto_pub -q 1 -l rate"), backlog / pubS, "messages/s");
    // The quick backlog is a fraction of a day: its limit is scaled to it.
    ok &= bench::report(QStringLiteral("drain backlog of %1 samples (median)").arg(backlog), drainS, "s",
                        "<=", kDrainLimitS * backlog / kDaySeconds);
    ok &= bench::report(QStringLiteral("drain rate"), backlog / drainS, "messages/s", ">=",
                        kDaySeconds / kDrainLimitS);
    ok &= bench::report(QStringLiteral("drain ours/mosquitto_pub -q 1 (median of %1 rounds)")
                            .arg(rounds),
                        bench::median(ratios), "", "<=", kDrainRatioLimit);
    // The quick run under ctest only proves the benchmark works; figures are for bench/run.
    return quick || ok ? 0 : 1;
}
