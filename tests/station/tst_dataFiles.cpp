#include "errors/errorLog.h"
#include "records/QORD_Class.h"
#include "records/directories.h"
#include "records/textFiles.h"
#include "station/dataFiles.h"
#include "support/fileFaults.h"
#include "support/files.h"
#include "support/savedInstruments.h"
#include "support/testHome.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <memory>

namespace {

const QDate kToday(2024, 6, 21);
const LogClock kClock{kToday, 2 * 3600};

// One poll's value table: every register of the map with a text that names it, so that a
// misplaced column shows at once.
ValueTable pollValues(const RegisterMap& map, const QString& time)
{
    ValueTable values;
    for (const QString& name : map.names())
        values.insert(name, name + "@" + time);
    values.insert("timeStamp", "06/21/2024 " + time);
    values.insert("GHI", "523.4");
    values.insert("DNI", "801.2");
    values.insert("DHI", "95.3");
    return values;
}

} // namespace

class TestDataFiles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(freshProgramFolder(home)); }

    void init()
    {
        QDir(home.filePath("Data")).removeRecursively();
        record = std::make_unique<QORD>("VQ-27SR Plus+", "1234");
        record->saveSettings(); // the model's lists
        folder = record->instrumentDataFolder();
        QVERIFY(QDir().mkpath(folder));
        values = pollValues(*record->registerDictionary, "13:05:09");
    }

    void cleanup() { record.reset(); }

    void pollTimes_data()
    {
        QTest::addColumn<QString>("timeStamp");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("utc");
        QTest::addColumn<QString>("local");
        QTest::newRow("east of Greenwich") << "06/21/2024 13:05:09" << 7200 << "13:05:09"
                                           << "15:05:09";
        QTest::newRow("wraps past midnight") << "06/21/2024 23:30:00" << 3600 << "23:30:00"
                                             << "00:30:00";
        QTest::newRow("west, wraps back") << "06/21/2024 00:10:00" << -3600 << "00:10:00"
                                          << "23:10:00";
        QTest::newRow("no time stamp") << "N/A" << 3600 << "N/A"
                                       << "N/A";
    }
    void pollTimes()
    {
        QFETCH(QString, timeStamp);
        QFETCH(int, offset);
        QFETCH(QString, utc);
        QFETCH(QString, local);
        QCOMPARE(utcTimeOf(timeStamp), utc);
        QCOMPARE(localTimeOf(utcTimeOf(timeStamp), offset), local);
    }

    void firstPollOfTheDay()
    {
        bool changed = true;
        DataFileWriter writer(values, *record, kClock);
        writer.logPoll(true, false, changed);

        const QStringList backup = readLines(folder + "backup.txt");
        QCOMPARE(backup.size(), 3);
        QCOMPARE(backup[0], QStringLiteral("21/06/2024"));
        QCOMPARE(backup[1], "UTC_time," + record->storedVariableOptions.join(','));
        QVERIFY(backup[2].startsWith("13:05:09,15:05:09,523.4,95.3,801.2,DHI_BC@13:05:09,"));
        QCOMPARE(backup[2].split(',').size(), 31);

        QCOMPARE(readLines(folder + "graphFile.txt"),
                 (QStringList{"21/06/2024", "timestamp,GHI,DNI,DHI", "13:05:09,523.4,801.2,95.3"}));
        QCOMPARE(readLines(folder + "20240621.txt"),
                 (QStringList{"21/06/2024",
                              "UTC_time,GHI,DNI,DHI,pyr1_temp,pyr1_RH,pyr1_tiltX,pyr1_tiltY",
                              "13:05:09,523.4,801.2,95.3,pyr1_temp@13:05:09,pyr1_RH@13:05:09,"
                              "pyr1_tiltX@13:05:09,pyr1_tiltY@13:05:09"}));
        // A poll that had to make the file leaves the rebuild to the next one.
        QVERIFY(changed);
    }

    // The graph file before and after one poll of 21/06/2024, and its previous generation
    // (graphFile.previous.txt) before and after; "none" for no file.
    void dailyRule_data()
    {
        QTest::addColumn<QByteArray>("present");
        QTest::addColumn<bool>("restarted");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QByteArray>("keptBefore");
        QTest::addColumn<QByteArray>("keptAfter");
        const QByteArray none = "none";
        const QByteArray yesterday = "20/06/2024\ntimestamp,GHI,DNI,DHI\n23:59:59,1,2,3\n";
        const QByteArray dayBefore = "19/06/2024\ntimestamp,GHI,DNI,DHI\n12:00:00,7,8,9\n";
        QTest::newRow("yesterday's file is replaced and kept")
            << yesterday << true << 3 << none << yesterday;
        QTest::newRow("today's file is appended to")
            << QByteArray("21/06/2024\ntimestamp,GHI,DNI,DHI\n13:05:08,1,2,3\n") << false << 4
            << none << none;
        QTest::newRow("today's file written on Windows")
            << QByteArray("21/06/2024\r\ntimestamp,GHI,DNI,DHI\r\n13:05:08,1,2,3\r\n") << false << 4
            << none << none;
        QTest::newRow("empty file is started afresh")
            << QByteArray("") << true << 3 << none << none;
        QTest::newRow("an empty file leaves the kept day alone")
            << QByteArray("") << true << 3 << dayBefore << dayBefore;
        QTest::newRow("one generation: the older kept day gives way")
            << yesterday << true << 3 << dayBefore << yesterday;
        // The clock went a day ahead and has come back: today's file was kept aside.
        const QByteArray tomorrow = "22/06/2024\ntimestamp,GHI,DNI,DHI\n00:00:05,4,5,6\n";
        QTest::newRow("the clock is back on the kept day")
            << tomorrow << true << 4
            << QByteArray("21/06/2024\ntimestamp,GHI,DNI,DHI\n13:05:08,1,2,3") << tomorrow;
    }
    void dailyRule()
    {
        QFETCH(QByteArray, present);
        QFETCH(bool, restarted);
        QFETCH(int, lines);
        QFETCH(QByteArray, keptBefore);
        QFETCH(QByteArray, keptAfter);
        const QString kept = folder + "graphFile.previous.txt";
        QCOMPARE(previousGenerationPath(folder + "graphFile.txt"), kept);
        QVERIFY(writeFile(folder + "graphFile.txt", present));
        if (keptBefore != "none")
            QVERIFY(writeFile(kept, keptBefore));
        bool changed = false;
        DataFileWriter writer(values, *record, kClock);
        QCOMPARE(writer.logPoll(false, false, changed).graphRestarted, restarted);
        const QStringList graph = readLines(folder + "graphFile.txt");
        QCOMPARE(graph.size(), lines);
        QCOMPARE(graph.first(), QStringLiteral("21/06/2024"));
        QCOMPARE(graph.last(), QStringLiteral("13:05:09,523.4,801.2,95.3"));
        QVERIFY(!graph.contains("23:59:59,1,2,3"));
        QCOMPARE(bytesOrUnreadable(kept), keptAfter == "none" ? "<unreadable>" : keptAfter);
    }

    // A computer clock that jumps by a day and comes back: each poll's line is in the backup and
    // graph files of the day the clock showed, or in their previous generation; none is lost.
    // One poll per entry of `days` (days after 21/06/2024), poll i at 13:05:0i UTC.
    void clockJumpsLoseNoLine_data()
    {
        QTest::addColumn<QList<int>>("days");
        QTest::addColumn<int>("currentDay");
        QTest::addColumn<QList<int>>("current"); // the polls in backup.txt
        QTest::addColumn<int>("keptDay");
        QTest::addColumn<QList<int>>("kept"); // the polls in backup.previous.txt
        QTest::newRow("past midnight and back")
            << QList<int>{0, 0, 0, 1, 1, 0} << 0 << QList<int>{0, 1, 2, 5} << 1 << QList<int>{3, 4};
        QTest::newRow("past midnight and back, twice")
            << QList<int>{0, 1, 0, 1, 0} << 0 << QList<int>{0, 2, 4} << 1 << QList<int>{1, 3};
        QTest::newRow("a day back and forward again")
            << QList<int>{0, -1, -1, 0} << 0 << QList<int>{0, 3} << -1 << QList<int>{1, 2};
        QTest::newRow("a real new day")
            << QList<int>{0, 0, 1, 1} << 1 << QList<int>{2, 3} << 0 << QList<int>{0, 1};
    }
    void clockJumpsLoseNoLine()
    {
        QFETCH(QList<int>, days);
        QFETCH(int, currentDay);
        QFETCH(QList<int>, current);
        QFETCH(int, keptDay);
        QFETCH(QList<int>, kept);
        bool changed = false;
        for (int i = 0; i < days.size(); ++i) {
            const ValueTable v =
                pollValues(*record->registerDictionary, QStringLiteral("13:05:0%1").arg(i));
            DataFileWriter(v, *record, LogClock{kToday.addDays(days[i]), 0})
                .logPoll(false, false, changed);
        }
        const auto expected = [](int day, const QList<int>& polls) {
            QStringList lines{kToday.addDays(day).toString("dd/MM/yyyy")};
            for (int i : polls)
                lines << QStringLiteral("13:05:0%1").arg(i);
            return lines;
        };
        const auto datesAndTimes = [](const QString& path) {
            const QStringList lines = readLines(path);
            QStringList out = lines.mid(0, 1);
            for (const QString& line : lines.mid(2))
                out << line.section(',', 0, 0);
            return out;
        };
        for (const char* file : {"backup", "graphFile"}) {
            const QString path = folder + file + ".txt";
            QCOMPARE(datesAndTimes(path), expected(currentDay, current));
            QCOMPARE(datesAndTimes(previousGenerationPath(path)), expected(keptDay, kept));
        }
    }

    void missingGraphFileIsNoRestart()
    {
        bool changed = false;
        DataFileWriter writer(values, *record, kClock);
        QVERIFY(!writer.logPoll(false, false, changed).graphRestarted);
        QVERIFY(QFile::exists(folder + "graphFile.txt"));
    }

    void loggingOffGrowsOnlyBackupAndGraph()
    {
        bool changed = false;
        for (const char* time : {"13:05:09", "13:05:10"}) {
            const ValueTable v = pollValues(*record->registerDictionary, time);
            DataFileWriter(v, *record, kClock).logPoll(false, true, changed);
        }
        QCOMPARE(readLines(folder + "backup.txt").size(), 4);
        QCOMPARE(readLines(folder + "graphFile.txt").size(), 4);
        QCOMPARE(readLines(folder + "graphFile.txt").last().left(8), QStringLiteral("15:05:10"));
        QVERIFY(!QFile::exists(folder + "20240621.txt"));
    }

    void tabDelimitedLines()
    {
        record->dataFormat = "tab delimited";
        bool changed = false;
        DataFileWriter writer(values, *record, kClock);
        writer.logPoll(true, false, changed);
        QCOMPARE(readLines(folder + "graphFile.txt").last(),
                 QStringLiteral("13:05:09\t523.4\t801.2\t95.3"));
        QCOMPARE(
            readLines(folder + "20240621.txt")[1],
            QStringLiteral("UTC_time\tGHI\tDNI\tDHI\tpyr1_temp\tpyr1_RH\tpyr1_tiltX\tpyr1_tiltY"));
    }

    // The user adds pyr2_temp: the next poll rewrites today's file and fills the new column from
    // the backup for every earlier line.
    void addedVariableIsFilledFromTheBackup()
    {
        bool changed = false;
        const QStringList earlier = {"13:05:06", "13:05:07", "13:05:08"};
        for (const QString& time : earlier) {
            const ValueTable v = pollValues(*record->registerDictionary, time);
            DataFileWriter(v, *record, kClock).logPoll(true, false, changed);
        }
        QCOMPARE(readLines(folder + "20240621.txt").size(), 5);

        record->loggingVariables = {"GHI", "pyr2_temp", "local_time"};
        changed = true;
        DataFileWriter(values, *record, kClock).logPoll(true, false, changed);
        QVERIFY(!changed);
        QStringList expected = {"21/06/2024", "UTC_time,GHI,pyr2_temp,local_time"};
        for (const QString& time : earlier)
            expected.append(time + ",523.4,pyr2_temp@" + time + "," +
                            localTimeOf(time, kClock.utcOffsetSecs));
        expected.append("13:05:09,523.4,pyr2_temp@13:05:09,15:05:09");
        QCOMPARE(readLines(folder + "20240621.txt"), expected);
    }

    // What the backup cannot give comes from the old line; only values found nowhere are N/A.
    void rebuildKeepsWhatTheBackupLacks()
    {
        QVERIFY(writeFile(folder + "backup.txt",
                          "21/06/2024\n"
                          "UTC_time,local_time,GHI,DHI\n"
                          "10:00:01,12:00:01,11,12\n"
                          "10:00:02\t12:00:02\n"        // cut short, and in the other delimiter
                          "10:00:01,12:00:01,99,99\r\n" // a repeated time: the first line counts
                          "7:00:00,9:00:00,71,72\n"));  // a time in a form of its own still matches
        QVERIFY(writeFile(folder + "20240621.txt",
                          "21/06/2024\r\n"
                          "UTC_time,GHI,pyr1_temp\r\n"
                          "09:59:59,5,20.5\n" // before the backup was restarted
                          "10:00:01,6,21.5\n"
                          "\n"
                          "10:00:02,7\n" // a line that lost its last column
                          "7:00:00,70,1.5\n"));
        record->loggingVariables = {"GHI", "DHI", "pyr1_temp"};
        const QStringList poll = {"10:00:03", "1", "2", "3"};
        QByteArray out =
            rebuiltDataFile(readBytes(folder + "backup.txt"), readBytes(folder + "20240621.txt"),
                            record->storedVariableOptions.mid(0, 3), record->loggingVariables,
                            "21/06/2024", ",", poll);
        QCOMPARE(textfile::splitLines(QString::fromUtf8(out)),
                 (QStringList{"21/06/2024", "UTC_time,GHI,DHI,pyr1_temp", "09:59:59,5,N/A,20.5",
                              "10:00:01,11,12,21.5", "10:00:02,7,N/A,N/A", "7:00:00,71,72,1.5",
                              "10:00:03,1,2,3"}));
    }

    void rebuildAfterAFormatChangeReadsBothKinds()
    {
        record->dataFormat = "tab delimited";
        QVERIFY(writeFile(folder + "backup.txt",
                          "21/06/2024\nUTC_time,local_time,GHI\n10:00:01\t12:00:01\t11\n"));
        QVERIFY(writeFile(folder + "20240621.txt", "21/06/2024\nUTC_time\tGHI\n10:00:01\t11\n"));
        record->loggingVariables = {"local_time", "GHI"};
        const QByteArray out =
            rebuiltDataFile(readBytes(folder + "backup.txt"), readBytes(folder + "20240621.txt"),
                            record->storedVariableOptions, record->loggingVariables, "21/06/2024",
                            "\t", {"10:00:02", "12:00:02", "12"});
        QCOMPARE(textfile::splitLines(QString::fromUtf8(out)),
                 (QStringList{"21/06/2024", "UTC_time\tlocal_time\tGHI", "10:00:01\t12:00:01\t11",
                              "10:00:02\t12:00:02\t12"}));
    }

    void missingDataFolderIsLoggedAndTheOthersStillWritten()
    {
        record->dataFilepath = home.filePath("unplugged/drive/");
        const qsizetype before = logLines().size();
        bool changed = true;
        DataFileWriter writer(values, *record, kClock);
        writer.logPoll(true, false, changed);
        QCOMPARE(readLines(folder + "backup.txt").size(), 3);
        QCOMPARE(readLines(folder + "graphFile.txt").size(), 3);
        QVERIFY(!QDir(home.filePath("unplugged")).exists());
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), before + 1);
        QVERIFY2(lines.last().contains("unplugged/drive/20240621.txt"), qPrintable(lines.last()));
        QVERIFY(changed);
    }

    void missingInstrumentFolderStillWritesTheDataFile()
    {
        QDir(folder).removeRecursively();
        record->dataFilepath = home.filePath("chosen/");
        QVERIFY(QDir().mkpath(record->dataFilepath));
        bool changed = false;
        const qsizetype before = logLines().size();
        DataFileWriter(values, *record, kClock).logPoll(true, false, changed);
        QCOMPARE(logLines().size(), before + 2); // backup and graph
        QCOMPARE(readLines(record->dataFilepath + "20240621.txt").size(), 3);
    }

    void failedRebuildKeepsTheOldFile_data() { writeFaultRows(); }
    void failedRebuildKeepsTheOldFile()
    {
        QFETCH(WriteFault, fault);
        bool changed = false;
        DataFileWriter(values, *record, kClock).logPoll(true, false, changed);
        const QByteArray before = readBytes(folder + "20240621.txt");
        record->loggingVariables.append("pyr2_temp");
        changed = true;
        const ValueTable next = pollValues(*record->registerDictionary, "13:05:10");
        DataFileWriter writer(next, *record, kClock);
        FileFault failing(fault, folder + "20240621.txt", before.size());
        if (!failing.active())
            QSKIP("cannot make this write fail here");
        QVERIFY_THROWS_EXCEPTION(TesselError, writer.writeDataFile(changed));
        failing.release();
        QCOMPARE(readBytes(folder + "20240621.txt"), before);
        // Still to do: a later poll must not append new columns under the old header.
        QVERIFY(changed);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 3);
    }

    void appendOnAFullDiskLeavesNoPartOfALine()
    {
        bool changed = false;
        DataFileWriter(values, *record, kClock).logPoll(false, false, changed);
        const QByteArray before = readBytes(folder + "graphFile.txt");
        {
            DiskFull full(before.size() + 5);
            if (!full.active())
                QSKIP("cannot fill the disk here");
            DataFileWriter(values, *record, kClock).logPoll(false, false, changed);
        }
        QCOMPARE(readBytes(folder + "graphFile.txt"), before);
        DataFileWriter(values, *record, kClock).logPoll(false, false, changed);
        QCOMPARE(readLines(folder + "graphFile.txt").size(), 4);
        QCOMPARE(readLines(folder + "graphFile.txt").last(),
                 QStringLiteral("13:05:09,523.4,801.2,95.3"));
    }

    void lineCutOffByACrashStaysApart()
    {
        QVERIFY(
            writeFile(folder + "graphFile.txt", "21/06/2024\ntimestamp,GHI,DNI,DHI\n13:05:08,5"));
        bool changed = false;
        DataFileWriter(values, *record, kClock).logPoll(false, false, changed);
        QCOMPARE(readLines(folder + "graphFile.txt"),
                 (QStringList{"21/06/2024", "timestamp,GHI,DNI,DHI", "13:05:08,5",
                              "13:05:09,523.4,801.2,95.3"}));
    }

    // Backup lines the data file lacks join it at their place in the backup, once each; the
    // data file's own lines keep theirs. Columns: the time, local_time, GHI; logged: GHI.
    void rebuildTakesEveryBackupTime_data()
    {
        QTest::addColumn<QByteArray>("backup");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("lines");
        const QByteArray head = "21/06/2024\nUTC_time,local_time,GHI\n";
        const QByteArray dataHead = "21/06/2024\nUTC_time,GHI\n";
        QTest::newRow("a second lost between the two writes")
            << head + "10:00:01,12:00:01,1\n10:00:02,12:00:02,2\n10:00:03,12:00:03,3\n"
            << dataHead + "10:00:01,1\n10:00:03,3\n"
            << QStringList{"10:00:01,1", "10:00:02,2", "10:00:03,3"};
        QTest::newRow("before the data file's first line and after its last")
            << head + "10:00:01,12:00:01,1\n10:00:02,12:00:02,2\n10:00:03,12:00:03,3\n"
            << dataHead + "10:00:02,2\n"
            << QStringList{"10:00:01,1", "10:00:02,2", "10:00:03,3"};
        QTest::newRow("the day runs across midnight UTC")
            << head + "23:59:59,01:59:59,1\n00:00:00,02:00:00,2\n00:00:01,02:00:01,3\n"
            << dataHead + "23:59:59,1\n00:00:01,3\n"
            << QStringList{"23:59:59,1", "00:00:00,2", "00:00:01,3"};
        QTest::newRow("no time twice")
            << head + "10:00:01,12:00:01,1\n10:00:02,12:00:02,2\n10:00:02,12:00:02,9\n"
                      "10:00:01,12:00:01,8\n"
            << dataHead + "10:00:01,1\n"
            << QStringList{"10:00:01,1", "10:00:02,2"};
        QTest::newRow("a backup line cut off by a crash stays out")
            << head + "10:00:01,12:00:01,1\n10:00:02,12:0\n10:00:03,12:00:03,3\n"
            << dataHead + "10:00:01,1\n"
            << QStringList{"10:00:01,1", "10:00:03,3"};
        QTest::newRow("a line left from the data file's own start stays first")
            << head + "10:00:02,12:00:02,2\n"
            << dataHead + "09:00:00,7\n"
            << QStringList{"09:00:00,7", "10:00:02,2"};
        QTest::newRow("yesterday's backup gives no lines")
            << QByteArray("20/06/2024\nUTC_time,local_time,GHI\n10:00:02,12:00:02,2\n")
            << dataHead + "10:00:01,1\n"
            << QStringList{"10:00:01,1"};
        QTest::newRow("the poll's own backup line is not doubled")
            << head + "10:00:01,12:00:01,1\n10:00:04,12:00:04,4\n"
            << dataHead << QStringList{"10:00:01,1"};
    }
    void rebuildTakesEveryBackupTime()
    {
        QFETCH(QByteArray, backup);
        QFETCH(QByteArray, data);
        QFETCH(QStringList, lines);
        const QByteArray out = rebuiltDataFile(backup, data, {"local_time", "GHI"}, {"GHI"},
                                               "21/06/2024", ",", {"10:00:04", "4"});
        QCOMPARE(textfile::splitLines(QString::fromUtf8(out)),
                 QStringList({"21/06/2024", "UTC_time,GHI"}) + lines + QStringList{"10:00:04,4"});
    }

    // A crash after the backup line and before the data-file line: the start-up rebuild puts the
    // second back, with the data file's columns.
    void startUpRebuildRestoresASecondLostInACrash()
    {
        bool changed = false;
        for (const char* time : {"13:05:06", "13:05:07"})
            poll(time, changed);
        DataFileWriter(pollValues(*record->registerDictionary, "13:05:08"), *record, kClock)
            .writeBackupFile();
        changed = true; // the next start
        poll("13:05:09", changed);
        QVERIFY(!changed);
        QCOMPARE(dataTimes(), (QStringList{"13:05:06", "13:05:07", "13:05:08", "13:05:09"}));
        QCOMPARE(readLines(folder + "20240621.txt")[4],
                 "13:05:08,523.4,801.2,95.3,pyr1_temp@13:05:08,pyr1_RH@13:05:08,"
                 "pyr1_tiltX@13:05:08,pyr1_tiltY@13:05:08");
    }

    // The disk has room for a line but not for a second copy of the data file: the rebuild
    // cannot be written, so every poll's line goes into the old file under the old columns, and
    // the rebuild succeeds once there is room.
    void rebuildThatCannotBeWrittenKeepsTheOldFileInUse_data()
    {
        QTest::addColumn<QStringList>("newVariables");
        QTest::newRow("start-up") << QStringList();
        QTest::newRow("a variable added") << QStringList{"pyr2_temp"};
    }
    void rebuildThatCannotBeWrittenKeepsTheOldFileInUse()
    {
        QFETCH(QStringList, newVariables);
        bool changed = false;
        for (const char* time : {"13:05:01", "13:05:02", "13:05:03"})
            poll(time, changed);
        // One more second only the backup has, so that the rebuilt file outgrows the old one by
        // more than a line.
        DataFileWriter(pollValues(*record->registerDictionary, "13:05:04"), *record, kClock)
            .writeBackupFile();
        const QStringList oldColumns = record->loggingVariables;
        const QString oldHeader = readLines(folder + "20240621.txt")[1];
        record->loggingVariables += newVariables;
        changed = true;
        for (const char* time : {"13:05:05", "13:05:06"}) {
            const ValueTable v = pollValues(*record->registerDictionary, time);
            DataFileWriter writer(v, *record, kClock);
            writer.writeBackupFile();
            const QByteArray line = writer
                                        .createNewValueLine_datafile(
                                            QStringList{"UTC_time"} + oldColumns, writer.utcTime())
                                        .join(',')
                                        .toUtf8() +
                                    '\n';
            const QByteArray before = readBytes(folder + "20240621.txt");
            {
                DiskFull full(before.size() + line.size());
                if (!full.active())
                    QSKIP("cannot fill the disk here");
                writer.writeDataFile(changed);
            }
            QCOMPARE(readBytes(folder + "20240621.txt"), before + line);
            QVERIFY(changed);
        }
        QCOMPARE(readLines(folder + "20240621.txt")[1], oldHeader);

        poll("13:05:07", changed);
        QVERIFY(!changed);
        const QStringList lines = readLines(folder + "20240621.txt");
        QCOMPARE(lines[1], "UTC_time," + record->loggingVariables.join(','));
        QCOMPARE(dataTimes(), (QStringList{"13:05:01", "13:05:02", "13:05:03", "13:05:04",
                                           "13:05:05", "13:05:06", "13:05:07"}));
        for (const QString& line : lines.mid(2))
            QCOMPARE(line.split(',').size(), record->loggingVariables.size() + 1);
    }

    // A data-file line that could not be appended while the backup line could: the next poll
    // rebuilds and takes it from the backup.
    void lineTheDataFileMissedIsTakenFromTheBackup()
    {
        bool changed = false;
        for (const char* time : {"13:05:06", "13:05:07"})
            poll(time, changed);
        {
            FrozenFile frozen(folder + "20240621.txt");
            if (!frozen.active())
                QSKIP("cannot make the data file unwritable here");
            poll("13:05:08", changed);
        }
        QCOMPARE(dataTimes(), (QStringList{"13:05:06", "13:05:07"}));
        QCOMPARE(readLines(folder + "backup.txt").size(), 5);
        QVERIFY(changed);
        poll("13:05:09", changed);
        QVERIFY(!changed);
        QCOMPARE(dataTimes(), (QStringList{"13:05:06", "13:05:07", "13:05:08", "13:05:09"}));
    }

    // The files of a poll fail on a full disk and so does the log; once there is room again the
    // next poll writes nothing that fails, yet the log says that lines were lost.
    void pollAfterAFullDiskTellsOfLostLogLines()
    {
        bool changed = false;
        poll("13:05:08", changed);
        const qsizetype before = logLines().size();
        {
            DiskFull full(1);
            if (!full.active())
                QSKIP("cannot fill the disk here");
            poll("13:05:09", changed);
        }
        QCOMPARE(logLines().size(), before);
        poll("13:05:10", changed);
        const QStringList lines = logLines().mid(before);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].contains(" - ERROR: 3 log lines could not be written between "),
                 qPrintable(lines[0]));
        // The backup could not take 13:05:09 either, so there is nothing to bring back.
        QCOMPARE(dataTimes(), (QStringList{"13:05:08", "13:05:10"}));
    }

private:
    QStringList logLines() const { return readLines(home.filePath("errorLog.log")); }
    void poll(const QString& time, bool& changed)
    {
        const ValueTable v = pollValues(*record->registerDictionary, time);
        DataFileWriter(v, *record, kClock).logPoll(true, false, changed);
    }
    // The first column of every line of today's data file after its header.
    QStringList dataTimes() const
    {
        QStringList times;
        for (const QString& line : readLines(folder + "20240621.txt").mid(2))
            times.append(line.section(',', 0, 0));
        return times;
    }

    TestHome home;
    std::unique_ptr<QORD> record;
    QString folder;
    ValueTable values;
};

QTEST_MAIN(TestDataFiles)
#include "tst_dataFiles.moc"
