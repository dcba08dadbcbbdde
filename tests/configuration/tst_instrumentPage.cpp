/*
 * Checks the instrument settings page from the outside: each test builds a record, makes a page
 * over it and compares the page's public widgets with what the record should produce. Tests that
 * read texts, indexes and styles use a page that is never shown, while those that depend on
 * visibility, geometry or scrolling put it in a sized and shown host window. Value tables in the
 * _data slots feed the test slot of the same name, one run per row. The runs share one program
 * home, whose error log is removed after each run so that counts of logged lines start from
 * nothing. Set TESSEL_SHOT_DIR to make the last test also save pictures.
 */
#include "app/customWidgets.h"
#include "app/screenSizes.h"
#include "configuration/fieldRules.h"
#include "configuration/infoWidgets.h"
#include "configuration/instrumentSettings.h"
#include "errors/errorLog.h"
#include "link/QORD_Dicts.h"
#include "records/QORD_Class.h"
#include "records/directories.h"
#include "support/savedInstruments.h"
#include "support/testHome.h"

#include <QApplication>
#include <QDate>
#include <QFile>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

namespace {

// Holds the settings a test may want to vary, each with a usable default, so a test names just the
// ones it cares about, as in makeRecord({.node = 5}). Designated initializers must follow the
// order of declaration, so reordering these fields breaks callers that name several of them.
struct recordSetup {
    QString name = kModelVQ27;
    QString comport = QStringLiteral("/dev/ttyUSB0");
    int node = 1;
    int baudrate = 19200;
    Parity parity = Parity::Even;
    StopBits stopbits = StopBits::One;
    QString dataFormat = QStringLiteral("comma delimited");
    QStringList loggingVariables = {QStringLiteral("GHI"), QStringLiteral("DNI")};
};

// Builds the record in memory, with no device behind it. Model and name are given the same text,
// because the page titles are compared with the model. Callers keep the result in a variable
// declared before the page, so the page, which is handed a bare pointer, is destroyed first.
std::unique_ptr<QORD> makeRecord(const recordSetup& setup = {})
{
    auto record = std::make_unique<QORD>(setup.name, QStringLiteral("1234"));
    record->model = setup.name;
    record->firmwareVersion = QStringLiteral("212");
    record->comport = setup.comport;
    record->node = setup.node;
    record->baudrate = setup.baudrate;
    record->parity = setup.parity;
    record->stopbits = setup.stopbits;
    record->dataFormat = setup.dataFormat;
    record->loggingVariables = setup.loggingVariables;
    return record;
}

// Makes a page with no parent that is never shown. Its texts, indexes, enabled states and style
// sheets can be read, but isVisible() is false for every widget in it, so visibility and geometry
// checks go through shownPage instead.
std::unique_ptr<instrumentPage> makePage(QORD* record, int screenWidth = 1920)
{
    const ScreenSizes sizes = screenSizesForWidth(screenWidth);
    return std::make_unique<instrumentPage>(record, sizes.stand2PadSize, sizes.stand4SpacerSize,
                                            sizes.designColumnSize);
}

// Gives an empty string when the resource can't be opened. The page would then be laid out without
// the window's style, and nothing here reports it.
QString mainStyleSheet()
{
    QFile file(QStringLiteral(":/install/Style/mainwindow.stylesheet"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The page as the main window shows it: under the window's style sheet, in the area that the
// menu and the header leave free at the given screen size.
struct shownPage {
    // Together with the menu width this gives the area left for the page: a 1366 x 768 screen
    // leaves 1166 x 673, and 1920 x 1080 leaves 1720 x 985.
    static constexpr int kHeaderHeight = 95;
    static constexpr int kMenuWidth = 200;

    shownPage(QORD* record, int screenWidth, int screenHeight)
    {
        const ScreenSizes sizes = screenSizesForWidth(screenWidth);
        host.setStyleSheet(mainStyleSheet());
        // Constructing the layout with the host installs it there, so addWidget() below makes the
        // page a child of the host even though it was created without a parent.
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        page = new instrumentPage(record, sizes.stand2PadSize, sizes.stand4SpacerSize,
                                  sizes.designColumnSize);
        layout->addWidget(page);
        // The widest menu the window may show, so the check holds with room to spare.
        host.resize(screenWidth - kMenuWidth, screenHeight - kHeaderHeight);
        // Showing comes last, once the style sheet, the page and the size are in place. Children
        // of a host that isn't shown would all report that they are not visible.
        host.show();
    }

    QWidget host;
    // Owned by host through the layout and deleted with it, so it must not be deleted separately
    // or used after the shownPage is gone.
    instrumentPage* page = nullptr;
};

// Empty when the variable is unset, which is how pageFitsTheScreen knows to stop after its
// measurements.
QString shotDirectory()
{
    return qEnvironmentVariable("TESSEL_SHOT_DIR");
}

} // namespace

// Qt Test runs the private slots in the order they are declared here. A slot with a _data partner
// runs once per row, and a slot without one runs once. A new test needs its declaration in this
// section, otherwise it is never called.
class tst_instrumentPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void formsHaveTheirOwnWidgets_data();
    void formsHaveTheirOwnWidgets();
    void choicesStartAtTheRecordsSettings();
    void portChoice_data();
    void portChoice();
    void storedVariablesAreCutAfterFifty_data();
    void storedVariablesAreCutAfterFifty();
    void formatChoice_data();
    void formatChoice();
    void editorsAndPendingActionsStartHidden();

    void numberTextInError_data();
    void numberTextInError();
    void floatTestSettingsColoursTheField();
    void floatTestSettingsWithoutFieldIsLogged();

    void infoPanelsOpenOneAtATime();
    void infoPanelTexts();
    void commChangeMarksTheReading_data();
    void commChangeMarksTheReading();
    void modeTogglingEnablesTheModesField_data();
    void modeTogglingEnablesTheModesField();
    void collapseHidesAndShowsTheSection();
    void wheelOverAListScrollsThePage();

    void pageWithoutRecordIsLoggedNotFatal();
    void longFolderIsElidedButKeptWhole();
    void pageFitsTheScreen_data();
    void pageFitsTheScreen();

private:
    // Lives as long as the test object, so its folder and log are common to all slots. A test that
    // expects exactly one logged line depends on cleanup() having removed the lines of the run
    // before it.
    TestHome home;
};

// Runs once before the other slots. A failed check here makes Qt Test skip them all, so a missing
// home or program folder shows up as one clear failure and not as many confusing ones.
void tst_instrumentPage::initTestCase()
{
    QVERIFY(home.isValid());
    // Two port names separated by a colon. They are set before any page exists because portChoice
    // expects the second one in the page's port list, whatever hardware the machine has.
    qputenv("TESSEL_EXTRA_PORTS", "/tmp/tessel-test-portA:/tmp/tessel-test-portB");
    // Records read the application settings when they are made; without the file they would
    // log its absence.
    QVERIFY(freshProgramFolder(home));
    setUpErrorLog();
    registerFonts();
}

// Runs after every test slot and after every data row, also when the run failed, so lines logged
// by a broken test can't make the next one fail as well.
void tst_instrumentPage::cleanup()
{
    QFile::remove(home.filePath(QStringLiteral("errorLog.log")));
}

void tst_instrumentPage::formsHaveTheirOwnWidgets_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<bool>("sensorSystem");
    QTest::newRow("shadow band") << kModelVQ27 << false;
    QTest::newRow("sensor system") << kModelVQ38 << true;
}

// Tells the two forms apart by null pointers: a widget that doesn't belong to the model's form is
// never created and its member stays null. Code that handles both forms therefore has to check
// such a member before using it.
void tst_instrumentPage::formsHaveTheirOwnWidgets()
{
    QFETCH(QString, model);
    QFETCH(bool, sensorSystem);
    auto record = makeRecord({.name = model});
    auto page = makePage(record.get());

    QCOMPARE(page->isSensorSystem(), sensorSystem);
    QCOMPARE(page->pageTitle_Lbl->text(), model);
    QCOMPARE(page->commSettings_Lbl->text(), model + QStringLiteral(" Communication"));
    QCOMPARE(page->modelInformation_Lbl->text(), model + QStringLiteral(" Model Information"));

    // Shadow-band only.
    const QList<QObject*> bandOnly = {
        page->SysStatus_LE,        page->sysStatusInfo_Btn,  page->pyr2EnabledToggle_CB,
        page->modeSection,         page->mode_RSB_RB,        page->mode_BAoffset_LE,
        page->beginMode_Btn,       page->modeInfoWidget,     page->edgeAngleInfoWidget,
        page->installationSection, page->beginInstall_Btn,   page->customTimeSection,
        page->dateInput_LE,        page->beginManualGPS_Btn, page->calibValue2,
        page->beginCalibration_Btn};
    // One comparison covers both rows. For the sensor system the pointer must be null, so true is
    // compared with true. For the shadow band it must be set, so false is compared with false.
    for (QObject* w : bandOnly)
        QCOMPARE(w == nullptr, sensorSystem);
    // Sensor-system only.
    const QList<QObject*> sensorOnly = {page->sensitivityReading_Lbl, page->sensitivity_LE,
                                        page->sensitivity_Btn, page->saveSensitivity_Btn,
                                        page->discardSensitivity_Btn};
    // The same comparison turned round: these must be null on the shadow-band form and set on the
    // other.
    for (QObject* w : sensorOnly)
        QCOMPARE(w == nullptr, !sensorSystem);
    // Both forms.
    const QList<QObject*> common = {page->CommStatus_LE,
                                    page->instFirmVer_LE,
                                    page->pyr1_irr_LE,
                                    page->pyr2_roll_LE,
                                    page->GHI_Node_CB,
                                    page->pyr2_Node_CB,
                                    page->beginReset_Btn,
                                    page->format_CB,
                                    page->updates_selectFileS_LE,
                                    page->beginSUpdate_Btn,
                                    page->removeInstrument_Btn,
                                    page->settingsScrollArea};
    for (QObject* w : common)
        QVERIFY(w != nullptr);

    // Both fields show the record's one firmware version, the value that makeRecord() stores.
    QCOMPARE(page->instFirmVer_LE->text(), QStringLiteral("212"));
    QCOMPARE(page->firmwareVersion_LE->text(), QStringLiteral("212"));
    QCOMPARE(page->softwareVersion_LE->text(), QStringLiteral("1.0.2.3"));
    // Building either form from a complete record must log nothing. A lookup that failed quietly
    // while the page was made would show up here.
    QVERIFY(home.errorLogLines().isEmpty());
}

// Uses values that differ from the defaults of recordSetup, so a list that ignored the record and
// stayed at its first entry would be caught.
void tst_instrumentPage::choicesStartAtTheRecordsSettings()
{
    auto record = makeRecord(
        {.node = 5, .baudrate = 38400, .parity = Parity::Odd, .stopbits = StopBits::Two});
    auto page = makePage(record.get());

    // Addresses run from 1 to 100, so the index is the address less one: node 5 is at index 4, and
    // index 99 reads "100".
    QCOMPARE(page->MODBUS_CB->count(), 100);
    QCOMPARE(page->MODBUS_CB->itemText(99), QStringLiteral("100"));
    QCOMPARE(page->MODBUS_CB->currentIndex(), 4);
    QCOMPARE(page->Baudrate_CB->currentText(), QStringLiteral("38400"));
    QCOMPARE(page->Parity_CB->currentIndex(), 2);
    QCOMPARE(page->stopBits_CB->currentIndex(), 1);
    // The pyranometer lists wait for the first poll.
    QCOMPARE(page->GHI_Node_CB->currentText(), QStringLiteral("1"));
    // The record's node is 5, so "1" here shows that these two lists don't take their start from
    // it.
    QCOMPARE(page->pyr2_Node_CB->currentText(), QStringLiteral("1"));

    // Until a poll reads them back, the readings show what the record holds, not "Updating...".
    QCOMPARE(page->MODBUSReading_Lbl->text(), QStringLiteral("5"));
    QCOMPARE(page->BaudrateReading_Lbl->text(), QStringLiteral("38400"));
    QCOMPARE(page->ParityReading_Lbl->text(), QStringLiteral("Odd"));
    QCOMPARE(page->stopBitsReading_Lbl->text(), QStringLiteral("2"));

    // The main window choosing the same values afterwards leaves the readings alone.
    page->MODBUS_CB->setCurrentIndex(record->node - 1);
    // Looks the rate up by its text in the page's own list, which works as long as baudrates and
    // the entries of Baudrate_CB keep the same order. Choosing the index that is already current
    // makes Qt send no change signal, so nothing marks the reading as stale.
    page->Baudrate_CB->setCurrentIndex(page->baudrates.indexOf(QStringLiteral("38400")));
    page->Parity_CB->setCurrentIndex(2);
    page->stopBits_CB->setCurrentIndex(1);
    QCOMPARE(page->BaudrateReading_Lbl->text(), QStringLiteral("38400"));
    QCOMPARE(page->ParityReading_Lbl->text(), QStringLiteral("Odd"));
}

// The three rows cover a saved port that exists, one that is saved but not present, and a record
// with no port saved. The last two must not select some other port.
void tst_instrumentPage::portChoice_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("shown");
    QTest::newRow("listed") << "/tmp/tessel-test-portB"
                            << "/tmp/tessel-test-portB";
    QTest::newRow("not listed") << "/dev/ttyTESSELNONE"
                                << "- Select -";
    QTest::newRow("none saved") << "None"
                                << "- Select -";
}

