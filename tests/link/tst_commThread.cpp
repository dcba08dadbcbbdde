#include "errors/errorLog.h"
#include "link/QORD_Dicts.h"
#include "link/commands_QORD.h"
#include "link/modbusMaster.h"
#include "support/simProcess.h"
#include "support/testHome.h"
#include "support/threadSpy.h"

#include <QElapsedTimer>
#include <QLockFile>
#include <QTest>

namespace {

// Milliseconds allowed for a signal to arrive, or for the thread where a test waits on it
// directly.
constexpr int kRunTimeoutMs = 8000;

// Callers start the simulator first, because its link becomes the port. A simulator started
// without line options answers at these settings and node 1, so a test that wants another port or
// node overrides the field after this call.
void pointAt(commThread& worker, const SimProcess& sim, const QString& model)
{
    worker.comport = sim.link();
    worker.model = model;
    worker.baudrate = 19200;
    worker.parity = Parity::Even;
    worker.stopbits = StopBits::One;
    worker.node = 1;
}

// One poll run, as the clock tick starts it; true when returnResponse came.
bool pollOnce(commThread& worker)
{
    ThreadSpy polled(&worker, &commThread::returnResponse);
    worker.start();
    const bool signalled = polled.wait(kRunTimeoutMs);
    worker.wait();
    return signalled && polled.size() == 1;
}

bool writeOnce(commThread& worker, const WriteList& list)
{
    ThreadSpy written(&worker, &commThread::writeResponse);
    worker.startWrite(list);
    const bool signalled = written.wait(kRunTimeoutMs);
    worker.wait();
    return signalled;
}

// The values of every read row, for comparing with what the simulator serves.
ValueTable readRows(const ValueTable& values, const RegisterMap& map)
{
    // A name absent from values still gets an entry, so two tables built from one map have the
    // same keys and a lost value shows up as a difference.
    ValueTable rows;
    for (int i = 0; i < map.size(); ++i)
        if (map.isRead(i))
            rows.insert(map.at(i).name, values.value(map.at(i).name));
    return rows;
}

} // namespace

