// Configuring a simulated instrument on a real serial line through the settings page: what the
// instrument receives (its `writes`), what the record keeps, and what the page shows after.
#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "configuration/instrumentSettings.h"
#include "station/dataFormatChangeThread.h"
#include "link/QORD_Dicts.h"
#include "link/commands_QORD.h"
#include "records/QORD_Class.h"
#include "records/preferences.h"
#include "support/files.h"
#include "support/liveWindow.h"
#include "support/savedInstruments.h"
#include "support/screens.h"
#include "support/simProcess.h"
#include "support/testHome.h"

#include <QApplication>
#include <QCheckBox>
#include <QDate>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QSet>
#include <QTest>
#include <functional>
#include <memory>

namespace {

// A poll a second, a write holds the worker a second after its last pair; room for a loaded CI
// machine on top.
constexpr int kWriteMs = 10000;
constexpr int kPollsMs = 15000;
// Long enough for several conversions among the appends of a logging poll a second.
constexpr int kLoggingRunMs = 60000;
// With a run of 60000 ms this gives about six switches; the test asks for at least five.
constexpr int kFormatSwitchEveryMs = 10000;

// The tests note the size of the simulator's write list before an action and pass it here, so that
// they see only what the action caused. An index at the end of the list gives an empty list, which
// lets a QTRY comparison wait for it to fill.
QStringList since(const QStringList& all, qsizetype from)
{
    return all.mid(from);
}

// A negative value shows up as its two's complement: -225 becomes 65536 - 225 = 65311.
QString word(int value)
{
    return QString::number(quint16(qint16(value))); // the simulator lists raw register words
}

QStringList fileLines(const QString& path)
{
    // Empty parts are dropped, so a final newline adds no line and the indexes used by the tests
    // count non-empty lines only.
    return QString::fromUtf8(readBytes(path)).split(u'\n', Qt::SkipEmptyParts);
}

QStringList keysOf(const QStringList& lines)
{
    QStringList keys;
    for (const QString& line : lines)
        keys << line.section(QStringLiteral(" ="), 0, 0);
    return keys;
}

// The polls the window's dashboard has taken (a poll read before a change was handed over is
// not taken); `onPoll` sees the page as that poll left it.
class PollWatch {
public:
    explicit PollWatch(commThread* worker) : worker_(worker)
    {
        // Qt runs slots in the order they were connected. The tests make a watch after
        // openWindow() and connected(), so what the window connected by then has run before onPoll
        // looks at the page. With context_ as receiver the lambda runs in the test's thread even
        // if the signal comes from another one.
        QObject::connect(worker, &commThread::returnResponse, &context_, [this] {
            if (worker_->writeFlag || worker_->writeHandedOver())
                return;
            ++polls;
            if (onPoll)
                onPoll();
        });
        // Counts reported writes, not registers: a mode change that writes six registers adds one.
        QObject::connect(worker, &commThread::writeResponse, &context_, [this] { ++writes; });
    }
    // The target is relative to the moment of the call, so polls already counted do not help.
    // Waiting this way runs the event loop, which delivers queued signals; false means the time
    // ran out.
    bool waitFor(int more, int timeoutMs = kPollsMs)
    {
        const int target = polls + more;
        return QTest::qWaitFor([&] { return polls >= target; }, timeoutMs);
    }
    int polls = 0;
    int writes = 0;
    std::function<void()> onPoll;

private:
    // Not owned. It belongs to the window's instrument record, so a watch is used only while that
    // window exists.
    commThread* worker_;
    // Declared last and therefore destroyed first, which cuts both connections before the members
    // their lambdas use are gone.
    QObject context_;
};

// The window with the section scrolled into view, kept like saveShot.
void sectionShot(MainWindow* w, instrumentPage* page, QWidget* section, const QString& name)
{
    // Without the variable set the function returns here, so ordinary runs do not pay for the wait
    // below.
    if (qEnvironmentVariableIsEmpty("TESSEL_SCREENSHOTS"))
        return;
    page->settingsScrollArea->ensureWidgetVisible(section, 0, 0);
    QTest::qWait(400); // the page stack's cross-fade
    saveShot(w, name);
}

} // namespace

class tst_configureInstrument : public QObject, public liveWindowFixture {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void communicationChangeWhileConnected();
    void unchangedOrDisconnectedSavesWriteNothing();
    void interruptedLineChangeFindsTheInstrument_data();
    void interruptedLineChangeFindsTheInstrument();
    void modeChanges_data();
    void modeChanges();
    void fieldChecksHoldSetBack();
    void manualGpsSetAndStop();
    void manualGpsFromAnyOtherModeAlsoSelectsRsb();
    void manualGpsOnAtStartShowsStop();
    void pyranometerNodesAndSecondPyranometer();
    void loggingVariablesChangeTheColumnsAndTheReads();
    void delimiterSwitchWhileLoggingLosesNoLine();
    void loggingSwitchSurvivesARestart();
    void dataFolderTakesTodaysFile();

private:
    void click(QAbstractButton* button);

};

void tst_configureInstrument::init()
{
    QVERIFY(freshProgramFolder(home_));
    // The dictionary is shared by reference and outlives a window. Read flags set by one test, as
    // the logging variables test does, would change what the next one polls.
    RegisterMap& map = VQ27RegisterDictionary();
    map.resetReadFlags();
}

void tst_configureInstrument::cleanup()
{
    // The window goes before the simulator, so no worker is left polling an instrument that has
    // ended. The flags are reset last, when no window uses them.
    w_.reset();
    sim_.reset();
    VQ27RegisterDictionary().resetReadFlags();
}

