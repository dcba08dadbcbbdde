// A station publishing through the whole program: tessel-sim on a serial line, the main window
// polling and logging it at 1 Hz in a process of its own for about a minute and a half, a real
// broker that goes away for a minute, and that process killed with SIGKILL during the outage and
// started again. Every line of the data file reaches a subscriber, in order, with its values;
// repeats are allowed, a missing or reordered sample is not.
#include "app/mainwindow.h"
#include "publishing/mqttClient.h"
#include "publishing/publishingSettings.h"
#include "records/QORD_Class.h"
#include "support/files.h"
#include "support/mqttBroker.h"
#include "support/savedInstruments.h"
#include "support/simProcess.h"
#include "support/testHome.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

// Set in the environment of the station process: it runs the program, not the test.
constexpr char kStationVariable[] = "TESSEL_TEST_PUBLISHING_STATION";
// A start of the program and its first logged sample on a loaded 2-core machine.
constexpr int kStationStartMs = 30000;
// Logged samples come once a second; this many seconds without the next one is a fault.
constexpr int kSampleTimeoutMs = 15000;
// After the broker's return the back-off may have grown to its longest wait; the backlog of a
// minute goes out in well under a second after that.
constexpr int kDrainTimeoutMs = (publishing::kReconnectMaxDelayS + 30) * 1000;
// A broker away for a minute, as for maintenance; the test's one deliberate wait.
constexpr qint64 kOutageMs = 60000;
// Samples logged in each phase, at 1 Hz: a connected stretch, the first process's share of the
// outage before it is killed, the restarted process's first samples (still inside the outage),
// and a stretch after the broker's return.
constexpr int kSamplesBefore = 10;
constexpr int kOutageSamplesBeforeKill = 20;
constexpr int kSamplesAfterRestart = 3;
constexpr int kSamplesAtTheEnd = 5;
// Data file lines before the first sample: the column names and their units.
constexpr int kHeaderLines = 2;
// A tracking band is logged at every poll.
const QString kTrackingBand = QStringLiteral("set mode 2");

// The station: the main window on the saved instrument, connected as a user would.
int runStation(int argc, char** argv)
{
    QApplication app(argc, argv);
    MainWindow w(1920, 1080);
    if (w.arrayOfInstruments.empty())
        return 2;
    QDir().mkpath(w.arrayOfInstruments.front()->instrumentDataFolder());
    w.resize(1920, 1080);
    w.show();
    QTest::mouseClick(w.connect_Btn, Qt::LeftButton);
    return app.exec();
}

QStringList readDataLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts).mid(kHeaderLines);
}

} // namespace

class tst_stationPublishing : public QObject {
    Q_OBJECT
private slots:
    void everyLoggedSampleArrives();

private:
    bool startStation(QProcess& station)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kStationVariable), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        station.setProcessEnvironment(env);
        station.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        station.start(QCoreApplication::applicationFilePath(), {});
        return station.waitForStarted(kStationStartMs);
    }
    bool waitForLines(int n, int timeoutMs)
    {
        return QTest::qWaitFor([&] { return readDataLines(dataFile_).size() >= n; }, timeoutMs);
    }

    TestHome home_;
    QString dataFile_;
};

