#include "errors/errorLog.h"
#include "records/QORD_Class.h"
#include "records/directories.h"
#include "records/textFiles.h"
#include "support/fileFaults.h"
#include "support/files.h"
#include "support/savedInstruments.h"
#include "support/testHome.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

// A record file as a registered shadowband instrument has it.
QByteArray recordText(const QByteArray& replaceKey = {}, const QByteArray& replacement = {})
{
    // Baud rate, parity, stop bits, node and data format differ from what a new or reset
    // shadowband record holds, so a field that was not loaded shows up in the comparisons.
    QList<QByteArray> lines = {
        "menuIconPath = /x/Images/sharp-settings-24px.png",
        "menuIconLitePath = /x/Images/sharp-settings-24px.png",
        "model = VQ-27SR Plus+",
        "serialNo = 1234",
        "firmwareVersion = 212",
        "comport = /dev/ttyUSB3",
        "baudrate = 38400",
        "parity = Odd",
        "stopbits = 2",
        "node = 5",
        "dataFilepath = /data/station/",
        "dataFormat = tab delimited",
        "loggingVariables = GHI,DHI_BC,local_time",
    };
    QByteArray out;
    for (const QByteArray& line : lines) {
        // The " =" after the key keeps a key from matching a longer one that starts the same way.
        if (!replaceKey.isEmpty() && line.startsWith(replaceKey + " =")) {
            // A null replacement drops the line, which is how the missing key is made; any other
            // replacement takes its place in the same position.
            if (!replacement.isNull())
                out += replacement + '\n';
            continue;
        }
        out += line + '\n';
    }
    return out;
}

} // namespace

class TestQORDClass : public QObject {
    Q_OBJECT
private slots:
    // Runs once before the first test. If the folder cannot be set up, QtTest skips the tests
    // instead of letting them fail one by one.
    void initTestCase() { QVERIFY(freshProgramFolder(home)); }

    void cleanup()
    {
        // The maps belong to the models and outlive each record. A flag left on by one test would
        // break the ones that expect DHI_BC to start unread.
        VQ27RegisterDictionary().resetReadFlags();
        VQ38RegisterDictionary().resetReadFlags();
        // Record files are named model_serial.txt. The pattern asks for an underscore, so a file
        // such as settings.txt stays.
        for (const QString& f : QDir(home.filePath("Settings")).entryList({"*_*.txt"}, QDir::Files))
            QFile::remove(home.filePath("Settings/" + f));
    }