void tst_configureInstrument::click(QAbstractButton* button)
{
    QVERIFY(button);
    // click() on a disabled button does nothing, and without this check the failure would only
    // appear later as a timeout on some unrelated value.
    QVERIFY2(button->isEnabled(), qPrintable(button->text()));
    button->click();
}

// Node 1 to 7, 19200 to 38400 baud, even parity to none: written at the old settings in one
// list, then the record and the polls follow.
void tst_configureInstrument::communicationChangeWhileConnected()
{
    QVERIFY(startSim());
    QVERIFY(openWindow({}));
    QVERIFY(connected());
    const qsizetype before = sim_->writes().size();

    click(page->editCommSetting_Btn);
    // isHidden() looks at the widget's own state and not at its parents, so the result holds even
    // where the page itself is not on screen.
    QVERIFY(page->Baudrate_CB->isHidden() == false && page->BaudrateReading_Lbl->isHidden());
    selectItem(page->MODBUS_CB, "7");
    selectItem(page->Baudrate_CB, "38400");
    selectItem(page->Parity_CB, "None");
    sectionShot(w_.get(), page, page->communicationSection, "commEditorOpen");
    click(page->saveCommSetting_Btn);
    QVERIFY(!w_->editingCommsFlag && page->Baudrate_CB->isHidden());
    QCOMPARE(page->BaudrateReading_Lbl->text(), QStringLiteral("Updating..."));
    QCOMPARE(page->stopBitsReading_Lbl->text(), QStringLiteral("1")); // unchanged, not marked
    QCOMPARE(w_->cursor().shape(), Qt::WaitCursor);

    // Parity and stop bits share one register word, so parityStopbits is written although only the
    // parity was changed.
    const QStringList expected = {"NODE_ID 7", "baudrate 38400", "parityStopbits 1", "update 1"};
    QTRY_COMPARE_WITH_TIMEOUT(since(sim_->writes(), before), expected, kWriteMs);
    // Saved once the write is reported: the record file holds the new settings.
    QTRY_VERIFY_WITH_TIMEOUT(!w_->changingCommsFlag, kWriteMs);
    // Read without waiting, so the record has to be on disk before changingCommsFlag is cleared.
    const QStringList file = fileLines(saved::recordPath(home_, record_));
    for (const char* line : {"node = 7", "baudrate = 38400", "parity = None"})
        QVERIFY2(file.contains(QString::fromLatin1(line)), qPrintable(file.join(u'|')));

    // Polls at the new settings: the page reads them back from the instrument.
    QTRY_VERIFY_WITH_TIMEOUT(page->BaudrateReading_Lbl->text() == u"38400" &&
                                 page->MODBUSReading_Lbl->text() == u"7" &&
                                 page->ParityReading_Lbl->text() == u"None" &&
                                 page->CommStatus_LE->text() == u"Connected",
                             kPollsMs);
    QVERIFY(w_->cursor().shape() != Qt::WaitCursor);
    // The hidden editor has to agree with the reading too, or the next edit would start from the
    // old rate.
    QCOMPARE(page->Baudrate_CB->currentText(), QStringLiteral("38400"));
    sectionShot(w_.get(), page, page->communicationSection, "commChanged");

    // 115200 goes out divided by ten, and the instrument follows there too.
    const qsizetype mid = sim_->writes().size();
    click(page->editCommSetting_Btn);
    selectItem(page->Baudrate_CB, "115200");
    click(page->saveCommSetting_Btn);
    // A register word holds at most 65535. 38400 fits and goes out as it is, but 115200 does not,
    // so 115200 / 10 = 11520 is sent. Node and parity are unchanged and stay out of the list.
    QTRY_COMPARE_WITH_TIMEOUT(since(sim_->writes(), mid), (QStringList{"baudrate 11520", "update 1"}),
                              kWriteMs);
    QTRY_VERIFY_WITH_TIMEOUT(page->BaudrateReading_Lbl->text() == u"115200" &&
                                 page->CommStatus_LE->text() == u"Connected",
                             kPollsMs);
}

void tst_configureInstrument::unchangedOrDisconnectedSavesWriteNothing()
{
    QVERIFY(startSim());
    QVERIFY(openWindow({}));
    QVERIFY(connected());
    PollWatch watch(worker);
    const qsizetype before = sim_->writes().size();

    click(page->editCommSetting_Btn);
    click(page->saveCommSetting_Btn);
    QVERIFY(!w_->editingCommsFlag && !w_->changingCommsFlag);
    // Two further polls also give an unwanted write the time to show up before the counts are
    // compared.
    QVERIFY(watch.waitFor(2)); // polling goes on
    QCOMPARE(sim_->writes().size(), before);
    QCOMPARE(watch.writes, 0);

    // Without an answer the choices are only stored: the port as "None" when none is chosen.
    sim_->command("fault silent");
    // The silent simulator is noticed only when polls go unanswered. Saving before the page says
    // Disconnected would take the path that writes to the instrument.
    QTRY_COMPARE_WITH_TIMEOUT(page->CommStatus_LE->text(), QStringLiteral("Disconnected"),
                              kPollsMs);
    click(page->editCommSetting_Btn);
    selectItem(page->comport_CB, kSelectPort);
    selectItem(page->Baudrate_CB, "9600");
    selectItem(page->stopBits_CB, "2");
    click(page->saveCommSetting_Btn);
    QVERIFY(!w_->changingCommsFlag);
    QTRY_VERIFY_WITH_TIMEOUT(
        fileLines(saved::recordPath(home_, record_)).contains(QStringLiteral("comport = None")),
        kPollsMs);
    const QStringList file = fileLines(saved::recordPath(home_, record_));
    QVERIFY(file.contains("baudrate = 9600") && file.contains("stopbits = 2"));
    // The worker takes over the stored port some time after the save, so this is waited for
    // separately from the file.
    QTRY_COMPARE_WITH_TIMEOUT(worker->comport, QStringLiteral("None"), kPollsMs);
    sim_->command("fault none");
    // Compared with the count from the start of the test, so it covers both the unchanged save and
    // the disconnected one.
    QCOMPARE(sim_->writes().size(), before);
}

