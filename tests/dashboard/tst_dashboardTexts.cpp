#include "dashboard/dashboardTexts.h"
#include "dashboard/pollFixture.h"
#include "link/commands_QORD.h"
#include "support/simProcess.h"
#include "support/testHome.h"
#include "support/threadSpy.h"

#include <QTest>

namespace {

// The value-to-widget map's keys in its order, per model, as the page wiring builds it.
const QStringList kShadowBandKeys =
    QStringLiteral(
        "firmwareVersion serialNo pyr1_sensor timeStamp GPS_SATS latLong elevation "
        "azimuth GHI DHI DNI pyr1_reading pyr1_temp pyr1_tiltX pyr1_tiltY pyr1_RH "
        "calibrationValue mode manGPS_date manGPS_time manGPS_lat manGPS_long "
        "STATUS_FLAGS pyr2_sensor pyr2_irradiance pyr2_temp pyr2_tiltX pyr2_tiltY pyr2_RH "
        "baudrate parity stopbits NODE_ID pyr1_node_addr pyr2_node_addr")
        .split(u' ');
// The order is part of the test data, since rules applied to an early key still see the state the
// last poll left for a later one. Here "mode" stands before the irradiance keys, unlike in the
// shadow-band list, and there are no calibration, manual GPS or status flag keys. Each literal
// piece but the last must end in a space, or the two keys at the joint would merge into one.
const QStringList kSensorSystemKeys =
    QStringLiteral(
        "firmwareVersion serialNo pyr1_sensor timeStamp GPS_SATS mode latLong elevation "
        "azimuth GHI DHI DNI pyr1_temp pyr1_tiltX pyr1_tiltY pyr1_RH pyr2_sensor "
        "pyr2_irradiance pyr2_temp pyr2_tiltX pyr2_tiltY pyr2_RH baudrate parity stopbits "
        "NODE_ID pyr1_node_addr pyr2_node_addr sensitivity")
        .split(u' ');

// One instrument on the settings page, between polls: its value table, the page's texts and the
// main window's state. Every test starts from a shadow-band system in RSB mode that has been
// answering for a while, with both pyranometers, and changes what it is about.
struct Station {
    // Holds more than the displayed keys: "parityStopbits", "manGPSYear", "demo_mode" or
    // "PYR2_ENABLED" are in neither key list, yet displayed texts are derived from them.
    // dashboardView() can also write to the table, as the irradiance test shows, so a value may
    // differ after a poll.
    ValueTable values;
    // Stands for what the main window and the page hold when the poll arrives. It changes only
    // where poll(), pollOnce() or the test itself assigns it.
    DashboardInput in;
    // Carries mode, flags and the waiting counters from one poll to the next; dashboardView()
    // updates it in place.
    DashboardState state;

    // Builds the state after a successful poll, so a test that changes nothing gets the Good
    // branch. Any model other than kModelVQ27 is treated as the direct and diffuse system.
    explicit Station(const QString& model = kModelVQ27)
    {
        const bool shadowBand = model == kModelVQ27;
        values = goodPoll();
        // The sensor system displays "sensitivity", which is added to the shared fixture here, and
        // uses its own mode codes, so the mode is replaced as well.
        if (!shadowBand) {
            values.insert("sensitivity", "8.91");
            values.insert("mode", "1");
        }
        in.model = model;
        in.keys = shadowBand ? kShadowBandKeys : kSensorSystemKeys;
        in.port = "/dev/ttyUSB0";
        // Nine hours ahead of UTC, enough to carry an evening time stamp past midnight in the
        // local graph case of fileLines.
        in.utcOffsetSecs = 9 * 3600;
        in.commStatus = dashtext::kConnected;
        in.currentMode = "RSB    Offset: 5";
        in.currentTimeLocation = "06/21/2024 13:05:08      35.68, 139.69";
        in.pyr2Status = dashtext::kConnected;
        in.pyr2EnabledChecked = true;
        in.manualGpsButtonText = "SET";
        in.calibrationButtonText = "BEGIN";
        in.instrumentFirmware = "112";
        in.firmwareVersionText = "112";
        // The expected list indexes in lineSettings are positions in these three lists, so
        // reordering or extending them shifts the numbers there: "19200" is index 1 and "115200"
        // is index 4.
        in.baudTexts = {"9600", "19200", "38400", "57600", "115200"};
        in.parityTexts = {"None", "Even", "Odd"};
        in.stopBitTexts = {"1", "2"};
        in.buttons.firmwareFileExists = false;
        in.buttons.checkedMode = "RSB";
        // These two play the part of the previous poll's results. Keys that come before
        // STATUS_FLAGS or mode in the key order are judged by them during a test's first poll.
        state.STATUS_FLAGS = "No Flags";
        state.mode = "RSB";
        // One flag and one counter for each setting the user can change from the page. A true flag
        // makes the next poll leave that reading alone, as changedSettingStaysUpdatingForOnePoll
        // shows.
        for (const char* key : {"NODE_ID", "baudrate", "parity", "stopbits"}) {
            state.editingFlagsDict.insert(key, false);
            state.editingTimersDict.insert(key, 0);
        }
    }

    // Runs one poll and then copies back the values that the main window would have put into its
    // widgets. An empty optional means the widget is left alone, so the old input stays. Not
    // everything is fed back: the checked mode, the updates status, the firmware text and the time
    // and location line keep their old input until a test changes them.
    DashboardView poll()
    {
        DashboardView view = dashboardView(values, in, state);
        // What the main window sets becomes what the next poll reads.
        if (const auto mode = view.keyText("mode"))
            in.currentMode = *mode;
        if (view.commStatus)
            in.commStatus = *view.commStatus;
        if (view.pyr2ConnectionStatus)
            in.pyr2Status = *view.pyr2ConnectionStatus;
        if (view.pyr2EnabledChecked)
            in.pyr2EnabledChecked = *view.pyr2EnabledChecked;
        // The button's text doubles as the memory of whether manual GPS is running. Unchanged
        // matches neither test and leaves the text as it was.
        if (view.manualGpsButton == DashboardView::ManualGpsButton::ToStop)
            in.manualGpsButtonText = "STOP";
        if (view.manualGpsButton == DashboardView::ManualGpsButton::ToStart)
            in.manualGpsButtonText = "SET";
        return view;
    }
};

// A key the poll left untouched comes back as "<not set>", which differs from both an empty text
// and "N/A", so a comparison fails with a readable message instead of passing by accident.
QString text(const DashboardView& view, const QString& key)
{
    return view.keyText(key).value_or("<not set>");
}

// Upper limit for one worker run, in milliseconds. A run that sends its signal earlier ends the
// waiting at once.
constexpr int kRunTimeoutMs = 8000;

// A poll run as the clock tick starts it, and the inputs the main window takes from the worker.
bool pollOnce(commThread& worker, Station& station)
{
    ThreadSpy polled(&worker, &commThread::returnResponse);
    worker.start();
    const bool signalled = polled.wait(kRunTimeoutMs);
    worker.wait();
    station.values = worker.readValuesDict;
    station.in.errorFlag = worker.errorFlag;
    station.in.writePending = worker.writeFlag;
    station.in.pollFailed = worker.tries > 0;
    return signalled;
}

} // namespace

