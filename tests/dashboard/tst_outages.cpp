// Outages of a live instrument as the error log and the files tell them: one line when contact
// is lost and one when it is back, a repeated failure logged once and summarised when it clears,
// slow replies that still give a line a second, a data folder deleted while running.
#include "app/mainwindow.h"
#include "configuration/instrumentSettings.h"
#include "link/commands_QORD.h"
#include "records/QORD_Class.h"
#include "support/files.h"
#include "support/liveWindow.h"
#include "support/threadSpy.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>
#include <memory>

namespace {

// Three polls without answer (each its whole time-out) before contact counts as lost, and room
// for a loaded machine.
constexpr int kLostMs = 12000;
// A slow reply under test, and how long its logging rate is watched.
constexpr int kSlowReplyMs = 850;
constexpr int kSlowWatchMs = 6000;

} // namespace

class tst_outages : public QObject, public liveWindowFixture {
    Q_OBJECT

private slots:
    void init() { QVERIFY(freshProgramFolder(home_)); }
    void cleanup() { closeLive(); }

    void contactLostAndBack_data();
    void contactLostAndBack();
    void aRepeatedBadReplyIsLoggedOnceAndSummarised();
    void slowRepliesStillLogEverySecond();
    void aDeletedDataFolderIsMadeAgain();

private:
    // Lines logged since `mark` that contain `text`.
    int logged(const QString& text) const
    {
        int n = 0;
        const QStringList lines = home_.errorLogLines();
        for (qsizetype i = mark_; i < lines.size(); ++i)
            n += lines[i].contains(text) ? 1 : 0;
        return n;
    }
    void setMark() { mark_ = home_.errorLogLines().size(); }
    QString newLines() const { return home_.errorLogLines().mid(mark_).join(u'\n'); }

    // A tracking band (every poll logged) on a simulated line, polled by the window on its
    // clock until the day's data file has its first line.
    bool openStation()
    {
        if (!startSim(SimProcess::Options{.baud = 19200, .parity = 'E'}))
            return false;
        sim_->command(QStringLiteral("set mode 2"));
        if (!saveRecord({}) || !connectWindow())
            return false;
        dataFile_ = record->dataFilepath +
                    QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
                    QStringLiteral(".txt");
        return QTest::qWaitFor([&] { return QFileInfo(dataFile_).size() > 0; }, kConnectMs);
    }
    QString commStatus() const { return page ? page->CommStatus_LE->text() : QString(); }
    int dataLines() const { return int(readLines(dataFile_).size()); }

    qsizetype mark_ = 0;
    QString dataFile_;
};

void tst_outages::contactLostAndBack_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("cure");
    QTest::addColumn<QString>("lost"); // the lost line after the port's name
    QTest::newRow("no answer") << "fault silent"
                               << "fault none"
                               << " since ";
    QTest::newRow("unplugged") << "unplug"
                               << "replug"
                               << " is not there since ";
}

void tst_outages::contactLostAndBack()
{
    QFETCH(QString, fault);
    QFETCH(QString, cure);
    QFETCH(QString, lost);
    QVERIFY(openStation());
    setMark();
    const QString lostLine =
        fault == u"unplug"
            ? sim_->link() + lost
            : QStringLiteral("No answer from the instrument on ") + sim_->link() + lost;
    sim_->command(fault);
    QTRY_VERIFY_WITH_TIMEOUT(logged(lostLine) == 1, kLostMs);
    QCOMPARE(commStatus(), QStringLiteral("Disconnected"));
    // The outage goes on without another line.
    const qint64 linesWhileLost = home_.errorLogLines().size();
    // Two more failed polls, counted as each ends: the worker's own count changes while it runs.
    ThreadSpy failedPolls(record->commThread.get(), &commThread::returnResponse);
    QTRY_VERIFY_WITH_TIMEOUT(failedPolls.size() >= 2, kLostMs);
    QCOMPARE(home_.errorLogLines().size(), linesWhileLost);

    const int before = dataLines();
    sim_->command(cure);
    const QString back =
        QStringLiteral("Contact with the instrument on %1 is back after ").arg(sim_->link());
    QTRY_VERIFY_WITH_TIMEOUT(logged(back) == 1, kLostMs);
    const QString backLine = home_.errorLogLines().last();
    QVERIFY2(backLine.contains(QStringLiteral(" logging polls missed")), qPrintable(backLine));
    QTRY_VERIFY_WITH_TIMEOUT(dataLines() > before, kConnectMs);
    QCOMPARE(logged(lostLine), 1);
    QCOMPARE(logged(back), 1);
    // No answer and an absent port are told by these two lines only.
    QCOMPARE(home_.errorLogLines().size() - mark_, 2);
}

