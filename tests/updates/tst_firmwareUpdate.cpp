#include "flashFixture.h"
#include "link/QORD_Dicts.h"
#include "link/modbusMaster.h"
#include "support/testHome.h"
#include "updates/firmwareUpdate.h"

#include <QMutex>
#include <QTest>

using namespace flashfixture;

namespace {

// Longer than any run here: the bootloader's start-up wait, three Modbus tries or a 2 s read.
constexpr int kRunTimeoutMs = 30000;

// Every report of a run with the message it carried, taken on the worker's thread so that
// none is missed when they come quickly.
class Reports {
public:
    // The object must stay alive while the worker can report, because the connected lambda writes
    // into its lists.
    explicit Reports(firmwareUpdateThread& worker)
    {
        // The direct connection runs the lambda inside the worker's emit. The worker stands still
        // meanwhile, so the message and the flag stored here belong to the same report. A queued
        // call would read whatever the worker had moved on to.
        QObject::connect(
            &worker, &firmwareUpdateThread::progressSignal, &worker,
            [this, &worker] {
                QMutexLocker lock(&mutex_);
                messages_.append(worker.message);
                flags_.append(worker.errorFlag);
            },
            Qt::DirectConnection);
    }
    QStringList messages() const
    {
        QMutexLocker lock(&mutex_);
        return messages_;
    }
    QList<bool> flags() const
    {
        QMutexLocker lock(&mutex_);
        return flags_;
    }

private:
    // Guards both lists, which the worker's thread fills while the test's thread may read them. It
    // is mutable so that the const readers can lock it.
    mutable QMutex mutex_;
    QStringList messages_;
    QList<bool> flags_;
};

// Fills in everything the worker needs to know and has to be called before start(). The register
// map set here is the VQ27 one, which flashOnce replaces with its own argument.
void pointAt(firmwareUpdateThread& worker, const SimProcess& sim, const QString& image)
{
    worker.comport = sim.link();
    worker.node = 1;
    worker.baudrate = 19200;
    worker.parity = Parity::Even;
    worker.stopbits = StopBits::One;
    worker.registerDict = &VQ27RegisterDictionary();
    worker.updateFile = image;
}

// Copies of the outcome, usable after the worker is gone. finished stays false when the worker
// overran the timeout.
struct Run {
    QStringList messages;
    QList<bool> flags;
    bool finished = false;
};

// One whole run of a worker pointed at the unit.
Run flashOnce(const SimProcess& sim, const QString& image,
              RegisterMap& map = VQ27RegisterDictionary())
{
    firmwareUpdateThread worker;
    pointAt(worker, sim, image);
    worker.registerDict = &map;
    Reports reports(worker);
    worker.start();
    Run run;
    // The reports are copied after the wait, so a finished run is complete in them, its final
    // report included.
    run.finished = worker.wait(kRunTimeoutMs);
    run.messages = reports.messages();
    run.flags = reports.flags();
    return run;
}

} // namespace