// Test columns store their values in QVariant, which needs the type known to the meta-type system.
// The macro has to stand at global scope, outside the unnamed namespace above.
Q_DECLARE_METATYPE(std::optional<int>)

class tst_dashboardTexts : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds the tests through these private slots. A slot ending in _data is tied to its
    // test by name alone and fills the table before the test runs once per row, so both must be
    // renamed together.
    void statusFlags_data();
    void statusFlags();
    void calibrationReadingFollowsThePreviousPollsFlags();
    void lineSettings_data();
    void lineSettings();
    void changedSettingStaysUpdatingForOnePoll();
    void bandAngle_data();
    void bandAngle();
    void modeDisplay_data();
    void modeDisplay();
    void modeChangeKeepsUpdatingForTwoPolls();
    void manualModeLogsNoIrradiance();
    void manualGpsDisplays_data();
    void manualGpsDisplays();
    void manualGpsControlsFollowTheInstrument();
    void shadowBandPyranometer2_data();
    void shadowBandPyranometer2();
    void pyranometersOfBothModels_data();
    void pyranometersOfBothModels();
    void lostAndPendingPolls_data();
    void lostAndPendingPolls();
    void connectingAfterListen();
    void fileLines_data();
    void fileLines();
    void connectionAndUpdateChecks();
    void buttonStates_data();
    void buttonStates();
    void unknownCodeStopsThePollPartWay();
    void simulatedInstrument_data();
    void simulatedInstrument();
    void silentInstrumentWritesNoLines();

private:
    // One home for all tests of the object. The two tests that run a worker check that it is valid
    // before they start the simulator.
    TestHome home_;
};

// The codes add up bits: in the rows, every code containing 2 switches installation off and every
// code containing 16 leaves the calibration button unwired. 24 is 16 + 8, so installation stays
// enabled but the guide does not; 10 is 8 + 2, so it is the other way round.
void tst_dashboardTexts::statusFlags_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("errorLook");
    QTest::addColumn<bool>("infoButton");
    QTest::addColumn<bool>("installEnabled");
    QTest::addColumn<bool>("calibrationWired");
    QTest::newRow("none") << "0"
                          << "No Flags" << false << false << true << true;
    QTest::newRow("2: no GPS") << "2"
                               << "No GPS" << true << false << false << true;
    QTest::newRow("16: no motor, guide stays unwired")
        << "16"
        << "No Motor" << true << false << true << false;
    QTest::newRow("24: too long for the field") << "24"
                                                << "error flags" << true << true << true << false;
    // The boundary case: a flag text of 20 characters is already replaced by "error flags" with
    // the info button, while short texts such as "No Motor" are shown directly.
    QTest::newRow("10: exactly 20 characters") << "10"
                                               << "error flags" << true << true << false << true;
    QTest::newRow("5: too long") << "5"
                                 << "error flags" << true << true << true << true;
    QTest::newRow("6: no GPS among others") << "6"
                                            << "error flags" << true << true << false << true;
}

void tst_dashboardTexts::statusFlags()
{
    QFETCH(QString, code);
    QFETCH(QString, shown);
    QFETCH(bool, errorLook);
    QFETCH(bool, infoButton);
    QFETCH(bool, installEnabled);
    QFETCH(bool, calibrationWired);

    Station s;
    // The label has a space on each side here, unlike the Station default. The wiring column is
    // checked with this form of the text.
    s.in.calibrationButtonText = " BEGIN ";
    s.values["STATUS_FLAGS"] = code;
    const DashboardView view = s.poll();

    // The state keeps the full text from the flag table even when the field shows only "error
    // flags", so later rules can still look at the individual flags.
    QCOMPARE(s.state.STATUS_FLAGS, StatusFlag_Dict().value(code));
    QCOMPARE(text(view, "STATUS_FLAGS"), shown);
    QCOMPARE(view.sysStatusErrorLook, errorLook);
    QCOMPARE(view.sysStatusInfoShown, infoButton);
    QCOMPARE(view.installEnabled, installEnabled);
    QCOMPARE(view.calibrationButtonToGuide, calibrationWired);
    // The dashboard's own decision on the installation button agrees with the flag rule.
    QCOMPARE(view.buttons.beginInstall.has_value(), installEnabled);
}

// The calibration reading comes before the status flags in the map, so it goes by the flags of
// the poll before: the poll that first reports "No Motor" still shows the count.
void tst_dashboardTexts::calibrationReadingFollowsThePreviousPollsFlags()
{
    Station s;
    s.values["STATUS_FLAGS"] = "16";
    // Poll by poll: the first still goes by the starting "No Flags", the second by "No Motor", the
    // third still by "No Motor" although 0 is now read, and the fourth by "No Flags" again. The
    // count returning at the end also shows that "N/A" was only displayed and never written into
    // the table.
    QCOMPARE(text(s.poll(), "calibrationValue"), QStringLiteral("512"));
    QCOMPARE(text(s.poll(), "calibrationValue"), kNA);
    s.values["STATUS_FLAGS"] = "0";
    QCOMPARE(text(s.poll(), "calibrationValue"), kNA);
    QCOMPARE(text(s.poll(), "calibrationValue"), QStringLiteral("512"));
}

// The combined code fits 256 times the parity plus the stop bits, with 0 for None, 1 for Odd and 2
// for Even. 513 is 2 * 256 + 1, so Even and 1; 258 is 256 + 2, so Odd and 2. The parity list on
// the page has Even before Odd, so the index is not the same number: Even gives index 1, Odd gives
// index 2.
void tst_dashboardTexts::lineSettings_data()
{
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("node");
    QTest::addColumn<QStringList>("shown"); // baudrate, parity, stopbits, NODE_ID
    QTest::addColumn<std::optional<int>>("baudIndex");
    QTest::addColumn<std::optional<int>>("parityIndex");
    QTest::addColumn<std::optional<int>>("stopBitsIndex");
    QTest::addColumn<std::optional<int>>("nodeIndex");
    using O = std::optional<int>;
    QTest::newRow("19200 8E1 node 1")
        << "19200"
        << "513"
        << "1" << QStringList{"19200", "Even", "1", "1"} << O(1) << O(1) << O(0) << O(0);
    // The table's text is replaced before both uses: the reading shows "115200" and the list goes
    // to index 4, where "115200" stands. The code 2 has parity part 0, so None with 2 stop bits.
    QTest::newRow("11520 stands for 115200")
        << "11520"
        << "2"
        << "5" << QStringList{"115200", "None", "2", "5"} << O(4) << O(0) << O(1) << O(4);
    // The node list starts at address 1, so the index is the address minus one: 247 becomes 246.
    QTest::newRow("odd parity, two stop bits")
        << "9600"
        << "258"
        << "247" << QStringList{"9600", "Odd", "2", "247"} << O(0) << O(2) << O(1) << O(246);
    QTest::newRow("nothing read: lists keep their choice")
        << "N/A"
        << "N/A"
        << "N/A" << QStringList{"N/A", "N/A", "N/A", "N/A"} << O() << O() << O() << O();
    // The reading still shows what the instrument reported, but no list entry is chosen: 4800 is
    // not among the rates, and node 0 would lie before the first entry.
    QTest::newRow("a rate the list lacks leaves it")
        << "4800"
        << "1"
        << "0" << QStringList{"4800", "None", "1", "0"} << O() << O(0) << O(0) << O();
}

