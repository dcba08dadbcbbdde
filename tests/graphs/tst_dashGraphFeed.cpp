/*
 * Checks how a poll's instrument state and the graph file turn into the curves, row visibility and
 * y range of the dashboard graph. The table tests run the rule decision alone on short words of 0
 * and 1; the later ones drive a real graph widget, feeding it from a file in a temporary home. A
 * feed returns the rows now shown, and the caller must hand them to the next feed, because the
 * rules react to a change of rows and not to the mode alone. Registration must come before any
 * feed, since a feed finds its curves by serial number.
 */
#include "errors/errorLog.h"
#include "graphs/dashGraphFeed.h"
#include "graphs/data_vis_popupGraph.h"
#include "graphs/graphFixture.h"
#include "graphs/graphWidgetFixture.h"
#include "link/QORD_Dicts.h"
#include "support/testHome.h"

#include <QFile>
#include <QTest>
#include <memory>

using namespace std::chrono_literals;

namespace {

// Registration stores this on each of the three curves; feeds and lookups must use the same text
// to find them.
const QString kSerial = QStringLiteral("1234");
// One colour per curve, in the order GHI, DNI, DHI. QColor ignores the alpha byte of such a
// number, so these colours are opaque.
const QList<QColor> kPalette = {QColor(0x0333FF), QColor(0x01DE83), QColor(0xFF40FF)};

// The dashboard's graph with the three curves of one instrument, as the main screen prepares
// them: visible, carrying the serial number.
std::unique_ptr<popupGraph> dashboardGraph()
{
    // The qualified name picks the fixture's function; unqualified, the call would recurse into
    // this one.
    auto g = graphfixture::dashboardGraph();
    setInstrumentCurves(*g, kSerial, QStringLiteral("graphFile.txt"), QStringLiteral("UTC"),
                        kPalette);
    // The graph shows the whole day, so what it draws does not hang on a time window around the
    // last measurement.
    g->windowView = false;
    return g;
}

// Needs at least three characters, as the indexing is unchecked. Any character but 1 counts as
// false: "101" gives shown, hidden, shown.
CurveFlags flags(const QString& word)
{
    return {word[0] == u'1', word[1] == u'1', word[2] == u'1'};
}

// The inverse of flags(). Comparing words makes a failed comparison print all three states at
// once.
QString word(const CurveFlags& f)
{
    QString w;
    for (bool b : f)
        w += b ? u'1' : u'0';
    return w;
}

// The overload for the graph's own list. Its length follows the list, so a graph with six curves
// would give six characters and fail against a three-character word.
QString word(const QList<bool>& f)
{
    QString w;
    for (bool b : f)
        w += b ? u'1' : u'0';
    return w;
}

} // namespace

// The tests share one graph file path; each test that reads the file writes it first, so their
// order does not matter.
class tst_dashGraphFeed : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void curveRules_data();
    void curveRules();
    void userChoicesSurviveATrackingSpell();
    void unreadableFileKeepsTheCurves();
    void curvesOfTheInstrument();
    void instrumentCurvesKeepTheSamplesAndColours();

private:
    void writeGraphFile(const QByteArray& content);
    TestHome home_;
    QString graphFile_;
};

void tst_dashGraphFeed::initTestCase()
{
    QVERIFY(home_.isValid());
    graphFile_ = home_.filePath(QStringLiteral("graphFile.txt"));
}

// A failed check here returns from this helper alone: the test is marked as failed, but the caller
// goes on with its next line. The file closes when f goes out of scope, so its bytes are on disk
// before a feed reads them.
void tst_dashGraphFeed::writeGraphFile(const QByteArray& content)
{
    QFile f(graphFile_);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(content), content.size());
}

