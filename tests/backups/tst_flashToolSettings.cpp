// tessel-flash with settings files and with a unit left in its bootloader, against the
// simulator: exit codes, what the unit receives, and what the tool says.
#include "backups/bootloaderProbe.h"
#include "backups/settingsBackup.h"
#include "support/files.h"
#include "support/testHome.h"
#include "../updates/flashFixture.h"
#include "editBackup.h"
#include "interruptedFlash.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace flashfixture;

namespace {

constexpr int kRunTimeoutMs = 60000;

struct ToolRun {
    int exitCode = -1;
    QStringList out;
    QString err;
};

ToolRun runTool(const SimProcess& sim, const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral(TESSEL_FLASH_PATH), QStringList{"--port", sim.link()} + arguments);
    ToolRun run;
    if (!tool.waitForFinished(kRunTimeoutMs)) {
        tool.kill();
        tool.waitForFinished();
        run.err = QStringLiteral("tessel-flash did not finish");
        return run;
    }
    run.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    run.out = QString::fromLocal8Bit(tool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    run.err = QString::fromLocal8Bit(tool.readAllStandardError());
    return run;
}

SimProcess::Options unit1234()
{
    SimProcess::Options o;
    o.serial = 1234;
    return o;
}

} // namespace

class tst_flashToolSettings : public QObject {
    Q_OBJECT
private slots:
    void backUpChangeRestore();
    void refusedFilesWriteNothing_data();
    void refusedFilesWriteNothing();
    void anotherSerialNeedsTheOption();
    void flashOffersWhatTheFirmwareChanged();
    void killedFlashIsToldAndRecovered();
};

void tst_flashToolSettings::backUpChangeRestore()
{
    TestHome home;
    QTemporaryDir dir;
    SimProcess sim(unit1234());
    QVERIFY2(startUnit(sim), qPrintable(sim.error()));
    const QString file = dir.filePath("unit.json");
    ToolRun run = runTool(sim, {"--backup", file});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringList{"Settings of 1234 saved in " + file});
    QVERIFY(sim.writes().isEmpty());

    for (const char* line : {"set pyr1_node_addr 4", "set PYR2_ENABLED 0"})
        QVERIFY(sim.command(line).isEmpty());
    run = runTool(sim, {"--restore", file});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, (QStringList{"Restoring 2 settings:", "  Pyranometer 1 node: 4 -> 1",
                                   "  Pyranometer 2 enabled: 0 -> 1", "Settings restored"}));
    QCOMPARE(sim.writes(),
             (QStringList{"pyr1_node_addr 1", "update 1", "PYR2_ENABLED 1", "update 1"}));
    // Nothing differs now: nothing is written.
    run = runTool(sim, {"--restore", file});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QStringList{"The unit holds the file's settings already"});
    QCOMPARE(sim.writes().size(), 4);
}

void tst_flashToolSettings::refusedFilesWriteNothing_data()
{
    QTest::addColumn<QJsonObject>("settings");
    QTest::addColumn<QJsonObject>("top");
    QTest::addColumn<QString>("words");
    QTest::newRow("another model") << QJsonObject{{"sensitivity", 8.5}}
                                   << QJsonObject{{"model", "VQ38-Plus+"}} << "settings of a VQ38";
    QTest::newRow("band offset out of range") << QJsonObject{{"bandOffset", 40}} << QJsonObject{}
                                              << "bandOffset is 40, out of range";
    QTest::newRow("baud rate missing") << QJsonObject{{"baudrate", QJsonValue::Null}}
                                       << QJsonObject{} << "no value of baudrate";
}

void tst_flashToolSettings::refusedFilesWriteNothing()
{
    QFETCH(QJsonObject, settings);
    QFETCH(QJsonObject, top);
    QFETCH(QString, words);
    TestHome home;
    QTemporaryDir dir;
    SimProcess sim(unit1234());
    QVERIFY2(startUnit(sim), qPrintable(sim.error()));
    const QString file = dir.filePath("unit.json");
    QCOMPARE(runTool(sim, {"--backup", file}).exitCode, 0);
    editBackup(file, settings, top);
    QVERIFY(sim.command("set pyr1_node_addr 4").isEmpty());
    const ToolRun run = runTool(sim, {"--restore", file});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("restore refused") && run.err.contains(words), qPrintable(run.err));
    QVERIFY(sim.writes().isEmpty());
}