void tst_configureInstrument::interruptedLineChangeFindsTheInstrument_data()
{
    QTest::addColumn<bool>("beforeSave");
    QTest::addColumn<bool>("powerCut");
    QTest::addColumn<QString>("unitAt");
    QTest::addColumn<QString>("inLog");
    const QString atNew =
        "the instrument answered at the new settings 38400 baud, even parity, 1 stop bit";
    // The program ends in the second between the write and the record's save: the unit is at
    // the new rate, the record file at the old one.
    QTest::newRow("record at the old rate, unit at the new") << true << false << "38400" << atNew;
    // The same with the unit restarting too: for its first seconds it answers at the old rate,
    // which is the one it listens at after power-up.
    QTest::newRow("power cut between the write and the save") << true << true << "38400" << atNew;
    // Saved, then ended before a poll confirmed it; the unit did not keep the change.
    QTest::newRow("record at the new rate, unit at the old")
        << false << false << "19200"
        << "the instrument answered at its previous settings 19200 baud, even parity, 1 stop bit";
}

// A change of the baud rate cut short, then a start: contact at whatever the unit is at, the
// record then matches it and holds nothing else.
void tst_configureInstrument::interruptedLineChangeFindsTheInstrument()
{
    QFETCH(bool, beforeSave);
    QFETCH(bool, powerCut);
    QFETCH(QString, unitAt);
    QFETCH(QString, inLog);
    QVERIFY(startSim());
    QVERIFY(openWindow({}));
    QVERIFY(connected());
    const QString recordFile = saved::recordPath(home_, record_);
    const QStringList plainKeys = keysOf(fileLines(recordFile));
    const qsizetype before = sim_->writes().size();

    // The window never handles what comes after the interruption.
    if (beforeSave)
        QObject::disconnect(worker, &commThread::writeResponse, w_.get(), nullptr);
    else
        QObject::disconnect(worker, &commThread::returnResponse, w_.get(), nullptr);
    click(page->editCommSetting_Btn);
    selectItem(page->Baudrate_CB, "38400");
    click(page->saveCommSetting_Btn);
    QTRY_COMPARE_WITH_TIMEOUT(since(sim_->writes(), before),
                              (QStringList{"baudrate 38400", "update 1"}), kWriteMs);
    if (beforeSave) {
        QVERIFY(worker->wait(kWriteMs));
        QVERIFY(w_->changingCommsFlag);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!w_->changingCommsFlag, kWriteMs);
    }
    QVERIFY(fileLines(recordFile).contains(beforeSave ? "baudrate = 19200" : "baudrate = 38400"));
    w_.reset();
    if (!beforeSave)
        sim_->command("set baudrate 19200");
    if (powerCut)
        sim_->command("power-cycle");
    QCOMPARE(sim_->get("baudrate"), unitAt);

    const qsizetype logged = home_.errorLogLines().size();
    QVERIFY(reopenWindow());
    // After a power cut the unit's listen time passes first.
    QTRY_VERIFY_WITH_TIMEOUT(fileLines(recordFile).contains("baudrate = " + unitAt) &&
                                 keysOf(fileLines(recordFile)) == plainKeys,
                             kConnectMs + kPollsMs);
    const QStringList lines = home_.errorLogLines().mid(logged);
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(inLog), qPrintable(lines.first()));
    QCOMPARE(worker->baudrate, unitAt.toInt());
    QVERIFY(!worker->otherLine);
    PollWatch watch(worker);
    QVERIFY(watch.waitFor(2));
    QCOMPARE(page->CommStatus_LE->text(), QStringLiteral("Connected"));
    QCOMPARE(page->BaudrateReading_Lbl->text(), unitAt);
}

// The columns are the radio button to choose, the text for its field, the exact register writes in
// order, and the mode text expected once the instrument has reported back.
void tst_configureInstrument::modeChanges_data()
{
    QTest::addColumn<QString>("radio");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("shown");
    // Zero is a real offset: bandOffset 0 is written and shown, not skipped as if nothing had been
    // entered.
    QTest::newRow("RSB offset 0") << "RSB" << "0"
                                  << QStringList{"bandOffset 0", "new_rsb_mode 1", "set_rsb_mode 1",
                                                 "update 1", "work_mode 1", "update 1"}
                                  << "RSB    Offset: 0";
    QTest::newRow("RSB offset 10") << "RSB" << "10"
                                   << QStringList{"bandOffset 10", "new_rsb_mode 1",
                                                  "set_rsb_mode 1", "update 1", "work_mode 1",
                                                  "update 1"}
                                   << "RSB    Offset: 10";
    // This mode has no number to enter, so the field is empty and the list starts directly with
    // the mode registers.
    QTest::newRow("TSB") << "TSB" << ""
                         << QStringList{"new_rsb_mode 2", "set_rsb_mode 1", "update 1",
                                        "work_mode 2", "update 1"}
                         << "TSB";
    // The angle goes out times ten, 90 as 900. Unlike the other rows there is no work_mode write;
    // the list ends with setAngle 1.
    QTest::newRow("Manual 90") << "Manual" << "90"
                               << QStringList{"new_rsb_mode 5", "set_rsb_mode 1", "update 1",
                                              "manualAngle 900", "setAngle 1"}
                               << "Manual";
}