void tst_dashboardTexts::lineSettings()
{
    QFETCH(QString, baud);
    QFETCH(QString, code);
    QFETCH(QString, node);
    QFETCH(QStringList, shown);
    QFETCH(std::optional<int>, baudIndex);
    QFETCH(std::optional<int>, parityIndex);
    QFETCH(std::optional<int>, stopBitsIndex);
    QFETCH(std::optional<int>, nodeIndex);

    Station s;
    s.values["baudrate"] = baud;
    s.values["parityStopbits"] = code;
    s.values["NODE_ID"] = node;
    const DashboardView view = s.poll();
    QCOMPARE((QStringList{text(view, "baudrate"), text(view, "parity"), text(view, "stopbits"),
                          text(view, "NODE_ID")}),
             shown);
    // Compared as optionals, so the test tells "choose the first entry", which is O(0), from
    // "leave the list alone", which is O().
    QCOMPARE(view.baudIndex, baudIndex);
    QCOMPARE(view.parityIndex, parityIndex);
    QCOMPARE(view.stopBitsIndex, stopBitsIndex);
    QCOMPARE(view.nodeIndex, nodeIndex);
    // The pyranometer addresses come from the fixture and are the same in every row; they follow
    // the same address-minus-one rule, so address 3 of the second pyranometer gives index 2.
    QCOMPARE(view.ghiNodeIndex, std::optional<int>(1));
    QCOMPARE(view.pyr2NodeIndex, std::optional<int>(2));

    // While the user edits a list, the poll leaves it alone.
    s.in.editingCommsFlag = true;
    s.in.editingGHINodeFlag = true;
    const DashboardView editing = s.poll();
    QVERIFY(!editing.baudIndex && !editing.parityIndex && !editing.stopBitsIndex &&
            !editing.nodeIndex && !editing.ghiNodeIndex);
    QCOMPARE(editing.pyr2NodeIndex, std::optional<int>(2));
}

// A changed setting is skipped for exactly one poll, which also clears its flag, so the skip
// cannot repeat by itself. The other line settings are shown as usual in that same poll.
void tst_dashboardTexts::changedSettingStaysUpdatingForOnePoll()
{
    Station s;
    s.state.editingFlagsDict["baudrate"] = true;
    s.values["baudrate"] = "9600"; // the instrument may still answer with the old rate

    const DashboardView first = s.poll();
    QVERIFY(!first.keyText("baudrate")); // the reading keeps "Updating..."
    QCOMPARE(text(first, "parity"), QStringLiteral("Even"));
    QCOMPARE(s.state.editingFlagsDict["baudrate"], false);
    QCOMPARE(s.state.editingTimersDict["baudrate"], 0);

    s.values["baudrate"] = "38400";
    const DashboardView second = s.poll();
    QCOMPARE(text(second, "baudrate"), QStringLiteral("38400"));
    // The poll that shows the new reading also asks for the normal cursor back.
    QVERIFY(second.restoreCursor);
}

// The expected angles fit 180 + (calibration - encoder) * 360 / 1024, folded into 0 to 359 and
// rounded. For 100 and 0 that is 180 + 35.16 = 215.16, shown as 215.
void tst_dashboardTexts::bandAngle_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("calibration");
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<QString>("angle");
    // 512 counts are half a turn, and added to the 180 of the calibration point they make 360,
    // which must be shown as 0.
    QTest::newRow("512 - 0: a full turn folds to 0") << "TSB"
                                                     << "512"
                                                     << "0"
                                                     << "0";
    QTest::newRow("100 - 0") << "TSB"
                             << "100"
                             << "0"
                             << "215";
    QTest::newRow("at the calibration point") << "TSB"
                                              << "300"
                                              << "300"
                                              << "180";
    // -600 counts are -210.94 degrees, so the sum is -30.94; one turn added gives 329.06.
    QTest::newRow("below 0 gains a turn") << "TSB"
                                          << "0"
                                          << "600"
                                          << "329";
    // 64 counts are exactly 22.5 degrees, so the sum is 202.5 and a tie goes to the even 202.
    // Rounding halves up would give 203 here but would still pass the next row, where 247.5
    // becomes 248 either way, so both rows are needed.
    QTest::newRow("tie to the even degree, down") << "TSB"
                                                  << "64"
                                                  << "0"
                                                  << "202";
    QTest::newRow("tie to the even degree, up") << "TSB"
                                                << "192"
                                                << "0"
                                                << "248";
    // 3000 counts give 1234.69 degrees. Taking off a single turn would not be enough; three turns
    // leave 154.69, shown as 155.
    QTest::newRow("counts more than a turn apart") << "TSB"
                                                   << "3000"
                                                   << "0"
                                                   << "155";
    // The same counts as in the 215 row, so only the mode can be the reason for "N/A".
    QTest::newRow("no satellites") << "Insufficient Sats"
                                   << "100"
                                   << "0"
                                   << "N/A";
    QTest::newRow("no calibration") << "TSB"
                                    << "N/A"
                                    << "0"
                                    << "N/A";
    QTest::newRow("no encoder") << "Manual"
                                << "100"
                                << "N/A"
                                << "N/A";
}

// Calls the function directly, without a Station, because the angle depends on nothing but the
// three texts.
void tst_dashboardTexts::bandAngle()
{
    QFETCH(QString, mode);
    QFETCH(QString, calibration);
    QFETCH(QString, encoder);
    QFETCH(QString, angle);
    QCOMPARE(bandAngleText(mode, calibration, encoder), angle);
}

void tst_dashboardTexts::modeDisplay_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("demo");
    QTest::addColumn<QString>("manualGps");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("field");
    // The angle box serves two purposes: in RSB it holds the offset, in the other shadow-band
    // modes the band's angle. Each row therefore checks the caption together with the field.
    const QString offset = "Current Offset:";
    const QString angle = "Current Band Angle:";
    QTest::newRow("RSB") << kModelVQ27 << "1"
                         << "0"
                         << "0"
                         << "RSB    Offset: 5" << offset << "5";
    QTest::newRow("RSB demo") << kModelVQ27 << "1"
                              << "1"
                              << "0"
                              << "RSB Demo    Offset: 5" << offset << "5";
    // Custom GPS drops the offset from the mode text, but the field below still shows it, so the
    // number is not lost to the user.
    QTest::newRow("RSB custom GPS: no offset in the text") << kModelVQ27 << "1"
                                                           << "0"
                                                           << "1"
                                                           << "RSB Custom GPS" << offset << "5";
    QTest::newRow("demo wins over custom GPS") << kModelVQ27 << "2"
                                               << "1"
                                               << "1"
                                               << "TSB Demo" << angle << "325";
    QTest::newRow("TSB custom GPS") << kModelVQ27 << "2"
                                    << "0"
                                    << "1"
                                    << "TSB Custom GPS" << angle << "325";
    QTest::newRow("manual") << kModelVQ27 << "5"
                            << "0"
                            << "0"
                            << "Manual" << angle << "325";
    // Calibration is shown the same in a demonstration run; the suffix "Demo" appears only in the
    // RSB and TSB rows.
    QTest::newRow("calibration in demo") << kModelVQ27 << "3"
                                         << "1"
                                         << "0"
                                         << "Calibration" << angle << "325";
    QTest::newRow("no satellites") << kModelVQ27 << "0"
                                   << "0"
                                   << "0"
                                   << "Insufficient Sats" << angle << "N/A";
    QTest::newRow("direct and diffuse") << kModelVQ38 << "4"
                                        << "0"
                                        << "0"
                                        << "DNI"
                                        << "<none>"
                                        << "<none>";
}

