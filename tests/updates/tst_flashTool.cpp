#include "flashFixture.h"
#include "support/testHome.h"

#include <QProcess>
#include <QTest>

using namespace flashfixture;

namespace {

// Limits each single wait for the tool: for its end, and in the unplug test also for its first
// write report.
constexpr int kRunTimeoutMs = 30000;

// An exitCode of -1 means that the tool did not end by itself, through a crash or the timeout, so
// it matches none of the codes the tests expect.
struct ToolRun {
    int exitCode = -1;
    QStringList out;
    QString err;
};

// Empty parts are dropped, so the newline at the end of the output adds no blank last entry and
// last() is the last printed message.
QStringList lines(const QByteArray& bytes)
{
    return QString::fromLocal8Bit(bytes).split(u'\n', Qt::SkipEmptyParts);
}

ToolRun runTool(const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral(TESSEL_FLASH_PATH), arguments);
    ToolRun run;
    if (!tool.waitForFinished(kRunTimeoutMs)) {
        // The second wait lets the killed process really end before the QProcess is destroyed.
        tool.kill();
        tool.waitForFinished();
        run.err = QStringLiteral("tessel-flash did not finish");
        return run;
    }
    // After a crash exitCode() has no meaning, so it is read only for a normal exit.
    run.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    run.out = lines(tool.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(tool.readAllStandardError());
    return run;
}

// Leaves out the model, so that a test can either append --model or let the tool ask the unit.
QStringList flashArguments(const SimProcess& sim, const QString& image)
{
    return {"--port", sim.link(), "--image", image, "--node", "1", "--baud", "19200", "--parity",
            "E", "--stopbits", "1"};
}

// Reports as the tool prints them: a repeated message once.
QStringList printed(const QStringList& reports)
{
    // Only neighbours are merged. The 2048 write reports of a 256 KiB image shrink to 101 lines,
    // from 0% to 100%.
    QStringList result;
    for (const QString& r : reports)
        if (result.isEmpty() || result.last() != r)
            result.append(r);
    return result;
}

} // namespace