// The exact list, "Updating..." through the write and two polls after it, then the mode the
// instrument reports.
void tst_configureInstrument::modeChanges()
{
    QFETCH(QString, radio);
    QFETCH(QString, field);
    QFETCH(QStringList, expected);
    QFETCH(QString, shown);
    QVERIFY(startSim());
    QVERIFY(openWindow({}));
    QVERIFY(connected());
    // Starting from another mode, so that what is read back can only be the change.
    sim_->command(radio == u"TSB" ? "set mode 1" : "set mode 2");
    QTRY_VERIFY_WITH_TIMEOUT(!page->currentMode_LE->text().isEmpty() &&
                                 page->currentMode_LE->text() != u"Updating...",
                             kPollsMs);

    QRadioButton* button = radio == u"RSB"   ? page->mode_RSB_RB
                           : radio == u"TSB" ? page->mode_TSB_RB
                                             : page->mode_manual_RB;
    // Chosen before the text is set, because SET depends on the field that belongs to the chosen
    // mode and ignores the others.
    button->setChecked(true);
    if (radio == u"RSB")
        page->mode_BAoffset_LE->setText(field);
    else if (radio == u"Manual")
        page->mode_manualAngle_LE->setText(field);
    // The button may still be held back by the state of the connection, so a poll or more may have
    // to pass before it can be pressed.
    QTRY_VERIFY_WITH_TIMEOUT(page->beginMode_Btn->isEnabled(), kPollsMs);

    PollWatch watch(worker);
    QStringList seen;
    // Collects the mode text left by each counted poll, which makes the order of the displayed
    // texts testable afterwards.
    watch.onPoll = [&] { seen << page->currentMode_LE->text(); };
    const qsizetype before = sim_->writes().size();
    click(page->beginMode_Btn);
    QCOMPARE(page->currentMode_LE->text(), QStringLiteral("Updating..."));
    QCOMPARE(w_->statGBInst1MeasLbl->text(), QStringLiteral("Updating..."));
    QVERIFY(w_->modeChangeFlag || watch.polls > 0);
    if (radio == u"TSB")
        sectionShot(w_.get(), page, page->modeSection, "modeUpdating");

    QTRY_COMPARE_WITH_TIMEOUT(since(sim_->writes(), before), expected, kWriteMs);
    // The whole list is reported as one write, even where it holds two update entries.
    QTRY_COMPARE_WITH_TIMEOUT(watch.writes, 1, kWriteMs);
    QCOMPARE(seen, QStringList{}); // no poll between the hand-over and the write
    QVERIFY(watch.waitFor(3));
    // For "RSB offset 10" the three texts are "Updating...", "Updating..." and "RSB    Offset:
    // 10". Polls beyond the third may have arrived and are cut off by mid().
    QCOMPARE(seen.mid(0, 3), (QStringList{"Updating...", "Updating...", shown}));
    QCOMPARE(button->isChecked(), true); // the user's choice stays
    if (radio == u"RSB") {
        QCOMPARE(page->currentAngle_Lbl->text(), QStringLiteral("Current Offset:"));
        QCOMPARE(page->currentAngle_LE->text(), field);
    } else {
        QCOMPARE(page->currentAngle_Lbl->text(), QStringLiteral("Current Band Angle:"));
    }
}

// Invalid and fractional fields: red, SET disabled and nothing written; TSB leaves SET alone.
void tst_configureInstrument::fieldChecksHoldSetBack()
{
    QVERIFY(startSim());
    QVERIFY(openWindow({}));
    QVERIFY(connected());
    const qsizetype before = sim_->writes().size();

    page->mode_RSB_RB->setChecked(true);
    // Together with the accepted values below this marks the range: 0 passes, 4 fails, 5 and 15
    // pass, 16 fails. 7.5 lies inside the range and fails for being fractional.
    for (const char* bad : {"4", "16", "-5", "7.5", "x"}) {
        page->mode_BAoffset_LE->setText(QString::fromLatin1(bad));
        // Checked right after setText() with no events run in between, so the field's check has to
        // be synchronous and react to changes made by code as well as by typing.
        QVERIFY2(!page->beginMode_Btn->isEnabled(), bad);
        QVERIFY(!w_->offsetAngleValid);
        QVERIFY(page->mode_BAoffset_LE->styleSheet().contains(QLatin1String(kit::red)));
    }
    // The next poll keeps it disabled.
    PollWatch watch(worker);
    QVERIFY(watch.waitFor(1));
    QVERIFY(!page->beginMode_Btn->isEnabled());
    sectionShot(w_.get(), page, page->modeSection, "offsetInvalid");
    for (const char* good : {"0", "5", "15"}) {
        page->mode_BAoffset_LE->setText(QString::fromLatin1(good));
        QVERIFY2(page->beginMode_Btn->isEnabled(), good);
        QVERIFY(page->mode_BAoffset_LE->styleSheet().contains(QLatin1String(kit::primaryBlue)));
    }

    page->mode_manual_RB->setChecked(true);
    QVERIFY(!page->mode_BAoffset_LE->isEnabled() && page->mode_manualAngle_LE->isEnabled());
    // 181 and -1 lie just outside, 90.5 is inside but fractional; 180 itself is accepted below.
    for (const char* bad : {"181", "-1", "90.5"}) {
        page->mode_manualAngle_LE->setText(QString::fromLatin1(bad));
        QVERIFY2(!page->beginMode_Btn->isEnabled(), bad);
    }
    page->mode_manualAngle_LE->setText("180");
    QVERIFY(page->beginMode_Btn->isEnabled() && w_->manualAngleValid);

    page->mode_TSB_RB->setChecked(true);
    QVERIFY(!page->mode_BAoffset_LE->isEnabled() && !page->mode_manualAngle_LE->isEnabled());
    // 99 would be refused as an offset, but the field is not in use in this mode and may not
    // affect SET.
    page->mode_BAoffset_LE->setText("99");
    QVERIFY(page->beginMode_Btn->isEnabled());

    // The manual GPS fields: each invalid one turns red and holds SET back.
    page->latitudeInput_LE->setText("90.5");
    QVERIFY(w_->latitudeError && !page->beginManualGPS_Btn->isEnabled());
    // 30 February has the right form but is no real date, so checking the pattern alone would let
    // it through.
    page->dateInput_LE->setText("02/30/2024");
    QVERIFY(w_->dateInputError);
    // A poll refreshes the buttons, and it may not enable this one while a field is still invalid.
    QVERIFY(watch.waitFor(1));
    QVERIFY(!page->beginManualGPS_Btn->isEnabled());
    sectionShot(w_.get(), page, page->customTimeSection, "manualGpsInvalid");
    // The limit itself is allowed, while 90.5 above was beyond the other end.
    page->latitudeInput_LE->setText("-90");
    // 2024 is a leap year, so the day exists. The month is also accepted without a leading zero.
    page->dateInput_LE->setText("2/29/2024");
    QVERIFY(!w_->latitudeError && !w_->dateInputError);
    QVERIFY(watch.waitFor(1));
    QVERIFY(page->beginManualGPS_Btn->isEnabled());
    QCOMPARE(sim_->writes().size(), before);
}