// The words stand for GHI, DNI and DHI in that order. Rule 0 means that the curves are left alone,
// and its "---" is a placeholder that is not compared.
void tst_dashGraphFeed::curveRules_data()
{
    QTest::addColumn<QString>("measurement");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("pyr2");
    QTest::addColumn<QString>("rowsBefore");
    QTest::addColumn<QString>("buttons");
    QTest::addColumn<int>("rule");
    QTest::addColumn<QString>("curves");
    QTest::addColumn<QString>("rowsAfter");
    const QString vq27 = kModelVQ27, vq38 = kModelVQ38;
    // With no rows shown yet, a rotating band brings up all three rows, while the curves take the
    // buttons' states: DNI is off in "101", so its row returns but its curve does not.
    QTest::newRow("RSB from the build") << "RSB    Offset: 5" << vq27 << "Disconnected"
                                        << "000"
                                        << "101" << 1 << "101"
                                        << "111";
    QTest::newRow("RSB demo") << "RSB Demo    Offset: 5" << vq27 << "Deactivated"
                              << "000"
                              << "111" << 1 << "111"
                              << "111";
    QTest::newRow("direct and diffuse") << "DNI" << vq38 << "Disconnected"
                                        << "000"
                                        << "111" << 1 << "111"
                                        << "111";
    QTest::newRow("TSB with pyranometer 2") << "TSB" << vq27 << "Connected"
                                            << "001"
                                            << "110" << 1 << "110"
                                            << "111";
    // Coming from all rows, only the DHI row stays. Its curve still obeys its own button, which is
    // off in "110", hence "000" and not "001".
    QTest::newRow("TSB alone after RSB") << "TSB" << vq27 << "Disconnected"
                                         << "111"
                                         << "110" << 2 << "000"
                                         << "001";
    // The same outcome for the rows when none were shown before, but reported as rule 3. A status
    // of "Updating..." counts as no second pyranometer.
    QTest::newRow("TSB alone from the build") << "TSB Custom GPS" << vq27 << "Updating..."
                                              << "000"
                                              << "111" << 3 << "001"
                                              << "001";
    QTest::newRow("TSB alone again: nothing changes") << "TSB" << vq27 << "Disconnected"
                                                      << "001"
                                                      << "111" << 0 << "---"
                                                      << "001";
    // The rows are already right, so the decision is 0 even though the buttons differ from "111".
    QTest::newRow("RSB again: nothing changes") << "RSB    Offset: 5" << vq27 << "Connected"
                                                << "111"
                                                << "011" << 0 << "---"
                                                << "111";
    QTest::newRow("manual angle hides all") << "Manual" << vq27 << "Disconnected"
                                            << "111"
                                            << "111" << 4 << "000"
                                            << "000";
    // Hiding starts from whatever is shown, here the DHI row alone, and ignores the buttons.
    QTest::newRow("connecting hides the DHI row too") << "Connecting..." << vq27 << "Disconnected"
                                                      << "001"
                                                      << "111" << 4 << "000"
                                                      << "000";
    QTest::newRow("nothing shown stays so") << "Engine Off" << vq27 << "Disconnected"
                                            << "000"
                                            << "111" << 0 << "---"
                                            << "000";
}

void tst_dashGraphFeed::curveRules()
{
    QFETCH(QString, measurement);
    QFETCH(QString, model);
    QFETCH(QString, pyr2);
    QFETCH(QString, rowsBefore);
    QFETCH(QString, buttons);
    QFETCH(int, rule);
    QFETCH(QString, curves);
    QFETCH(QString, rowsAfter);

    // The button states are a QList, as the main window keeps them, while the rows use CurveFlags.
    const QList<bool> visIconStatus{buttons[0] == u'1', buttons[1] == u'1', buttons[2] == u'1'};
    const CurveRowDecision d = curveRowDecision(dashGraphConditions(measurement, model, pyr2),
                                                flags(rowsBefore), visIconStatus);
    QCOMPARE(d.rule, rule);
    // Under rule 0 there is no expected value for the curves; the rows are still compared below
    // and must equal the rows before.
    if (rule != 0)
        QCOMPARE(word(d.curvesVisible), curves);
    QCOMPARE(word(d.rowsShown), rowsAfter);
}

