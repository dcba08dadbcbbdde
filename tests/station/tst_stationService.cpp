// tessel-station: the recorded poll sequence through the service's own loop, and the program
// itself against simulated instruments: polling and logging, a kill and a restart, a stop in the
// middle of a poll, the status answer, the service manager's notifications and the window that
// finds the folder held by the service.
#include "app/instanceLock.h"
#include "publishing/publishingSettings.h"
#include "records/QORD_Class.h"
#include "station/pollSequence.h"
#include "stationService.h"
#include "support/files.h"
#include "support/mqttBroker.h"
#include "support/savedInstruments.h"
#include "support/simProcess.h"
#include "support/testHome.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr int kStartMs = 15000;
// Until the first poll shows the band's mode every tick logs; after it, one in fifteen.
constexpr int kLinesMs = 40000;
constexpr int kLostMs = 20000;  // three polls without an answer, each waiting out its time-out

// tessel-station on the test's program folder.
struct Station {
    QProcess process;
    explicit Station(const QString& extraPorts, const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TESSEL_EXTRA_PORTS"), extraPorts);
        env.remove(QStringLiteral("NOTIFY_SOCKET"));
        for (const QString& key : extra.keys())
            env.insert(key, extra.value(key));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::SeparateChannels);
    }
    void start(const QStringList& arguments = {})
    {
        process.start(QStringLiteral(TESSEL_STATION_PATH), arguments);
    }
    ~Station()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
};

// One command of tessel-station to its end: exit code and standard output.
struct Ran {
    int code = -1;
    QString out;
    QString err;
};
Ran run(const QStringList& arguments, const QString& extraPorts = {})
{
    Station s(extraPorts);
    s.start(arguments);
    Ran r;
    if (!s.process.waitForFinished(30000))
        return r;
    r.code = s.process.exitStatus() == QProcess::NormalExit ? s.process.exitCode() : -1;
    r.out = QString::fromLocal8Bit(s.process.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(s.process.readAllStandardError());
    return r;
}

// Every day file of the instrument's data folder.
QStringList dataFiles(const TestHome& home)
{
    QStringList files;
    QDirIterator it(home.filePath(QStringLiteral("Data")), {QStringLiteral("????????.txt")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

// The time lines of the data files (two header lines each).
QStringList dataLines(const TestHome& home)
{
    QStringList lines;
    for (const QString& file : dataFiles(home))
        lines += readLines(file).mid(2);
    return lines;
}

// A file that ends without a line end was cut in the middle of a line.
QStringList filesWithHalfLines(const TestHome& home)
{
    QStringList cut;
    QDirIterator it(home.filePath(QStringLiteral("Data")), QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QByteArray bytes = readBytes(it.next());
        if (!bytes.isEmpty() && !bytes.endsWith('\n'))
            cut.append(it.filePath());
    }
    return cut;
}

QJsonObject statusJson(int* code)
{
    const Ran r = run({QStringLiteral("--status"), QStringLiteral("--json")});
    if (code)
        *code = r.code;
    return QJsonDocument::fromJson(r.out.toUtf8()).object();
}

QString contactOf(const QJsonObject& status)
{
    return status.value(QStringLiteral("instruments"))
        .toArray()
        .first()
        .toObject()
        .value(QStringLiteral("contact"))
        .toString();
}

// A datagram socket where the service manager's notifications arrive.
class NotifySocket {
public:
    explicit NotifySocket(const QString& path) : path_(path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray p = path.toLocal8Bit();
        std::memcpy(address.sun_path, p.constData(), size_t(p.size()));
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~NotifySocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
        ::unlink(path_.toLocal8Bit().constData());
    }
    bool ok() const { return ok_; }
    // Everything received so far, one datagram a line.
    const QStringList& received()
    {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            got_.append(QString::fromUtf8(buffer, int(n)));
        }
        return got_;
    }
    bool saw(const QString& text)
    {
        for (const QString& datagram : received())
            if (datagram.split(u'\n').contains(text))
                return true;
        return false;
    }

private:
    QString path_;
    int fd_ = -1;
    bool ok_ = false;
    QStringList got_;
};

} // namespace

class tst_stationService : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(freshProgramFolder(home_)); }
    void theServiceLoopWritesTheRecordedFiles();
    void itLogsAndSurvivesAKillAndARestart();
    void aStopDuringAPollEndsItAndLeavesWholeLines();
    void statusTellsContactAndNoService();
    void statusTellsThePublishersState();
    void theManagerHearsReadyAndTheWatchdog();
    void theWindowOnTheServicesFolderSaysHowToStopIt();
    void badArgumentsAndAnEmptyFolderSayWhy_data();
    void badArgumentsAndAnEmptyFolderSayWhy();

private:
    // A simulated shadow band registered with --add; false with the reason in `why`.
    bool registerSim(SimProcess& sim, QString* why)
    {
        if (!sim.start()) {
            *why = sim.error();
            return false;
        }
        const Ran r = run({QStringLiteral("--add"), sim.link(), QStringLiteral("--baud"),
                           QStringLiteral("19200"), QStringLiteral("--parity"), QStringLiteral("E")},
                          sim.link());
        *why = r.out + r.err;
        return r.code == 0;
    }

    TestHome home_;
};

