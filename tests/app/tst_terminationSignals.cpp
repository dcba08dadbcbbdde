// SIGTERM, SIGINT and SIGHUP end Tessel as closing its window does: in this process, the signal
// arrives as a Qt signal and the old handling comes back afterwards; with the real program, the
// process ends by itself with exit code 0 and gives up the program folder's lock; and while it
// polls tessel-sim, the poll under way finishes and its line is the data file's last, whole; and
// with a modal popup open, its own event loop ends too.
#include "app/instanceLock.h"
#include "app/mainwindow.h"
#include "app/programEntry.h"
#include "app/terminationSignals.h"
#include "link/modbusMaster.h"
#include "records/QORD_Class.h"
#include "support/files.h"
#include "support/savedInstruments.h"
#include "support/simProcess.h"
#include "support/testHome.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

// Set in the environment of the program process: it runs the program, not the test.
constexpr char kProgramVariable[] = "TESSEL_TEST_TERMINATION_PROGRAM";
// A start of the program and its first logged polls on a loaded 2-core machine.
constexpr int kStartMs = 30000;
// The close waits for one poll run at most; the rest is the process's own end.
constexpr int kEndMs = 15000;
// Each reply this late keeps a poll run under way for a good part of every second, so the signal
// can be sent while one is, and stays well inside the poll's answer time-out.
const QString kSlowReplies = QStringLiteral("fault slow 400");
// A tracking band is logged at every poll.
const QString kTrackingBand = QStringLiteral("set mode 2");
// Data file lines before the first sample: the date and the column names.
constexpr int kHeaderLines = 2;
// Samples logged before the signal: the program is well past its start.
constexpr int kSamplesBefore = 2;

// Printed by the program process once a modal popup is up.
constexpr char kPopupOpenLine[] = "test: a popup is open";
constexpr int kPopupWatchMs = 20;

// The program, as main() runs it, connected as a user would once its window is up. Without a
// saved instrument, that opens the add-instrument dialog, modal, with its own event loop.
int runConnectedProgram(int argc, char** argv)
{
    return runProgram(argc, argv, [](MainWindow& w) {
        if (!w.arrayOfInstruments.empty())
            QDir().mkpath(w.arrayOfInstruments.front()->instrumentDataFolder());
        QTimer::singleShot(0, &w, [&w] {
            if (w.connect_Btn)
                w.connect_Btn->click();
        });
        auto* watch = new QTimer(&w);
        QObject::connect(watch, &QTimer::timeout, watch, [watch] {
            if (!QApplication::activeModalWidget())
                return;
            std::printf("%s\n", kPopupOpenLine);
            std::fflush(stdout);
            watch->stop();
        });
        watch->start(kPopupWatchMs);
    });
}

qint64 lockHolderPid(const QString& folder)
{
    QFile f(InstanceLock::lockFilePath(folder));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readLine().trimmed().toLongLong();
}

