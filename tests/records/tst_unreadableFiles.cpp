// Settings and record files that exist but cannot be read: the copy kept beside them, which
// failures count, and the text the start-up popup shows.
#include "errors/errorLog.h"
#include "records/directories.h"
#include "records/preferences.h"
#include "records/unreadableFiles.h"
#include "support/fileFaults.h"
#include "support/files.h"
#include "support/testHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace {

const QByteArray kDefault = "instrumentList = None\nserialNoList = None\ntimeDisplay = Local\n"
                            "graphFileDate = None\ngraphTime = Local\nloggingEnabled = True\n";
// What a crash in the middle of an old-style write leaves.
const QByteArray kCutShort = "instrumentList = VQ-27SRPlus+\nserialNoList = 1234\ntimeDis";


const QDateTime kNoon(QDate(2024, 5, 1), QTime(12, 30, 5));

} // namespace

class tst_unreadableFiles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(home_.isValid());
        setUpErrorLog();
    }

    void init()
    {
        unreadable::reset();
        QDir(home_.filePath("Settings")).removeRecursively();
        QVERIFY(QDir().mkpath(home_.filePath("Settings")));
        QVERIFY(writeFile(preferences::defaultSettingsFilePath(), kDefault));
    }

    void copyNameIsFreeAndNeverATextFile_data()
    {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << QStringList{} << "settings.txt.unreadable-20240501-123005";
        QTest::newRow("same second") << QStringList{"settings.txt.unreadable-20240501-123005"}
                                     << "settings.txt.unreadable-20240501-123005-2";
        QTest::newRow("twice in the same second")
            << QStringList{"settings.txt.unreadable-20240501-123005",
                           "settings.txt.unreadable-20240501-123005-2"}
            << "settings.txt.unreadable-20240501-123005-3";
    }
    void copyNameIsFreeAndNeverATextFile()
    {
        QFETCH(QStringList, taken);
        QFETCH(QString, expected);
        for (const QString& name : taken)
            QVERIFY(writeFile(home_.filePath("Settings/" + name), "x"));
        const QString path = preferences::settingsFilePath();
        QCOMPARE(unreadable::copyPathFor(path, kNoon), home_.filePath("Settings/" + expected));
    }

    // The copy holds the file's bytes; the file is only read; a file that stays broken over
    // several starts keeps one copy, a file broken differently gets another.
    void copyKeepsTheBytesOncePerContent()
    {
        const QString path = preferences::settingsFilePath();
        const QByteArray binary("\xff\xfe\x00garbage\r\n\x01", 13);
        QVERIFY(writeFile(path, binary));
        const QDateTime modified = QFileInfo(path).lastModified();

        const QString first = unreadable::keepCopyBeside(path, kNoon);
        QCOMPARE(bytesOrUnreadable(first), binary);
        QCOMPARE(bytesOrUnreadable(path), binary);
        QCOMPARE(QFileInfo(path).lastModified(), modified);

        QCOMPARE(unreadable::keepCopyBeside(path, kNoon.addSecs(3600)), first);
        QCOMPARE(unreadableCopiesOf(path).size(), 1);

        QVERIFY(writeFile(path, kCutShort));
        const QString second = unreadable::keepCopyBeside(path, kNoon.addSecs(7200));
        QVERIFY(second != first);
        QCOMPARE(bytesOrUnreadable(second), kCutShort);
        QCOMPARE(bytesOrUnreadable(first), binary);
        QCOMPARE(unreadableCopiesOf(path).size(), 2);
    }

    // A settings file that fails gives one problem with its copy, however often the settings
    // are read again (every record reads them); the fallback is what the program then holds.
    void brokenSettingsFileIsNotedOnceWithItsCopy()
    {
        const QString path = preferences::settingsFilePath();
        QVERIFY(writeFile(path, kCutShort));
        preferences::init();
        preferences::init();
        QCOMPARE(preferences::graphFileDate, QStringLiteral("None"));

        const QList<unreadable::Problem> problems = unreadable::takeProblems();
        QCOMPARE(problems.size(), 1);
        QCOMPARE(problems[0].path, path);
        QVERIFY2(problems[0].reason.contains("timeDisplay"), qPrintable(problems[0].reason));
        QVERIFY(!problems[0].missing);
        QCOMPARE(bytesOrUnreadable(problems[0].copyPath), kCutShort);
        QCOMPARE(bytesOrUnreadable(path), kCutShort);
        QCOMPARE(unreadableCopiesOf(path).size(), 1);

        preferences::init();
        QVERIFY(unreadable::takeProblems().isEmpty());
    }

    // Which failures are problems: a missing settings file is a first start; a missing record
    // that the settings name is one; a name reaching out of the program folder is left to the log.
    void whichFailuresCount_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("missingIsProblem");
        QTest::addColumn<bool>("counts");
        QTest::newRow("missing settings") << "Settings/settings.txt" << false << false << false;
        QTest::newRow("missing record") << "Settings/VQ27_1.txt" << false << true << true;
        QTest::newRow("broken record") << "Settings/VQ27_1.txt" << true << true << true;
        QTest::newRow("outside the program folder") << "../elsewhere.txt" << true << true << false;
    }
    void whichFailuresCount()
    {
        QFETCH(QString, path);
        QFETCH(bool, exists);
        QFETCH(bool, missingIsProblem);
        QFETCH(bool, counts);
        const QString full =
            path.startsWith("..") ? home_.path() + "-elsewhere.txt" : home_.filePath(path);
        QFile::remove(full);
        if (exists)
            QVERIFY(writeFile(full, "garbage"));
        unreadable::note(full, QStringLiteral("broken"),
                         missingIsProblem ? unreadable::Missing::Problem
                                          : unreadable::Missing::FirstStart);
        const QList<unreadable::Problem> problems = unreadable::takeProblems();
        QCOMPARE(problems.size(), counts ? 1 : 0);
        if (counts) {
            QCOMPARE(problems[0].missing, !exists);
            QCOMPARE(problems[0].copyPath.isEmpty(), !exists);
        }
        QCOMPARE(unreadableCopiesOf(full).size(), counts && exists ? 1 : 0);
        if (exists)
            QFile::remove(full);
    }

    // A copy that cannot be written (the disk full) is said, and the file is still untouched.
    void copyThatCannotBeWrittenIsSaid()
    {
        const QString path = preferences::settingsFilePath();
        QVERIFY(writeFile(path, kCutShort));
        QList<unreadable::Problem> problems;
        {
            DiskFull full(8);
            if (!full.active())
                QSKIP("no file-size limit on this platform");
            unreadable::note(path, QStringLiteral("broken"), unreadable::Missing::FirstStart);
            full.release();
            problems = unreadable::takeProblems();
        }
        QCOMPARE(problems.size(), 1);
        QVERIFY(problems[0].copyPath.isEmpty());
        QVERIFY(!problems[0].copyFailure.isEmpty());
        QCOMPARE(bytesOrUnreadable(path), kCutShort);
        QVERIFY(unreadableCopiesOf(path).isEmpty());
        const QString text = unreadable::problemsText(problems);
        QVERIFY2(text.contains("no copy could be kept"), qPrintable(text));
    }

    void problemText_data()
    {
        QTest::addColumn<QList<unreadable::Problem>>("problems");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QStringList>("absent");
        const QString folder = QStringLiteral("/station/Tessel/Settings");
        unreadable::Problem settings{folder + "/settings.txt",
                                     "'timeDisplay' is missing from 'settings.txt'",
                                     folder + "/settings.txt.unreadable-20240501-123005",
                                     {},
                                     false};
        unreadable::Problem record{folder + "/VQ27_1234.txt",
                                   "baudrate 'fast' in 'VQ27_1234.txt' is not a whole number",
                                   {},
                                   "cannot write 'VQ27_1234.txt.unreadable-20240501-123005': the "
                                   "disk is full",
                                   false};
        unreadable::Problem missing{folder + "/VQ38_1.txt", "No such file", {}, {}, true};

        QTest::newRow("one file, its copy")
            << QList<unreadable::Problem>{settings}
            << QStringList{"could not read this file", "settings.txt: 'timeDisplay' is missing.\n",
                           "left untouched",
                           "kept beside it as settings.txt.unreadable-20240501-123005.",
                           "The file is in " + folder + "."}
            << QStringList{"from 'settings.txt'", folder + "/settings.txt"};
        QTest::newRow("a copy that failed, a missing record")
            << QList<unreadable::Problem>{record, missing}
            << QStringList{"could not read these files",
                           "VQ27_1234.txt: baudrate 'fast' is not a whole number.",
                           "no copy could be kept beside it: cannot write",
                           "the disk is full.",
                           "VQ38_1.txt is missing.",
                           "The files are in " + folder + "."}
            << QStringList{"kept beside it as"};
    }
    void problemText()
    {
        QFETCH(QList<unreadable::Problem>, problems);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, absent);
        const QString text = unreadable::problemsText(problems);
        for (const QString& part : expected)
            QVERIFY2(text.contains(part), qPrintable(part + "\n--- in ---\n" + text));
        for (const QString& part : absent)
            QVERIFY2(!text.contains(part), qPrintable(part + "\n--- in ---\n" + text));
        QVERIFY(unreadable::problemsText({}).isEmpty());
    }

private:
    TestHome home_;
};

QTEST_GUILESS_MAIN(tst_unreadableFiles)
#include "tst_unreadableFiles.moc"
