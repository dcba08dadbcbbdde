// The monthly logbook file: what a line holds whatever was typed, what a reader takes from a
// damaged file, and that an append cut short, or a program killed while appending, never leaves
// half a line.
#include "logbook/logbookFile.h"
#include "support/files.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

namespace {

// Set in the environment of this test run again as a child: the logbook it appends to.
constexpr char kChildVariable[] = "TESSEL_LOGBOOK_APPENDER";
constexpr int kChildEntriesBeforeKill = 20;
constexpr int kChildStartMs = 10000;

const QDateTime kNoon(QDate(2027, 1, 1), QTime(12, 0, 0), Qt::UTC);

int appendForever(const QString& path)
{
    for (int i = 0;; ++i)
        logbook::appendEntry(path,
                             {kNoon.addSecs(i), QStringLiteral("inspection"),
                              QStringLiteral("entry %1, ").arg(i) + QString(200, u'x'),
                              QStringLiteral("child")},
                             QStringLiteral(","));
}

} // namespace

class tst_logbookFile : public QObject {
    Q_OBJECT
private slots:
    void textStaysInItsField_data();
    void textStaysInItsField();
    void readerSkipsWhatIsNoEntry();
    void halfLineIsDroppedAtTheNextAppend();
    void monthsAndFolders();
    void killedWhileAppendingLeavesWholeLines();
};

void tst_logbookFile::textStaysInItsField_data()
{
    QTest::addColumn<QString>("delimiter");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("kept");
    QTest::newRow("plain") << ","
                           << "domes cleaned"
                           << "domes cleaned";
    QTest::newRow("comma") << ","
                           << "domes, then level"
                           << "domes, then level";
    QTest::newRow("quotes") << ","
                            << "\"blue\" again, ok"
                            << "\"blue\" again, ok";
    QTest::newRow("leading quote") << ","
                                   << "\"x"
                                   << "\"x";
    QTest::newRow("line ends and tabs") << ","
                                        << "one\ntwo\r\nthree\tfour"
                                        << "one two  three four";
    QTest::newRow("tab file, comma") << "\t"
                                     << "a, b"
                                     << "a, b";
    QTest::newRow("tab file, tab") << "\t"
                                   << "a\tb"
                                   << "a b";
}

// A line read back gives the entry as it was meant, and always four columns.
void tst_logbookFile::textStaysInItsField()
{
    QFETCH(QString, delimiter);
    QFETCH(QString, typed);
    QFETCH(QString, kept);
    const logbook::Entry entry{kNoon, QStringLiteral("other"), typed, QStringLiteral("a, user")};
    const QByteArray line = logbook::entryLine(entry, delimiter);
    QVERIFY(line.endsWith('\n'));
    QCOMPARE(line.count('\n'), 1);
    const QList<logbook::Entry> read = logbook::parseEntries(logbook::headerLine(delimiter) + line);
    QCOMPARE(read.size(), 1);
    QCOMPARE(read[0].utc, kNoon);
    QCOMPARE(read[0].kind, QStringLiteral("other"));
    QCOMPARE(read[0].text, kept);
    QCOMPARE(read[0].who, QStringLiteral("a, user"));
}

void tst_logbookFile::readerSkipsWhatIsNoEntry()
{
    const logbook::Entry a{kNoon, QStringLiteral("cleaning"), QStringLiteral("a"),
                           QStringLiteral("u")};
    const logbook::Entry b{kNoon.addSecs(60), QStringLiteral("levelling"), QStringLiteral("b"),
                           QStringLiteral("u")};
    const QByteArray content = logbook::headerLine(",") + logbook::entryLine(a, ",") + "\n" +
                               "garbage line\n" + "not-a-time,x,y,z\r\n" +
                               logbook::entryLine(b, ",") + "2027-01-01T13:00:00Z,cle";
    QCOMPARE(logbook::parseEntries(content), (QList<logbook::Entry>{a, b}));
    QVERIFY(logbook::parseEntries({}).isEmpty());
}

