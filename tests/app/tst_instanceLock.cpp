// One running Tessel per program folder: the lock in the folder, what a second start says, and a
// lock left by a killed copy being taken over; in this process and with the real program.
#include "app/instanceLock.h"
#include "support/testHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <future>

namespace {

// A start of the whole program under a loaded 2-core machine; it normally takes about a second.
constexpr int kAppStartMs = 30000;

qint64 lockHolderPid(const QString& folder)
{
    QFile f(InstanceLock::lockFilePath(folder));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readLine().trimmed().toLongLong();
}

} // namespace

class tst_instanceLock : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(home_.isValid());
        folder_ = home_.filePath("program");
    }

    void cleanupTestCase()
    {
        // Copies killed by the test leave their socket behind.
        QLocalServer::removeServer(InstanceLock::serverName(folder_));
    }

    // The second lock on a folder names this process and reaches it; once the first is gone the
    // folder can be taken again.
    void secondLockNamesTheHolderAndReachesIt()
    {
        auto first = std::make_unique<InstanceLock>(folder_);
        QCOMPARE(first->state(), InstanceLock::State::Held);
        QCOMPARE(lockHolderPid(folder_), QCoreApplication::applicationPid());

        InstanceLock second(folder_);
        QCOMPARE(second.state(), InstanceLock::State::HeldElsewhere);
        QCOMPARE(second.holder().pid, QCoreApplication::applicationPid());
        QVERIFY(!second.holder().host.isEmpty());
        QVERIFY(second.holder().since.isValid());

        // The holder answers on this thread's event loop, so the asking runs on another.
        QSignalSpy comeForward(first.get(), &InstanceLock::comeForwardRequested);
        std::future<bool> asked =
            std::async(std::launch::async, [&] { return second.askHolderToComeForward(); });
        QTRY_COMPARE(comeForward.count(), 1);
        QVERIFY(asked.get());

        first.reset();
        QVERIFY(!QFile::exists(InstanceLock::lockFilePath(folder_)));
        InstanceLock third(folder_);
        QCOMPARE(third.state(), InstanceLock::State::Held);
    }

    void folderThatCannotHoldALock()
    {
        QVERIFY(QFile(home_.filePath("plainFile")).open(QIODevice::WriteOnly));
        InstanceLock lock(home_.filePath("plainFile/program"));
        QCOMPARE(lock.state(), InstanceLock::State::Unavailable);
        QVERIFY(!lock.failure().isEmpty());
        QVERIFY(!lock.askHolderToComeForward());
    }

    void alreadyRunningText_data()
    {
        QTest::addColumn<qint64>("pid");
        QTest::addColumn<bool>("broughtForward");
        QTest::addColumn<QStringList>("said");
        QTest::newRow("brought forward")
            << qint64(4711) << true
            << QStringList{"process 4711 on station-pc", "running since 2024-05-01 12:30:05",
                           "this copy ends", "brought forward"};
        QTest::newRow("holder did not answer")
            << qint64(4711) << false << QStringList{"process 4711", "end that process"};
        QTest::newRow("holder unknown")
            << qint64(0) << false << QStringList{"another process", "/station/Tessel"};
    }
    void alreadyRunningText()
    {
        QFETCH(qint64, pid);
        QFETCH(bool, broughtForward);
        QFETCH(QStringList, said);
        InstanceLock::Holder holder;
        holder.pid = pid;
        if (pid) {
            holder.host = QStringLiteral("station-pc");
            holder.since = QDateTime(QDate(2024, 5, 1), QTime(12, 30, 5));
        }
        const QString text = ::alreadyRunningText("/station/Tessel", holder, broughtForward);
        for (const QString& part : said)
            QVERIFY2(text.contains(part), qPrintable(part + "\n--- in ---\n" + text));
    }

    // The real program twice on one folder: the second ends at once, non-zero, naming the first;
    // after the first is killed (its lock file left behind) a new start takes the folder.
    void realProgramTwiceOnOneFolder()
    {
        const QString folder = home_.filePath("app");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TESSEL_HOME", folder);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        const auto start = [&](QProcess& p) {
            p.setProcessEnvironment(env);
            p.setProgram(QStringLiteral(TESSEL_APP_PATH));
            p.start();
            QVERIFY2(p.waitForStarted(kAppStartMs), qPrintable(p.errorString()));
        };
        const auto expectRefused = [&](qint64 holderPid) {
            QProcess second;
            start(second);
            QVERIFY(second.waitForFinished(kAppStartMs));
            QCOMPARE(second.exitStatus(), QProcess::NormalExit);
            QVERIFY(second.exitCode() != 0);
            const QString said = QString::fromLocal8Bit(second.readAllStandardError());
            QVERIFY2(said.contains(QStringLiteral("process %1").arg(holderPid)), qPrintable(said));
            QVERIFY2(said.contains(folder), qPrintable(said));
        };

        QProcess first;
        start(first);
        QTRY_COMPARE_WITH_TIMEOUT(lockHolderPid(folder), first.processId(), kAppStartMs);
        expectRefused(first.processId());
        QCOMPARE(first.state(), QProcess::Running);

        first.kill();
        QVERIFY(first.waitForFinished(kAppStartMs));
        QVERIFY(QFile::exists(InstanceLock::lockFilePath(folder)));

        QProcess next;
        start(next);
        QTRY_COMPARE_WITH_TIMEOUT(lockHolderPid(folder), next.processId(), kAppStartMs);
        expectRefused(next.processId());
        QCOMPARE(next.state(), QProcess::Running);
        next.kill();
        QVERIFY(next.waitForFinished(kAppStartMs));
        QLocalServer::removeServer(InstanceLock::serverName(folder));
    }

private:
    TestHome home_;
    QString folder_;
};

QTEST_GUILESS_MAIN(tst_instanceLock)
#include "tst_instanceLock.moc"
