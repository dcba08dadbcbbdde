// The recorded poll sequence through the logging path alone, without a window or a widget: the
// files are byte for byte those the main window writes for it.
#include "extensions/builtInExtensions.h"
#include "records/QORD_Class.h"
#include "station/pollSequence.h"
#include "support/savedInstruments.h"
#include "support/testHome.h"

#include <QApplication>
#include <QTest>

class tst_pipelineAlone : public QObject {
    Q_OBJECT
private slots:
    void thePipelineWritesTheRecordedFiles();

private:
    TestHome home_;
};

void tst_pipelineAlone::thePipelineWritesTheRecordedFiles()
{
    QVERIFY(!qobject_cast<QApplication*>(QCoreApplication::instance()));
    QVERIFY(freshProgramFolder(home_));
    const saved::Record saved;
    QVERIFY(saved::writeInstruments(home_, {saved}));
    QORD record(saved.name, saved.serial);
    QVERIFY(!record.loadSettings());
    QVERIFY(QDir().mkpath(record.instrumentDataFolder()));
    addBuiltInExtensions();
    const station::Extensions extensions = station::makeExtensions();
    QVERIFY(sequence::logThroughThePipeline(record, extensions));

    QFile golden(sequence::goldenPath());
    QVERIFY(golden.open(QIODevice::ReadOnly));
    QCOMPARE(sequence::filesUnder(home_.filePath(QStringLiteral("Data"))), golden.readAll());
}

QTEST_GUILESS_MAIN(tst_pipelineAlone)
#include "tst_pipelineAlone.moc"