void tst_outages::aRepeatedBadReplyIsLoggedOnceAndSummarised()
{
    QVERIFY(openStation());
    setMark();
    const QString crc = QStringLiteral("invalid CRC in the reply");
    ThreadSpy polls(record->commThread.get(), &commThread::returnResponse);
    sim_->command(QStringLiteral("fault crc"));
    // Five bad replies in a row; one poll may have been under way before the fault.
    QTRY_VERIFY_WITH_TIMEOUT(polls.size() >= 6, kLostMs);
    QCOMPARE(logged(crc), 1);
    QCOMPARE(logged(QStringLiteral("No valid answer from the instrument on ")), 1);

    sim_->command(QStringLiteral("fault none"));
    QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("is back after")) == 1, kLostMs);
    QCOMPARE(logged(crc), 2);
    const QRegularExpression summary(
        QStringLiteral("invalid CRC in the reply .* repeated \\d+ times since "
                       "\\d\\d:\\d\\d:\\d\\d; cleared at \\d\\d:\\d\\d:\\d\\d$"));
    QVERIFY2(logged(QStringLiteral("; cleared at ")) == 1, qPrintable(newLines()));
    bool found = false;
    for (const QString& line : home_.errorLogLines().mid(mark_))
        found |= summary.match(line).hasMatch();
    QVERIFY2(found, qPrintable(newLines()));
    QCOMPARE(home_.errorLogLines().size() - mark_, 4);
}

// A reply of 850 ms with the pause after it leaves a poll just short of the tick; a tick that
// finds the worker still busy starts the poll as soon as it is free.
void tst_outages::slowRepliesStillLogEverySecond()
{
    QVERIFY(openStation());
    commThread* worker = record->commThread.get();
    int polls = 0;
    // The worker's count of failures, as each poll hands it over: during a run it changes.
    int triesAtLastPoll = -1;
    QObject::connect(worker, &commThread::returnResponse, w_.get(), [&] {
        ++polls;
        triesAtLastPoll = worker->tries;
    });
    sim_->command(QStringLiteral("fault slow %1").arg(kSlowReplyMs));
    // The poll under way when the fault came is not counted.
    QTRY_VERIFY_WITH_TIMEOUT(polls >= 2, kConnectMs);
    const int before = dataLines();
    QTest::qWait(kSlowWatchMs);
    const int lines = dataLines() - before;
    QVERIFY2(lines >= kSlowWatchMs / 1000 - 1,
             qPrintable(QStringLiteral("%1 lines in %2 ms").arg(lines).arg(kSlowWatchMs)));
    QCOMPARE(triesAtLastPoll, 0);
}

void tst_outages::aDeletedDataFolderIsMadeAgain()
{
    QVERIFY(openStation());
    setMark();
    const QString folder = record->instrumentDataFolder();
    QVERIFY(QDir(folder).removeRecursively());
    QTRY_VERIFY_WITH_TIMEOUT(dataLines() >= 3, kConnectMs);
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("backup.txt")));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("graphFile.txt")));
    QCOMPARE(logged(QStringLiteral("was missing and has been made again")), 1);
    // Nothing failed on the way: the folder was there again before the files were written.
    QCOMPARE(home_.errorLogLines().size() - mark_, 1);
    QVERIFY(!w_->blinkingFlag);
}

QTEST_MAIN(tst_outages)
#include "tst_outages.moc"
