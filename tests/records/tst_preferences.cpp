#include "errors/errorLog.h"
#include "records/directories.h"
#include "records/preferences.h"
#include "records/textFiles.h"
#include "support/fileFaults.h"
#include "support/files.h"
#include "support/testHome.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

const QByteArray kDefault =
    "instrumentList = None\nserialNoList = None\ntimeDisplay = Local\n"
    "graphFileDate = fromDefault\ngraphTime = Local\nloggingEnabled = True\n";

} // namespace

class TestPreferences : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        setUpErrorLog();
    }

    void init()
    {
        QDir(home.filePath("Settings")).removeRecursively();
        QVERIFY(QDir().mkpath(home.filePath("Settings")));
        QVERIFY(writeFile(preferences::defaultSettingsFilePath(), kDefault));
    }

    void parseRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "timeDisplay = UTC\n"
                               << "timeDisplay"
                               << "UTC";
        QTest::newRow("value holding ' = ' keeps all after the first") << "graphFileDate = a = b\n"
                                                                       << "graphFileDate"
                                                                       << "a = b";
        QTest::newRow("last occurrence wins") << "graphTime = UTC\ngraphTime = Local\n"
                                              << "graphTime"
                                              << "Local";
        QTest::newRow("no trimming") << "graphFileDate =  padded \n"
                                     << "graphFileDate"
                                     << " padded ";
        QTest::newRow("key keeps its own blanks") << " odd key = 1\n"
                                                  << " odd key"
                                                  << "1";
        QTest::newRow("last line without line break") << "a = 1\nb = last"
                                                      << "b"
                                                      << "last";
        QTest::newRow("empty value, key and equals sign only") << "loggingVariables =\n"
                                                               << "loggingVariables"
                                                               << "";
        QTest::newRow("carriage return dropped with the line feed") << "a = 1\r\nb = 2\nc = 3\r\n"
                                                                    << "b"
                                                                    << "2";
        QTest::newRow("carriage return, last line") << "a = 1\nc = 3\r\n"
                                                    << "c"
                                                    << "3";
    }
    void parseRule()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const auto map = textfile::parseSettings(textfile::splitLines(text));
        QVERIFY2(map.contains(key), qPrintable(map.keys().join('|')));
        QCOMPARE(map.value(key), value);
    }

    void lineWithoutMarkerHoldsNoSetting()
    {
        const auto map = textfile::parseSettings(textfile::splitLines("junk\nkey=1\na = 1\n"));
        QCOMPARE(map.keys(), QStringList{"a"});
    }

    void readValues_data()
    {
        QTest::addColumn<QString>("instruments");
        QTest::addColumn<QString>("logging");
        QTest::addColumn<QStringList>("instrumentList");
        QTest::addColumn<bool>("loggingEnabled");
        QTest::newRow("None, False") << "None"
                                     << "False" << QStringList{} << false;
        QTest::newRow("one entry, True") << "VQ-27SRPlus+"
                                         << "True" << QStringList{"VQ-27SRPlus+"} << true;
        QTest::newRow("two entries, UTC reads as on")
            << "VQ-27SRPlus+,VQ38-Plus+"
            << "UTC" << QStringList{"VQ-27SRPlus+", "VQ38-Plus+"} << true;
        QTest::newRow("Local reads as on") << "None"
                                           << "Local" << QStringList{} << true;
        QTest::newRow("lower-case false is not False") << "None"
                                                       << "false" << QStringList{} << true;
    }
    void readValues()
    {
        QFETCH(QString, instruments);
        QFETCH(QString, logging);
        QFETCH(QStringList, instrumentList);
        QFETCH(bool, loggingEnabled);
        QVERIFY(
            writeFile(preferences::settingsFilePath(),
                      QStringLiteral("instrumentList = %1\nserialNoList = 1234\ntimeDisplay = UTC\n"
                                     "graphFileDate = x\ngraphTime = UTC\nloggingEnabled = %2")
                          .arg(instruments, logging)
                          .toUtf8()));
        preferences::init();
        QCOMPARE(preferences::instrumentList, instrumentList);
        QCOMPARE(preferences::serialNoList, QStringList{"1234"});
        QCOMPARE(preferences::loggingEnabled, loggingEnabled);
        QCOMPARE(preferences::timeDisplay, QStringLiteral("UTC"));
    }

    // Any flaw in settings.txt takes every value from default.txt, never a mix of the two.
    void fallsBackToDefault_data()
    {
        QTest::addColumn<QByteArray>("settings"); // empty: no settings.txt
        QTest::newRow("settings.txt missing") << QByteArray();
        QTest::newRow("settings.txt missing a key")
            << QByteArray("instrumentList = VQ-27SRPlus+\nserialNoList = 1234\ntimeDisplay = UTC\n"
                          "graphFileDate = x\nloggingEnabled = False\n");
    }
    void fallsBackToDefault()
    {
        QFETCH(QByteArray, settings);
        if (!settings.isEmpty())
            QVERIFY(writeFile(preferences::settingsFilePath(), settings));
        const qsizetype before = logLines().size();
        preferences::init();
        QCOMPARE(preferences::instrumentList, QStringList{});
        QCOMPARE(preferences::timeDisplay, QStringLiteral("Local"));
        QCOMPARE(preferences::graphFileDate, QStringLiteral("fromDefault"));
        QCOMPARE(preferences::loggingEnabled, true);
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), before + 1);
        QVERIFY2(lines.last().contains("settings.txt"), qPrintable(lines.last()));
    }

    void neitherFileReadableReachesTheCaller()
    {
        QFile::remove(preferences::defaultSettingsFilePath());
        preferences::instrumentList = {"kept"};
        bool threw = false;
        try {
            preferences::init();
        } catch (const TesselError& e) {
            threw = true;
            QCOMPARE(e.kind(), QStringLiteral("FileNotFoundError"));
            QVERIFY(e.message().contains("default.txt"));
        }
        QVERIFY(threw);
        QCOMPARE(preferences::instrumentList, QStringList{"kept"});
    }

    void writesSixLinesInOrder()
    {
        preferences::init();
        preferences::saveSettings({"VQ-27SR Plus+"}, {"1234"}, false, true, "UTC Time: 12:00:00");
        const QByteArray expected = "instrumentList = VQ-27SRPlus+\nserialNoList = 1234\n"
                                    "timeDisplay = UTC\ngraphFileDate = fromDefault\n"
                                    "graphTime = Local\nloggingEnabled = False\n";
        QCOMPARE(readBytes(preferences::settingsFilePath()), expected);
    }

    void writtenValues_data()
    {
        QTest::addColumn<QStringList>("instruments");
        QTest::addColumn<QString>("clock");
        QTest::addColumn<QString>("listLine");
        QTest::addColumn<QString>("timeDisplay");
        QTest::newRow("empty list is None, local clock") << QStringList{} << "Local Time: 12:00:00"
                                                         << "instrumentList = None"
                                                         << "Local";
        QTest::newRow("blanks and quotes removed")
            << QStringList{"VQ-27SR Plus+", "'VQ38-Plus+'"} << "UTC Time:"
            << "instrumentList = VQ-27SRPlus+,VQ38-Plus+"
            << "UTC";
    }
    void writtenValues()
    {
        QFETCH(QStringList, instruments);
        QFETCH(QString, clock);
        QFETCH(QString, listLine);
        QFETCH(QString, timeDisplay);
        preferences::init();
        preferences::saveSettings(instruments, {}, true, false, clock);
        const QStringList lines =
            textfile::splitLines(textfile::readText(preferences::settingsFilePath()));
        QCOMPARE(lines.value(0), listLine);
        QCOMPARE(lines.value(1), QStringLiteral("serialNoList = None"));
        QCOMPARE(lines.value(2), "timeDisplay = " + timeDisplay);
        QCOMPARE(lines.value(4), QStringLiteral("graphTime = UTC"));

        preferences::instrumentList = {"changed"};
        preferences::init();
        QCOMPARE(preferences::timeDisplay, timeDisplay);
        QCOMPARE(preferences::instrumentList.size(), instruments.size());
    }

    void failedWriteKeepsTheOldFile_data() { writeFaultRows(); }
    void failedWriteKeepsTheOldFile()
    {
        QFETCH(WriteFault, fault);
        preferences::init();
        preferences::saveSettings({}, {}, true, false, "UTC");
        const QByteArray before = readBytes(preferences::settingsFilePath());
        FileFault failing(fault, preferences::settingsFilePath(), before.size());
        if (!failing.active())
            QSKIP("cannot make this write fail here");
        QVERIFY_THROWS_EXCEPTION(TesselError, preferences::saveSettings({"VQ-27SR Plus+"}, {"1234"},
                                                                        false, true, "Local"));
        failing.release();
        QCOMPARE(readBytes(preferences::settingsFilePath()), before);
        const QStringList leftovers =
            QDir(home.filePath("Settings")).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(leftovers, (QStringList{"default.txt", "settings.txt"}));
    }

private:
    QStringList logLines() const { return readLines(home.filePath("errorLog.log")); }

    TestHome home;
};

QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