void tst_dashboardTexts::modeDisplay()
{
    QFETCH(QString, model);
    QFETCH(QString, code);
    QFETCH(QString, demo);
    QFETCH(QString, manualGps);
    QFETCH(QString, shown);
    QFETCH(QString, caption);
    QFETCH(QString, field);

    Station s(model);
    s.values["mode"] = code;
    s.values["demo_mode"] = demo;
    s.values["Manual_GPS_mode"] = manualGps;
    const DashboardView view = s.poll();
    QCOMPARE(text(view, "mode"), shown);
    QCOMPARE(view.currentAngleCaption.value_or("<none>"), caption);
    QCOMPARE(view.currentAngleText.value_or("<none>"), field);
    // For the shadow band the state keeps the plain mode from the table and the two switches
    // apart, without the suffixes and the offset of the displayed text. Rules such as the one for
    // "Manual" can then compare the bare name.
    if (model == kModelVQ27) {
        QCOMPARE(s.state.mode, rsbModeDict().value(code));
        QCOMPARE(s.state.demoMode, demo == u"1");
        QCOMPARE(s.state.manualGPSMode, manualGps == u"1");
    }
}

void tst_dashboardTexts::modeChangeKeepsUpdatingForTwoPolls()
{
    Station s;
    // The first poll finds "Updating..." and raises the count to 1. poll() puts the same text
    // back, so the second raises it to 2; the third shows the mode that was read and resets the
    // count to 0.
    s.in.currentMode = dashtext::kUpdating; // a mode change was just written
    s.values["mode"] = "2";
    for (int poll = 1; poll <= 2; ++poll) {
        const DashboardView view = s.poll();
        QCOMPARE(text(view, "mode"), dashtext::kUpdating);
        QVERIFY(!view.currentAngleText);
        QCOMPARE(s.state.modeUpdatingCount, poll);
        QCOMPARE(s.state.mode, QStringLiteral("RSB")); // the old mode still rules the others
    }
    const DashboardView third = s.poll();
    QCOMPARE(text(third, "mode"), QStringLiteral("TSB"));
    QCOMPARE(third.currentAngleCaption, QStringLiteral("Current Band Angle:"));
    QCOMPARE(s.state.modeUpdatingCount, 0);
    QCOMPARE(s.state.mode, QStringLiteral("TSB"));
}

// The irradiance keys come before the mode in the map: the poll that first reads "Manual" still
// shows and logs the values, every later one shows "N/A" and leaves it in the table for the files.
void tst_dashboardTexts::manualModeLogsNoIrradiance()
{
    Station s;
    s.in.loggingTick = true;
    s.values["mode"] = "5";
    // While GHI, DHI and DNI are handled, the state still says "RSB"; it becomes "Manual" only
    // when the mode key is reached later in the same poll.
    const DashboardView first = s.poll();
    QCOMPARE(text(first, "GHI"), QStringLiteral("523.4"));
    QCOMPARE(s.values["GHI"], QStringLiteral("523.4"));

    const DashboardView second = s.poll();
    for (const char* key : {"GHI", "DHI", "DNI"}) {
        QCOMPARE(text(second, key), kNA);
        QCOMPARE(second.keyText(key, false), kNA); // the dashboard cell
        QCOMPARE(s.values[key], kNA);
    }
    // The file line itself is still due, with "N/A" in the three irradiance values. The first
    // pyranometer's own reading is not affected by the mode.
    QVERIFY(second.logPoll);
    QCOMPARE(text(second, "pyr1_reading"), QStringLiteral("523.4"));

    // A direct and diffuse system has no band to park, whatever mode an earlier instrument left.
    Station sensors(kModelVQ38);
    sensors.state.mode = "Manual";
    QCOMPARE(text(sensors.poll(), "GHI"), QStringLiteral("523.4"));
    QCOMPARE(sensors.values["GHI"], QStringLiteral("523.4"));
}

// Latitude and longitude are in hundredths of a degree: -3350 is -33.5 and 15112 is 151.12, while
// 0 keeps one decimal as "0.0". Hour and minute are filled up to two digits, so 7 and 5 become
// "07:05", but month and day are not.
void tst_dashboardTexts::manualGpsDisplays_data()
{
    QTest::addColumn<QStringList>("registers"); // year, month, day, hour, minute, lat, long
    QTest::addColumn<bool>("starting");
    QTest::addColumn<QStringList>("shown"); // date, time, lat, long
    QTest::newRow("07:05") << QStringList{"2024", "6", "1", "7", "5", "-3350", "15112"} << false
                           << QStringList{"6/1/2024", "07:05", "-33.5", "151.12"};
    QTest::newRow("two digits already")
        << QStringList{"2024", "12", "31", "23", "59", "0", "-1"} << false
        << QStringList{"12/31/2024", "23:59", "0.0", "-0.01"};
    // One missing part spoils the whole text: the minute was read as 5, but without the hour the
    // time is "N/A".
    QTest::newRow("nothing read") << QStringList{"N/A", "N/A", "N/A", "N/A", "5", "N/A", "N/A"}
                                  << false << QStringList{"N/A", "N/A", "N/A", "N/A"};
    // The registers are the same as in the first row, so the waiting state alone must replace all
    // four displays.
    QTest::newRow("just started") << QStringList{"2024", "6", "1", "7", "5", "-3350", "15112"}
                                  << true
                                  << QStringList{"Updating...", "Updating...", "Updating...",
                                                 "Updating..."};
}

void tst_dashboardTexts::manualGpsDisplays()
{
    QFETCH(QStringList, registers);
    QFETCH(bool, starting);
    QFETCH(QStringList, shown);
    Station s;
    // Must stay in the order of the registers column, since the loop pairs names and values by
    // position.
    const char* names[] = {"manGPSYear",   "manGPSMonth", "manGPSDay",  "manGPSHour",
                           "manGPSMinute", "manGPS_lat",  "manGPS_long"};
    for (int i = 0; i < 7; ++i)
        s.values[names[i]] = registers[i];
    s.state.startingManualGPS = starting;
    const DashboardView view = s.poll();
    QCOMPARE((QStringList{text(view, "manGPS_date"), text(view, "manGPS_time"),
                          text(view, "manGPS_lat"), text(view, "manGPS_long")}),
             shown);
}

