#include "app/pollCadence.h"
#include "app/screenSizes.h"
#include "link/QORD_Dicts.h"

#include <QTest>

namespace {

// The cadence is passed by reference, so its count carries over from one call to the next; the
// mode-change test relies on this. DNI_update must still hold the tick's decision after endTick().
QString run(PollCadence& cadence, int ticks, const QString& label, const QString& model)
{
    QString pattern;
    for (int i = 0; i < ticks; ++i) {
        cadence.beginTick();
        cadence.decide(label, model);
        cadence.endTick();
        pattern += cadence.DNI_update ? u'1' : u'0';
    }
    return pattern;
}

} // namespace

class TestPollCadence : public QObject {
    Q_OBJECT
private slots:
    void screenSizeClasses_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("pad");
        QTest::newRow("1920") << 1920 << 70 << "200px;" << "25px;";
        // One pixel below 1920 already falls into the next class, which reaches down to 1600 at
        // least.
        QTest::newRow("1919") << 1919 << 62 << "200px;" << "20px;";
        QTest::newRow("1600") << 1600 << 62 << "200px;" << "20px;";
        QTest::newRow("1366") << 1366 << 56 << "180px;" << "18px;";
        QTest::newRow("1280") << 1280 << 50 << "180px;" << "18px;";
        // The column is wider here than at 1280, 64 against 50, so the sizes do not simply shrink
        // with the screen.
        QTest::newRow("1024") << 1024 << 64 << "180px;" << "18px;";
    }
    void screenSizeClasses()
    {
        QFETCH(int, width);
        QFETCH(int, column);
        QFETCH(QString, menu);
        QFETCH(QString, pad);
        const ScreenSizes s = screenSizesForWidth(width);
        QCOMPARE(s.designColumnSize, column);
        QCOMPARE(s.menuWidth, menu);
        QCOMPARE(s.stand2PadSize, pad);
    }

    void cadence_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("pattern");
        // Ones at ticks 3, 18 and 33 of 33, the same pattern that the window's own tick must
        // produce.
        const QString rsb = "001" + QString(14, u'0') + "1" + QString(14, u'0') + "1";
        QTest::newRow("RSB logs the third tick, then every 15th") << "RSB" << kModelVQ27 << rsb;
        QTest::newRow("direct and diffuse model like RSB") << "N/A" << kModelVQ38 << rsb;
        QTest::newRow("TSB logs every tick") << "TSB" << kModelVQ27 << QString(33, u'1');
        QTest::newRow("connecting logs every tick") << "Connecting..." << kModelVQ27
                                                    << QString(33, u'1');
    }
    void cadence()
    {
        QFETCH(QString, label);
        QFETCH(QString, model);
        QFETCH(QString, pattern);
        PollCadence cadence;
        QCOMPARE(run(cadence, int(pattern.size()), label, model), pattern);
    }

    void modeChangeLogsAtOnceAndRestartsTheCount()
    {
        PollCadence cadence;
        run(cadence, 5, "RSB", kModelVQ27);
        cadence.modeChangeFlag = true;
        QCOMPARE(run(cadence, 1, "RSB", kModelVQ27), QStringLiteral("1"));
        QVERIFY(!cadence.modeChangeFlag);
        // The flagged sixth tick logged, so the next one to log is tick 21; without the restart it
        // would have been tick 18.
        QCOMPARE(run(cadence, 15, "RSB", kModelVQ27), QString(14, u'0') + "1");
    }
};

// Nothing here needs widgets, so the test runs on a plain core application without a display.
QTEST_GUILESS_MAIN(TestPollCadence)
#include "tst_pollCadence.moc"