// Keeps the list and the reading apart. The list falls back to "- Select -" for a port it doesn't
// contain, while the reading still shows the saved text, so a user can see which port the record
// expects even when it is unplugged.
void tst_instrumentPage::portChoice()
{
    QFETCH(QString, port);
    QFETCH(QString, shown);
    auto record = makeRecord({.comport = port});
    auto page = makePage(record.get());

    QCOMPARE(page->comport_CB->itemText(0), QStringLiteral("- Select -"));
    // One more than the ports found, because entry 0 is the "- Select -" prompt. Port number n of
    // the list is therefore at index n + 1, counting ports from 0.
    QCOMPARE(page->comport_CB->count(), availablePortNames().size() + 1);
    QCOMPARE(page->comport_CB->currentText(), shown);
    QCOMPARE(page->comportReading_Lbl->text(), port);
}

// The rows sit on both sides of the limit. Joined with ", " the names give exactly 50 characters
// when the last is "pyr", and 51 when it is "pyr1". The first stays whole. The second loses its
// last character and gains "...", so the text shown can be 53 characters long.
void tst_instrumentPage::storedVariablesAreCutAfterFifty_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QString>("shown");
    const QString fifty = QStringLiteral("GHI, DNI, DHI, pyr1_temp, pyr1_RH, pyr1_tiltX, pyr");
    // Guards the table itself: if someone edits the literal above and its length changes, the rows
    // would no longer test the boundary.
    QCOMPARE(fifty.size(), 50);
    QTest::newRow("short") << QStringList{"GHI", "DNI"} << "GHI, DNI";
    QTest::newRow("empty") << QStringList{} << "";
    QTest::newRow("exactly 50") << QStringList{"GHI",     "DNI",        "DHI", "pyr1_temp",
                                               "pyr1_RH", "pyr1_tiltX", "pyr"}
                                << fifty;
    QTest::newRow("51") << QStringList{"GHI",     "DNI",        "DHI", "pyr1_temp",
                                       "pyr1_RH", "pyr1_tiltX", "pyr1"}
                        << fifty + "...";
    // Joined, these make 57 characters, so the cut falls inside the last name and leaves "pyr" of
    // it, the same text as in the row above.
    QTest::newRow("the default seven")
        << QStringList{"GHI", "DNI", "DHI", "pyr1_temp", "pyr1_RH", "pyr1_tiltX", "pyr1_tiltY"}
        << fifty + "...";
}