void tst_dashboardTexts::manualGpsControlsFollowTheInstrument()
{
    Station s;
    // With no mode chosen on the page, the poll asks for the instrument's mode to be checked. Once
    // a mode is chosen, checkMode stays empty and the user's choice is not overwritten.
    s.in.buttons.checkedMode.clear(); // the page has not chosen a mode yet
    s.state.startingManualGPS = true;
    s.in.currentTimeLocation = dashtext::kUpdating;
    s.values["Manual_GPS_mode"] = "1";

    // The instrument reports manual GPS: the button turns to STOP, the time-stamp cell says
    // "Updating..." for two polls, then the instrument's time again.
    const DashboardView first = s.poll();
    QCOMPARE(first.manualGpsButton, DashboardView::ManualGpsButton::ToStop);
    QCOMPARE(first.checkMode, QStringLiteral("RSB"));
    // The same key carries two texts: false picks the dashboard's cell, which waits, and true the
    // other one, which already has the instrument's time.
    QCOMPARE(first.keyText("timeStamp", false), dashtext::kUpdating);
    QCOMPARE(first.keyText("timeStamp", true), QStringLiteral("06/21/2024 13:05:09"));
    QCOMPARE(first.currentTimeLocation, QStringLiteral("06/21/2024 13:05:09      35.68, 139.69"));
    QCOMPARE(first.buttons.beginManualGPS, true);
    QVERIFY(s.state.startingManualGPS);

    // Set by hand, because poll() does not carry checkMode back into the inputs.
    s.in.buttons.checkedMode = "RSB";
    const DashboardView second = s.poll();
    QCOMPARE(second.manualGpsButton, DashboardView::ManualGpsButton::Unchanged);
    QVERIFY(!second.checkMode);
    QCOMPARE(second.keyText("timeStamp", false), dashtext::kUpdating);
    // The second poll ends the waiting and resets its counter but still shows "Updating..." in the
    // cell; the time returns with the third.
    QVERIFY(!s.state.startingManualGPS);
    QCOMPARE(s.state.manualGPSTransitionTimer, 0);

    const DashboardView third = s.poll();
    QCOMPARE(third.keyText("timeStamp", false), QStringLiteral("06/21/2024 13:05:09"));
    QCOMPARE(text(third, "manGPS_time"), QStringLiteral("13:05"));

    // Manual GPS stopped on the instrument: the button returns to SET.
    s.values["Manual_GPS_mode"] = "0";
    // The button text is "STOP" at this point, put there by the first poll's feedback; this poll
    // puts it back to "SET" for the demonstration case below.
    QCOMPARE(s.poll().manualGpsButton, DashboardView::ManualGpsButton::ToStart);

    // A demonstration run never turns the button to STOP and keeps it disabled.
    s.values["Manual_GPS_mode"] = "1";
    s.values["demo_mode"] = "1";
    const DashboardView demo = s.poll();
    QCOMPARE(demo.manualGpsButton, DashboardView::ManualGpsButton::Unchanged);
    // An explicit false, which disables the button, and not an empty optional, which would leave
    // it as it was.
    QCOMPARE(demo.buttons.beginManualGPS, false);
}

// The columns up to boxBefore are the situation before the poll, the rest is what it must produce.
// The irradiance has its own column because it does not follow the connection status: it is "N/A"
// only when the sensor code is 0.
void tst_dashboardTexts::shadowBandPyranometer2_data()
{
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<QString>("sensor");
    QTest::addColumn<QString>("temp");
    QTest::addColumn<QString>("humidity");
    QTest::addColumn<QString>("statusBefore");
    QTest::addColumn<bool>("changeAsked");
    QTest::addColumn<bool>("boxBefore");
    QTest::addColumn<QString>("shown"); // "<kept>": the widgets keep their text
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("box"); // "checked", "unchecked" or "kept"
    QTest::addColumn<QString>("irradiance");
    const QString C = dashtext::kConnected, D = dashtext::kDisconnected, U = dashtext::kUpdating;
    QTest::newRow("connected") << "1"
                               << "1"
                               << "23.9"
                               << "40.5" << C << false << true << "VQ-27S/SR" << C << "kept"
                               << "96.1";
    QTest::newRow("a VQ-27M") << "1"
                              << "2"
                              << "23.9"
                              << "40.5" << C << false << true << "VQ-27M" << C << "kept"
                              << "96.1";
    QTest::newRow("deactivated unticks the box")
        << "0"
        << "1"
        << "23.9"
        << "40.5" << C << false << true << "N/A" << dashtext::kDeactivated << "unchecked"
        << "96.1";
    // The box is set only where it disagrees with the instrument. Here it was unticked and the
    // instrument says enabled, so it is ticked; in the first row it was ticked already and is
    // kept.
    QTest::newRow("enabled ticks the box")
        << "1"
        << "1"
        << "23.9"
        << "40.5" << D << false << false << "VQ-27S/SR" << C << "checked"
        << "96.1";
    QTest::newRow("no sensor: its readings N/A")
        << "1"
        << "0"
        << "23.9"
        << "40.5" << C << false << true << "N/A" << D << "kept"
        << "N/A";
    QTest::newRow("no temperature") << "1"
                                    << "1"
                                    << "N/A"
                                    << "40.5" << C << false << true << "N/A" << D << "kept"
                                    << "96.1";
    // Both values at 0 count as no sensor, although a text was read for each. With the temperature
    // alone at 0, as in the next row, the humidity shows that the sensor answers, and 0 degrees is
    // a real reading.
    QTest::newRow("temperature and humidity both 0")
        << "1"
        << "1"
        << "0.0"
        << "0.0" << C << false << true << "N/A" << D << "kept"
        << "96.1";
    QTest::newRow("only the temperature 0")
        << "1"
        << "1"
        << "0.0"
        << "40.5" << C << false << true << "VQ-27S/SR" << C << "kept"
        << "96.1";
    // The instrument already reports the second pyranometer as disabled, but the poll keeps the
    // widgets and only clears the request flag. The next row has the same instrument values
    // without the flag, and there the status is shown at once.
    QTest::newRow("change acknowledged: one poll kept") << "0"
                                                        << "1"
                                                        << "23.9"
                                                        << "40.5" << U << true << false << "<kept>"
                                                        << "<kept>"
                                                        << "kept"
                                                        << "96.1";
    QTest::newRow("updating without a change of ours")
        << "0"
        << "1"
        << "23.9"
        << "40.5" << U << false << false << "N/A" << dashtext::kDeactivated << "kept"
        << "96.1";
}

