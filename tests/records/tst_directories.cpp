#include "errors/errorLog.h"
#include "records/directories.h"
#include "records/preferences.h"
#include "records/textFiles.h"
#include "support/files.h"
#include "support/testHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTest>

namespace {

QStringList installedFiles()
{
    QStringList files;
    QDirIterator it(QStringLiteral(":/install"), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next().mid(QStringLiteral(":/install/").size()));
    return files;
}

} // namespace

class TestDirectories : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        root = home.path();
        setUpErrorLog();
    }

    void init()
    {
        for (const QString& entry : QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
            if (entry != "errorLog.log") {
                QFile::remove(root + '/' + entry);
                QDir(root + '/' + entry).removeRecursively();
            }
    }

    void homeAndDownloadFolder()
    {
        QCOMPARE(programDirec(), root);
        QCOMPARE(downloadDirec(), home.outerFilePath("station") + '/');
    }

    // The library's resources reach every program that links it, without an explicit init call.
    void installationDataIsCompiledIn()
    {
        QVERIFY(installedFiles().contains("Settings/default.txt"));
        const auto settings = textfile::parseSettings(
            textfile::splitLines(textfile::readText(":/install/Settings/default.txt")));
        for (const char* key : {"instrumentList", "serialNoList", "timeDisplay", "graphFileDate",
                                "graphTime", "loggingEnabled"})
            QVERIFY2(settings.contains(key), key);
    }

    void firstStartWritesEveryFile()
    {
        QVERIFY(installProgramData());
        QVERIFY(QFileInfo(root + "/Settings").isDir());
        QVERIFY(QFileInfo(root + "/Data").isDir());
        for (const QString& file : installedFiles()) {
            QCOMPARE(readBytes(root + '/' + file), readBytes(":/install/" + file));
            QVERIFY2(QFileInfo(root + '/' + file).isWritable(), qPrintable(file));
        }
        // The installed fallback is what a first start runs on.
        preferences::init();
        QCOMPARE(preferences::instrumentList, QStringList{});
        QVERIFY(preferences::loggingEnabled);
    }

    void existingFilesAreNeverOverwritten()
    {
        QVERIFY(QDir().mkpath(root + "/Settings"));
        QFile edited(root + "/Settings/default.txt");
        QVERIFY(edited.open(QIODevice::WriteOnly));
        edited.write("edited by the operator\n");
        edited.close();
        QVERIFY(installProgramData());
        QCOMPARE(readBytes(root + "/Settings/default.txt"), QByteArray("edited by the operator\n"));
        QVERIFY(QFileInfo(root + "/Data").isDir());
    }

    void failureIsLoggedAndTheRestGoes()
    {
        // A plain file where the Data folder belongs.
        QFile blocker(root + "/Data");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const qsizetype before = logLines().size();
        QVERIFY(!installProgramData());
        const QStringList lines = logLines();
        QCOMPARE(lines.size(), before + 1);
        QVERIFY2(lines.last().contains("Data"), qPrintable(lines.last()));
        QVERIFY(QFile::exists(root + "/Settings/default.txt"));
    }

private:
    QStringList logLines() const { return readLines(root + "/errorLog.log"); }

    TestHome home{QStringLiteral("station/ORVANE_SOFTWARE")};
    QString root;
};

QTEST_GUILESS_MAIN(TestDirectories)
#include "tst_directories.moc"