// Checks the text function by itself first and then the page's field. A failure in the first
// comparison points to the rule, and one in the second alone points to the page not using it.
void tst_instrumentPage::storedVariablesAreCutAfterFifty()
{
    QFETCH(QStringList, variables);
    QFETCH(QString, shown);
    QCOMPARE(storedVariablesText(variables), shown);

    auto record = makeRecord({.loggingVariables = variables});
    auto page = makePage(record.get());
    QCOMPARE(page->variables_LE->text(), shown);
    QVERIFY(page->variables_LE->alignment() & Qt::AlignLeft);
}

// A format that the list doesn't know, or an empty one, must end at entry 0, "tab delimited", and
// must not leave the list without a choice.
void tst_instrumentPage::formatChoice_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("selected");
    QTest::newRow("comma") << "comma delimited"
                           << "comma delimited";
    QTest::newRow("tab") << "tab delimited"
                         << "tab delimited";
    QTest::newRow("unknown") << "semicolon delimited"
                             << "tab delimited";
    QTest::newRow("empty") << ""
                           << "tab delimited";
}

void tst_instrumentPage::formatChoice()
{
    QFETCH(QString, format);
    QFETCH(QString, selected);
    auto record = makeRecord({.dataFormat = format});
    auto page = makePage(record.get());
    QCOMPARE(page->format_CB->count(), 2);
    QCOMPARE(page->format_CB->itemText(0), QStringLiteral("tab delimited"));
    QCOMPARE(page->format_CB->currentText(), selected);
}