void tst_stationService::theServiceLoopWritesTheRecordedFiles()
{
    const saved::Record saved;
    QVERIFY(saved::writeInstruments(home_, {saved}));
    station::StationService service;
    QString why;
    QVERIFY2(service.load(&why), qPrintable(why));
    QCOMPARE(service.instrumentCount(), 1);
    QORD& record = service.record(0);
    QVERIFY(QDir().mkpath(record.instrumentDataFolder()));

    const QList<sequence::Poll> polls = sequence::recordedPolls();
    TestClock clock(polls.first().computerTime);
    for (const sequence::Poll& p : polls) {
        clock.set(p.computerTime);
        if (p.before == sequence::Step::ChangeVariables) {
            record.loggingVariables = sequence::changedVariables();
            service.variablesChanged();
        }
        if (p.before == sequence::Step::ChangeToTabs) {
            record.dataFormat = QStringLiteral("tab delimited");
            dataFormatChangeThread conversion;
            ThreadSpy finished(&conversion, &QThread::finished);
            conversion.convert(dataFileOfDay(record.dataFilepath, LogClock::now().today),
                               QStringLiteral(","), QStringLiteral("\t"));
            QVERIFY(finished.wait(20000));
        }
        service.takeRecordedResult(0, p.values, p.failed, p.logging);
    }
    QFile golden(sequence::goldenPath());
    QVERIFY(golden.open(QIODevice::ReadOnly));
    QCOMPARE(sequence::filesUnder(home_.filePath(QStringLiteral("Data"))), golden.readAll());
}

void tst_stationService::itLogsAndSurvivesAKillAndARestart()
{
    SimProcess sim({.model = "vq27", .serial = 7001});
    QString why;
    QVERIFY2(registerSim(sim, &why), qPrintable(why));
    {
        Station first(sim.link());
        first.start();
        QTRY_VERIFY_WITH_TIMEOUT(dataLines(home_).size() >= 2, kLinesMs);
        ::kill(pid_t(first.process.processId()), SIGKILL);
        QVERIFY(first.process.waitForFinished(5000));
    }
    const QStringList beforeRestart = dataLines(home_);
    Station second(sim.link());
    second.start();
    QTRY_VERIFY_WITH_TIMEOUT(dataLines(home_).size() >= beforeRestart.size() + 2, kLinesMs);
    ::kill(pid_t(second.process.processId()), SIGTERM);
    QVERIFY(second.process.waitForFinished(15000));
    QCOMPARE(second.process.exitCode(), 0);

    const QStringList lines = dataLines(home_);
    // What was there before the kill is still there, whole, and nothing came twice.
    QCOMPARE(lines.mid(0, beforeRestart.size()), beforeRestart);
    QStringList times;
    for (const QString& line : lines)
        times.append(line.section(u',', 0, 0));
    for (qsizetype i = 1; i < times.size(); ++i)
        QVERIFY2(times[i] > times[i - 1], qPrintable(times.join(u' ')));
    QVERIFY2(filesWithHalfLines(home_).isEmpty(), qPrintable(filesWithHalfLines(home_).join(u' ')));
    // The backup holds every logged line as well.
    QDirIterator backups(home_.filePath(QStringLiteral("Data")), {QStringLiteral("backup.txt")},
                         QDir::Files, QDirIterator::Subdirectories);
    QVERIFY(backups.hasNext());
    QStringList backupTimes;
    for (const QString& line : readLines(backups.next()).mid(2))
        backupTimes.append(line.section(u',', 0, 0));
    QCOMPARE(backupTimes, times);
}