// The user hides DNI while the band rotates; a spell of tracking without the second pyranometer
// shows only DHI; when pyranometer 2 answers again all three rows return, DNI still hidden.
void tst_dashGraphFeed::userChoicesSurviveATrackingSpell()
{
    writeGraphFile(graphfixture::day(13 * 3600));
    auto graph = dashboardGraph();
    // The user's choices. Feeds read them, and the mode changes below must not lose them.
    QList<bool> buttons{true, true, true};
    CurveFlags rows{false, false, false};
    // Carries the shown rows from one feed to the next. Without that, each feed would look like
    // the first after the build, and the steps that expect no change would apply a rule again.
    const auto feed = [&](const QString& measurement, const QString& pyr2) {
        const DashGraphFeed f =
            feedDashGraph(*graph, graphFile_, kSerial,
                          dashGraphConditions(measurement, kModelVQ27, pyr2), rows, buttons);
        rows = f.decision.rowsShown;
        return f;
    };

    const DashGraphFeed first =
        feed(QStringLiteral("RSB    Offset: 5"), QStringLiteral("Disconnected"));
    QVERIFY(first.fileRead);
    // Two of the line ends belong to the headings; the rest are one for each sample.
    QCOMPARE(graph->timeArray.size(), graphfixture::day(13 * 3600).count('\n') - 2);
    QCOMPARE(graph->p_graphx.size(), 3);
    QCOMPARE(graph->p_graphy[2], graph->DHI_Array);
    QCOMPARE(word(graph->lineVisabilityArray), QStringLiteral("111"));
    QCOMPARE(word(rows), QStringLiteral("111"));
    const double allThreeTop = graph->p_yMax;

    // The visibility button: the graph's part of it, as visChange does.
    buttons[1] = false;
    // Needed besides the button state: the next feed finds all rows shown already and changes no
    // curve, so it would not carry the new choice to the graph.
    graph->lineVisabilityArray[1] = false;
    feed(QStringLiteral("RSB    Offset: 5"), QStringLiteral("Disconnected"));
    QCOMPARE(word(graph->lineVisabilityArray), QStringLiteral("101"));

    // The rows go from 111 to 001. The buttons are now 101, so DHI may be drawn.
    feed(QStringLiteral("TSB"), QStringLiteral("Disconnected"));
    QCOMPARE(word(graph->lineVisabilityArray), QStringLiteral("001"));
    QCOMPARE(word(rows), QStringLiteral("001"));
    // The y range follows the curves shown: diffuse light alone stays far below the global.
    QVERIFY2(graph->p_yMax < allThreeTop, qPrintable(QString::number(graph->p_yMax)));

    // A second feed in the same state must change nothing.
    feed(QStringLiteral("TSB"), QStringLiteral("Disconnected"));
    QCOMPARE(word(graph->lineVisabilityArray), QStringLiteral("001"));

    // All rows return and the curves are set from the buttons again, which gives "101": the DNI
    // row is back, its curve is still off.
    feed(QStringLiteral("TSB"), QStringLiteral("Connected"));
    QCOMPARE(word(graph->lineVisabilityArray), QStringLiteral("101"));
    QCOMPARE(word(rows), QStringLiteral("111"));
}

void tst_dashGraphFeed::unreadableFileKeepsTheCurves()
{
    writeGraphFile(graphfixture::day(8 * 3600));
    auto graph = dashboardGraph();
    const DashGraphConditions rsb = dashGraphConditions(QStringLiteral("RSB"), kModelVQ27, {});
    // The empty braces are three hidden rows, so this feed turns the curves on and gives the next
    // one something to hide.
    QVERIFY(feedDashGraph(*graph, graphFile_, kSerial, rsb, {}, {true, true, true}).fileRead);
    // A copy, unaffected by whatever the second feed does to the graph's list.
    const QStringList times = graph->timeArray;

    QVERIFY(QFile::remove(graphFile_));
    // Two things change at once: the file is gone and the mode is manual. The samples must stay
    // while the visibility follows the mode.
    const DashGraphFeed gone = feedDashGraph(
        *graph, graphFile_, kSerial, dashGraphConditions(QStringLiteral("Manual"), kModelVQ27, {}),
        {true, true, true}, {true, true, true});
    QVERIFY(!gone.fileRead);
    QCOMPARE(graph->timeArray, times);
    QCOMPARE(graph->p_graphx[0], times);
    // The rules still hold for what the instrument does now.
    QCOMPARE(gone.decision.rule, 4);
    QCOMPARE(word(graph->lineVisabilityArray), QStringLiteral("000"));
}