void tst_dashboardTexts::shadowBandPyranometer2()
{
    QFETCH(QString, enabled);
    QFETCH(QString, sensor);
    QFETCH(QString, temp);
    QFETCH(QString, humidity);
    QFETCH(QString, statusBefore);
    QFETCH(bool, changeAsked);
    QFETCH(bool, boxBefore);
    QFETCH(QString, shown);
    QFETCH(QString, status);
    QFETCH(QString, box);
    QFETCH(QString, irradiance);

    Station s;
    s.values["PYR2_ENABLED"] = enabled;
    s.values["pyr2_sensor"] = sensor;
    s.values["pyr2_temp"] = temp;
    s.values["pyr2_RH"] = humidity;
    s.in.pyr2Status = statusBefore;
    s.state.updatePyr2StatFlag = changeAsked;
    s.in.pyr2EnabledChecked = boxBefore;
    const DashboardView view = s.poll();

    // An empty optional becomes "<kept>", so a row can demand that the poll does not touch the
    // widget, which is different from setting it to "N/A".
    QCOMPARE(view.keyText("pyr2_sensor").value_or("<kept>"), shown);
    QCOMPARE(view.pyr2ConnectionStatus.value_or("<kept>"), status);
    const QString boxAfter = !view.pyr2EnabledChecked   ? "kept"
                             : *view.pyr2EnabledChecked ? "checked"
                                                        : "unchecked";
    QCOMPARE(boxAfter, box);
    // The box's own handler must not take the dashboard's change for the user's.
    QCOMPARE(s.state.changingPyr2Check, box != u"kept");
    // Holds in every row: either the flag was not set or this one poll used it up, so a status
    // change is held back for one poll at most.
    QCOMPARE(s.state.updatePyr2StatFlag, false);
    QCOMPARE(text(view, "pyr2_irradiance"), irradiance);
    // The node address is shown whatever the status, even for a deactivated or missing
    // pyranometer.
    QCOMPARE(text(view, "pyr2_node_addr"), QStringLiteral("3"));
}

// The models differ on a temperature of 0: the shadow band accepts it as a reading, the sensor
// system takes it as an absent pyranometer. They also differ on sensor code 0, which leaves the
// second irradiance at 96.1 in the sensor system but turns it to "N/A" in the shadow band.
void tst_dashboardTexts::pyranometersOfBothModels_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("pyr1Temp");
    QTest::addColumn<QString>("pyr2Temp");
    QTest::addColumn<QString>("pyr2Sensor");
    QTest::addColumn<QStringList>("shown"); // pyr1 sensor, its status, pyr2 sensor, its status
    QTest::addColumn<QString>("pyr2Irradiance");
    const QString C = dashtext::kConnected, D = dashtext::kDisconnected;
    QTest::newRow("shadow band: both") << kModelVQ27 << "24.5"
                                       << "23.9"
                                       << "2" << QStringList{"VQ-27S/SR", C, "VQ-27M", C} << "96.1";
    QTest::newRow("shadow band: 0 degrees is a reading")
        << kModelVQ27 << "0.0"
        << "23.9"
        << "1" << QStringList{"VQ-27S/SR", C, "VQ-27S/SR", C} << "96.1";
    QTest::newRow("shadow band: first silent")
        << kModelVQ27 << "N/A"
        << "23.9"
        << "1" << QStringList{"N/A", D, "VQ-27S/SR", C} << "96.1";
    QTest::newRow("sensor system: both")
        << kModelVQ38 << "24.5"
        << "23.9"
        << "1" << QStringList{"VQ-27S/SR", C, "VQ-27S/SR", C} << "96.1";
    QTest::newRow("sensor system: 0 means absent")
        << kModelVQ38 << "0.0"
        << "0.0"
        << "0" << QStringList{"N/A", D, "N/A", D} << "96.1";
    // A known sensor code is not enough: without a temperature the second pyranometer counts as
    // disconnected, and its name is replaced by "N/A".
    QTest::newRow("sensor system: no temperature")
        << kModelVQ38 << "24.5"
        << "N/A"
        << "2" << QStringList{"VQ-27S/SR", C, "N/A", D} << "96.1";
}

void tst_dashboardTexts::pyranometersOfBothModels()
{
    QFETCH(QString, model);
    QFETCH(QString, pyr1Temp);
    QFETCH(QString, pyr2Temp);
    QFETCH(QString, pyr2Sensor);
    QFETCH(QStringList, shown);
    QFETCH(QString, pyr2Irradiance);
    Station s(model);
    s.values["pyr1_temp"] = pyr1Temp;
    s.values["pyr2_temp"] = pyr2Temp;
    s.values["pyr2_sensor"] = pyr2Sensor;
    const DashboardView view = s.poll();
    QCOMPARE((QStringList{text(view, "pyr1_sensor"), view.ghiConnectionStatus.value_or("<kept>"),
                          text(view, "pyr2_sensor"), view.pyr2ConnectionStatus.value_or("<kept>")}),
             shown);
    QCOMPARE(text(view, "pyr2_irradiance"), pyr2Irradiance);
    QVERIFY(!view.pyr2EnabledChecked); // only the shadow-band form has the box
}

// Both causes blank the readings, but only the failed poll says anything about the connection. A
// pending write leaves the dot, the status and the buttons as they were.
void tst_dashboardTexts::lostAndPendingPolls_data()
{
    QTest::addColumn<bool>("errorFlag");
    QTest::addColumn<bool>("writePending");
    QTest::newRow("third failed poll") << true << false;
    QTest::newRow("write pending") << false << true;
}

void tst_dashboardTexts::lostAndPendingPolls()
{
    QFETCH(bool, errorFlag);
    QFETCH(bool, writePending);
    for (const QString& model : {kModelVQ27, kModelVQ38}) {
        Station s(model);
        s.in.errorFlag = errorFlag;
        s.in.writePending = writePending;
        s.in.loggingTick = true;
        // A copy, since the poll works on s.state itself. The comparison at the end shows that the
        // blanked screen does not overwrite the mode and flags the next good poll will start from.
        const DashboardState before = s.state;
        const DashboardView view = s.poll();

        QCOMPARE(view.branch, DashboardView::Branch::Lost);
        // Every key gets its text, so no old reading stays on the screen. Of each pair only the
        // three irradiance keys have "N/A" in the first text; the other keys have it empty.
        QCOMPARE(view.keyTexts.size(), s.in.keys.size());
        for (const DashboardView::KeyText& k : view.keyTexts) {
            const bool irradiance = k.key == u"GHI" || k.key == u"DNI" || k.key == u"DHI";
            QCOMPARE(k.first, irradiance ? kNA : QString());
            QCOMPARE(k.others, kNA);
        }
        QVERIFY(!view.logPoll);
        QCOMPARE(view.portText, QStringLiteral("/dev/ttyUSB0"));
        if (errorFlag) {
            QCOMPARE(view.statusDot, dashtext::kDisconnectedDot);
            QCOMPARE(view.commStatus, dashtext::kDisconnected);
            QCOMPARE(view.sysStatusInfoShown, false);
            QCOMPARE(view.buttons.beginReset, false);
            // Only the shadow band has a mode button to disable; for the sensor system the
            // decision stays empty.
            QCOMPARE(view.buttons.beginMode.has_value(), model == kModelVQ27);
        } else {
            QVERIFY(!view.statusDot && !view.commStatus && !view.buttons.beginReset);
        }
        QCOMPARE(s.state.mode, before.mode);
        QCOMPARE(s.state.STATUS_FLAGS, before.STATUS_FLAGS);
    }
}