void tst_stationService::aStopDuringAPollEndsItAndLeavesWholeLines()
{
    SimProcess sim({.model = "vq27", .serial = 7002, .wireTime = true});
    QString why;
    QVERIFY2(registerSim(sim, &why), qPrintable(why));
    // Each reply takes most of a second: the first poll, a logging one, is under way when the
    // service first answers.
    QCOMPARE(sim.command(QStringLiteral("fault slow 700")), QStringList());
    Station station(sim.link());
    station.start();
    QTRY_VERIFY_WITH_TIMEOUT(run({QStringLiteral("--status")}).code != 2, kStartMs);
    QVERIFY(dataLines(home_).isEmpty());
    ::kill(pid_t(station.process.processId()), SIGTERM);
    QVERIFY(station.process.waitForFinished(15000));
    QCOMPARE(station.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(station.process.exitCode(), 0);
    QVERIFY(QString::fromLocal8Bit(station.process.readAllStandardOutput())
                .contains(QStringLiteral("SIGTERM: tessel-station ends the poll under way")));
    QVERIFY2(filesWithHalfLines(home_).isEmpty(), qPrintable(filesWithHalfLines(home_).join(u' ')));
    // The poll the stop found got its line, whole.
    QVERIFY(!dataLines(home_).isEmpty());
    for (const QString& line : dataLines(home_))
        QCOMPARE(line.count(u','), 7);
}

void tst_stationService::statusTellsContactAndNoService()
{
    int code = -1;
    statusJson(&code);
    QCOMPARE(code, 2);
    const Ran none = run({QStringLiteral("--status")});
    QCOMPARE(none.code, 2);
    QVERIFY2(none.out.contains(QStringLiteral("no tessel-station runs")), qPrintable(none.out));

    SimProcess sim({.model = "vq27", .serial = 7003});
    QString why;
    QVERIFY2(registerSim(sim, &why), qPrintable(why));
    Station station(sim.link());
    station.start();
    QTRY_VERIFY_WITH_TIMEOUT(contactOf(statusJson(&code)) == QStringLiteral("in contact"),
                             kStartMs);
    QCOMPARE(code, 0);
    QTRY_VERIFY_WITH_TIMEOUT(!dataLines(home_).isEmpty(), kLinesMs);
    const QJsonObject one =
        statusJson(&code).value(QStringLiteral("instruments")).toArray().first().toObject();
    QCOMPARE(one.value(QStringLiteral("model")).toString(), QStringLiteral("VQ-27SR Plus+"));
    QCOMPARE(one.value(QStringLiteral("serial")).toString(), QStringLiteral("7003"));
    QCOMPARE(one.value(QStringLiteral("port")).toString(), sim.link());
    QVERIFY(!one.value(QStringLiteral("lastLogged")).toString().isEmpty());
    QVERIFY(one.value(QStringLiteral("lastValues")).toObject().contains(QStringLiteral("GHI")));
    const QJsonObject ghi = one.value(QStringLiteral("qualityToday"))
                                .toObject()
                                .value(QStringLiteral("GHI_possible"))
                                .toObject();
    QVERIFY(ghi.value(QStringLiteral("tested")).toInt() >= 1);
    QVERIFY(ghi.value(QStringLiteral("passed")).toInt() <= ghi.value(QStringLiteral("tested")).toInt());
    const Ran text = run({QStringLiteral("--status")});
    QCOMPARE(text.code, 0);
    QVERIFY2(text.out.startsWith(QStringLiteral("VQ-27SR Plus+ 7003 on ") + sim.link() +
                                 QStringLiteral(": in contact since ")),
             qPrintable(text.out));
    QVERIFY2(text.out.contains(QStringLiteral("last logged 20")), qPrintable(text.out));
    QVERIFY2(text.out.contains(QStringLiteral("checks passed")), qPrintable(text.out));

    QCOMPARE(sim.command(QStringLiteral("fault silent")), QStringList());
    QTRY_VERIFY_WITH_TIMEOUT(contactOf(statusJson(&code)) == QStringLiteral("lost"), kLostMs);
    QCOMPARE(code, 1);
    const Ran lost = run({QStringLiteral("--status")});
    QCOMPARE(lost.code, 1);
    QVERIFY2(lost.out.contains(QStringLiteral(": lost since ")), qPrintable(lost.out));
    // The error log says so, as the window's does.
    QTRY_VERIFY(!home_.errorLogLines()
                     .filter(QStringLiteral("No answer from the instrument on ") + sim.link())
                     .isEmpty());
    QCOMPARE(sim.command(QStringLiteral("fault none")), QStringList());
    QTRY_VERIFY_WITH_TIMEOUT(
        !home_.errorLogLines()
             .filter(QStringLiteral("Contact with the instrument on ") + sim.link())
             .isEmpty(),
        kLostMs);
}

void tst_stationService::statusTellsThePublishersState()
{
    MqttBroker broker;
    QVERIFY(broker.start());
    SimProcess sim({.model = "vq27", .serial = 7004});
    QString why;
    QVERIFY2(registerSim(sim, &why), qPrintable(why));
    const QStringList records = QDir(home_.filePath(QStringLiteral("Settings")))
                                    .entryList({QStringLiteral("*_7004.txt")}, QDir::Files);
    QCOMPARE(records.size(), qsizetype(1));
    publishing::PublishingSettings settings;
    settings.enabled = true;
    settings.host = QStringLiteral("127.0.0.1");
    settings.port = broker.port();
    QVERIFY(appendFile(home_.filePath(QStringLiteral("Settings/") + records.first()),
                       publishing::recordLines(settings)));

    Station station(sim.link());
    station.start();
    const auto publishing = [] {
        int code = -1;
        return statusJson(&code)
            .value(QStringLiteral("instruments"))
            .toArray()
            .first()
            .toObject()
            .value(QStringLiteral("extensions"))
            .toObject();
    };
    QTRY_COMPARE_WITH_TIMEOUT(publishing().value(QStringLiteral("publishing")).toString(),
                              QStringLiteral("connected"), kStartMs);
    QVERIFY(publishing().value(QStringLiteral("queued")).isDouble());
    QVERIFY2(run({QStringLiteral("--status")}).out.contains(QStringLiteral("publishing=connected")),
             qPrintable(run({QStringLiteral("--status")}).out));

    // The broker goes away: the state says so, with the reason, and the samples queue.
    broker.stop();
    QTRY_VERIFY_WITH_TIMEOUT(publishing().value(QStringLiteral("publishing")).toString() !=
                                 QStringLiteral("connected"),
                             kLostMs);
    QTRY_VERIFY_WITH_TIMEOUT(publishing().value(QStringLiteral("queued")).toInt() >= 1, kLinesMs);
    QVERIFY(!publishing().value(QStringLiteral("publishingError")).toString().isEmpty());
}

void tst_stationService::theManagerHearsReadyAndTheWatchdog()
{
    SimProcess sim({.model = "vq38", .serial = 7004});
    QString why;
    QVERIFY2(registerSim(sim, &why), qPrintable(why));
    NotifySocket notify(home_.outerFilePath(QStringLiteral("notify")));
    QVERIFY(notify.ok());
    QProcessEnvironment env;
    env.insert(QStringLiteral("NOTIFY_SOCKET"), home_.outerFilePath(QStringLiteral("notify")));
    env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("3000000"));
    Station station(sim.link(), env);
    // Station() drops a NOTIFY_SOCKET of the test's own environment; this one is put back.
    QProcessEnvironment withSocket = station.process.processEnvironment();
    withSocket.insert(QStringLiteral("NOTIFY_SOCKET"), env.value(QStringLiteral("NOTIFY_SOCKET")));
    station.process.setProcessEnvironment(withSocket);
    station.start();
    QTRY_VERIFY_WITH_TIMEOUT(notify.saw(QStringLiteral("READY=1")), kStartMs);
    QTRY_VERIFY_WITH_TIMEOUT(notify.saw(QStringLiteral("WATCHDOG=1")), 5000);
    ::kill(pid_t(station.process.processId()), SIGTERM);
    QVERIFY(station.process.waitForFinished(15000));
    QVERIFY(notify.saw(QStringLiteral("STOPPING=1")));
}