void tst_configureInstrument::manualGpsSetAndStop()
{
    QVERIFY(startSim());
    QVERIFY(openWindow({}));
    QVERIFY(connected());
    sim_->command("set mode 2");
    QTRY_COMPARE_WITH_TIMEOUT(page->currentMode_LE->text(), QStringLiteral("TSB"), kPollsMs);
    page->mode_RSB_RB->setChecked(true); // SET selects the mode the instrument is in

    page->dateInput_LE->setText("6/21/2024");
    page->timeInput_LE->setText("13:05");
    page->latitudeInput_LE->setText("1.5");
    page->longitudeInput_LE->setText("-2.25");
    QTRY_VERIFY_WITH_TIMEOUT(page->beginManualGPS_Btn->isEnabled(), kPollsMs);
    PollWatch watch(worker);
    const qsizetype before = sim_->writes().size();
    click(page->beginManualGPS_Btn);

    QCOMPARE(page->beginManualGPS_Btn->text(), QStringLiteral("STOP"));
    QVERIFY(!page->beginManualGPS_Btn->isEnabled() && !page->beginMode_Btn->isEnabled());
    // RSB was chosen by hand above, and pressing SET moved the choice to TSB, the mode the
    // instrument reported.
    QVERIFY(page->mode_TSB_RB->isChecked());
    QVERIFY(page->dateInput_LE->isHidden() && page->manGPS_date_Reading_Lbl->isHidden() == false);
    QCOMPARE(page->manGPS_lat_Reading_Lbl->text(), QStringLiteral("Updating..."));
    QCOMPARE(page->currentTimeLocation_LE->text(), QStringLiteral("Updating..."));
    QVERIFY(w_->startingManualGPS);
    // Coordinates are sent in hundredths: 1.5 becomes 150, and -2.25 becomes -225, listed as
    // 65311. No mode registers follow, because the instrument is in TSB and stays there.
    const QStringList nine = {"manGPSDay 21",     "manGPSMonth 6",      "manGPSYear 2024",
                              "manGPSHour 13",    "manGPSMinute 5",     "manGPS_lat 150",
                              "manGPS_long " + word(-225), "Manual_GPS_mode 1", "update 1"};
    QTRY_COMPARE_WITH_TIMEOUT(since(sim_->writes(), before), nine, kWriteMs);

    // Back from the instrument: enabled again, then the values it holds.
    QTRY_VERIFY_WITH_TIMEOUT(page->beginManualGPS_Btn->isEnabled(), kPollsMs);
    QTRY_VERIFY_WITH_TIMEOUT(page->manGPS_lat_Reading_Lbl->text() == u"1.5" &&
                                 page->manGPS_long_Reading_Lbl->text() == u"-2.25" &&
                                 page->manGPS_date_Reading_Lbl->text() == u"6/21/2024",
                             kPollsMs);
    QTRY_COMPARE_WITH_TIMEOUT(page->currentMode_LE->text(), QStringLiteral("TSB Custom GPS"),
                              kPollsMs);
    QCOMPARE(page->beginManualGPS_Btn->text(), QStringLiteral("STOP"));
    sectionShot(w_.get(), page, page->customTimeSection, "manualGpsStop");

    // Stopping writes only the switch and the update; the date, time and position registers are
    // left as they were.
    const qsizetype stopAt = sim_->writes().size();
    click(page->beginManualGPS_Btn);
    QCOMPARE(page->beginManualGPS_Btn->text(), QStringLiteral("SET"));
    QVERIFY(page->dateInput_LE->isHidden() == false && page->manGPS_date_Reading_Lbl->isHidden());
    QCOMPARE(page->latitudeInput_LE->text(), QStringLiteral("1.5")); // as last typed
    QTRY_COMPARE_WITH_TIMEOUT(since(sim_->writes(), stopAt),
                              (QStringList{"Manual_GPS_mode 0", "update 1"}), kWriteMs);
    QTRY_COMPARE_WITH_TIMEOUT(page->currentMode_LE->text(), QStringLiteral("TSB"), kPollsMs);
    QCOMPARE(page->beginManualGPS_Btn->text(), QStringLiteral("SET"));
    sectionShot(w_.get(), page, page->customTimeSection, "manualGpsSet");
    // One connection at a time: SET again starts, it does not stop.
    const qsizetype again = sim_->writes().size();
    QTRY_VERIFY_WITH_TIMEOUT(page->beginManualGPS_Btn->isEnabled(), kPollsMs);
    click(page->beginManualGPS_Btn);
    // Nine writes mean a start. A click still handled as a stop would give the two seen above.
    QTRY_COMPARE_WITH_TIMEOUT(since(sim_->writes(), again).size(), nine.size(), kWriteMs);
}

