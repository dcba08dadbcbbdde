// One recorded poll sequence, logged through the main window: the files it leaves are byte for
// byte those the program has always written for these polls (a fixture in this folder).
// TESSEL_WRITE_RECORDED_POLLS=1 writes the fixture anew, for a change of the files that is meant.
#include "app/mainwindow.h"
#include "configuration/instrumentSettings.h"
#include "dashboard/handPolled.h"
#include "records/QORD_Class.h"
#include "station/dataFiles.h"
#include "station/dataFormatChangeThread.h"
#include "station/pollSequence.h"
#include "support/files.h"
#include "support/savedInstruments.h"
#include "support/testClock.h"
#include "support/testHome.h"

#include <QTest>

class tst_recordedPolls : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(freshProgramFolder(home_)); }
    void theWindowWritesTheRecordedFiles();

private:
    TestHome home_;
};

void tst_recordedPolls::theWindowWritesTheRecordedFiles()
{
    HandPolled hp;
    QVERIFY(hp.open(home_, saved::Record{}));
    const QList<sequence::Poll> polls = sequence::recordedPolls();
    TestClock clock(polls.first().computerTime);
    for (const sequence::Poll& p : polls) {
        clock.set(p.computerTime);
        if (p.before == sequence::Step::ChangeVariables) {
            hp.record->loggingVariables = sequence::changedVariables();
            hp.w->changedStoredVariables = true;
        }
        if (p.before == sequence::Step::ChangeToTabs) {
            hp.page->format_CB->setCurrentText(QStringLiteral("tab delimited"));
            hp.w->saveFormat();
            QTRY_VERIFY(hp.w->dataFormatChangeThread->isFinished());
        }
        hp.poll(p.values, p.logging, p.failed);
    }
    const QByteArray files = sequence::filesUnder(home_.filePath(QStringLiteral("Data")));
    if (qEnvironmentVariableIntValue("TESSEL_WRITE_RECORDED_POLLS") == 1)
        QVERIFY(writeFile(sequence::goldenPath(), files));
    QFile golden(sequence::goldenPath());
    QVERIFY(golden.open(QIODevice::ReadOnly));
    QCOMPARE(files, golden.readAll());
}

QTEST_MAIN(tst_recordedPolls)
#include "tst_recordedPolls.moc"