void tst_flashToolSettings::anotherSerialNeedsTheOption()
{
    TestHome home;
    QTemporaryDir dir;
    SimProcess sim(unit1234());
    QVERIFY2(startUnit(sim), qPrintable(sim.error()));
    const QString file = dir.filePath("unit.json");
    QCOMPARE(runTool(sim, {"--backup", file}).exitCode, 0);
    editBackup(file, {{"pyr2_node_addr", 6}}, {{"serial", "2468"}});
    ToolRun run = runTool(sim, {"--restore", file});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("Restore the settings of 2468 onto 1234? Give --other-serial"),
             qPrintable(run.err));
    QVERIFY(sim.writes().isEmpty());
    run = runTool(sim, {"--restore", file, "--other-serial"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(sim.get("pyr2_node_addr"), QStringLiteral("6"));
    // The option alone, or with a flash, is a usage error.
    QCOMPARE(runTool(sim, {"--other-serial", "--image", file}).exitCode, 2);
    QCOMPARE(runTool(sim, {"--backup", file, "--restore", file}).exitCode, 2);
}

void tst_flashToolSettings::flashOffersWhatTheFirmwareChanged()
{
    TestHome home;
    QTemporaryDir dir;
    SimProcess sim(unit1234());
    QVERIFY2(startUnit(sim), qPrintable(sim.error()));
    const QString image = writeImage(dir, 40000);
    QProcess tool;
    tool.start(QStringLiteral(TESSEL_FLASH_PATH), {"--port", sim.link(), "--image", image});
    QByteArray out;
    QVERIFY(QTest::qWaitFor(
        [&] {
            tool.waitForReadyRead(20);
            out += tool.readAllStandardOutput();
            return out.contains("Writing complete");
        },
        kRunTimeoutMs));
    // The new firmware comes up with a node of its own.
    QVERIFY(sim.command("set pyr2_node_addr 9").isEmpty());
    QVERIFY(tool.waitForFinished(kRunTimeoutMs));
    out += tool.readAllStandardOutput();
    QCOMPARE(tool.exitCode(), 0);
    const QStringList lines = QString::fromLocal8Bit(out).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(lines.first().startsWith("Settings saved in " + home.path() + "/Backups/"));
    const QString saved = lines.first().mid(QStringLiteral("Settings saved in ").size());
    QCOMPARE(lines.mid(lines.size() - 3),
             (QStringList{"The new firmware changed 1 settings:", "  Pyranometer 2 node: 9 -> 2",
                          "Restore them with: tessel-flash --port " + sim.link() + " --restore " +
                              saved}));
    const ToolRun restore = runTool(sim, {"--restore", saved});
    QCOMPARE(restore.exitCode, 0);
    QCOMPARE(sim.get("pyr2_node_addr"), QStringLiteral("2"));
}

// Killed after the erase, then a power cycle: the unit waits in its bootloader. A plain run
// says so instead of stopping at "Connecting..."; --recover flashes it without Modbus.
void tst_flashToolSettings::killedFlashIsToldAndRecovered()
{
    TestHome home;
    QTemporaryDir dir;
    SimProcess sim(unit1234());
    QVERIFY2(startUnit(sim), qPrintable(sim.error()));
    QVERIFY(sim.command("boot-firmware 107").isEmpty());
    QByteArray content;
    const QString image = writeImage(dir, 60000, &content);
    QVERIFY(interruptFlash(sim, image));
    QCOMPARE(bootState(sim).value("mode"), QStringLiteral("bootloader"));
    QCOMPARE(bootState(sim).value("application"), QStringLiteral("erased"));

    ToolRun run = runTool(sim, {"--image", image});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(backups::kWaitingInBootloader) && run.err.contains("--recover"),
             qPrintable(run.err));

    run = runTool(sim, {"--recover", "--image", image});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.first(), QStringLiteral("Connecting..."));
    QCOMPARE(run.out.last(), QStringLiteral("Update Complete"));
    QCOMPARE(keptImage(sim, dir), content);
    QCOMPARE(bootState(sim).value("mode"), QStringLiteral("modbus"));
    // Back on Modbus with the new image, and it stays there through a power cycle.
    QVERIFY(sim.command("power-cycle").isEmpty());
    QCOMPARE(bootState(sim).value("mode"), QStringLiteral("modbus"));
    run = runTool(sim, {"--backup", dir.filePath("after.json")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(backups::readBackupFile(dir.filePath("after.json")).firmwareVersion,
             QStringLiteral("107"));
}

QTEST_GUILESS_MAIN(tst_flashToolSettings)
#include "tst_flashToolSettings.moc"