void tst_configureInstrument::manualGpsFromAnyOtherModeAlsoSelectsRsb()
{
    QVERIFY(startSim());
    QVERIFY(openWindow({}));
    QVERIFY(connected());
    // Calibration is neither RSB nor TSB, so there is no tracking mode to keep and the start has
    // to choose one.
    sim_->command("set mode 3");
    QTRY_COMPARE_WITH_TIMEOUT(page->currentMode_LE->text(), QStringLiteral("Calibration"),
                              kPollsMs);
    page->dateInput_LE->setText("12/31/2023");
    page->timeInput_LE->setText("23:59");
    QTRY_VERIFY_WITH_TIMEOUT(page->beginManualGPS_Btn->isEnabled(), kPollsMs);
    const qsizetype before = sim_->writes().size();
    click(page->beginManualGPS_Btn);
    // The total is the nine writes of a manual GPS start plus five that select RSB. Waiting for
    // the full count first makes the slices below complete.
    QTRY_COMPARE_WITH_TIMEOUT(since(sim_->writes(), before).size(), qsizetype(14), kWriteMs);
    const QStringList written = since(sim_->writes(), before);
    QCOMPARE(written.mid(0, 5), (QStringList{"manGPSDay 31", "manGPSMonth 12", "manGPSYear 2023",
                                            "manGPSHour 23", "manGPSMinute 59"}));
    // Index 9 is the first entry after the GPS part, which takes up 0 to 8. The sequence is that
    // of an RSB change without the bandOffset write, since no offset was entered here.
    QCOMPARE(written.mid(9), (QStringList{"new_rsb_mode 1", "set_rsb_mode 1", "update 1",
                                          "work_mode 1", "update 1"}));
    QTRY_COMPARE_WITH_TIMEOUT(page->currentMode_LE->text(), QStringLiteral("RSB Custom GPS"),
                              kPollsMs);
}

void tst_configureInstrument::manualGpsOnAtStartShowsStop()
{
    QVERIFY(startSim());
    // Set before the window opens, so the page has to learn the state from polling and not from a
    // click of its own.
    sim_->command("set Manual_GPS_mode 1");
    QVERIFY(openWindow({}));
    QVERIFY(connected());
    QTRY_COMPARE_WITH_TIMEOUT(page->beginManualGPS_Btn->text(), QStringLiteral("STOP"), kPollsMs);
    QVERIFY(page->manGPS_time_Reading_Lbl->isHidden() == false && page->timeInput_LE->isHidden());
    QVERIFY(!page->manGPS_time_Reading_Lbl->text().isEmpty());
    const qsizetype before = sim_->writes().size();
    click(page->beginManualGPS_Btn);
    // The first click in this window has to stop, which shows that the button's action follows the
    // state read from the instrument and not only its label.
    QTRY_COMPARE_WITH_TIMEOUT(since(sim_->writes(), before),
                              (QStringList{"Manual_GPS_mode 0", "update 1"}), kWriteMs);
}

void tst_configureInstrument::pyranometerNodesAndSecondPyranometer()
{
    QVERIFY(startSim());
    QVERIFY(openWindow({}));
    QVERIFY(connected());
    const QString shown = page->GHI_NodeReading_Lbl->text();
    const qsizetype before = sim_->writes().size();

    // The address shown: nothing written, the reading waits for the next poll.
    click(page->GHI_Node_Btn);
    QVERIFY(page->GHI_Node_CB->isHidden() == false && page->GHI_NodeName_Lbl->isEditing());
    // Selects the address already in use, so saving has nothing to send, yet the reading is still
    // marked until a poll confirms it.
    selectItem(page->GHI_Node_CB, shown);
    click(page->save_GHI_Node_Btn);
    QCOMPARE(page->GHI_NodeReading_Lbl->text(), QStringLiteral("Updating..."));
    QVERIFY(!w_->editingGHINodeFlag && page->GHI_Node_CB->isHidden());
    QTRY_COMPARE_WITH_TIMEOUT(page->GHI_NodeReading_Lbl->text(), shown, kPollsMs);
    QCOMPARE(sim_->writes().size(), before);

    click(page->pyr2_Node_Btn);
    selectItem(page->pyr2_Node_CB, "42");
    click(page->save_pyr2_Node_Btn);
    QTRY_COMPARE_WITH_TIMEOUT(since(sim_->writes(), before),
                              (QStringList{"pyr2_node_addr 42", "update 1"}), kWriteMs);
    QTRY_COMPARE_WITH_TIMEOUT(page->pyr2_NodeReading_Lbl->text(), QStringLiteral("42"),
                              kPollsMs);

    const qsizetype mid = sim_->writes().size();
    // Has to hold first: setChecked(false) on a box that is already clear emits no signal, and
    // nothing would be written.
    QVERIFY(page->pyr2EnabledToggle_CB->isChecked());
    page->pyr2EnabledToggle_CB->setChecked(false);
    QCOMPARE(page->pyr2_connectionStatus_LE->text(), QStringLiteral("Updating..."));
    QTRY_COMPARE_WITH_TIMEOUT(since(sim_->writes(), mid),
                              (QStringList{"PYR2_ENABLED 0", "update 1"}), kWriteMs);
    QTRY_COMPARE_WITH_TIMEOUT(page->pyr2_connectionStatus_LE->text(),
                              QStringLiteral("Deactivated"), kPollsMs);
    // The instrument switched on elsewhere: the box follows and writes nothing.
    const qsizetype after = sim_->writes().size();
    sim_->command("set PYR2_ENABLED 1");
    QTRY_VERIFY_WITH_TIMEOUT(page->pyr2EnabledToggle_CB->isChecked(), kPollsMs);
    PollWatch watch(worker);
    // setChecked() emits toggled whether a user or a poll caused it, so the page has to tell the
    // two apart. Two more polls give a mistaken write the time to appear.
    QVERIFY(watch.waitFor(2));
    QCOMPARE(sim_->writes().size(), after);
}