// Describes the page before any poll or click. It needs a shown page, because the second loop asks
// for isVisible(), which is true only when the widget and all its parents are shown.
void tst_instrumentPage::editorsAndPendingActionsStartHidden()
{
    auto record = makeRecord();
    shownPage shown(record.get(), 1920, 1080);
    instrumentPage& page = *shown.page;

    // Editors open only through their edit buttons; the readings show meanwhile.
    for (QWidget* w : QList<QWidget*>{page.comport_CB,
                                      page.refreshBtn,
                                      page.MODBUS_CB,
                                      page.Baudrate_CB,
                                      page.Parity_CB,
                                      page.stopBits_CB,
                                      page.saveCommSetting_Btn,
                                      page.discardCommSetting_Btn,
                                      page.GHI_Node_CB,
                                      page.save_GHI_Node_Btn,
                                      page.discard_GHI_Node_Btn,
                                      page.pyr2_Node_CB,
                                      page.save_pyr2_Node_Btn,
                                      page.discard_pyr2_Node_Btn,
                                      page.sysStatusInfo_Btn,
                                      page.update_Fdl_Btn,
                                      page.update_dl_Btn,
                                      page.installMessage,
                                      page.manGPS_date_Reading_Lbl,
                                      page.manGPS_long_Reading_Lbl})
        QVERIFY2(w->isHidden(), qPrintable(w->metaObject()->className()));
    // Uses isVisible() where the loop above uses isHidden(). A widget in a hidden section is not
    // visible although it was never hidden itself, so isHidden() is the right test for "hidden on
    // purpose" and isVisible() for "really on the screen".
    for (QWidget* w :
         QList<QWidget*>{page.comportReading_Lbl, page.editCommSetting_Btn, page.GHI_Node_Btn,
                         page.pyr2_Node_Btn, page.dateInput_LE, page.pyr2EnabledToggle_CB})
        QVERIFY(w->isVisible());

    // These three actions must start disabled, so that none of them can be triggered on a page
    // that has just been opened.
    QVERIFY(!page.beginInstall_Btn->isEnabled());
    QVERIFY(!page.beginFUpdate_Btn->isEnabled());
    QVERIFY(!page.beginSUpdate_Btn->isEnabled());
    // With no mode chosen yet, both value fields accept input. As soon as a mode is picked,
    // modeToggling leaves at most one of them enabled.
    QVERIFY(page.mode_BAoffset_LE->isEnabled());
    QVERIFY(page.mode_manualAngle_LE->isEnabled());
    QVERIFY(!page.mode_RSB_RB->isChecked() && !page.mode_TSB_RB->isChecked() &&
            !page.mode_manual_RB->isChecked());
    QCOMPARE(page.beginManualGPS_Btn->text(), QStringLiteral("SET"));
    page.beginManualGPS_Btn->setToStop();
    QCOMPARE(page.beginManualGPS_Btn->text(), QStringLiteral("STOP"));
    // The zero-padded form matters, because the date is checked by position: characters 0 to 2 are
    // the month, 3 to 5 the day and 6 to 10 the year, each without its end position.
    QCOMPARE(page.dateInput_LE->text(),
             QDate::currentDate().toString(QStringLiteral("MM/dd/yyyy")));
    // A vertical bar that is permanently there takes the same width whether or not the content is
    // long, so the card keeps its width when sections collapse. With no horizontal bar, anything
    // too wide would be out of reach, which is what pageFitsTheScreen guards against.
    QCOMPARE(page.settingsScrollArea->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(page.settingsScrollArea->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// Each row gives the limits with the larger one first, the same order in which the rule takes
// them. Both limits belong to the allowed range: 5 and 15 pass for the offset, while 4 and 16
// fail.
void tst_instrumentPage::numberTextInError_data()
{
    QTest::addColumn<bool>("zeroAllowed");
    QTest::addColumn<double>("maxVal");
    QTest::addColumn<double>("minVal");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("first"); // -1: the whole text
    QTest::addColumn<int>("second");
    QTest::addColumn<bool>("error");

    // The band offset field lets 0 through.
    const bool offset = true;
    // Zero lies outside 5 to 15 and passes just because zeroAllowed is set. The next row shows
    // that the number counts and not its spelling.
    QTest::newRow("offset 0 skips") << offset << 15.0 << 5.0 << "0" << -1 << -1 << false;
    QTest::newRow("offset 0.0 skips") << offset << 15.0 << 5.0 << "0.0" << -1 << -1 << false;
    QTest::newRow("offset 4") << offset << 15.0 << 5.0 << "4" << -1 << -1 << true;
    QTest::newRow("offset 16") << offset << 15.0 << 5.0 << "16" << -1 << -1 << true;
    QTest::newRow("offset 15") << offset << 15.0 << 5.0 << "15" << -1 << -1 << false;
    QTest::newRow("offset 5") << offset << 15.0 << 5.0 << "5" << -1 << -1 << false;
    QTest::newRow("offset 7.5") << offset << 15.0 << 5.0 << "7.5" << -1 << -1 << false;
    QTest::newRow("offset -5") << offset << 15.0 << 5.0 << "-5" << -1 << -1 << true;
    // Empty text is an error even where zero is allowed, so an empty field must not be read as 0.
    QTest::newRow("offset empty") << offset << 15.0 << 5.0 << "" << -1 << -1 << true;
    QTest::newRow("offset not a number") << offset << 15.0 << 5.0 << "ten" << -1 << -1 << true;
    // A range check alone would let this through: "nan" converts to a number, and comparing it
    // with either limit gives false. It has to be refused explicitly.
    QTest::newRow("offset nan") << offset << 15.0 << 5.0 << "nan" << -1 << -1 << true;
    QTest::newRow("offset inf") << offset << 15.0 << 5.0 << "inf" << -1 << -1 << true;

    // Only the offset field lets 0 through.
    const bool angle = false;
    // The lower limit is 5 here although the next rows use 0. With 0 as the limit the value would
    // simply be in range and would not show that the exemption is off.
    QTest::newRow("angle 0 below range") << angle << 180.0 << 5.0 << "0" << -1 << -1 << true;
    QTest::newRow("angle 180") << angle << 180.0 << 0.0 << "180" << -1 << -1 << false;
    QTest::newRow("angle 180.5") << angle << 180.0 << 0.0 << "180.5" << -1 << -1 << true;

    // Parts of a typed date: mm/dd/yyyy.
    const bool date = false;
    // Positions 3 to 5 pick out "28". The end position is not included, so the slash at index 5
    // stays out.
    QTest::newRow("day of 02/28/2024") << date << 31.0 << 1.0 << "02/28/2024" << 3 << 5 << false;
    QTest::newRow("day of 02/32/2024") << date << 31.0 << 1.0 << "02/32/2024" << 3 << 5 << true;
    QTest::newRow("day of 02/00/2024") << date << 31.0 << 1.0 << "02/00/2024" << 3 << 5 << true;
    QTest::newRow("month of 13/01/2024") << date << 12.0 << 0.0 << "13/01/2024" << 0 << 2 << true;
    QTest::newRow("year to the end") << date << 9999.0 << 0.0 << "02/28/2024" << 6 << 10 << false;
    // In a date without padding, positions 2 to 4 hold "8/", which is not a number. Such a date is
    // refused and not read as day 8.
    QTest::newRow("slash inside the part") << date << 31.0 << 1.0 << "2/8/2024" << 2 << 4 << true;
    // The text has five characters, so positions 6 to 10 hold nothing, and a missing part counts
    // as an error just like an empty field.
    QTest::newRow("part past the end") << date << 31.0 << 1.0 << "02/28" << 6 << 10 << true;
}

void tst_instrumentPage::numberTextInError()
{
    QFETCH(bool, zeroAllowed);
    QFETCH(double, maxVal);
    QFETCH(double, minVal);
    QFETCH(QString, text);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(bool, error);

    // A table column can't hold "no value" in an int, so -1 stands for it. The test must be for
    // less than zero, since 0 is a real start position, used by the month row.
    const std::optional<int> from = first < 0 ? std::nullopt : std::optional<int>(first);
    const std::optional<int> to = second < 0 ? std::nullopt : std::optional<int>(second);
    // The leading :: is needed. Inside this class the plain name means the test slot, which hides
    // the free function being tested.
    QCOMPARE(::numberTextInError(text, maxVal, minVal, from, to, zeroAllowed), error);
}

// The page hands each field's text and part to the rule, lets 0 through on the offset field only,
// and colours the field by the outcome.
void tst_instrumentPage::floatTestSettingsColoursTheField()
{
    auto record = makeRecord();
    auto page = makePage(record.get());
    // Returns a word and doesn't check by itself, because QVERIFY and QCOMPARE leave the function
    // with a plain return, which a lambda that returns a string can't contain. The words also tell
    // in the test output which of the two style checks failed.
    const auto checked = [&](QLineEdit* widget, const QString& text, double maxVal, double minVal,
                             std::optional<int> first = std::nullopt,
                             std::optional<int> second = std::nullopt) {
        widget->setText(text);
        const bool error = page->floatTestSettings(maxVal, minVal, widget, first, second);
        const QString style = widget->styleSheet();
        // The mode fields keep their narrower width in every look.
        const int width = widget == page->mode_BAoffset_LE || widget == page->mode_manualAngle_LE
                              ? instrumentPage::kModeFieldWidth
                              : instrumentPage::kFieldMaxWidth;
        // Compares with the shared style functions first. The check after it looks for literal
        // widths and border colours, so a mistake inside those functions can't pass by agreeing
        // with itself.
        if (style != (error ? errorFieldStyle(width) : validFieldStyle(width)))
            return QStringLiteral("wrong style");
        if (!style.contains(QStringLiteral("max-width: %1px").arg(width)) ||
            !style.contains(error ? QStringLiteral("border: 1px solid #F05461")
                                  : QStringLiteral("border-bottom: 1px solid #009ad8")))
            return QStringLiteral("wrong look");
        return error ? QStringLiteral("error") : QStringLiteral("valid");
    };
    // The offset field's exemption is decided inside floatTestSettings, from the widget it is
    // given. The same "0" in the angle field two lines down is out of range and counts as an
    // error.
    QCOMPARE(checked(page->mode_BAoffset_LE, "0", 15, 5), QStringLiteral("valid"));
    QCOMPARE(checked(page->mode_BAoffset_LE, "16", 15, 5), QStringLiteral("error"));
    QCOMPARE(checked(page->mode_manualAngle_LE, "0", 180, 5), QStringLiteral("error"));
    QCOMPARE(checked(page->mode_manualAngle_LE, "180", 180, 0), QStringLiteral("valid"));
    QCOMPARE(checked(page->dateInput_LE, "02/32/2024", 31, 1, 3, 5), QStringLiteral("error"));
    QCOMPARE(checked(page->dateInput_LE, "02/28/2024", 31, 1, 3, 5), QStringLiteral("valid"));
    // A typed value is never a program failure.
    QVERIFY(home.errorLogLines().isEmpty());
}

// A missing field is a mistake in the calling code and not bad input. The method returns false, as
// it does for a valid value, and writes one line to the log, so the returned value alone doesn't
// tell a caller that nothing was tested.
void tst_instrumentPage::floatTestSettingsWithoutFieldIsLogged()
{
    auto record = makeRecord();
    auto page = makePage(record.get());
    QCOMPARE(page->floatTestSettings(15, 5, nullptr), false);
    QCOMPARE(home.errorLogLines().size(), 1);
    QVERIFY(home.errorLogLines().first().contains(QStringLiteral("no field to test")));
}

// Opening one panel closes the other, and a second click on the same button closes its own. The
// clicks below walk through both ways of switching, and then through opening and closing each
// panel.
void tst_instrumentPage::infoPanelsOpenOneAtATime()
{
    auto record = makeRecord();
    shownPage shown(record.get(), 1920, 1080);
    instrumentPage& page = *shown.page;
    // "mode/edge" with each panel's flag and visibility, which must agree.
    const auto state = [&] {
        // Reports "inconsistent" when the flag and the widget disagree. Checking just one of them
        // would miss code that hides a panel and forgets its flag, after which the next click
        // would do the wrong thing.
        const auto one = [](bool flag, QWidget* panel) {
            if (flag != panel->isVisible())
                return QStringLiteral("inconsistent");
            return flag ? QStringLiteral("open") : QStringLiteral("closed");
        };
        return one(page.modeInfo_Showing, page.modeInfoWidget) + u'/' +
               one(page.RSB_edgeAngleInfo_Showing, page.edgeAngleInfoWidget);
    };
    QCOMPARE(state(), QStringLiteral("closed/closed"));

    page.modeInfo_Btn->click();
    QCOMPARE(state(), QStringLiteral("open/closed"));
    page.RSB_edgeAngleInfo_Btn->click();
    QCOMPARE(state(), QStringLiteral("closed/open"));
    page.modeInfo_Btn->click();
    QCOMPARE(state(), QStringLiteral("open/closed"));
    page.modeInfo_Btn->click();
    QCOMPARE(state(), QStringLiteral("closed/closed"));
    page.RSB_edgeAngleInfo_Btn->click();
    page.RSB_edgeAngleInfo_Btn->click();
    QCOMPARE(state(), QStringLiteral("closed/closed"));

    // An open panel is drawn over the section's own widgets, and opening it moves none of them.
    const QRect setBefore = page.beginMode_Btn->geometry();
    // Both panels are closed at this point, so the call opens this one. Pending layout work runs
    // in processEvents(), so a panel that took up room in the layout would have moved the button
    // by the time its geometry is compared.
    page.showEdgeAngleExplanation();
    QApplication::processEvents();
    QCOMPARE(page.beginMode_Btn->geometry(), setBefore);
    QWidget* panel = page.edgeAngleInfoWidget;
    QCOMPARE(panel->parentWidget(), page.modeSection);
    const QPoint centre = panel->mapTo(page.modeSection, panel->rect().center());
    // childAt() gives the topmost visible child at the point. If the panel were stacked below the
    // section's widgets, one of those would come back, and it would be neither the panel nor
    // something inside it.
    QWidget* hit = page.modeSection->childAt(centre);
    QVERIFY(hit == panel || panel->isAncestorOf(hit));

    // The sensor-system form has no panels; the operations do nothing there.
    auto vq38 = makeRecord({.name = kModelVQ38});
    auto vq38Page = makePage(vq38.get());
    vq38Page->showModeInfoWindow();
    vq38Page->showEdgeAngleExplanation();
    // The flags must stay false where no panel exists, otherwise they would claim that something
    // is open which was never created.
    QVERIFY(!vq38Page->modeInfo_Showing && !vq38Page->RSB_edgeAngleInfo_Showing);
}

void tst_instrumentPage::infoPanelTexts()
{
    modeInfo modes;
    QCOMPARE(modes.lines.size(), 6);
    QCOMPARE(modes.lines[1]->text(), QStringLiteral("            every 15 seconds."));
    QCOMPARE(modes.lines[2]->text(), QString());
    QCOMPARE(modes.lines[5]->text(), QStringLiteral("- Manual: manually set the band angle."));
    // Plain text keeps the leading spaces that indent the second line. Read as rich text, the
    // spaces would collapse and the indent would be lost.
    QCOMPARE(modes.lines[1]->textFormat(), Qt::PlainText);

    edgeAngleInfo edge;
    QCOMPARE(edge.lines.size(), 10);
    QCOMPARE(edge.lines.first()->text(), QStringLiteral("The 1st and 3rd position of the"));
    QCOMPARE(edge.lines.last()->text(), QStringLiteral("2nd and 4th measurements."));
    // A picture that can't be loaded gives a null pixmap and no error, so a missing resource would
    // otherwise go unnoticed.
    QVERIFY(!edge.picture->pixmap().isNull());
    QCOMPARE(edge.picture->pixmap().height(), edgeAngleInfo::kPictureHeight);
    for (infoWgt_Label* line : edge.lines)
        QVERIFY(line->height() <= infoWgt_Label::kLineHeight);
}

// The rows carry names and not widgets, because the page with the widgets doesn't exist until the
// test slot itself runs.
void tst_instrumentPage::commChangeMarksTheReading_data()
{
    QTest::addColumn<QString>("list");
    for (const char* name : {"comport_CB", "MODBUS_CB", "Baudrate_CB", "Parity_CB", "stopBits_CB",
                             "GHI_Node_CB", "pyr2_Node_CB"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Tells apart a list moved by the program and one moved by the user. Both arrive as the same
// change of index, so noUpdatesFlag is what decides whether the reading next to the list is
// marked.
void tst_instrumentPage::commChangeMarksTheReading()
{
    QFETCH(QString, list);
    auto record = makeRecord();
    auto page = makePage(record.get());
    // Pairs each list with the reading it must mark. Looking up by name finds the row under test,
    // and the loop at the end walks the values of the hash, which is why it unpacks list and label
    // without a key.
    const QHash<QString, std::pair<MyQComboBox*, QLabel*>> rows = {
        {"comport_CB", {page->comport_CB, page->comportReading_Lbl}},
        {"MODBUS_CB", {page->MODBUS_CB, page->MODBUSReading_Lbl}},
        {"Baudrate_CB", {page->Baudrate_CB, page->BaudrateReading_Lbl}},
        {"Parity_CB", {page->Parity_CB, page->ParityReading_Lbl}},
        {"stopBits_CB", {page->stopBits_CB, page->stopBitsReading_Lbl}},
        {"GHI_Node_CB", {page->GHI_Node_CB, page->GHI_NodeReading_Lbl}},
        {"pyr2_Node_CB", {page->pyr2_Node_CB, page->pyr2_NodeReading_Lbl}},
    };
    const auto [combo, label] = rows.value(list);
    // Puts a known text in the reading whichever row is tested. It doesn't have to suit the list;
    // it just has to differ from "Updating...".
    label->setText(QStringLiteral("19200"));

    // The dashboard moving the list to a read-back value leaves the reading alone.
    page->noUpdatesFlag = true;
    // Moves to the next entry and wraps to 0 after the last, so the index stays valid. A real
    // change is needed: setting the current index again sends no signal, and the check would pass
    // without testing anything.
    combo->setCurrentIndex((combo->currentIndex() + 1) % combo->count());
    QCOMPARE(label->text(), QStringLiteral("19200"));

    // The user's choice marks it stale until the next poll.
    page->noUpdatesFlag = false;
    // setCurrentIndex() stands in for the user here. With the flag cleared the page can't tell the
    // difference, so code that fills a list from a poll must set the flag first.
    combo->setCurrentIndex((combo->currentIndex() + 1) % combo->count());
    QCOMPARE(label->text(), QStringLiteral("Updating..."));

    // No other reading is touched.
    for (const auto& [otherCombo, otherLabel] : rows)
        if (otherLabel != label)
            QVERIFY(otherLabel->text() != QStringLiteral("Updating..."));
}

// One mode enables the offset field, one the angle field, and one neither. No row enables both,
// although both are enabled before the first choice.
void tst_instrumentPage::modeTogglingEnablesTheModesField_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("offsetEnabled");
    QTest::addColumn<bool>("angleEnabled");
    QTest::newRow("RSB") << "RSB" << true << false;
    QTest::newRow("TSB") << "TSB" << false << false;
    QTest::newRow("Manual") << "Manual" << false << true;
}

void tst_instrumentPage::modeTogglingEnablesTheModesField()
{
    QFETCH(QString, mode);
    QFETCH(bool, offsetEnabled);
    QFETCH(bool, angleEnabled);
    auto record = makeRecord();
    auto page = makePage(record.get());

    // A colouring from an earlier check goes with the toggle.
    page->mode_BAoffset_LE->setText(QStringLiteral("99"));
    // 99 is above 15 and gives the error look, while 90 lies within 0 to 180 and gives the valid
    // look. The toggle has to clear both kinds, not just the error.
    page->floatTestSettings(15, 5, page->mode_BAoffset_LE);
    page->mode_manualAngle_LE->setText(QStringLiteral("90"));
    page->floatTestSettings(180, 0, page->mode_manualAngle_LE);

    // Start from another mode, so that each case is a real switch.
    (mode == u"RSB" ? page->mode_TSB_RB : page->mode_RSB_RB)->setChecked(true);
    QRadioButton* chosen = mode == u"RSB"   ? page->mode_RSB_RB
                           : mode == u"TSB" ? page->mode_TSB_RB
                                            : page->mode_manual_RB;
    // click() goes through the button's real signals. On a radio button that is already checked it
    // would toggle nothing, which is why another mode was selected first: the TSB button for the
    // RSB row, and the RSB button for the other two.
    chosen->click();
    QVERIFY(chosen->isChecked());
    QCOMPARE(page->mode_BAoffset_LE->isEnabled(), offsetEnabled);
    QCOMPARE(page->mode_manualAngle_LE->isEnabled(), angleEnabled);
    for (QLineEdit* field : {page->mode_BAoffset_LE, page->mode_manualAngle_LE}) {
        // Both fields return to the plain look, including the one that has just been disabled, and
        // keep the narrower width of the mode fields.
        QCOMPARE(field->styleSheet(), plainFieldStyle(instrumentPage::kModeFieldWidth));
        QVERIFY(!field->styleSheet().contains(QStringLiteral("color")));
    }
}

// Takes the sections one at a time from a fully open page and opens each again before the next, so
// a button wired to the wrong section shows up at once.
void tst_instrumentPage::collapseHidesAndShowsTheSection()
{
    auto record = makeRecord();
    shownPage shown(record.get(), 1920, 1080);
    instrumentPage& page = *shown.page;
    const QList<std::pair<QWidget*, collapseButton*>> sections = {
        {page.communicationSection, page.communicationCollapse_Btn},
        {page.modeSection, page.modeCollapse_Btn},
        {page.installationSection, page.installationCollapse_Btn},
        {page.customTimeSection, page.customTimeCollapse_Btn},
        {page.qordSettingsSection, page.qordSettingsCollapse_Btn},
        {page.dataSection, page.dataCollapse_Btn},
        {page.updatesSection, page.updatesCollapse_Btn},
    };
    for (const auto& [section, button] : sections) {
        QVERIFY(section->isVisible());
        button->click();
        // The button's own flag has to follow the section, because the loop below works out from
        // it what the other sections should look like.
        QVERIFY(button->collapsed);
        QVERIFY(!section->isVisible());
        // The other sections stay as they were.
        for (const auto& [other, otherButton] : sections)
            if (other != section)
                QCOMPARE(other->isVisible(), !otherButton->collapsed);
        button->click();
        QVERIFY(!button->collapsed);
        QVERIFY(section->isVisible());
    }
    // Collapsing hides the section's rows with it, not only its frame.
    page.collapse(page.communicationSection, page.communicationCollapse_Btn);
    QVERIFY(!page.CommStatus_LE->isVisible());
}

// Turning the wheel while the pointer happens to be over a list must not change a setting by
// accident. The list has to pass the event on, so that it reaches the scroll area around it.
void tst_instrumentPage::wheelOverAListScrollsThePage()
{
    auto record = makeRecord();
    shownPage shown(record.get(), 1366, 768);
    instrumentPage& page = *shown.page;
    QScrollBar* bar = page.settingsScrollArea->verticalScrollBar();
    // The smaller screen is used so that the page is taller than its view. Without a scroll range
    // the last check could never succeed.
    QVERIFY(bar->maximum() > 0);
    MyQComboBox* list = page.format_CB;
    // Scrolls down as far as needed to bring the list into view. The wheel then turns upwards,
    // which moves the bar only if it isn't already at the top.
    page.settingsScrollArea->ensureWidgetVisible(list);
    const int before = bar->value();
    // The default record is comma delimited, the second of the two entries. An ordinary list would
    // answer an upward turn by moving to the first entry, so the direction chosen is the one that
    // would reveal a change.
    const int choice = list->currentIndex();

    const QPointF inside(list->width() / 2.0, list->height() / 2.0);
    // An angle of 120 is one notch of a common wheel, and a positive value turns away from the
    // user. sendEvent() delivers before it returns, so the event may live on the stack.
    QWheelEvent up(inside, list->mapToGlobal(inside), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list, &up);
    QCOMPARE(list->currentIndex(), choice);
    QVERIFY(bar->value() < before);
}

// Without a record the constructor logs one line and stops before the title is made, so the widget
// members stay null. Whoever creates the page gets an object back and has to find the failure in
// the log.
void tst_instrumentPage::pageWithoutRecordIsLoggedNotFatal()
{
    instrumentPage page(nullptr, QStringLiteral("25px;"), 35, 70);
    QCOMPARE(page.pageTitle_Lbl, nullptr);
    QCOMPARE(home.errorLogLines().size(), 1);
    QVERIFY(home.errorLogLines().first().contains(QStringLiteral("ValueError")));
    // The operations stay safe on what was built.
    page.showModeInfoWindow();
    page.modeToggling();
    page.commChange(nullptr);
}

// The folder is 315 characters long, far wider than the card. The field may shorten what it draws,
// but text() must give back the whole path, because code that reads the field would otherwise take
// the shortened form for a real folder.
void tst_instrumentPage::longFolderIsElidedButKeptWhole()
{
    auto record = makeRecord();
    record->dataFilepath = QStringLiteral("/srv/stations/") + QString(300, u'x') + u'/';
    shownPage shown(record.get(), 1366, 768);
    instrumentPage& page = *shown.page;
    QCOMPARE(page.datafiles_saveto1_LE->text(), record->dataFilepath);
    // The long folder neither widens the page nor pushes the tool button out of sight.
    QVERIFY(page.settingsWidget->width() <= page.settingsScrollArea->viewport()->width());
    // Moves the button's rectangle into the coordinates of the card. Its own position is relative
    // to its direct parent, which may lie deeper, and couldn't be compared with the card's
    // rectangle.
    const QRect tool =
        QRect(page.saveToBtn1->mapTo(page.settingsWidget, QPoint()), page.saveToBtn1->size());
    QVERIFY(page.settingsWidget->rect().contains(tool));
}

// Two models on two screen sizes give four rows. Each row name holds the model and the size, so
// the output tells which combination doesn't fit.
void tst_instrumentPage::pageFitsTheScreen_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    for (const QString& model : {kModelVQ27, kModelVQ38})
        for (const auto& [w, h] : {std::pair(1920, 1080), std::pair(1366, 768)})
            QTest::addRow("%s %dx%d", qPrintable(model), w, h) << model << w << h;
}

// The first half measures the layout and runs every time. The second half takes pictures, and
// later steps there build on the state that earlier ones leave behind, so their order matters.
void tst_instrumentPage::pageFitsTheScreen()
{
    QFETCH(QString, model);
    QFETCH(int, width);
    QFETCH(int, height);
    auto record = makeRecord({.name = model});
    shownPage shown(record.get(), width, height);
    instrumentPage& page = *shown.page;
    // Lets the pending layout finish, so that the widths read below are the final ones.
    QApplication::processEvents();

    // Nothing is cut off on the right: the sections' widest row fits the card.
    QVERIFY2(page.settingsWidget->minimumSizeHint().width() <=
                 page.settingsScrollArea->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2")
                            .arg(page.settingsWidget->minimumSizeHint().width())
                            .arg(page.settingsScrollArea->viewport()->width())));
    for (QWidget* w : page.settingsWidget->findChildren<QWidget*>()) {
        // Hidden widgets may keep a position from before the layout, and widgets without width
        // show nothing, so neither says anything about what is cut off.
        if (!w->isVisible() || w->width() == 0)
            continue;
        // QRect::right() is the left edge plus the width less one. A widget that fills a card 100
        // wide from 0 ends at 99, so the comparison below has to be "less than" and not "less than
        // or equal".
        const QRect inCard(w->mapTo(page.settingsWidget, QPoint()), w->size());
        QVERIFY2(inCard.right() < page.settingsWidget->width(),
                 qPrintable(QStringLiteral("%1 '%2' ends at %3 of %4")
                                .arg(QString::fromLatin1(w->metaObject()->className()),
                                     w->property("text").toString())
                                .arg(inCard.right())
                                .arg(page.settingsWidget->width())));
    }

    // An open info panel stays inside its section and leaves both info buttons free, so the
    // button that opened it can close it again.
    if (!isVQ38(model)) {
        // The panels are direct children of the section, so their geometry() is already in its
        // coordinates. The buttons and fields may sit deeper and have to be mapped before the two
        // can be compared.
        const auto rectIn = [&](QWidget* w) {
            return QRect(w->mapTo(page.modeSection, QPoint()), w->size());
        };
        for (QWidget* panel : {static_cast<QWidget*>(page.modeInfoWidget),
                               static_cast<QWidget*>(page.edgeAngleInfoWidget)}) {
            // Each call toggles its panel. On the second pass, opening the edge angle panel also
            // closes the mode panel, so one panel is open at a time while it is measured.
            panel == page.modeInfoWidget ? page.showModeInfoWindow()
                                         : page.showEdgeAngleExplanation();
            QApplication::processEvents();
            QVERIFY(panel->isVisible());
            QVERIFY(page.modeSection->rect().contains(panel->geometry()));
            QVERIFY(!panel->geometry().intersects(rectIn(page.modeInfo_Btn)));
            QVERIFY(!panel->geometry().intersects(rectIn(page.RSB_edgeAngleInfo_Btn)));
            QVERIFY(!panel->geometry().intersects(rectIn(page.mode_BAoffset_LE)));
            QVERIFY(!panel->geometry().intersects(rectIn(page.mode_manualAngle_LE)));
        }
        // The loop leaves the edge angle panel open, and this call closes it. The pictures below
        // start from closed panels, and a later call there counts on it to open the panel.
        page.showEdgeAngleExplanation();
        QVERIFY(!page.modeInfo_Showing && !page.RSB_edgeAngleInfo_Showing);
    }

    const QString dir = shotDirectory();
    if (dir.isEmpty())
        return;
    // Gives for example "page-vq27-1920" inside the chosen folder. Each picture adds its own
    // ending, so the rows don't overwrite each other's files.
    const QString stem =
        QStringLiteral("%1/page-%2-%3")
            .arg(dir, isVQ38(model) ? QStringLiteral("vq38") : QStringLiteral("vq27"))
            .arg(width);
    // Saving doesn't create folders. If the one named by the variable doesn't exist, save()
    // returns false and the test fails.
    QVERIFY(shown.host.grab().save(stem + QStringLiteral(".png")));
    // The whole page at once, as far as it scrolls.
    shown.host.resize(shown.host.width(), page.settingsWidget->sizeHint().height() + 200);
    // The larger size has to reach the layout before the window is grabbed, otherwise the picture
    // would show the old arrangement.
    QApplication::processEvents();
    QVERIFY(shown.host.grab().save(stem + QStringLiteral("-full.png")));
    // Every section is open at this point, so one click on each button collapses them all. The
    // same loop after the picture opens them again, which the editing picture needs, since it
    // grabs one of these sections.
    for (collapseButton* b : page.findChildren<collapseButton*>())
        b->click();
    QApplication::processEvents();
    QVERIFY(shown.host.grab().save(stem + QStringLiteral("-collapsed.png")));
    for (collapseButton* b : page.findChildren<collapseButton*>())
        b->click();

    // The communication editor open, over readings as a poll fills them.
    for (readingLabel* r : {page.instSerialNo_LE, page.GPS_SATS_LE, page.elevation_LE,
                            page.azimuth_LE, page.pyr1_irr_LE, page.pyr1_temp_LE})
        r->setText(QStringLiteral("1234"));
    page.GPSTimestamp_LE->setText(QStringLiteral("12/20/2024 14:03:27"));
    page.LatLong_LE->setText(QStringLiteral("45.51, -73.57"));
    page.CommStatus_LE->setText(QStringLiteral("Connected"));
    // Null on the sensor-system form, which has no system status row, so the pictures of that
    // model skip this part.
    if (page.SysStatus_LE) {
        page.SysStatus_LE->setText(QStringLiteral("No GPS"));
        page.SysStatus_LE->setStyleSheet(page.sysStatStyleError);
        page.sysStatusInfo_Btn->show();
    }
    // Sets up the editing state by hand: readings and edit button go, and the lists with their
    // save and discard buttons take their place. Both loops are needed, because otherwise readings
    // and lists would be drawn side by side, a state the page isn't laid out for.
    for (QWidget* w : QList<QWidget*>{page.comportReading_Lbl, page.MODBUSReading_Lbl,
                                      page.BaudrateReading_Lbl, page.ParityReading_Lbl,
                                      page.stopBitsReading_Lbl, page.editCommSetting_Btn})
        w->hide();
    for (QWidget* w : QList<QWidget*>{page.comport_CB, page.MODBUS_CB, page.Baudrate_CB,
                                      page.Parity_CB, page.stopBits_CB, page.refreshBtn,
                                      page.saveCommSetting_Btn, page.discardCommSetting_Btn})
        w->show();
    for (varLabel* v : {page.comportName_Lbl, page.MODBUSName_Lbl, page.BaudrateName_Lbl,
                        page.ParityName_Lbl, page.stopBitsName_Lbl})
        v->setEditing(true);
    // Hiding and showing changes the row layout, which has to settle before the section is
    // grabbed.
    QApplication::processEvents();
    QVERIFY(page.communicationSection->grab().save(stem + QStringLiteral("-editing.png")));

    if (!isVQ38(model)) {
        // Opens the panel, which was closed after the measurements. The mode panel's call further
        // down then closes this one by itself, so each picture holds a single panel.
        page.showEdgeAngleExplanation();
        page.settingsScrollArea->ensureWidgetVisible(page.modeSection);
        QApplication::processEvents();
        QVERIFY(page.modeSection->grab().save(stem + QStringLiteral("-edgeAngle.png")));
        page.showModeInfoWindow();
        QApplication::processEvents();
        QVERIFY(page.modeSection->grab().save(stem + QStringLiteral("-modeInfo.png")));
    }
}

// Supplies main() with the application object that widgets need. The include after it brings in
// the code generated for Q_OBJECT, which is necessary because the test class is declared in a
// source file and not in a header.
QTEST_MAIN(tst_instrumentPage)
#include "tst_instrumentPage.moc"