class FirmwareUpdateTest : public QObject {
    Q_OBJECT
private slots:
    void aGoodRunWritesTheWholeImage_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<qsizetype>("size");
        QTest::newRow("300 bytes, VQ-27SR Plus+") << "vq27" << qsizetype(300);
        QTest::newRow("256 KiB, VQ38-Plus+") << "vq38" << qsizetype(256 * 1024);
    }
    void aGoodRunWritesTheWholeImage()
    {
        QFETCH(QString, model);
        QFETCH(qsizetype, size);
        TestHome home;
        QTemporaryDir dir;
        SimProcess sim({.model = model});
        QVERIFY2(startUnit(sim), qPrintable(sim.error()));
        // The version the unit is to give once flashed. Reading 106 back at the end shows that it
        // restarted into the new firmware.
        QVERIFY(sim.command("boot-firmware 106").isEmpty());
        QByteArray image;
        const QString path = writeImage(dir, size, &image);

        const Run run =
            flashOnce(sim, path, registerMapForModel(model == "vq38" ? kModelVQ38 : kModelVQ27));
        QVERIFY(run.finished);
        // The whole list must match, order and repeats included. 300 bytes give 8 reports, three
        // of them for writes. 256 KiB give 2048 write reports, so the same percentage comes many
        // times in a row.
        QCOMPARE(run.messages, goodRunReports(size));
        QVERIFY(!run.flags.contains(true));
        QVERIFY(keptImage(sim, dir) == image);
        // The reset packet may still be on its way when the worker ends.
        QTRY_COMPARE(bootState(sim).value("mode"), QStringLiteral("modbus"));
        const auto state = bootState(sim);
        QCOMPARE(state.value("resets"), QStringLiteral("1"));
        QCOMPARE(state.value("bad-packets"), QStringLiteral("0"));
        // Back on Modbus with the new firmware's version.
        QCOMPARE(sim.get("firmwareVersion"), QStringLiteral("106"));
    }

    void aMissingImageLeavesTheUnitAlone()
    {
        TestHome home;
        SimProcess sim;
        QVERIFY2(startUnit(sim), qPrintable(sim.error()));
        const Run run = flashOnce(sim, QStringLiteral("/nonexistent/image.bin"));
        QVERIFY(run.finished);
        const QString issue = QStringLiteral("There was an issue with the update file.");
        // The same message comes twice, both times with the error flag set.
        QCOMPARE(run.messages, (QStringList{issue, issue}));
        QCOMPARE(run.flags, (QList<bool>{true, true}));
        // No register write reached the unit, so the file is checked before the unit is asked to
        // enter its bootloader.
        QVERIFY(sim.writes().isEmpty());
    }

    void anInstrumentThatDoesNotAnswerGetsThreeTries()
    {
        TestHome home;
        QTemporaryDir dir;
        SimProcess sim;
        QVERIFY2(startUnit(sim), qPrintable(sim.error()));
        // It hears each write, but its answers come long after the master has given up.
        QVERIFY(sim.command("fault slow 5000").isEmpty());
        const Run run = flashOnce(sim, writeImage(dir, 300));
        QVERIFY(run.finished);
        // No later step replaced the message, so the failing final report still says
        // "Connecting..." and only its flag tells it from progress.
        QCOMPARE(run.messages, (QStringList{"Connecting...", "Connecting..."}));
        QCOMPARE(run.flags.last(), true);
        // Each entry is one try of the same register write. The check after it shows that the unit
        // is still in Modbus mode.
        QCOMPARE(sim.writes(), (QStringList{"resetAll 2", "resetAll 2", "resetAll 2"}));
        QCOMPARE(bootState(sim).value("mode"), QStringLiteral("modbus"));
    }

    void bootloaderFaultsEndTheRunWithoutAReset_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<QString>("finalMessage");
        QTest::addColumn<int>("received");
        // The rows come from the table the tool's test uses too, so a new fault is tried on both.
        for (const FaultCase& c : faultCases())
            QTest::newRow(c.name) << QString(c.command) << c.imageSize << QString(c.finalMessage)
                                  << c.received;
    }
    void bootloaderFaultsEndTheRunWithoutAReset()
    {
        QFETCH(QString, command);
        QFETCH(qsizetype, size);
        QFETCH(QString, finalMessage);
        QFETCH(int, received);
        TestHome home;
        QTemporaryDir dir;
        SimProcess sim;
        QVERIFY2(startUnit(sim), qPrintable(sim.error()));
        QVERIFY(sim.command(command).isEmpty());
        const Run run = flashOnce(sim, writeImage(dir, size));
        QVERIFY(run.finished);
        const QStringList& messages = run.messages;
        QCOMPARE(run.flags.last(), true);
        // The failure is reported when it happens and again as the run's final report.
        QCOMPARE(messages.mid(messages.size() - 2), (QStringList{finalMessage, finalMessage}));
        QVERIFY(!messages.contains("Update Complete"));
        const auto state = bootState(sim);
        // Only accepted chunks count. With the third write refused as busy, two chunks of 128
        // bytes were taken, which makes 256.
        QCOMPARE(state.value("received").toInt(), received);
        // A failed run must not restart a unit whose image is incomplete, so it stays in the
        // bootloader.
        QCOMPARE(state.value("resets"), QStringLiteral("0"));
        QCOMPARE(state.value("mode"), QStringLiteral("bootloader"));
        // When the erase failed, no write may have been reported.
        if (received == 0)
            QVERIFY(!messages.join(u'\n').contains("Writing complete"));
    }

    void aBootloaderThatNeverAnswersWritesIsTolerated()
    {
        TestHome home;
        QTemporaryDir dir;
        SimProcess sim;
        QVERIFY2(startUnit(sim), qPrintable(sim.error()));
        // Version and erase are answered, no memory write is; one chunk keeps the wait short.
        QVERIFY(sim.command("boot-fault silent 0").isEmpty());
        const Run run = flashOnce(sim, writeImage(dir, 128));
        QVERIFY(run.finished);
        // Silence from the very first write passes as a good run, up to the reset. The shared case
        // "silence after the first chunk" is the opposite: there one write was answered, and the
        // next silence ends in "Write Error: Timeout".
        QCOMPARE(run.messages, goodRunReports(128));
        QTRY_COMPARE(bootState(sim).value("resets"), QStringLiteral("1"));
    }

    // Another program's poll (or the window's own question for a bootloader) must not talk into
    // the bootloader's session: the port's lock is held from its first packet to the reset.
    void aPollDuringTheSessionIsTurnedAway()
    {
        TestHome home;
        QTemporaryDir dir;
        SimProcess sim({.wireTime = true});
        QVERIFY2(startUnit(sim), qPrintable(sim.error()));
        constexpr qsizetype kSize = 32 * 1024;
        firmwareUpdateThread worker;
        pointAt(worker, sim, writeImage(dir, kSize));
        Reports reports(worker);
        worker.start();
        QTRY_VERIFY_WITH_TIMEOUT(reports.messages().join(u'\n').contains("Writing complete"),
                                 kRunTimeoutMs);
        QString refused;
        try {
            ModbusMaster other(sim.link(), 1);
            other.setLine(19200, Parity::Even, StopBits::One);
            other.readRegister(0);
        } catch (const TesselError& e) {
            refused = e.message();
        }
        QVERIFY2(refused.contains(QStringLiteral("in use by another program")), qPrintable(refused));
        QVERIFY(worker.wait(kRunTimeoutMs));
        QCOMPARE(reports.messages(), goodRunReports(kSize));
        QCOMPARE(bootState(sim).value("bad-packets"), QStringLiteral("0"));
    }

    void anUnpluggedLineFailsTheRun()
    {
        TestHome home;
        QTemporaryDir dir;
        // Paced at the real speed, so that the write is still under way when the line goes.
        SimProcess sim({.wireTime = true});
        QVERIFY2(startUnit(sim), qPrintable(sim.error()));
        firmwareUpdateThread worker;
        pointAt(worker, sim, writeImage(dir, 32 * 1024));
        Reports reports(worker);
        worker.start();
        // The first write report shows that the transfer has begun. 32 KiB are 256 chunks, so
        // plenty remain when the line is pulled.
        QTRY_VERIFY_WITH_TIMEOUT(reports.messages().join(u'\n').contains("Writing complete"),
                                 kRunTimeoutMs);
        QVERIFY(sim.command("unplug").isEmpty());
        QVERIFY(worker.wait(kRunTimeoutMs));
        // The fields can be read directly here because the wait has seen the thread end.
        QCOMPARE(worker.errorFlag, true);
        // Either message will do, since the line can go at any point of a chunk's exchange.
        QVERIFY2(worker.message == "Write Error: Timeout" || worker.message == "Command Write Error",
                 qPrintable(worker.message));
        QCOMPARE(bootState(sim).value("resets"), QStringLiteral("0"));
    }
};

QTEST_GUILESS_MAIN(FirmwareUpdateTest)
#include "tst_firmwareUpdate.moc"