class FlashToolTest : public QObject {
    Q_OBJECT
private slots:
    void flashesTheWholeImage_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<QStringList>("modelOption");
        QTest::newRow("300 bytes, model asked from the unit") << qsizetype(300) << QStringList();
        QTest::newRow("256 KiB, model given")
            << qsizetype(256 * 1024) << QStringList{"--model", "vq27"};
    }
    void flashesTheWholeImage()
    {
        QFETCH(qsizetype, size);
        QFETCH(QStringList, modelOption);
        TestHome home;
        QTemporaryDir dir;
        SimProcess sim;
        QVERIFY2(startUnit(sim), qPrintable(sim.error()));
        QByteArray image;
        const QString path = writeImage(dir, size, &image);
        const ToolRun run = runTool(flashArguments(sim, path) + modelOption);
        QCOMPARE(run.exitCode, 0);
        // The settings are saved first, and looked at again once the unit is back.
        QVERIFY(!run.out.isEmpty());
        QVERIFY2(run.out.first().startsWith("Settings saved in " + home.path() + "/Backups/"),
                 qPrintable(run.out.first()));
        QCOMPARE(run.out.mid(1, run.out.size() - 2), printed(goodRunReports(size)));
        QCOMPARE(run.out.last(), QStringLiteral("The unit kept its settings"));
        QVERIFY(keptImage(sim, dir) == image);
        QTRY_COMPARE(bootState(sim).value("resets"), QStringLiteral("1"));
    }

    void aMissingImageFailsBeforeTheUnitIsTouched()
    {
        TestHome home;
        SimProcess sim;
        QVERIFY2(startUnit(sim), qPrintable(sim.error()));
        const ToolRun run = runTool(flashArguments(sim, "/nonexistent/image.bin"));
        QCOMPARE(run.exitCode, 1);
        // The worker gives this report twice, and the tool prints it once.
        QCOMPARE(run.out, QStringList{"There was an issue with the update file."});
        QVERIFY2(run.err.contains("update failed: There was an issue with the update file."),
                 qPrintable(run.err));
        QVERIFY(sim.writes().isEmpty());
    }

    void aSilentUnitFailsWithConnecting()
    {
        TestHome home;
        QTemporaryDir dir;
        SimProcess sim;
        QVERIFY2(startUnit(sim), qPrintable(sim.error()));
        QVERIFY(sim.command("fault silent").isEmpty());
        // With the model given, the worker's own three tries are what fails.
        const ToolRun run = runTool(flashArguments(sim, writeImage(dir, 300)) +
                                    QStringList{"--model", "vq27"});
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.out, QStringList{"Connecting..."});
        QVERIFY2(run.err.contains("update failed: Connecting..."), qPrintable(run.err));
        // One error line for each of the three tries.
        QCOMPARE(run.err.count("NoResponseError"), 3);
    }

    void bootloaderFaultsExitNonZero_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<QString>("finalMessage");
        // The received count of the shared table is left out, as this test looks only at what the
        // tool shows its caller.
        for (const FaultCase& c : faultCases())
            QTest::newRow(c.name) << QString(c.command) << c.imageSize << QString(c.finalMessage);
    }
    void bootloaderFaultsExitNonZero()
    {
        QFETCH(QString, command);
        QFETCH(qsizetype, size);
        QFETCH(QString, finalMessage);
        TestHome home;
        QTemporaryDir dir;
        SimProcess sim;
        QVERIFY2(startUnit(sim), qPrintable(sim.error()));
        QVERIFY(sim.command(command).isEmpty());
        const ToolRun run = runTool(flashArguments(sim, writeImage(dir, size)));
        QCOMPARE(run.exitCode, 1);
        // Has to come before last(), which needs a list that is not empty.
        QVERIFY(!run.out.isEmpty());
        QCOMPARE(run.out.last(), finalMessage);
        QVERIFY(!run.out.contains("Update Complete"));
        QVERIFY2(run.err.contains("update failed: " + finalMessage), qPrintable(run.err));
    }

    void anUnplugMidWriteExitsNonZero()
    {
        TestHome home;
        QTemporaryDir dir;
        SimProcess sim({.wireTime = true});
        QVERIFY2(startUnit(sim), qPrintable(sim.error()));
        QProcess tool;
        // Started directly, not through runTool, which would return too late to pull the line.
        tool.start(QStringLiteral(TESSEL_FLASH_PATH),
                   flashArguments(sim, writeImage(dir, 32 * 1024)));
        QByteArray out;
        // Each read empties the pipe, so the pieces are collected in out. The text is then found
        // even if it arrives split over two reads, and nothing is lost for the check of the last
        // line.
        QTRY_VERIFY_WITH_TIMEOUT((out += tool.readAllStandardOutput()).contains("Writing complete"),
                                 kRunTimeoutMs);
        QVERIFY(sim.command("unplug").isEmpty());
        QVERIFY(tool.waitForFinished(kRunTimeoutMs));
        // Fetches what the tool printed between the last read and its end, which includes the
        // final message.
        out += tool.readAllStandardOutput();
        QCOMPARE(tool.exitCode(), 1);
        const QString last = lines(out).last();
        QVERIFY2(last == "Write Error: Timeout" || last == "Command Write Error", qPrintable(last));
    }

    void badArgumentsAreAUsageError_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("complaint");
        // The files and ports named in these rows need not exist. A missing image would give exit
        // code 1, so the expected 2 also shows that the arguments are judged first.
        QTest::newRow("no port") << QStringList{"--image", "x.bin"} << "--port is required";
        QTest::newRow("no image") << QStringList{"--port", "/dev/null"} << "--image is required";
        QTest::newRow("bad parity") << QStringList{"--port", "p", "--image", "i", "--parity", "X"}
                                    << "--parity takes N, E or O";
        // Address 0 is the Modbus broadcast address, which no single slave has.
        QTest::newRow("bad node") << QStringList{"--port", "p", "--image", "i", "--node", "0"}
                                  << "--node takes a slave address";
        QTest::newRow("unknown option") << QStringList{"--speed", "9600"} << "unknown option";
    }
    void badArgumentsAreAUsageError()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, complaint);
        const ToolRun run = runTool(arguments);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(complaint), qPrintable(run.err));
    }
};

QTEST_GUILESS_MAIN(FlashToolTest)
#include "tst_flashTool.moc"