    void fileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("model name with its blank") << "VQ-27SR Plus+";
        QTest::newRow("as it comes back from settings.txt") << "VQ-27SRPlus+";
    }
    // Both spellings must lead to the same file and data folder, or an instrument read back from
    // settings.txt would lose its record.
    void fileNames()
    {
        QFETCH(QString, name);
        QORD record(name, "1234");
        QCOMPARE(record.recordFilePath(), home.filePath("Settings/VQ-27SRPlus+_1234.txt"));
        QCOMPARE(record.dataFilepath, home.filePath("Data/VQ-27SRPlus+_1234/"));
        record.saveSettings();
        QVERIFY(QFile::exists(home.filePath("Settings/VQ-27SRPlus+_1234.txt")));
    }

    void modelByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("image");
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("essentials");
        QTest::addColumn<QString>("workerModel");
        QTest::newRow("shadowband") << "VQ-27SR Plus+" << 90 << 30 << 43 << "VQ-27SR Plus+";
        QTest::newRow("direct and diffuse") << "VQ38-Plus+" << 66 << 20 << 31 << "VQ38-Plus+";
        QTest::newRow("VQ38-Plus+ anywhere in the name")
            << "old VQ38-Plus+ unit" << 66 << 20 << 31 << "VQ38-Plus+";
        // A name that does not contain "VQ38-Plus+" falls back to the shadowband model instead of
        // being refused.
        QTest::newRow("any other name") << "something" << 90 << 30 << 43 << "VQ-27SR Plus+";
    }
    void modelByName()
    {
        QFETCH(QString, name);
        QFETCH(int, image);
        QFETCH(int, options);
        QFETCH(int, essentials);
        QFETCH(QString, workerModel);
        QORD record(name, "7");
        QCOMPARE(record.registerDictionary->imageLength(), image);
        // The options are not there after construction; saving or loading fills them in.
        QVERIFY(record.storedVariableOptions.isEmpty());
        record.saveSettings();
        QCOMPARE(record.storedVariableOptions.size(), options);
        QCOMPARE(record.storedVariableOptions.first(), QStringLiteral("local_time"));
        QCOMPARE(record.essentialMeasureList.size(), essentials);
        QCOMPARE(record.commThread->model, workerModel);
        // Compares pointers: record and worker must share one map, so that a read flag switched
        // through the record also counts for the worker.
        QCOMPARE(record.commThread->registerDictionary, record.registerDictionary);
        // local_time is the one option without a register. Every other name must exist in the map,
        // or choosing it would ask for an unknown register.
        for (const QString& option : record.storedVariableOptions)
            QVERIFY2(option == "local_time" || record.registerDictionary->contains(option),
                     qPrintable(option));
        for (const QString& measure : record.essentialMeasureList)
            QVERIFY2(record.registerDictionary->contains(measure), qPrintable(measure));
    }

    void writesEveryKeyInOrder()
    {
        QORD record("VQ-27SR Plus+", "1234");
        record.model = "VQ-27SR Plus+";
        record.firmwareVersion = "212";
        record.menuIconPath = record.menuIconLitePath = "/x/Images/sharp-settings-24px.png";
        record.baudrate = 38400;
        record.parity = Parity::Odd;
        record.stopbits = StopBits::Two;
        record.node = 5;
        // A new record already has logging variables. Clearing them shows how an empty list is
        // written: "loggingVariables =" without a blank at the end.
        record.loggingVariables.clear();
        record.saveSettings();
        const QByteArray expected =
            "menuIconPath = /x/Images/sharp-settings-24px.png\n"
            "menuIconLitePath = /x/Images/sharp-settings-24px.png\n"
            "model = VQ-27SR Plus+\nserialNo = 1234\nfirmwareVersion = 212\ncomport = None\n"
            "baudrate = 38400\nparity = Odd\nstopbits = 2\nnode = 5\n"
            "dataFilepath = " +
            home.filePath("Data/VQ-27SRPlus+_1234/").toUtf8() +
            "\n"
            "dataFormat = comma delimited\nloggingVariables =\n";
        // Compared byte for byte, so the order of the keys, the blanks and the line ends are all
        // fixed. The comport was never set and is written as "None".
        QCOMPARE(readBytes(record.recordFilePath()), expected);
    }

    void loadTakesEveryFieldAndHandsOver()
    {
        QVERIFY(writeFile(home.filePath("Settings/VQ-27SRPlus+_1234.txt"), recordText()));
        QORD record("VQ-27SRPlus+", "1234");
        QCOMPARE(record.loadSettings(), false);
        // The constructor got the name without its blank; the load replaces it with the spelling
        // in the file.
        QCOMPARE(record.model, QStringLiteral("VQ-27SR Plus+"));
        QCOMPARE(record.firmwareVersion, QStringLiteral("212"));
        QCOMPARE(record.dataFilepath, QStringLiteral("/data/station/"));
        QCOMPARE(record.dataFormat, QStringLiteral("tab delimited"));
        QCOMPARE(record.loggingVariables, (QStringList{"GHI", "DHI_BC", "local_time"}));
        QCOMPARE(record.storedVariableOptions.size(), 30);
        QVERIFY(!record.menuIcon.isNull());

        // The threads hold their own copies of the port settings, so each has to be checked apart
        // from the record. A load that skipped the hand-over would leave them on old values.
        const commThread& worker = *record.commThread;
        QCOMPARE(worker.comport, QStringLiteral("/dev/ttyUSB3"));
        QCOMPARE(worker.baudrate, 38400);
        QCOMPARE(worker.parity, Parity::Odd);
        QCOMPARE(worker.stopbits, StopBits::Two);
        QCOMPARE(worker.node, 5);
        QCOMPARE(worker.model, kModelVQ27);

        const firmwareUpdateThread& flasher = *record.updateFirmwareThread;
        QCOMPARE(flasher.comport, QStringLiteral("/dev/ttyUSB3"));
        QCOMPARE(flasher.baudrate, 38400);
        QCOMPARE(flasher.parity, Parity::Odd);
        QCOMPARE(flasher.stopbits, StopBits::Two);
        QCOMPARE(flasher.node, 5);
        // Compares addresses, as the flasher must use the model's shared map and not a copy.
        QCOMPARE(flasher.registerDict, &VQ27RegisterDictionary());
    }

    void saveThenLoadGivesTheSameRecord_data()
    {
        QTest::addColumn<QString>("comport");
        QTest::newRow("serial port") << "/dev/ttyS0";
        QTest::newRow("serial device server") << "tcp://gw.site:4001";
        QTest::newRow("modbus tcp gateway, ipv6") << "modbus-tcp://[fe80::1]:502";
    }
    void saveThenLoadGivesTheSameRecord()
    {
        QFETCH(QString, comport);
        QORD saved("VQ38-Plus+", "99");
        saved.model = "VQ38-Plus+";
        saved.comport = comport;
        saved.baudrate = 115200;
        saved.parity = Parity::Even;
        saved.stopbits = StopBits::Two;
        saved.node = 17;
        saved.dataFormat = "tab delimited";
        saved.loggingVariables = {"local_time", "AO", "boardTemp"};
        saved.saveSettings();

        QORD loaded("VQ38-Plus+", "99");
        QCOMPARE(loaded.loadSettings(), false);
        QCOMPARE(loaded.comport, saved.comport);
        QCOMPARE(loaded.commThread->comport, comport);
        QCOMPARE(loaded.baudrate, saved.baudrate);
        QCOMPARE(loaded.parity, saved.parity);
        QCOMPARE(loaded.stopbits, saved.stopbits);
        QCOMPARE(loaded.node, saved.node);
        QCOMPARE(loaded.dataFilepath, saved.dataFilepath);
        QCOMPARE(loaded.loggingVariables, saved.loggingVariables);
        QCOMPARE(loaded.commThread->baudrate, 115200);
        QCOMPARE(loaded.commThread->node, 17);
        QCOMPARE(loaded.updateFirmwareThread->baudrate, 115200);
        QCOMPARE(loaded.updateFirmwareThread->node, 17);
        QCOMPARE(loaded.updateFirmwareThread->registerDict, &VQ38RegisterDictionary());
    }

    void emptyLoggingVariablesStayEmpty()
    {
        QORD saved("VQ-27SR Plus+", "5");
        saved.loggingVariables.clear();
        saved.saveSettings();
        QORD loaded("VQ-27SR Plus+", "5");
        QCOMPARE(loaded.loadSettings(), false);
        // Splitting an empty text gives one empty string, which would be looked up as a variable
        // name. The list must also not fall back to the one a new record starts with.
        QCOMPARE(loaded.loggingVariables, QStringList{});
    }

    void loadSwitchesReadFlagsOfChosenVariables()
    {
        RegisterMap& map = VQ27RegisterDictionary();
        // The flag is off to begin with, so finding it on later can be put down to the load.
        QVERIFY(!map.isRead("DHI_BC"));
        QVERIFY(writeFile(home.filePath("Settings/VQ-27SRPlus+_1234.txt"), recordText()));
        QORD record("VQ-27SR Plus+", "1234");
        QCOMPARE(record.loadSettings(), false);
        QVERIFY(map.isRead("DHI_BC"));
        QVERIFY(!map.isRead("DNI_BC"));
        // The map is the model's, so another shadowband record sees the same flag.
        QORD other("VQ-27SR Plus+", "5678");
        // This record was never loaded; it sees the flag through the shared map.
        QVERIFY(other.registerDictionary->isRead("DHI_BC"));
        QVERIFY(!VQ38RegisterDictionary().isRead("AO"));
    }

    void unknownParityOrStopBitsLeaveTheField()
    {
        QByteArray text = recordText("parity", "parity = Mark");
        QVERIFY(writeFile(home.filePath("Settings/VQ-27SRPlus+_1234.txt"),
                          text.replace("stopbits = 2", "stopbits = 1.5")));
        QORD record("VQ-27SR Plus+", "1234");
        // Set before loading, so that a field left alone can be told from one that was reset.
        // Unknown words here do not fail the load, unlike a baud rate or node that is not a
        // number.
        record.parity = Parity::Even;
        record.stopbits = StopBits::Two;
        QCOMPARE(record.loadSettings(), false);
        QCOMPARE(record.parity, Parity::Even);
        QCOMPARE(record.stopbits, StopBits::Two);
    }

    void mixedLineEndsLoad()
    {
        QByteArray text = recordText();
        // Just two lines get the other line end, so the reader cannot settle on one kind for the
        // whole file. Both hold numbers, where a leftover carriage return could do harm.
        text.replace("baudrate = 38400\n", "baudrate = 38400\r\n");
        text.replace("node = 5\n", "node = 5\r\n");
        text.chop(1); // last line without its line break
        QVERIFY(writeFile(home.filePath("Settings/VQ-27SRPlus+_1234.txt"), text));
        QORD record("VQ-27SR Plus+", "1234");
        QCOMPARE(record.loadSettings(), false);
        QCOMPARE(record.baudrate, 38400);
        QCOMPARE(record.node, 5);
        QCOMPARE(record.loggingVariables.last(), QStringLiteral("local_time"));
    }

    void badRecordFails_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QByteArray>("file"); // null: no file at all
        QTest::addColumn<QString>("inLog");
        QTest::newRow("missing file") << "VQ-27SR Plus+"
                                      << "1234" << QByteArray() << "FileNotFoundError";
        QTest::newRow("missing key")
            << "VQ-27SR Plus+"
            << "1234" << recordText("node", QByteArray()) << "'node' is missing";
        QTest::newRow("baud rate not a number")
            << "VQ-27SR Plus+"
            << "1234" << recordText("baudrate", "baudrate = fast") << "ValueError";
        QTest::newRow("node not a number")
            << "VQ-27SR Plus+"
            << "1234" << recordText("node", "node = ") << "ValueError";
        QTest::newRow("unknown logging variable")
            << "VQ-27SR Plus+"
            << "1234" << recordText("loggingVariables", "loggingVariables = GHI,sunshine")
            << "'sunshine'";
        // AO exists in the other model's map. Finding it in any map is not enough; it has to be in
        // this record's own.
        QTest::newRow("variable of the other model")
            << "VQ-27SR Plus+"
            << "1234" << recordText("loggingVariables", "loggingVariables = AO") << "'AO'";
        // The file column is still written under the ordinary name. The load must fail on the
        // record's own name, before a path is built from it.
        QTest::newRow("name with a path separator")
            << "../../outside"
            << "1234" << recordText() << "cannot be part of a file name";
        QTest::newRow("name with a backslash")
            << "..\\x"
            << "1234" << recordText() << "cannot be part of a file name";
        QTest::newRow("serial number climbing out")
            << "VQ-27SR Plus+"
            << "1234/../../x" << recordText() << "cannot be part of a file name";
        // The name given to the constructor is harmless here. The serial number read from the file
        // forms file names later, so it has to pass the same check.
        QTest::newRow("serial number in the file climbing out")
            << "VQ-27SR Plus+"
            << "1234" << recordText("serialNo", "serialNo = ../1")
            << "cannot be part of a file name";
    }
    void badRecordFails()
    {
        QFETCH(QString, name);
        QFETCH(QString, serial);
        QFETCH(QByteArray, file);
        QFETCH(QString, inLog);
        if (!file.isNull())
            QVERIFY(writeFile(home.filePath("Settings/VQ-27SRPlus+_1234.txt"), file));
        QORD record(name, serial);
        // Neither the file's 38400 nor the factory 19200, so the check at the end shows that a
        // failed load did not touch the field.
        record.baudrate = 9600;
        const qsizetype before = logLines().size();
        bool failed = false;
        // Failure must come back as the return value. An exception is caught here to give a clear
        // message for the row.
        try {
            failed = record.loadSettings();
        } catch (...) {
            QFAIL("loadSettings threw");
        }
        QVERIFY(failed);
        const QStringList lines = logLines();
        // Exactly one line per failed load: none would hide the cause, and more would report the
        // same fault twice.
        QCOMPARE(lines.size(), before + 1);
        QVERIFY2(lines.last().contains(inLog), qPrintable(lines.last()));
        QCOMPARE(record.baudrate, 9600);
        // Seven is the list a new record starts with, while the ordinary file names three. A
        // half-finished load would show here.
        QCOMPARE(record.loggingVariables.size(), 7);
        QVERIFY(record.storedVariableOptions.isEmpty());
        // Most of these files ask for DHI_BC. The flags may change only after the whole record has
        // been accepted, because the map is shared with other instruments.
        QVERIFY(!VQ27RegisterDictionary().isRead("DHI_BC"));
    }

    void unsafeNameIsNeverWritten()
    {
        QORD record("../escape", "1");
        record.saveSettings();
        // Settings/../escape_1.txt would land here, directly in the program folder. The next check
        // makes sure no altered name was written into Settings instead.
        QVERIFY(!QFile::exists(home.filePath("escape_1.txt")));
        QVERIFY(QDir(home.filePath("Settings")).entryList({"*_1.txt"}, QDir::Files).isEmpty());
    }

    void reInitWritesFactorySettings_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("shadowband")
            << "VQ-27SR Plus+"
            << QStringList{"baudrate = 19200", "parity = Even", "stopbits = 1", "node = 1"};
        QTest::newRow("direct and diffuse")
            << "VQ38-Plus+"
            << QStringList{"baudrate = 9600", "parity = None", "stopbits = 1", "node = 1"};
    }
    void reInitWritesFactorySettings()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, lines);
        QORD record(name, "42");
        // None of these four is a factory value of either model, so each line found in the file
        // must come from reInit.
        record.baudrate = 57600;
        record.parity = Parity::Odd;
        record.stopbits = StopBits::Two;
        record.node = 9;
        record.reInit();
        // No saveSettings is called in between: reInit writes the file itself.
        const QStringList file = textfile::splitLines(textfile::readText(record.recordFilePath()));
        for (const QString& line : lines)
            QVERIFY2(file.contains(line), qPrintable(line));
        // The reset has to reach the worker too, or it would go on polling node 9.
        QCOMPARE(record.commThread->node, 1);
    }

    void failedSaveKeepsTheOldFileAndStillHandsOver_data() { writeFaultRows(); }
    void failedSaveKeepsTheOldFileAndStillHandsOver()
    {
        QFETCH(WriteFault, fault);
        QORD record("VQ-27SR Plus+", "1234");
        record.saveSettings();
        const QByteArray before = readBytes(record.recordFilePath());
        const qsizetype logBefore = logLines().size();
        // Set up after the first save, so that one succeeds and leaves a whole file to compare
        // with. The log is counted before this as well.
        FileFault failing(fault, record.recordFilePath(), before.size());
        // Some systems or users cannot be refused a write. The row is then skipped, as a save that
        // succeeds would prove nothing.
        if (!failing.active())
            QSKIP("cannot make this write fail here");
        record.baudrate = 115200; // one digit more than the file holds
        record.saveSettings();
        // Ends the fault before the files are read back, so that the checks see the disk as it
        // normally is.
        failing.release();
        // The old record must survive whole. A save that wrote straight into the file would leave
        // it cut short or mixed.
        QCOMPARE(readBytes(record.recordFilePath()), before);
        // A full disk refuses the log line too; a refused commit leaves room for it.
        if (fault == WriteFault::CommitRefused)
            QCOMPARE(logLines().size(), logBefore + 1);
        // The instrument was already told the new rate; the worker has to follow it.
        QCOMPARE(record.commThread->baudrate, 115200);
    }

    // Through a change of the line settings the record keeps both sets, in its file and in the
    // poll worker, whichever of them it holds as its own; a broken other set costs only itself.
    void otherLineSurvivesSaveAndLoad_data()
    {
        QTest::addColumn<int>("role");
        QTest::newRow("previous") << int(OtherLine::Role::Previous);
        QTest::newRow("new") << int(OtherLine::Role::New);
    }
    void otherLineSurvivesSaveAndLoad()
    {
        QFETCH(int, role);
        QORD saved("VQ-27SR Plus+", "1234");
        saved.baudrate = 38400;
        saved.parity = Parity::Even;
        const OtherLine other{OtherLine::Role(role), {19200, Parity::Even, StopBits::One, 3}};
        saved.otherLine = other;
        saved.saveSettings();
        QCOMPARE(saved.commThread->otherLine, std::optional<LineSettings>(other.line));

        QORD loaded("VQ-27SR Plus+", "1234");
        QCOMPARE(loaded.loadSettings(), false);
        QCOMPARE(loaded.baudrate, 38400);
        QCOMPARE(loaded.otherLine, std::optional<OtherLine>(other));
        QCOMPARE(loaded.commThread->baudrate, 38400);
        QCOMPARE(loaded.commThread->otherLine, std::optional<LineSettings>(other.line));

        // Confirmed: the file is as it was before any change.
        loaded.otherLine.reset();
        loaded.saveSettings();
        QVERIFY(!loaded.commThread->otherLine);
        QCOMPARE(textfile::readSettings(loaded.recordFilePath()).size(), 13);
    }

    // Lines of keys the record does not know belong to someone else (an extension's settings):
    // a save by the record alone writes them back, in their order, after its own and the
    // line-change lines, whatever their place in the file was.
    void othersLinesSurviveASave_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("tail"); // after loggingVariables, once saved
        QTest::newRow("none") << recordText() << QByteArray();
        QTest::newRow("after the own lines") << recordText() + "zeta = 1\nalpha = a = b\nempty =\n"
                                             << QByteArray("zeta = 1\nalpha = a = b\nempty =\n");
        QTest::newRow("among the own lines, twice")
            << "zeta = 1\n" + recordText("node", "node = 5\nalpha = 2\nzeta = 3") + "no key here\n"
            << QByteArray("zeta = 1\nalpha = 2\nzeta = 3\n");
        QTest::newRow("with a line change")
            << recordText() + "alpha = 2\npreviousBaudrate = 19200\npreviousParity = Even\n"
                              "previousStopbits = 1\npreviousNode = 3\n"
            << QByteArray("previousBaudrate = 19200\npreviousParity = Even\npreviousStopbits = 1\n"
                          "previousNode = 3\nalpha = 2\n");
    }
    void othersLinesSurviveASave()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, tail);
        QVERIFY(writeFile(home.filePath("Settings/VQ-27SRPlus+_1234.txt"), file));
        QORD record("VQ-27SR Plus+", "1234");
        QCOMPARE(record.loadSettings(), false);
        record.baudrate =
            19200; // a change of the line settings, saved by code that knows only them
        QVERIFY(record.saveRecordFile());
        QCOMPARE(readBytes(record.recordFilePath()),
                 recordText("baudrate", "baudrate = 19200") + tail);
    }

    void othersLinesAreReplacedInPlace_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("lines"); // "key=value"
        QTest::addColumn<QStringList>("kept");
        const QStringList before = {"a=1", "b=2", "c=3", "b=4"};
        QTest::newRow("at the first of them") << QStringList{"b"} << QStringList{"b=9", "d=8"}
                                              << QStringList{"a=1", "b=9", "d=8", "c=3"};
        QTest::newRow("new keys after the others")
            << QStringList{"x"} << QStringList{"x=1"} << (before + QStringList{"x=1"});
        QTest::newRow("removed") << QStringList{"a", "b"} << QStringList{} << QStringList{"c=3"};
    }
    void othersLinesAreReplacedInPlace()
    {
        QFETCH(QStringList, keys);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, kept);
        const auto pairs = [](const QStringList& texts) {
            textfile::SettingLines out;
            for (const QString& text : texts)
                out.append({text.section(u'=', 0, 0), text.section(u'=', 1)});
            return out;
        };
        QORD record("VQ-27SR Plus+", "1234");
        record.extensionLines = pairs({"a=1", "b=2", "c=3", "b=4"});
        record.replaceExtensionLines(keys, pairs(lines));
        QCOMPARE(record.extensionLines, pairs(kept));
    }

    void brokenOtherLineLeavesTheRecordLoading()
    {
        QVERIFY(writeFile(home.filePath("Settings/VQ-27SRPlus+_1234.txt"),
                          recordText() + "previousBaudrate = 19200\npreviousParity = Even\n"));
        const qsizetype before = logLines().size();
        QORD record("VQ-27SR Plus+", "1234");
        QCOMPARE(record.loadSettings(), false);
        QCOMPARE(record.baudrate, 38400);
        QCOMPARE(record.node, 5);
        QVERIFY(!record.otherLine && !record.commThread->otherLine);
        // Lines an earlier case could not write may come first.
        const QStringList lines = logLines().mid(before);
        QCOMPARE(lines.filter("line settings").size(), 1);
        QVERIFY2(lines.last().contains("previousStopbits, previousNode"), qPrintable(lines.last()));
    }

private:
    // Reads the file anew at each call, so that lines logged between two calls are counted.
    QStringList logLines() const { return readLines(home.filePath("errorLog.log")); }

    // One folder for the whole run: initTestCase fills it, and cleanup clears out the records but
    // not the log. That is why the tests compare log counts before and after.
    TestHome home;
};

// A record loads a menu icon, so this test uses the macro that can set up a graphical application.
QTEST_MAIN(TestQORDClass)
#include "tst_QORD_Class.moc"