void tst_dashGraphFeed::curvesOfTheInstrument()
{
    auto graph = dashboardGraph();
    // Two instruments with three curves each, so the second one's first curve has index 3.
    graph->serialNoArray = {"77", "77", "77", kSerial, kSerial, kSerial};
    QCOMPARE(firstCurveOf(*graph, kSerial), 3);
    QCOMPARE(firstCurveOf(*graph, QStringLiteral("77")), 0);
    try {
        firstCurveOf(*graph, QStringLiteral("5555"));
        // QFAIL records the failure and returns; it throws nothing, so the handler below does not
        // see it.
        QFAIL("a graph without the instrument's curves has no first curve");
    } catch (const TesselError& e) {
        QCOMPARE(e.kind(), QStringLiteral("ValueError"));
        QVERIFY(e.message().contains(QStringLiteral("5555")));
    }
}

// Registering an instrument points the graph's curves at it; what the graph drew so far stays.
void tst_dashGraphFeed::instrumentCurvesKeepTheSamplesAndColours()
{
    auto graph = dashboardGraph();
    // The helper has registered one instrument already; the second registration below replaces its
    // curves.
    QCOMPARE(graph->p_graphx.size(), 3);
    QCOMPARE(graph->p_legendColor, kPalette);
    QCOMPARE(graph->p_xTitleArray, QStringList(3, QStringLiteral("UTC Time")));
    QCOMPARE(graph->p_yTitleArray, QStringList(3, QStringLiteral("Irradiance (W/m²)")));

    // Marks each kind of state with a value that registration would not produce, to tell what is
    // kept from what is reset.
    graph->p_graphx[0] = {QStringLiteral("10:00:00")};
    graph->p_graphy[0] = {QStringLiteral("500")};
    graph->p_legendColor[1] = Qt::red;
    graph->lineVisabilityArray = {false, true, false};
    graph->p_legendStyle[2] = Qt::DashLine;
    // An empty palette leaves the colours as they are, so the red set above must survive.
    setInstrumentCurves(*graph, QStringLiteral("77"), QStringLiteral("/data/graphFile.txt"),
                        QStringLiteral("Local"), {});
    QCOMPARE(graph->p_graphx[0], QStringList{QStringLiteral("10:00:00")});
    QCOMPARE(graph->p_graphy[0], QStringList{QStringLiteral("500")});
    QCOMPARE(graph->p_legendColor.value(1), QColor(Qt::red));
    // Serial number, file, visibility, line style and axis title are all set afresh for the three
    // curves.
    QCOMPARE(graph->serialNoArray, QStringList(3, QStringLiteral("77")));
    QCOMPARE(graph->p_fileArray, QStringList(3, QStringLiteral("/data/graphFile.txt")));
    QCOMPARE(graph->lineVisabilityArray, QList<bool>(3, true));
    QCOMPARE(graph->p_legendStyle, QList<Qt::PenStyle>(3, Qt::SolidLine));
    QCOMPARE(graph->p_xTitleArray, QStringList(3, QStringLiteral("Local Time")));
    // Index 0 shows that the curves were taken over and not appended behind the old ones.
    QCOMPARE(firstCurveOf(*graph, QStringLiteral("77")), 0);
}

// The graph is a widget, so a full QApplication is needed. The moc include below is required
// because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(tst_dashGraphFeed)
#include "tst_dashGraphFeed.moc"