void tst_stationPublishing::everyLoggedSampleArrives()
{
    QVERIFY(freshProgramFolder(home_));
    MqttBroker broker;
    QVERIFY(broker.start());
    saved::Record record;
    SimProcess sim(SimProcess::Options{.serial = record.serial.toInt(), .baud = record.baudrate,
                                       .parity = 'E'});
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    QVERIFY(sim.command(kTrackingBand).isEmpty());
    record.comport = sim.link();
    QVERIFY(saved::writeInstruments(home_, {record}));
    publishing::PublishingSettings publishing;
    publishing.enabled = true;
    publishing.host = QStringLiteral("127.0.0.1");
    publishing.port = broker.port();
    QVERIFY(appendFile(saved::recordPath(home_, record), publishing::recordLines(publishing)));
    dataFile_ = home_.filePath(QStringLiteral("Data/%1_%2/%3.txt")
                                   .arg(record.name, record.serial,
                                        QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
    const QString topic = publishing::defaultTopicPrefix(record.serial) + QStringLiteral("/sample");
    MqttSubscriber sub(broker.port(), topic, QStringLiteral("station-subscriber"));
    QTRY_VERIFY(sub.running());

    QProcess station;
    QVERIFY(startStation(station));
    QVERIFY2(waitForLines(kSamplesBefore, kStationStartMs + kSamplesBefore * 1000),
             qPrintable(dataFile_));
    QTRY_VERIFY_WITH_TIMEOUT(!sub.payloads(topic).isEmpty(), kDrainTimeoutMs);

    // The broker goes away; samples pile up in the journal, then the station is killed.
    broker.stop();
    QElapsedTimer outage;
    outage.start();
    int logged = int(readDataLines(dataFile_).size());
    const int loggedBeforeOutage = logged;
    QVERIFY(waitForLines(logged + kOutageSamplesBeforeKill,
                         kOutageSamplesBeforeKill * 1000 + kSampleTimeoutMs));
    station.kill();
    QVERIFY(station.waitForFinished(kStationStartMs));

    QProcess restarted;
    QVERIFY(startStation(restarted));
    logged = int(readDataLines(dataFile_).size());
    QVERIFY(waitForLines(logged + kSamplesAfterRestart, kStationStartMs));
    QVERIFY2(outage.elapsed() < kOutageMs, "the restart took longer than the outage");
    // The rest of the minute; the station goes on logging meanwhile.
    QTest::qWait(int(kOutageMs - outage.elapsed()));
    const int loggedInOutage = int(readDataLines(dataFile_).size()) - loggedBeforeOutage;
    QVERIFY(broker.start());
    logged = int(readDataLines(dataFile_).size());
    QVERIFY(waitForLines(logged + kSamplesAtTheEnd, kSampleTimeoutMs));

    // No more polls answered: the data file is final, and what it holds must all arrive.
    sim.stop();
    const auto delivered = [&] {
        return firstArrivals(sub.payloads(topic)).size() >= readDataLines(dataFile_).size();
    };
    // A shortfall is shown by the comparison below, with the counts.
    (void)QTest::qWaitFor(delivered, kDrainTimeoutMs);
    const QStringList lines = readDataLines(dataFile_);
    const QStringList messages = firstArrivals(sub.payloads(topic));
    restarted.kill();
    restarted.waitForFinished();
    qInfo() << "logged" << lines.size() << "of which in the outage" << loggedInOutage << "received"
            << sub.payloads(topic).size() << "distinct" << messages.size();
    // Most of a minute of 1 Hz polling fell into the outage (less the restart).
    QVERIFY2(loggedInOutage >= kOutageSamplesBeforeKill + kSamplesAfterRestart,
             qPrintable(QString::number(loggedInOutage)));
    QCOMPARE(messages.size(), lines.size());

    // Each message carries the values of its data line, in the data file's order.
    const QStringList variables = record.loggingVariables.split(u',');
    QString previousTime;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QJsonObject m = QJsonDocument::fromJson(messages[i].toUtf8()).object();
        const QStringList fields = lines[i].split(u',');
        const QStringList values = fields.mid(fields.size() - variables.size());
        for (qsizetype v = 0; v < variables.size(); ++v)
            QVERIFY2(qFuzzyCompare(1.0 + m.value(variables[v]).toDouble(),
                                   1.0 + values[v].trimmed().toDouble()),
                     qPrintable(QStringLiteral("line %1 %2\nmessage %3")
                                    .arg(i)
                                    .arg(lines[i], messages[i])));
        const QString time = m.value(QStringLiteral("time")).toString();
        QVERIFY2(time > previousTime, qPrintable(messages[i]));
        previousTime = time;
    }
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kStationVariable))
        return runStation(argc, argv);
    QApplication app(argc, argv);
    tst_stationPublishing test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_stationPublishing.moc"
