#include "errors/errorLog.h"
#include "link/QORD_Dicts.h"
#include "link/modbusMaster.h"
#include "link/portLock.h"
#include "support/simProcess.h"
#include "support/testHome.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Long enough for thousands of lock attempts per master, short enough for a 2-core CI machine.
constexpr auto kContentionRun = std::chrono::seconds(2);
constexpr int kContenders = 4;

QByteArray lockOf(qint64 pid, const QByteArray& host = QSysInfo::machineHostName().toUtf8())
{
    return QByteArray::number(pid) + "\nsomeprogram\n" + host + '\n';
}

// A pid no process has: above the kernel's pid limit.
constexpr qint64 kDeadPid = 2147483646;

bool writeLockFile(const QString& path, const QByteArray& contents, int ageSeconds)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(contents) != contents.size() || !f.flush())
        return false;
    return f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                         QFileDevice::FileModificationTime);
}

// A window of one exchange that lies wholly inside the time its master held the port.
struct HeldWindow {
    SteadyClock::time_point start;
    SteadyClock::time_point end;
    int written;
};

} // namespace

class TestPortLock : public QObject {
    Q_OBJECT
private slots:
    void existingLockFile_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("takenOver");
        QTest::addColumn<qint64>("holder");
        const qint64 self = QCoreApplication::applicationPid();
        QTest::newRow("live process") << lockOf(self) << 0 << false << self;
        QTest::newRow("live process, old lock") << lockOf(self) << 3600 << false << self;
        QTest::newRow("process gone") << lockOf(kDeadPid) << 0 << true << qint64(0);
        QTest::newRow("process on another host")
            << lockOf(kDeadPid, "elsewhere.example") << 0 << false << kDeadPid;
        // Another program creates its lock file and then writes it: not stale meanwhile.
        QTest::newRow("empty, being written") << QByteArray() << 0 << false << qint64(0);
        QTest::newRow("partial pid, being written") << QByteArray("12") << 0 << false << qint64(0);
        QTest::newRow("empty, left long ago") << QByteArray() << 3600 << true << qint64(0);
        QTest::newRow("garbage, left long ago") << QByteArray("\x01\x02zz") << 3600 << true
                                                << qint64(0);
    }
    void existingLockFile()
    {
        QFETCH(QByteArray, contents);
        QFETCH(int, ageSeconds);
        QFETCH(bool, takenOver);
        QFETCH(qint64, holder);
        QTemporaryDir dir;
        const QString path = dir.filePath("LCK..ttyX");
        QVERIFY(writeLockFile(path, contents, ageSeconds));

        PortLock lock(path);
        qint64 seen = -1;
        const PortLock::Result result = lock.tryLock(&seen);
        QCOMPARE(result, takenOver ? PortLock::Result::Locked : PortLock::Result::Held);
        if (!takenOver) {
            QCOMPARE(seen, holder);
            QFile untouched(path);
            QVERIFY(untouched.open(QIODevice::ReadOnly));
            QCOMPARE(untouched.readAll(), contents);
            return;
        }
        QFile mine(path);
        QVERIFY(mine.open(QIODevice::ReadOnly));
        QVERIFY(mine.readAll().startsWith(
            QByteArray::number(QCoreApplication::applicationPid()) + '\n'));
        lock.unlock();
        QVERIFY(!QFile::exists(path));
        // Nothing else of the lock is left in the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void heldUntilReleased()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("LCK..ttyX");
        PortLock first(path);
        QCOMPARE(first.tryLock(), PortLock::Result::Locked);
        PortLock second(path);
        qint64 holder = 0;
        QCOMPARE(second.tryLock(&holder), PortLock::Result::Held);
        QCOMPARE(holder, QCoreApplication::applicationPid());
        first.unlock();
        QCOMPARE(second.tryLock(), PortLock::Result::Locked);
    }

    // Where no lock file can be made, a lock that another program holds still keeps us out.
    void noLockCanBeMade()
    {
        QTemporaryDir dir;
        // The lock's own name fits the folder; the name it is first written under does not. That
        // fails for root too, unlike a folder without write permission.
        const QString path = dir.filePath(QStringLiteral("LCK..") + QString(245, u'x'));
        PortLock lock(path);
        QCOMPARE(lock.tryLock(), PortLock::Result::Unavailable);
        QVERIFY(!lock.isLocked());

        QVERIFY(writeLockFile(path, lockOf(QCoreApplication::applicationPid()), 0));
        qint64 holder = 0;
        QCOMPARE(lock.tryLock(&holder), PortLock::Result::Held);
        QCOMPARE(holder, QCoreApplication::applicationPid());
    }

    // Masters that each poll and write as fast as they can on one port: the lock lets one
    // exchange at a time through, the others are turned away before they touch the line.
    void contendingMasters()
    {
        TestHome home;
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        const int address = VQ27RegisterDictionary().row("bandOffset").address;
        // Every write gets its own value, so the simulator's log says whose write came when.
        constexpr int kWritesPerContender = 65536 / kContenders;

        std::mutex mutex;
        QList<HeldWindow> windows;
        QStringList failures;
        int busy = 0;
        const auto deadline = SteadyClock::now() + kContentionRun;
        auto contend = [&](int index) {
            ModbusMaster master(sim.link(), 1);
            master.setLine(19200, Parity::Even, StopBits::One);
            for (int n = 0; n < kWritesPerContender && SteadyClock::now() < deadline; ++n) {
                const int value = n * kContenders + index;
                try {
                    master.readRegisters(90);
                    const auto start = SteadyClock::now();
                    master.writeRegister(address, value, false);
                    const auto end = SteadyClock::now();
                    master.close();
                    const std::lock_guard guard(mutex);
                    windows.append({start, end, value});
                } catch (const TesselError& e) {
                    master.close();
                    const std::lock_guard guard(mutex);
                    if (e.kind() == kind::PermissionError)
                        ++busy;
                    else
                        failures.append(e.kind() + ": " + e.message());
                }
            }
        };
        std::vector<std::thread> contenders;
        for (int i = 0; i < kContenders; ++i)
            contenders.emplace_back(contend, i);
        for (std::thread& t : contenders)
            t.join();

        failures.removeDuplicates();
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join('\n')));
        QVERIFY2(busy > 0 && windows.size() > kContenders,
                 qPrintable(QStringLiteral("%1 exchanges, %2 turned away")
                                .arg(windows.size())
                                .arg(busy)));
        std::sort(windows.begin(), windows.end(),
                  [](const HeldWindow& a, const HeldWindow& b) { return a.start < b.start; });
        for (qsizetype i = 1; i < windows.size(); ++i)
            QVERIFY2(windows[i].start >= windows[i - 1].end,
                     qPrintable(QStringLiteral("exchanges writing %1 and %2 overlapped")
                                    .arg(windows[i - 1].written)
                                    .arg(windows[i].written)));
        // The unit heard exactly the writes that succeeded, one after the other.
        QStringList expected;
        for (const HeldWindow& w : windows)
            expected.append(QStringLiteral("bandOffset %1").arg(w.written));
        QCOMPARE(sim.writes(), expected);

        const QFileInfo lockFile(serialPortLockFilePath(sim.link()));
        QVERIFY(!lockFile.exists());
        // The lock itself and the temporary names it is written under; other ports' locks (of
        // tests running beside this one) are theirs.
        const QStringList ours = {lockFile.fileName(),
                                  u'.' + lockFile.fileName() + QStringLiteral(".??????")};
        const QStringList leftovers =
            QDir(lockFile.path()).entryList(ours, QDir::Files | QDir::Hidden | QDir::System);
        QCOMPARE(leftovers, QStringList());
    }
};

QTEST_GUILESS_MAIN(TestPortLock)
#include "tst_portLock.moc"
