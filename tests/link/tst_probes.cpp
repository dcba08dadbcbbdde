#include "errors/errorLog.h"
#include "link/autodetectThread.h"
#include "support/simProcess.h"
#include "support/testHome.h"
#include "support/threadSpy.h"

#include <QTest>

namespace {
constexpr int kRunTimeoutMs = 8000;
}

class TestProbes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        // The program hands the log its file at start-up; the workers only write to it.
        errorlog::setUp(home.filePath("errorLog.log"));
    }

    void identityOfEachModel_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("code");
        QTest::newRow("shadowband") << "vq27" << "3";
        QTest::newRow("direct and diffuse") << "vq38" << "9002";
    }
    void identityOfEachModel()
    {
        QFETCH(QString, model);
        QFETCH(QString, code);
        SimProcess sim({.model = model, .serial = 4321, .firmware = 107});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        autodetectThread probe;
        probe.comport = sim.link();
        probe.detailedResponse = "stale";
        ThreadSpy done(&probe, &autodetectThread::notBusy);
        probe.start();
        QVERIFY(done.wait(kRunTimeoutMs));
        probe.wait();
        QVERIFY(!probe.errorFlag);
        QVERIFY(probe.detailedResponse.isEmpty());
        QCOMPARE(probe.firmwareVersion, QStringLiteral("107"));
        QCOMPARE(probe.serialNo, QStringLiteral("4321"));
        QCOMPARE(probe.sensorModel, code);
    }

    void identityOnAMissingPortLogsNothing()
    {
        autodetectThread probe;
        probe.comport = home.filePath("ttyNone");
        probe.serialNo = "left over";
        const qsizetype logged = home.errorLogLines().size();
        ThreadSpy done(&probe, &autodetectThread::notBusy);
        probe.start();
        QVERIFY(done.wait(kRunTimeoutMs));
        probe.wait();
        QVERIFY(probe.errorFlag);
        QCOMPARE(probe.detailedResponse, QStringLiteral("Error"));
        QVERIFY(probe.serialNo.isEmpty());
        QVERIFY(probe.latestError.contains("could not open"));
        QCOMPARE(home.errorLogLines().size(), logged);
    }

    void identityWithoutAnswerIsLogged()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        sim.command("fault exception 1");
        autodetectThread probe;
        probe.comport = sim.link();
        const qsizetype logged = home.errorLogLines().size();
        ThreadSpy done(&probe, &autodetectThread::notBusy);
        probe.start();
        QVERIFY(done.wait(kRunTimeoutMs));
        probe.wait();
        QVERIFY(probe.errorFlag);
        QCOMPARE(probe.detailedResponse, QStringLiteral("Error"));
        QCOMPARE(home.errorLogLines().size(), logged + 1);
        QVERIFY(probe.firmwareVersion.isEmpty());
    }

    void stoppedIdentityProbe()
    {
        SimProcess sim;
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        sim.command("fault slow 300");
        autodetectThread probe;
        probe.comport = sim.link();
        ThreadSpy done(&probe, &autodetectThread::notBusy);
        probe.start();
        // A run clears the flag as it begins, so the stop must come once it is talking.
        QTest::qWait(150);
        probe.stop();
        QVERIFY(probe.wait(kRunTimeoutMs));
        QCoreApplication::processEvents();
        QCOMPARE(done.size(), 0); // a stopped success stays silent
        QCOMPARE(probe.sensorModel, QStringLiteral("3"));

        // A stopped failure still signals, so autodetect can count every port as done.
        sim.command("fault silent");
        probe.start();
        QTRY_VERIFY(probe.isRunning());
        probe.stop();
        QVERIFY(done.wait(kRunTimeoutMs));
        probe.wait();
        QVERIFY(probe.errorFlag);
    }

    void listenAfterPowerCycle()
    {
        // Configured for node 5, 9600 baud, even parity, one stop bit; the listen window answers
        // at 19200 baud, node 1.
        SimProcess sim({.node = 5, .baud = 9600, .parity = 'E', .stopbits = 1});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        listenThread probe;
        probe.comport = sim.link();
        ThreadSpy done(&probe, &listenThread::notBusy);

        probe.start();
        QVERIFY(done.wait(kRunTimeoutMs));
        probe.wait();
        QVERIFY2(probe.errorFlag, "outside the listen window the instrument is deaf at 19200");
        QCOMPARE(probe.detailedResponse, QStringLiteral("Connection Error"));

        sim.command("power-cycle");
        probe.start();
        QVERIFY(done.wait(kRunTimeoutMs));
        probe.wait();
        QVERIFY(!probe.errorFlag);
        QCOMPARE(probe.modelResponse, QStringLiteral("3"));
        QCOMPARE(probe.nodeResponse, QStringLiteral("5"));
        QCOMPARE(probe.paritySB, QStringLiteral("513"));
        QCOMPARE(probe.baudrateResponse, QStringLiteral("9600"));
        QVERIFY(!probe.serialNumber.isEmpty());
        QVERIFY(!probe.firmwareVersion.isEmpty());
    }

    void listenFailuresStayOutOfTheLog()
    {
        const qsizetype logged = home.errorLogLines().size();
        listenThread probe;
        probe.comport = home.filePath("ttyNone");
        ThreadSpy done(&probe, &listenThread::notBusy);
        probe.start();
        QVERIFY(done.wait(kRunTimeoutMs));
        probe.wait();
        QVERIFY(probe.errorFlag);
        QCOMPARE(probe.detailedResponse, QStringLiteral("Connection Error"));
        QVERIFY(probe.nodeResponse.isEmpty());
        QCOMPARE(home.errorLogLines().size(), logged);

        // Once stopped, a listen never signals again, whatever its outcome.
        probe.stop();
        probe.start();
        QVERIFY(probe.wait(kRunTimeoutMs));
        QCoreApplication::processEvents();
        QCOMPARE(done.size(), 1);
    }

private:
    TestHome home;
};

QTEST_GUILESS_MAIN(TestProbes)
#include "tst_probes.moc"