void tst_dashboardTexts::connectingAfterListen()
{
    Station s;
    // "listen" together with a firmware version of "N/A" means the instrument has not answered
    // yet. The poll then shows "connecting" and leaves the readings alone, even though the rest of
    // the table is filled.
    s.state.addingCheckpoint = "listen";
    s.values["firmwareVersion"] = kNA;
    s.in.loggingTick = true;
    const DashboardView waiting = s.poll();
    QCOMPARE(waiting.branch, DashboardView::Branch::Connecting);
    QCOMPARE(waiting.measurementLabel, dashtext::kConnecting);
    QCOMPARE(waiting.commStatus, dashtext::kConnecting);
    QVERIFY(waiting.keyTexts.isEmpty() && !waiting.statusDot && !waiting.logPoll);
    QCOMPARE(s.state.addingCheckpoint, QStringLiteral("listen"));

    // A firmware version is what ends the waiting: the checkpoint is cleared and the same poll
    // goes on as a good one. The status changes because the feedback had left "connecting" in the
    // inputs.
    s.values["firmwareVersion"] = "112";
    const DashboardView answered = s.poll();
    QCOMPARE(answered.branch, DashboardView::Branch::Good);
    QCOMPARE(s.state.addingCheckpoint, QString());
    QCOMPARE(answered.commStatus, dashtext::kConnected);
}

// lastMeas is the time of day for the graph and is set only when a file line is written; QTime()
// stands for none. Local time adds the Station's nine hours: 20:30:15 becomes 29:30:15, which
// wraps to 05:30:15.
void tst_dashboardTexts::fileLines_data()
{
    QTest::addColumn<bool>("loggingTick");
    QTest::addColumn<QString>("timeStamp");
    QTest::addColumn<bool>("pollFailed");
    QTest::addColumn<bool>("graphLocal");
    QTest::addColumn<bool>("logged");
    QTest::addColumn<QTime>("lastMeas");
    QTest::newRow("logging tick, UTC graph")
        << true << "06/21/2024 13:05:09" << false << false << true << QTime(13, 5, 9);
    QTest::newRow("logging tick, local graph past midnight")
        << true << "06/21/2024 20:30:15" << false << true << true << QTime(5, 30, 15);
    QTest::newRow("not a logging tick")
        << false << "06/21/2024 13:05:09" << false << false << false << QTime();
    QTest::newRow("no time stamp") << true << "N/A" << false << false << false << QTime();
    // The worker hides the first two failures in a row and hands over the previous poll's
    // values: writing them again would record a measurement that never happened.
    QTest::newRow("hidden failed poll writes nothing")
        << true << "06/21/2024 13:05:09" << true << false << false << QTime();
}

void tst_dashboardTexts::fileLines()
{
    QFETCH(bool, loggingTick);
    QFETCH(QString, timeStamp);
    QFETCH(bool, pollFailed);
    QFETCH(bool, graphLocal);
    QFETCH(bool, logged);
    QFETCH(QTime, lastMeas);

    Station s;
    s.values["timeStamp"] = timeStamp;
    s.in.loggingTick = loggingTick;
    s.in.pollFailed = pollFailed;
    s.in.graphTimeLocal = graphLocal;
    const DashboardView view = s.poll();
    QCOMPARE(view.logPoll, logged);
    // An empty optional turns into an invalid QTime, which equals the QTime() of the rows that
    // expect no time.
    QCOMPARE(view.lastMeasTime.value_or(QTime()), lastMeas);
    // The screen of a hidden failure is that of a good poll.
    QCOMPARE(view.branch, DashboardView::Branch::Good);
    QCOMPARE(view.statusDot, dashtext::kConnectedDot);
    QCOMPARE(text(view, "GHI"), QStringLiteral("523.4"));
}

void tst_dashboardTexts::connectionAndUpdateChecks()
{
    Station s;
    // Two causes for a firmware check are set up at once, a returning connection and a completed
    // update, and the list then holds the version read, "113", twice.
    s.in.commStatus = dashtext::kDisconnected;
    s.values["firmwareVersion"] = "113";
    s.in.updatesStatus = "Status: Update Complete";
    s.in.firmwareVersionText = "112";
    const DashboardView back = s.poll();
    QCOMPARE(back.statusDot, dashtext::kConnectedDot);
    QCOMPARE(back.commStatus, dashtext::kConnected);
    QCOMPARE(back.firmwareVersionText, QStringLiteral("113"));
    QCOMPARE(back.firmwareChecks, (QStringList{"113", "113"}));
    QVERIFY(back.clearUpdatesStatus);

    // The connection status was carried over by poll(), so clearing this text removes the second
    // cause. firmwareVersionText still says "112" here, so a differing version text alone does not
    // ask for a check.
    s.in.updatesStatus.clear();
    const DashboardView steady = s.poll();
    QVERIFY(steady.firmwareChecks.isEmpty());
    QVERIFY(!steady.clearUpdatesStatus);
}

// Expected words follow the order given at the column: "kept" means no decision, so the button
// stays as it is, while "off" disables it. Each bad input matters only to its own button, and an
// offset or angle only in the mode that uses it.
void tst_dashboardTexts::buttonStates_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("checkedMode");
    QTest::addColumn<bool>("manualAngleValid");
    QTest::addColumn<bool>("offsetValid");
    QTest::addColumn<bool>("gpsInputError");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QString>("expected"); // beginMode, beginManualGPS, beginInstall, beginFUpdate
    QTest::newRow("all well") << kModelVQ27 << "RSB" << true << true << false << "No Flags" << true
                              << "on on on on";
    QTest::newRow("bad offset in RSB")
        << kModelVQ27 << "RSB" << true << false << false << "No Flags" << false << "off on on off";
    QTest::newRow("bad offset does not matter in TSB")
        << kModelVQ27 << "TSB" << true << false << false << "No Flags" << false << "on on on off";
    QTest::newRow("bad manual angle") << kModelVQ27 << "Manual" << false << true << false
                                      << "No Flags" << false << "off on on off";
    // The GPS input error holds back the manual GPS button and "No GPS" the installation button.
    // Both are kept and not turned off, unlike the mode button with a bad offset.
    QTest::newRow("bad GPS input, no GPS: left as they are")
        << kModelVQ27 << "RSB" << true << true << true << "No GPS" << false << "on kept kept off";
    QTest::newRow("sensor system")
        << kModelVQ38 << "" << true << true << false << "" << true << "kept kept kept on";
}