QProcessEnvironment programEnvironment(const QString& folder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSEL_HOME"), folder);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// This test binary started again as the program itself (runProgram), on the folder.
void startAsProgram(QProcess& program, const QString& folder)
{
    QProcessEnvironment env = programEnvironment(folder);
    env.insert(QString::fromLatin1(kProgramVariable), QStringLiteral("1"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(QCoreApplication::applicationFilePath(), {});
}

// The daily data files, oldest first (a run across midnight starts the next one).
QStringList dataFiles(const QString& folder)
{
    QStringList paths;
    for (const QFileInfo& file :
         QDir(folder).entryInfoList({QStringLiteral("2*.txt")}, QDir::Files, QDir::Name))
        paths << file.filePath();
    return paths;
}

int sampleCount(const QString& folder)
{
    int samples = 0;
    for (const QString& path : dataFiles(folder))
        samples += qMax(0, int(readLines(path).size()) - kHeaderLines);
    return samples;
}

constexpr int kSecondMs = 1000;
constexpr int kDayMs = 86400 * kSecondMs;
// Between the simulator's clock, taken from this computer's at its start, and this one's.
constexpr int kClockMarginMs = 100;

// How long ago the UTC second of the data file's last sample began, round midnight included;
// 0 while there is none.
int msSinceLastSampleSecond(const QString& folder)
{
    const QStringList paths = dataFiles(folder);
    if (paths.isEmpty())
        return 0;
    const QStringList lines = readLines(paths.last());
    if (lines.size() <= kHeaderLines)
        return 0;
    const QTime last = QTime::fromString(lines.last().section(u',', 0, 0), u"HH:mm:ss");
    if (!last.isValid())
        return 0;
    const int now = QDateTime::currentDateTimeUtc().time().msecsSinceStartOfDay();
    return (now - last.msecsSinceStartOfDay() + kDayMs) % kDayMs;
}

void addSignalRows()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// Ended by itself, normally and with 0, rather than by the signal's default action.
bool endedCleanly(QProcess& p)
{
    if (!p.waitForFinished(kEndMs)) {
        qWarning("the process did not end");
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("exit status %d, code %d", int(p.exitStatus()), p.exitCode());
        return false;
    }
    return true;
}

} // namespace

class tst_terminationSignals : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(home_.isValid()); }

    // Each signal, sent twice before the event loop runs, comes as two reports on this thread
    // and leaves the process alone; afterwards the signal's handling is what it was before.
    void eachSignalIsReportedAndTheOldHandlingComesBack_data() { addSignalRows(); }
    void eachSignalIsReportedAndTheOldHandlingComesBack()
    {
        QFETCH(int, signalNumber);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        struct sigaction before {};
        QCOMPARE(::sigaction(signalNumber, &ignore, &before), 0);
        {
            TerminationSignals listener;
            QVERIFY2(listener.isListening(), qPrintable(listener.failure()));
            QVERIFY(TerminationSignals::handledSignals().contains(signalNumber));
            QSignalSpy received(&listener, &TerminationSignals::received);
            QCOMPARE(::kill(::getpid(), signalNumber), 0);
            QCOMPARE(::kill(::getpid(), signalNumber), 0);
            QTRY_COMPARE(received.count(), 2);
            QCOMPARE(received.at(0).at(0).toInt(), signalNumber);
            QCOMPARE(received.at(1).at(0).toInt(), signalNumber);

            // The handlers are the process's: a second listener would take them from the first.
            TerminationSignals second;
            QVERIFY(!second.isListening());
            QVERIFY(!second.failure().isEmpty());
        }
        struct sigaction after {};
        QCOMPARE(::sigaction(signalNumber, &before, &after), 0);
        QVERIFY(after.sa_handler == SIG_IGN);
    }

    // The real program on its welcome screen: the signal ends it, normally and with 0, and the
    // folder's lock goes with it.
    void realProgramEndsAndReleasesTheFolder_data() { addSignalRows(); }
    void realProgramEndsAndReleasesTheFolder()
    {
        QFETCH(int, signalNumber);
        const QString folder = home_.filePath(QStringLiteral("welcome-%1").arg(signalNumber));
        QProcess program;
        program.setProcessEnvironment(programEnvironment(folder));
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(TESSEL_APP_PATH), {});
        QVERIFY2(program.waitForStarted(kStartMs), qPrintable(program.errorString()));
        // The lock is taken after the handlers are in place.
        QTRY_COMPARE_WITH_TIMEOUT(lockHolderPid(folder), program.processId(), kStartMs);

        QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
        QVERIFY(endedCleanly(program));
        QVERIFY(!QFile::exists(InstanceLock::lockFilePath(folder)));
        const QString said = QString::fromLocal8Bit(program.readAllStandardOutput());
        QVERIFY2(said.contains(TerminationSignals::signalName(signalNumber)), qPrintable(said));
        QLocalServer::removeServer(InstanceLock::serverName(folder));
    }

    // The program polling tessel-sim, signalled while a poll run holds the port: the run
    // finishes, its sample is logged as the data file's last line, whole, the port and the
    // folder are released and the process ends with 0. A second signal during the close changes
    // none of that.
    void pollingProgramFinishesThePoll_data()
    {
        QTest::addColumn<QList<int>>("signalNumbers");
        QTest::newRow("SIGTERM") << QList<int>{SIGTERM};
        QTest::newRow("SIGINT") << QList<int>{SIGINT};
        QTest::newRow("SIGHUP") << QList<int>{SIGHUP};
        QTest::newRow("SIGTERM, then SIGINT while closing") << QList<int>{SIGTERM, SIGINT};
    }
    void pollingProgramFinishesThePoll()
    {
        QFETCH(QList<int>, signalNumbers);
        TestHome home;
        QVERIFY(home.isValid());
        saved::Record record;
        SimProcess sim(SimProcess::Options{
            .serial = record.serial.toInt(), .baud = record.baudrate, .parity = 'E'});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        QVERIFY(sim.command(kTrackingBand).isEmpty());
        QVERIFY(sim.command(kSlowReplies).isEmpty());
        record.comport = sim.link();
        QVERIFY(saved::writeInstruments(home, {record}));
        const QString dataFolder =
            home.filePath(QStringLiteral("Data/%1_%2").arg(record.name, record.serial));
        const QString portLock = serialPortLockFilePath(sim.link());

        QProcess program;
        startAsProgram(program, home.path());
        QVERIFY2(program.waitForStarted(kStartMs), qPrintable(program.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(sampleCount(dataFolder) >= kSamplesBefore, kStartMs);

        // A run under way holds the port's lock, and its sample is not in the files yet: the
        // count is the same before and after the lock is seen. The program logs one line per
        // second of the instrument's clock, and back-to-back runs often read the same second,
        // so the run must be one whose sample is new: it took the lock after the last logged
        // second had ended (the simulator's clock is this computer's), with no line written
        // since.
        int logged = -1;
        std::optional<int> freeAfterLastSecond; // the count when the lock was last seen free
        const auto newSampleUnderWay = [&] {
            const int before = sampleCount(dataFolder);
            if (!QFile::exists(portLock)) {
                freeAfterLastSecond.reset();
                if (msSinceLastSampleSecond(dataFolder) >= kSecondMs + kClockMarginMs)
                    freeAfterLastSecond = before;
                return false;
            }
            logged = sampleCount(dataFolder);
            return logged == before && freeAfterLastSecond == logged;
        };
        QTRY_VERIFY_WITH_TIMEOUT(newSampleUnderWay(), kStartMs);
        for (const int number : std::as_const(signalNumbers))
            QCOMPARE(::kill(pid_t(program.processId()), number), 0);

        QVERIFY(endedCleanly(program));
        QVERIFY(!QFile::exists(InstanceLock::lockFilePath(home.path())));
        QVERIFY(!QFile::exists(portLock));
        QCOMPARE(sampleCount(dataFolder), logged + 1);
        const QString dataFile = dataFiles(dataFolder).last();
        const QByteArray bytes = readBytes(dataFile);
        QVERIFY(bytes.endsWith('\n'));
        const QStringList lines = readLines(dataFile);
        QCOMPARE(lines.last().split(u',').size(), lines.at(1).split(u',').size());
        const QString said = QString::fromLocal8Bit(program.readAllStandardOutput());
        QVERIFY2(said.contains(TerminationSignals::signalName(signalNumbers.first())),
                 qPrintable(said));
        QLocalServer::removeServer(InstanceLock::serverName(home.path()));
    }

    // A stop while the add-instrument dialog searches the ports: the popup's own event loop ends
    // too, and the process with it, normally.
    void programWithAPopupOpenEnds()
    {
        TestHome home;
        QVERIFY(home.isValid());
        QProcess program;
        startAsProgram(program, home.path());
        QVERIFY2(program.waitForStarted(kStartMs), qPrintable(program.errorString()));
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += program.readAllStandardOutput()).contains(kPopupOpenLine),
                                 kStartMs);

        QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
        QVERIFY(endedCleanly(program));
        QVERIFY(!QFile::exists(InstanceLock::lockFilePath(home.path())));
        QLocalServer::removeServer(InstanceLock::serverName(home.path()));
    }

private:
    TestHome home_;
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kProgramVariable))
        return runConnectedProgram(argc, argv);
    QApplication app(argc, argv);
    tst_terminationSignals test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_terminationSignals.moc"