class TestCommThread : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        // The program hands the log its file at start-up; the workers only write to it.
        errorlog::setUp(home.filePath("errorLog.log"));
    }

    // Both names in a row must mean the same instrument: the simulator serves the image of
    // simModel, while the register map is chosen from model.
    void goodPollEqualsTheSimulatorsImage_data()
    {
        QTest::addColumn<QString>("simModel");
        QTest::addColumn<QString>("model");
        QTest::newRow("shadowband") << "vq27" << kModelVQ27;
        QTest::newRow("direct and diffuse") << "vq38" << kModelVQ38;
    }
    void goodPollEqualsTheSimulatorsImage()
    {
        QFETCH(QString, simModel);
        QFETCH(QString, model);
        SimProcess sim({.model = simModel});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        RegisterMap& map = registerMapForModel(model);
        commThread worker(map);
        pointAt(worker, sim, model);
        // Before its first poll the worker holds kNA, so the values compared below must come from
        // the run.
        QCOMPARE(worker.readValuesDict.value("GHI"), kNA);

        // The poll and sim.image read the registers at different moments; they can be compared
        // exactly because nothing changes in between.
        sim.command("freeze on");
        QVERIFY(pollOnce(worker));
        QVERIFY(!worker.errorFlag);
        QCOMPARE(worker.tries, 0);
        const ValueTable expected = decodeImage(sim.image(map), map);
        QCOMPARE(readRows(worker.readValuesDict, map), readRows(expected, map));
        // The comparison above covers read rows; this one shows that the table has as many entries
        // as the map has rows.
        QCOMPARE(worker.readValuesDict.size(), map.size());
        QVERIFY(worker.readValuesDict.value("timeStamp") != kNA);
        QVERIFY(worker.readValuesDict.value("serialNo") != kNA);
    }

    // Over four silent polls tries goes 1, 2, 3, 4. At 1 and 2 the last good values stay and
    // errorFlag is down; from 3 on the flag is up and the read rows are kNA. One good poll brings
    // tries back to 0.
    void twoHiddenFailuresThenNA()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        commThread worker(VQ27RegisterDictionary());
        pointAt(worker, sim, kModelVQ27);
        QVERIFY(pollOnce(worker));
        // Without a good poll first the table would hold kNA from the outset, and keeping old
        // values would look the same as blanking them.
        const ValueTable good = worker.readValuesDict;
        const qsizetype logged = home.errorLogLines().size();

        sim.command("fault silent");
        for (int failed = 1; failed <= 2; ++failed) {
            QVERIFY(pollOnce(worker));
            QVERIFY2(!worker.errorFlag, "the first two failed polls stay hidden");
            QCOMPARE(worker.tries, failed);
            QCOMPARE(worker.readValuesDict, good);
        }
        // Going one past the threshold shows that the count keeps rising and the values stay kNA,
        // instead of the hidden phase starting again.
        for (int failed = 3; failed <= 4; ++failed) {
            QVERIFY(pollOnce(worker));
            QVERIFY(worker.errorFlag);
            QCOMPARE(worker.tries, failed);
            for (int i = 0; i < VQ27RegisterDictionary().size(); ++i)
                if (VQ27RegisterDictionary().isRead(i))
                    QCOMPARE(worker.readValuesDict.value(VQ27RegisterDictionary().at(i).name), kNA);
        }
        // No answer is expected on a lost line: nothing goes to the error log.
        QCOMPARE(home.errorLogLines().size(), logged);
        // The failure is kept out of the log, but its text still reaches latestError.
        QVERIFY(worker.latestError.contains("NoResponseError"));

        sim.command("fault none");
        QVERIFY(pollOnce(worker));
        QVERIFY(!worker.errorFlag);
        QCOMPARE(worker.tries, 0);
        QVERIFY(worker.readValuesDict.value("serialNo") != kNA);
    }

    void garbledRepliesAreLogged_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("words");
        QTest::newRow("crc") << "fault crc" << "CRC";
        QTest::newRow("exception") << "fault exception 4" << "exception reply 4";
        QTest::newRow("another slave") << "fault wrong-slave" << "another slave address";
    }
    void garbledRepliesAreLogged()
    {
        QFETCH(QString, fault);
        QFETCH(QString, words);
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        sim.command(fault);
        commThread worker(VQ27RegisterDictionary());
        pointAt(worker, sim, kModelVQ27);
        const qsizetype logged = home.errorLogLines().size();
        QVERIFY(pollOnce(worker));
        QCOMPARE(worker.tries, 1);
        const QStringList lines = home.errorLogLines();
        QCOMPARE(lines.size(), logged + 1);
        QVERIFY2(lines.last().contains("<class 'InvalidResponseError'>"), qPrintable(lines.last()));
        QVERIFY2(lines.last().contains(words), qPrintable(lines.last()));
        // Taking the section from field 1 on drops the part up to the first separator: a line "T -
        // ERROR: M" yields M, which must equal latestError.
        QCOMPARE(worker.latestError, lines.last().section(" - ERROR: ", 1));
    }

    void absentAndBusyPortsAreNotLogged()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        const qsizetype logged = home.errorLogLines().size();
        commThread worker(VQ27RegisterDictionary());
        pointAt(worker, sim, kModelVQ27);
        worker.comport = home.filePath("ttyGone");
        QVERIFY(pollOnce(worker));
        QCOMPARE(worker.tries, 1);

        ModbusMaster holder(sim.link(), 1);
        holder.setLine(19200, Parity::Even, StopBits::One);
        // The first transaction opens the port, and holder keeps it until close(), so the worker's
        // next poll finds it busy.
        holder.readRegister(0);
        worker.comport = sim.link();
        QVERIFY(pollOnce(worker));
        // An absent port and then a busy one add up in the same count of failures in a row.
        QCOMPARE(worker.tries, 2);
        QCOMPARE(home.errorLogLines().size(), logged);
        holder.close();
        QVERIFY(pollOnce(worker));
        QCOMPARE(worker.tries, 0);
    }

    void skipFlagAloneDoesNothing()
    {
        commThread worker(VQ27RegisterDictionary());
        worker.comport = home.filePath("never-opened");
        worker.skipFlag = true;
        ThreadSpy polled(&worker, &commThread::returnResponse);
        ThreadSpy written(&worker, &commThread::writeResponse);
        QElapsedTimer timer;
        timer.start();
        worker.start();
        QVERIFY(worker.wait(kRunTimeoutMs));
        // No transaction: not even the pause that follows every poll.
        QVERIFY(timer.elapsed() < commThread::kPollPauseMs);
        QCoreApplication::processEvents();
        QCOMPARE(polled.size(), 0);
        QCOMPARE(written.size(), 0);
        QCOMPARE(worker.tries, 0);
    }

    void writeListInOrder()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        commThread worker(VQ27RegisterDictionary());
        pointAt(worker, sim, kModelVQ27);
        ThreadSpy polled(&worker, &commThread::returnResponse);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(writeOnce(worker, {{"NODE_ID", 5}, {"update", 1}}));
        QVERIFY(timer.elapsed() >= commThread::kWriteSettleMs);
        QVERIFY(!worker.errorFlag);
        QVERIFY(worker.detailedResponse.isEmpty());
        QCOMPARE(polled.size(), 0);
        QCOMPARE(sim.writes(), QStringList({"NODE_ID 5", "update 1"}));
        QVERIFY(worker.writeFlag && worker.skipFlag); // cleared by the GUI, not by the run

        // The instrument now answers at its new node only.
        worker.writeFlag = worker.skipFlag = false;
        worker.node = 5;
        QVERIFY(pollOnce(worker));
        QVERIFY(!worker.errorFlag);
        QCOMPARE(worker.readValuesDict.value("NODE_ID"), QStringLiteral("5"));
    }

    void failedWrite()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        commThread worker(VQ27RegisterDictionary());
        pointAt(worker, sim, kModelVQ27);
        sim.command("fault exception 3");
        const qsizetype logged = home.errorLogLines().size();
        // The list has two entries, yet the failed run adds one log line.
        QVERIFY(writeOnce(worker, {{"bandOffset", 7}, {"update", 1}}));
        QVERIFY(worker.errorFlag);
        QCOMPARE(worker.detailedResponse, QStringLiteral("Failed to write register"));
        QCOMPARE(home.errorLogLines().size(), logged + 1);

        // No answer is not logged, but still a failed write.
        sim.command("fault silent");
        // Emptied by hand, so the check below cannot pass on the text left by the first failure.
        worker.detailedResponse.clear();
        QVERIFY(writeOnce(worker, {{"update", 1}}));
        QVERIFY(worker.errorFlag);
        QCOMPARE(worker.detailedResponse, QStringLiteral("Failed to write register"));
        QCOMPARE(home.errorLogLines().size(), logged + 1);
    }

    void unknownRegisterWritesNothing()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        commThread worker(VQ27RegisterDictionary());
        pointAt(worker, sim, kModelVQ27);
        const qsizetype logged = home.errorLogLines().size();
        // NODE_ID stands ahead of the unknown name and is still not written, so a bad name stops
        // the list before its first write. Otherwise the instrument could be left half changed,
        // for instance at a new node.
        QVERIFY(writeOnce(worker, {{"NODE_ID", 5}, {"noSuchRegister", 1}, {"update", 1}}));
        QVERIFY(worker.errorFlag);
        QCOMPARE(worker.detailedResponse, QStringLiteral("Failed to write register"));
        QCOMPARE(sim.writes(), QStringList());
        const QStringList lines = home.errorLogLines();
        QCOMPARE(lines.size(), logged + 1);
        QVERIFY(lines.last().contains("<class 'KeyError'>"));
        QVERIFY(lines.last().contains("noSuchRegister"));
    }

    void writeToAbsentPortIsRetried()
    {
        commThread worker(VQ27RegisterDictionary());
        worker.comport = home.filePath("ttyGone");
        ThreadSpy written(&worker, &commThread::writeResponse);
        worker.startWrite({{"update", 1}});
        QVERIFY(worker.wait(kRunTimeoutMs));
        QCoreApplication::processEvents();
        QCOMPARE(written.size(), 0);
        QVERIFY(worker.errorFlag);
        QVERIFY(worker.writeFlag);
        QVERIFY(worker.detailedResponse.isEmpty());
    }

    void unplugInTheMiddleOfARun()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        commThread worker(VQ27RegisterDictionary());
        pointAt(worker, sim, kModelVQ27);
        sim.command("fault slow 400");
        const QString lockPath = serialPortLockFilePath(sim.link());
        ThreadSpy polled(&worker, &commThread::returnResponse);
        worker.start();
        // Unplugged while the worker waits for the reply.
        QTest::qWait(150);
        sim.command("unplug");
        QVERIFY(polled.wait(kRunTimeoutMs));
        worker.wait();
        QCOMPARE(worker.tries, 1);
        // The run closed its port: nobody holds the lock.
        QLockFile lock(lockPath);
        QVERIFY(lock.tryLock(0));
        lock.unlock();

        sim.command("replug");
        sim.command("fault none");
        QVERIFY(pollOnce(worker));
        QVERIFY(!worker.errorFlag);
        QCOMPARE(worker.tries, 0);
    }

    // The set a change of the line settings left behind is tried by the run that tells the loss
    // of contact, once in each spell of failed polls; where it answers, the worker stays.
    void otherLineTriedOncePerSpell()
    {
        using Outcome = commThread::OtherLineOutcome;
        SimProcess sim({.baud = 38400});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        commThread worker(VQ27RegisterDictionary());
        pointAt(worker, sim, kModelVQ27); // 19200: no answer
        worker.otherLine = LineSettings{9600, Parity::Even, StopBits::One, 1};
        const auto outcomes = [&](int polls) {
            QList<int> seen;
            for (int i = 0; i < polls; ++i)
                seen << (pollOnce(worker) ? int(worker.otherLineOutcome) : -1);
            return seen;
        };
        QCOMPARE(outcomes(4), (QList<int>{int(Outcome::NotTried), int(Outcome::NotTried),
                                          int(Outcome::NoAnswer), int(Outcome::NotTried)}));
        QVERIFY(worker.errorFlag);
        QCOMPARE(worker.baudrate, 19200);

        // A good poll ends the spell; in the next one the other set answers.
        worker.baudrate = 38400;
        QVERIFY(pollOnce(worker));
        QVERIFY(!worker.errorFlag);
        worker.baudrate = 19200;
        worker.otherLine = LineSettings{38400, Parity::Even, StopBits::One, 1};
        QCOMPARE(outcomes(3), (QList<int>{int(Outcome::NotTried), int(Outcome::NotTried),
                                          int(Outcome::Answered)}));
        QVERIFY(!worker.errorFlag);
        QCOMPARE(worker.tries, 0);
        QVERIFY(worker.pollFailure.isEmpty());
        QVERIFY(worker.readValuesDict.value("serialNo") != kNA);
        QCOMPARE(worker.baudrate, 38400);
        QCOMPARE(worker.otherLine->baudrate, 19200);
        QCOMPARE(outcomes(1), QList<int>{int(Outcome::NotTried)});
        QVERIFY(!worker.errorFlag);
    }

    // The GUI reads a run's fields in the slot of its signal, which comes after the run ended:
    // a run started in between would write them under the slot. A list handed over meanwhile
    // waits for the read; a worker nobody listens to never waits.
    void nothingRunsBeforeTheResultIsRead()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        commThread worker(VQ27RegisterDictionary());
        pointAt(worker, sim, kModelVQ27);
        QVERIFY(pollOnce(worker));
        QVERIFY(worker.resultUnread());

        ThreadSpy written(&worker, &commThread::writeResponse);
        worker.handOverWrite({{"NODE_ID", 5}});
        QVERIFY(!worker.isRunning());
        QVERIFY(worker.writeHandedOver());
        worker.resultRead();
        QVERIFY(written.wait(kRunTimeoutMs));
        worker.wait();
        QCOMPARE(sim.writes(), QStringList({"NODE_ID 5"}));
        QVERIFY(!worker.writeHandedOver());

        commThread unheard(VQ27RegisterDictionary());
        pointAt(unheard, sim, kModelVQ27);
        unheard.start();
        QVERIFY(unheard.wait(kRunTimeoutMs));
        QVERIFY(!unheard.resultUnread());
        QVERIFY(unheard.readValuesDict.value("serialNo") != kNA);
    }

private:
    TestHome home;
};

// Provides a QCoreApplication without a GUI, whose event loop the signal spies need while they
// wait.
QTEST_GUILESS_MAIN(TestCommThread)
#include "tst_commThread.moc"
