#include "station/pollCadence.h"
#include "app/screenSizes.h"
#include "link/QORD_Dicts.h"

#include <QTest>

namespace {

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
        QTest::newRow("1919") << 1919 << 62 << "200px;" << "20px;";
        QTest::newRow("1600") << 1600 << 62 << "200px;" << "20px;";
        QTest::newRow("1366") << 1366 << 56 << "180px;" << "18px;";
        QTest::newRow("1280") << 1280 << 50 << "180px;" << "18px;";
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
        QCOMPARE(run(cadence, 15, "RSB", kModelVQ27), QString(14, u'0') + "1");
    }

    // Scripts of a worker's life: "i1"/"i0" a tick at an idle worker that wants its poll logged
    // or not, "b1"/"b0" a tick at a busy worker, "w1" a tick at an idle worker with a write
    // pending, "f" the worker's run ends, "r" a poll result arrives. Each step leaves a mark:
    // a tick "S" (start now) or "K" (kept), preceded by "D" when a kept logging tick was lost;
    // "f" "S" or "-"; "r" the decision the result takes, "1", "0", or "?" for none.
    void pollStarts_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("marks");
        QTest::newRow("fast replies: every tick starts its own poll")
            << QStringList{"i1", "r", "f", "i0", "r", "f"} << "S1-S0-";
        QTest::newRow("a slow reply keeps the tick, which starts when the worker is free")
            << QStringList{"i0", "b1", "r", "f", "r", "f"} << "SK0S1-";
        QTest::newRow("a second tick while one is kept replaces it")
            << QStringList{"i1", "b1", "b0", "r", "f", "r"} << "SKDK1S0";
        QTest::newRow("a tick that finds the worker just done takes the kept one's turn")
            << QStringList{"i1", "b1", "i0", "r", "r", "f"} << "SKDS10-";
        QTest::newRow("a write run brings no result to wait for")
            << QStringList{"w1", "b1", "f", "r"} << "SKS1";
        QTest::newRow("the main screen's first poll takes no decision")
            << QStringList{"b1", "r", "f", "r"} << "K?S1";
    }
    void pollStarts()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, marks);
        PollStarts starts;
        QString seen;
        for (const QString& step : script) {
            if (step == u"f") {
                const bool start = starts.workerFree();
                if (start)
                    starts.started(true);
                seen += start ? u'S' : u'-';
            } else if (step == u"r") {
                const std::optional<bool> logging = starts.takeResult();
                seen += !logging ? u'?' : *logging ? u'1' : u'0';
            } else {
                const PollStarts::TickOutcome o =
                    starts.tick(step[0] == u'b', step[1] == u'1', step[0] != u'w');
                if (o.droppedLogging)
                    seen += u'D';
                seen += o.startNow ? u'S' : u'K';
            }
        }
        QCOMPARE(seen, marks);
    }
};

QTEST_GUILESS_MAIN(TestPollCadence)
#include "tst_pollCadence.moc"