void tst_stationService::theWindowOnTheServicesFolderSaysHowToStopIt()
{
    SimProcess sim({.model = "vq38", .serial = 7005});
    QString why;
    QVERIFY2(registerSim(sim, &why), qPrintable(why));
    Station station(sim.link());
    station.start();
    QTRY_VERIFY_WITH_TIMEOUT(run({QStringLiteral("--status")}).code == 0, kStartMs);

    QProcess window;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    window.setProcessEnvironment(env);
    window.start(QStringLiteral(TESSEL_APP_PATH), {});
    QVERIFY(window.waitForFinished(20000));
    QCOMPARE(window.exitCode(), 2);
    const QString said = QString::fromLocal8Bit(window.readAllStandardError());
    QVERIFY2(said.contains(QStringLiteral("tessel-station (process %1")
                               .arg(station.process.processId())),
             qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("systemctl stop tessel-station")), qPrintable(said));

    // A second service on the folder ends as well, naming the first.
    const Ran second = run({}, sim.link());
    QCOMPARE(second.code, 2);
    QVERIFY2(second.err.contains(QStringLiteral("systemctl stop tessel-station")),
             qPrintable(second.err));
}

void tst_stationService::badArgumentsAndAnEmptyFolderSayWhy_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("said");
    QTest::newRow("no instrument") << QStringList{} << 78 << "no instrument is registered";
    QTest::newRow("unknown argument") << QStringList{"--bogus"} << 64 << "unknown argument";
    QTest::newRow("add without port") << QStringList{"--add"} << 64 << "--add needs a port";
    QTest::newRow("bad parity") << QStringList{"--add", "/dev/null", "--parity", "X"} << 64
                                << "--parity is N, E or O";
    QTest::newRow("bad node") << QStringList{"--add", "/dev/null", "--node", "0"} << 64
                              << "--node is an address";
    QTest::newRow("two actions") << QStringList{"--status", "--autodetect"} << 64
                                 << "one at a time";
    QTest::newRow("remove unknown") << QStringList{"--remove", "999"} << 1
                                    << "no instrument is registered";
    QTest::newRow("add where none answers")
        << QStringList{"--add", "/nonexistent/port"} << 1 << "no QORD answered on /nonexistent";
}

void tst_stationService::badArgumentsAndAnEmptyFolderSayWhy()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, said);
    const Ran r = run(arguments);
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
    // Nothing registered on the way.
    QVERIFY(!readText(home_.filePath(QStringLiteral("Settings/settings.txt")))
                 .contains(QStringLiteral("serialNoList = 9")));
}

QTEST_GUILESS_MAIN(tst_stationService)
#include "tst_stationService.moc"