void tst_dashboardTexts::buttonStates()
{
    QFETCH(QString, model);
    QFETCH(QString, checkedMode);
    QFETCH(bool, manualAngleValid);
    QFETCH(bool, offsetValid);
    QFETCH(bool, gpsInputError);
    QFETCH(QString, flags);
    QFETCH(bool, fileExists);
    QFETCH(QString, expected);

    ButtonInputs in;
    in.model = model;
    in.checkedMode = checkedMode;
    in.manualAngleValid = manualAngleValid;
    in.offsetAngleValid = offsetValid;
    in.latitudeError = gpsInputError;
    in.statusFlags = flags;
    in.firmwareFileExists = fileExists;
    const PageButtonStates on = enabledButtons(in);
    // Makes the three cases of the optional visible as words, so a failing row shows all four
    // buttons in one readable text.
    const auto word = [](std::optional<bool> b) {
        return !b ? QStringLiteral("kept") : *b ? QStringLiteral("on") : QStringLiteral("off");
    };
    QCOMPARE(QStringList({word(on.beginMode), word(on.beginManualGPS), word(on.beginInstall),
                          word(on.beginFUpdate)})
                 .join(' '),
             expected);
    // These five are on in every row, whatever the input errors, flags or model.
    QVERIFY(*on.removeInstrument && *on.editCommSetting && *on.GHI_Node && *on.pyr2_Node &&
            *on.beginReset);

    const PageButtonStates off = disabledButtons(model);
    QVERIFY(!*off.beginFUpdate && !*off.GHI_Node && !*off.pyr2_Node && !*off.beginReset);
    // Removing the instrument and editing its communication settings get no decision here, so they
    // keep the state they had when the others are switched off.
    QVERIFY(!off.removeInstrument && !off.editCommSetting);
    QCOMPARE(off.beginCalibration.has_value(), model == kModelVQ27);
}

// A code the status table lacks stops the poll where it is met: the keys before it are shown,
// nothing after it, no file line and no change of the connection state.
void tst_dashboardTexts::unknownCodeStopsThePollPartWay()
{
    Station s;
    s.in.loggingTick = true;
    s.in.commStatus = dashtext::kDisconnected;
    s.values["STATUS_FLAGS"] = "40";
    const DashboardView view = s.poll();
    QVERIFY2(view.failure.contains("KeyError"), qPrintable(view.failure));
    QVERIFY(view.failure.contains("40"));
    // The last key before STATUS_FLAGS in the shadow-band order, so everything up to the stop was
    // shown. "baudrate" comes right after it and must have no text.
    QCOMPARE(text(view, "manGPS_long"), QStringLiteral("139.69"));
    QVERIFY(!view.keyText("STATUS_FLAGS") && !view.keyText("baudrate"));
    // The status was set to disconnected beforehand, and a completed poll would have reported it
    // as connected. It staying empty shows that the closing steps were not reached.
    QVERIFY(!view.logPoll && !view.statusDot && !view.commStatus && view.firmwareChecks.isEmpty());
}

void tst_dashboardTexts::simulatedInstrument_data()
{
    QTest::addColumn<QString>("simModel");
    QTest::addColumn<QString>("model");
    QTest::newRow("shadow band") << "vq27" << kModelVQ27;
    QTest::newRow("direct and diffuse") << "vq38" << kModelVQ38;
}

// What a real poll of each model shows: every key gets its text, no rule fails on the values a
// live instrument serves, and the texts are the simulator's.
void tst_dashboardTexts::simulatedInstrument()
{
    QFETCH(QString, simModel);
    QFETCH(QString, model);
    QVERIFY(home_.isValid());
    SimProcess sim({.model = simModel, .serial = 4321});
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    // The worker needs the register map of the simulated model; Station gets the same model, so
    // its key list fits the values that are read.
    commThread worker(registerMapForModel(model));
    worker.comport = sim.link();
    worker.model = model;
    worker.parity = Parity::Even;

    Station s(model);
    s.in.loggingTick = true;
    // Sent before the poll, because the dump is taken after it and is compared with what the poll
    // has read.
    sim.command("freeze on");
    QVERIFY(pollOnce(worker, s));
    const QMap<QString, QString> served = sim.dump();
    const DashboardView view = s.poll();
    QVERIFY2(view.failure.isEmpty(), qPrintable(view.failure));
    QCOMPARE(view.branch, DashboardView::Branch::Good);
    // A rule that failed part way would leave fewer texts than keys, as in the unknown code test.
    QCOMPARE(view.keyTexts.size(), s.in.keys.size());
    QCOMPARE(text(view, "serialNo"), QStringLiteral("4321"));
    QCOMPARE(text(view, "baudrate"), QStringLiteral("19200"));
    QCOMPARE(text(view, "parity"), QStringLiteral("Even"));
    QCOMPARE(text(view, "NODE_ID"), QStringLiteral("1"));
    QCOMPARE(view.baudIndex, std::optional<int>(1));
    // The table has no such key of its own: the text is put together from the latitude and
    // longitude just read, joined by a comma and a space.
    QCOMPARE(text(view, "latLong"),
             worker.readValuesDict["latitude"] + ", " + worker.readValuesDict["longitude"]);
    QVERIFY(view.logPoll && view.lastMeasTime && view.lastMeasTime->isValid());
    // The expected texts come from what was read or dumped, not from fixed strings, wherever the
    // simulator chooses the value.
    if (model == kModelVQ38) {
        QCOMPARE(text(view, "mode"), QStringLiteral("DNI"));
        QCOMPARE(text(view, "sensitivity"), worker.readValuesDict["sensitivity"]);
    } else {
        QCOMPARE(s.state.mode, rsbModeText(served.value("mode")));
        QCOMPARE(s.state.STATUS_FLAGS, statusFlagText(served.value("STATUS_FLAGS")));
        QVERIFY(view.currentAngleText && !view.currentAngleText->isEmpty());
    }
}

// The worker hides two failed polls in a row and keeps the last values: the screen stays as it
// was, but no file line is written for them; from the third the instrument shows as lost.
void tst_dashboardTexts::silentInstrumentWritesNoLines()
{
    QVERIFY(home_.isValid());
    SimProcess sim;
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    commThread worker(VQ27RegisterDictionary());
    worker.comport = sim.link();
    worker.model = kModelVQ27;
    worker.parity = Parity::Even;
    Station s;
    s.in.loggingTick = true;
    // One good poll first, so that the worker has values to hold on to when the instrument falls
    // silent.
    QVERIFY(pollOnce(worker, s));
    QVERIFY(s.poll().logPoll);

    sim.command("fault silent");
    QList<bool> logged;
    QStringList dots;
    for (int failed = 1; failed <= 3; ++failed) {
        // The worker sends its signal after a failed run too, so the return value says that the
        // run finished, not that the instrument answered.
        QVERIFY(pollOnce(worker, s));
        const DashboardView view = s.poll();
        logged.append(view.logPoll);
        dots.append(view.statusDot.value_or("unchanged"));
    }
    // In failures 1 and 2 only pollFailed is set: the view is Good with the connected dot, but
    // logPoll is false. In failure 3 errorFlag is set as well, and the view changes to Lost.
    QCOMPARE(logged, (QList<bool>{false, false, false}));
    QCOMPARE(dots, (QStringList{dashtext::kConnectedDot, dashtext::kConnectedDot,
                                dashtext::kDisconnectedDot}));

    // A single answered poll is enough to recover: the dot returns and the line is written at
    // once, so the worker's failure count must be back at 0.
    sim.command("fault none");
    QVERIFY(pollOnce(worker, s));
    const DashboardView back = s.poll();
    QVERIFY(back.logPoll);
    QCOMPARE(back.statusDot, dashtext::kConnectedDot);
}

// Creates the application object without a GUI, which is enough because the tests look at texts
// and decisions, not at widgets. The include below it is needed because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_dashboardTexts)
#include "tst_dashboardTexts.moc"