// The data file's columns follow the popup's choice at the next logging poll, and the registers
// chosen are read from the instrument.
void tst_configureInstrument::loggingVariablesChangeTheColumnsAndTheReads()
{
    QVERIFY(startSim());
    sim_->command("set mode 2"); // TSB: every poll is logged
    QVERIFY(openWindow({}));
    QVERIFY(connected());
    RegisterMap& map = *record->registerDictionary;
    // The starting point for the choice below: one variable that is not read yet and one that is,
    // so that both directions of the change can be seen.
    QVERIFY(!map.isRead("DHI_BC") && map.isRead("GHI"));
    // A register that is not read keeps the "not available" value, which is what the wait further
    // down relies on.
    QCOMPARE(worker->readValuesDict.value("DHI_BC"), kNA);

    int boxes = 0;
    int firstColumn = 0;
    // Handed over before the click, because the popup keeps the click from returning until it is
    // closed. The counts are checked right after the click, so this has to have run by then.
    whenModal([&] {
        boxes = int(w_->arrayOfSVCBs.size());
        const int left = w_->arrayOfSVCBs.value(0)->x();
        for (const auto& box : std::as_const(w_->arrayOfSVCBs)) {
            // Boxes with the same x as the first one stand in its column. With 30 boxes and 16 of
            // them there, the other 14 are placed further right.
            if (box->x() == left)
                ++firstColumn;
            if (box->text() == u"DHI_BC")
                box->setChecked(true);
            if (box->text() == u"GHI")
                box->setChecked(false);
        }
        if (w_->storedVariablesDlg)
            shot(*w_->storedVariablesDlg, "storedVariablesVQ27");
        w_->storedVariables_save();
    });
    click(page->variables_Btn);
    QCOMPARE(boxes, 30);
    QCOMPARE(firstColumn, 16);
    // Clearing GHI removes it from the logged columns only; the register itself is still read.
    QVERIFY(map.isRead("DHI_BC") && map.isRead("GHI"));
    QVERIFY(!record->loggingVariables.contains("GHI"));
    QVERIFY(record->loggingVariables.contains("DHI_BC"));
    QVERIFY(page->variables_LE->text().contains("DHI_BC"));

    const QString today =
        record->dataFilepath + QDate::currentDate().toString("yyyyMMdd") + QStringLiteral(".txt");
    QTRY_VERIFY2_WITH_TIMEOUT(fileLines(today).value(1).split(u',').contains("DHI_BC"),
                              qPrintable(today + u'|' + fileLines(today).join(u'|')), kPollsMs);
    QVERIFY(!fileLines(today).value(1).split(u',').contains("GHI"));
    // A column alone could be filled with "not available", so the worker is also checked for a
    // value that came from the instrument.
    QTRY_VERIFY_WITH_TIMEOUT(worker->readValuesDict.value("DHI_BC") != kNA, kPollsMs);
    QVERIFY(fileLines(record->recordFilePath()).contains(
        "loggingVariables = " + record->loggingVariables.join(u',')));

    // Close changes nothing.
    whenModal([&] {
        for (const auto& box : std::as_const(w_->arrayOfSVCBs))
            box->setChecked(false);
        w_->storedVariables_close();
    });
    // All boxes were cleared in the popup before closing, so a close that stored them would have
    // emptied the list.
    click(page->variables_Btn);
    QVERIFY(record->loggingVariables.contains("DHI_BC"));
}