// What a crash mid-write leaves at the end is dropped, the month keeps the delimiter it was
// started with, and every line of the file is whole again.
void tst_logbookFile::halfLineIsDroppedAtTheNextAppend()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Logbook_202701.txt");
    const logbook::Entry first{kNoon, QStringLiteral("cleaning"), QStringLiteral("a, b"),
                               QStringLiteral("u")};
    logbook::appendEntry(path, first, QStringLiteral("\t"));
    QVERIFY(appendFile(path, "2027-01-01T12:30:00Z\tcleaning\tha"));
    const logbook::Entry second{kNoon.addSecs(3600), QStringLiteral("other"),
                                QStringLiteral("after"), QStringLiteral("u")};
    logbook::appendEntry(path, second, QStringLiteral(","));
    const QByteArray content = readBytes(path);
    QCOMPARE(content, logbook::headerLine("\t") + logbook::entryLine(first, "\t") +
                          logbook::entryLine(second, "\t"));
    QCOMPARE(logbook::parseEntries(content), (QList<logbook::Entry>{first, second}));
}

void tst_logbookFile::monthsAndFolders()
{
    QTemporaryDir dir;
    QCOMPARE(logbook::filePath(dir.path(), QDate(2027, 3, 31)),
             dir.path() + QStringLiteral("/Logbook_202703.txt"));
    const QDateTime endOfJanuary(QDate(2027, 1, 31), QTime(23, 59, 59), Qt::UTC);
    const logbook::Entry jan{endOfJanuary, "cleaning", "jan", "u"};
    const logbook::Entry feb{endOfJanuary.addSecs(2), "cleaning", "feb", "u"};
    for (const logbook::Entry& e : {jan, feb})
        logbook::appendEntry(logbook::filePath(dir.path(), e.utc.date()), e, ",");
    QCOMPARE(logbook::readEntries(dir.path(), endOfJanuary.addDays(-40), endOfJanuary.addDays(40)),
             (QList<logbook::Entry>{jan, feb}));
    QCOMPARE(logbook::readEntries(dir.path(), endOfJanuary.addSecs(1), endOfJanuary.addDays(1)),
             QList<logbook::Entry>{feb});

    // A data folder that no logged sample has made yet is made for the entry.
    const QString unmade = dir.filePath("not/yet/made");
    logbook::appendEntry(logbook::filePath(unmade, jan.utc.date()), jan, ",");
    QCOMPARE(logbook::readEntries(unmade, endOfJanuary.addDays(-1), endOfJanuary),
             QList<logbook::Entry>{jan});

    // A new folder takes the month's file, and keeps one it has already.
    QVERIFY(QDir(dir.path()).mkdir("new"));
    logbook::carryMonth(dir.path(), dir.filePath("new"), feb.utc.date());
    QCOMPARE(readBytes(logbook::filePath(dir.filePath("new"), feb.utc.date())),
             readBytes(logbook::filePath(dir.path(), feb.utc.date())));
    logbook::carryMonth(dir.path(), dir.filePath("new"), jan.utc.date());
    logbook::appendEntry(logbook::filePath(dir.path(), jan.utc.date()), jan, ",");
    const QByteArray carried = readBytes(logbook::filePath(dir.filePath("new"), jan.utc.date()));
    logbook::carryMonth(dir.path(), dir.filePath("new"), jan.utc.date());
    QCOMPARE(readBytes(logbook::filePath(dir.filePath("new"), jan.utc.date())), carried);
}

// A process killed at any moment of its appends leaves a file of whole entries only.
void tst_logbookFile::killedWhileAppendingLeavesWholeLines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Logbook_202701.txt");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable), path);
    env.insert(QStringLiteral("TESSEL_HOME"), dir.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(kChildStartMs));
    QTRY_VERIFY_WITH_TIMEOUT(readBytes(path).count('\n') > kChildEntriesBeforeKill, kChildStartMs);
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished(kChildStartMs));

    const QByteArray content = readBytes(path);
    QVERIFY(content.endsWith('\n'));
    const QList<logbook::Entry> entries = logbook::parseEntries(content);
    QCOMPARE(entries.size(), content.count('\n') - 1);
    for (qsizetype i = 0; i < entries.size(); ++i)
        QVERIFY(entries[i].text.startsWith(QStringLiteral("entry %1, ").arg(i)));
}

int main(int argc, char** argv)
{
    if (const QString path = qEnvironmentVariable(kChildVariable); !path.isEmpty()) {
        QCoreApplication app(argc, argv);
        return appendForever(path);
    }
    QCoreApplication app(argc, argv);
    tst_logbookFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logbookFile.moc"