// Conversions among the appends of a poll a second: every line once, every one with the
// delimiter in force at the end, the date line as it was.
void tst_configureInstrument::delimiterSwitchWhileLoggingLosesNoLine()
{
    QVERIFY(startSim());
    sim_->command("set mode 2");
    QVERIFY(openWindow({}));
    QVERIFY(connected());
    PollWatch watch(worker);
    // A poll that failed unseen keeps the last time stamp, which is logged already: a time
    // counts once.
    QStringList loggedTimes;
    watch.onPoll = [&] {
        const QString stamp = worker->readValuesDict.value("timeStamp");
        const QString time = stamp.section(u' ', 1);
        if (w_->DNI_update && stamp != kNA && loggedTimes.value(loggedTimes.size() - 1) != time)
            loggedTimes << time;
    };
    QElapsedTimer clock;
    clock.start();
    int switches = 0;
    while (clock.elapsed() < kLoggingRunMs) {
        QTest::qWait(kFormatSwitchEveryMs);
        page->format_CB->setCurrentIndex(page->format_CB->currentIndex() == 0 ? 1 : 0);
        ++switches;
    }
    QVERIFY(w_->dataFormatChangeThread->wait(kWriteMs));
    watch.onPoll = nullptr;
    QVERIFY(switches >= 5 && loggedTimes.size() >= 20);

    const QString today =
        record->dataFilepath + QDate::currentDate().toString("yyyyMMdd") + QStringLiteral(".txt");
    const QStringList file = fileLines(today);
    const QString delimiter = record->dataFormat == u"tab delimited" ? "\t" : ",";
    const QString other = delimiter == u"\t" ? "," : "\t";
    QCOMPARE(file.value(0), QDate::currentDate().toString("dd/MM/yyyy"));
    QStringList times;
    for (qsizetype i = 1; i < file.size(); ++i) {
        QVERIFY2(!file[i].contains(other), qPrintable(file[i]));
        if (i > 1)
            times << file[i].section(delimiter, 0, 0);
    }
    QCOMPARE(QSet<QString>(times.cbegin(), times.cend()).size(), times.size()); // each line once
    // The polls logged while connecting came before the watch: from its first on, the file
    // holds every logged time, in order, and nothing else.
    const qsizetype first = times.indexOf(loggedTimes.first());
    QVERIFY2(first >= 0, qPrintable(loggedTimes.first()));
    QCOMPARE(times.mid(first), loggedTimes);
}

void tst_configureInstrument::loggingSwitchSurvivesARestart()
{
    QVERIFY(startSim());
    sim_->command("set mode 2");
    QVERIFY(openWindow({}));
    QVERIFY(connected());
    QVERIFY(w_->loggingToggle_CB->isChecked());
    const QString logged =
        record->dataFilepath + QDate::currentDate().toString("yyyyMMdd") + QStringLiteral(".txt");
    // Logging has to be seen working first; otherwise a file that does not grow later would prove
    // nothing.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(logged).size() > 0, kPollsMs);
    w_->loggingToggle_CB->setChecked(false);
    QVERIFY(!preferences::loggingEnabled);
    // Read straight after the click, so the choice has to be saved at once and not when the window
    // closes.
    QVERIFY(readBytes(home_.filePath("Settings/settings.txt")).contains("loggingEnabled = False"));
    const QString today =
        record->dataFilepath + QDate::currentDate().toString("yyyyMMdd") + QStringLiteral(".txt");
    const qint64 size = QFileInfo(today).size();
    // The first window is destroyed before the second is built, so that the serial line is free
    // for the new worker.
    w_.reset();

    w_ = std::make_unique<MainWindow>(1920, 1080);
    // The old pointers went with the first window and have to be taken from the new one before
    // connected() or a watch uses them.
    record = w_->arrayOfInstruments.front().get();
    page = w_->arrayOfInstPages.value(0);
    worker = record->commThread.get();
    w_->mainScreenInit();
    QVERIFY(!w_->loggingToggle_CB->isChecked());
    QVERIFY(connected());
    PollWatch watch(worker);
    QVERIFY(watch.waitFor(3));
    // In this mode a poll would add a line if logging were on, so three polls without growth show
    // that the switch was kept.
    QCOMPARE(QFileInfo(today).size(), size);
}

void tst_configureInstrument::dataFolderTakesTodaysFile()
{
    QVERIFY(startSim());
    sim_->command("set mode 2");
    QVERIFY(openWindow({}));
    QVERIFY(connected());
    const QString oldToday =
        record->dataFilepath + QDate::currentDate().toString("yyyyMMdd") + QStringLiteral(".txt");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(oldToday), kPollsMs);

    QString startedIn;
    // Stands in for the folder dialog: it notes where the dialog would start and chooses nothing,
    // so the data folder stays as it is.
    w_->folderChooser = [&](const QString&, const QString& start) {
        startedIn = start;
        return QString();
    };
    click(page->saveToBtn1);
    QCOMPARE(startedIn, home_.filePath("Data"));
    const QString oldFolder = record->dataFilepath;

    const QString chosen = home_.filePath("Elsewhere");
    QVERIFY(QDir().mkpath(chosen));
    // A file with today's name already waits in the new folder, so the move has to replace it and
    // not add to it or keep it.
    QVERIFY(writeFile(chosen + "/" + QFileInfo(oldToday).fileName(), "stale\n"));
    w_->folderChooser = [&](const QString&, const QString&) { return chosen; };
    click(page->saveToBtn1);
    // The record keeps the path with a final slash, since file names are appended to it directly;
    // the page shows it without.
    QCOMPARE(record->dataFilepath, chosen + u'/');
    QCOMPARE(page->datafiles_saveto1_LE->text(), chosen);
    const QString newToday = chosen + "/" + QFileInfo(oldToday).fileName();
    QVERIFY(fileLines(newToday).value(0) != u"stale");
    // Today's file is copied, so the one in the old folder remains.
    QVERIFY(QFileInfo::exists(oldToday));
    QVERIFY(fileLines(record->recordFilePath()).contains("dataFilepath = " + chosen + "/"));
    const qint64 copied = QFileInfo(newToday).size();
    // Growth beyond the copied size shows that later polls are logged in the new folder.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(newToday).size() > copied, kPollsMs);
    Q_UNUSED(oldFolder)
}

QTEST_MAIN(tst_configureInstrument)
#include "tst_configureInstrument.moc"
