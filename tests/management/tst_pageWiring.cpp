// The register-to-widget map of both models and the wiring of the first page at start-up.
#include "app/mainwindow.h"
#include "app/stackedWidget.h"
#include "configuration/instrumentSettings.h"
#include "errors/errorLog.h"
#include "link/QORD_Dicts.h"
#include "management/readWidgetDict.h"
#include "records/QORD_Class.h"
#include "records/directories.h"
#include "support/savedInstruments.h"
#include "support/testHome.h"

#include <QDir>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {

// Keeps the order and any duplicates of the map, so comparing the result with a list also catches
// an entry that moved or was added twice.
QStringList keysOf(const ReadWidgetDict& dict)
{
    QStringList keys;
    for (const ReadWidgetEntry& entry : dict)
        keys << entry.key;
    return keys;
}

// The order counts here. The tests compare the whole list, and
// aMissingWidgetKeepsTheEntriesBeforeIt cuts it at STATUS_FLAGS to know which entries were made
// before the failure.
const QStringList kVQ27Keys = {"firmwareVersion",
                               "serialNo",
                               "pyr1_sensor",
                               "timeStamp",
                               "GPS_SATS",
                               "latLong",
                               "elevation",
                               "azimuth",
                               "GHI",
                               "DHI",
                               "DNI",
                               "pyr1_reading",
                               "pyr1_temp",
                               "pyr1_tiltX",
                               "pyr1_tiltY",
                               "pyr1_RH",
                               "calibrationValue",
                               "mode",
                               "manGPS_date",
                               "manGPS_time",
                               "manGPS_lat",
                               "manGPS_long",
                               "STATUS_FLAGS",
                               "pyr2_sensor",
                               "pyr2_irradiance",
                               "pyr2_temp",
                               "pyr2_tiltX",
                               "pyr2_tiltY",
                               "pyr2_RH",
                               "baudrate",
                               "parity",
                               "stopbits",
                               "NODE_ID",
                               "pyr1_node_addr",
                               "pyr2_node_addr"};

// Compared with the other model, "mode" comes earlier, "sensitivity" closes the list, and
// pyr1_reading, calibrationValue, the manGPS keys and STATUS_FLAGS are absent.
const QStringList kVQ38Keys = {"firmwareVersion",
                               "serialNo",
                               "pyr1_sensor",
                               "timeStamp",
                               "GPS_SATS",
                               "mode",
                               "latLong",
                               "elevation",
                               "azimuth",
                               "GHI",
                               "DHI",
                               "DNI",
                               "pyr1_temp",
                               "pyr1_tiltX",
                               "pyr1_tiltY",
                               "pyr1_RH",
                               "pyr2_sensor",
                               "pyr2_irradiance",
                               "pyr2_temp",
                               "pyr2_tiltX",
                               "pyr2_tiltY",
                               "pyr2_RH",
                               "baudrate",
                               "parity",
                               "stopbits",
                               "NODE_ID",
                               "pyr1_node_addr",
                               "pyr2_node_addr",
                               "sensitivity"};

// A status-table row of plain labels, named for the messages.
struct Row {
    QLabel timestamp, ghi, dni, dhi, temp, humidity, tilt, roll, mode;
    // The cells are matched by position and are all labels, so a swapped pair would still compile.
    // Note that dni stands before dhi, while the key lists have DHI before DNI. The pointers are
    // valid only as long as the Row lives.
    DashboardRowCells cells()
    {
        return {&timestamp, &ghi, &dni, &dhi, &temp, &humidity, &tilt, &roll, &mode};
    }
};

} // namespace

// The first test calls buildReadWidgetDict directly with a page and a loose row of labels. The
// others go through a MainWindow, which reads the saved instruments, so these must be written
// before the window is constructed.
class TestPageWiring : public QObject {
    Q_OBJECT

    TestHome home_;

private slots:
    // Runs before every test and every data row, so instruments saved by one cannot turn up in the
    // next. If it fails, the test itself is skipped.
    void init() { QVERIFY(freshProgramFolder(home_)); }

    void eachModelHasItsMap_data()
    {
        QTest::addColumn<bool>("sensorSystem");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("VQ-27SR Plus+") << false << kVQ27Keys;
        QTest::newRow("VQ38-Plus+") << true << kVQ38Keys;
    }
    void eachModelHasItsMap()
    {
        QFETCH(bool, sensorSystem);
        QFETCH(QStringList, keys);
        const saved::Record saved = sensorSystem ? saved::vq38() : saved::Record{};
        QORD record(saved.name, saved.serial);
        // The map is chosen by the record's model, which is set here separately from the name
        // given to the constructor.
        record.model = saved.model;
        instrumentPage page(&record, QStringLiteral("25px;"), 35, 70);
        Row row;
        ReadWidgetDict dict;
        buildReadWidgetDict(dict, record.model, page, row.cells());
        QCOMPARE(keysOf(dict), keys);

        using Widgets = QList<QWidget*>;
        // Where a value is shown twice, the page's field comes first and the status-table cell
        // second. Other tests pick the cell by that index.
        QCOMPARE(readWidgetsFor(dict, "timeStamp"),
                 (Widgets{page.GPSTimestamp_LE, &row.timestamp}));
        // The Y tilt goes to the fields named roll, on the page as well as in the table.
        QCOMPARE(readWidgetsFor(dict, "pyr1_tiltY"), (Widgets{page.pyr1_roll_LE, &row.roll}));
        QCOMPARE(readWidgetsFor(dict, "DNI"), (Widgets{&row.dni}));
        // The second sensor has no cell in the status table, so its readings reach the page alone.
        QCOMPARE(readWidgetsFor(dict, "pyr2_tiltY"), (Widgets{page.pyr2_roll_LE}));
        QCOMPARE(readWidgetsFor(dict, "NODE_ID"), (Widgets{page.MODBUSReading_Lbl}));
        if (sensorSystem) {
            QCOMPARE(readWidgetsFor(dict, "mode"), (Widgets{&row.mode}));
            // The same page field has a different source in each model: GHI feeds pyr1_irr_LE
            // here, while the other model feeds it from pyr1_reading and shows GHI in the table
            // only.
            QCOMPARE(readWidgetsFor(dict, "GHI"), (Widgets{page.pyr1_irr_LE, &row.ghi}));
            QCOMPARE(dict.last().widgets, (Widgets{page.sensitivityReading_Lbl}));
        } else {
            // This model shows its mode on the page too, which puts the table's cell at index 1.
            // For the VQ38-Plus+ it is at index 0.
            QCOMPARE(readWidgetsFor(dict, "mode"), (Widgets{page.currentMode_LE, &row.mode}));
            QCOMPARE(readWidgetsFor(dict, "GHI"), (Widgets{&row.ghi}));
            QCOMPARE(readWidgetsFor(dict, "pyr1_reading"), (Widgets{page.pyr1_irr_LE}));
            QCOMPARE(readWidgetsFor(dict, "STATUS_FLAGS"), (Widgets{page.SysStatus_LE}));
        }
    }

    void theWindowBuildsTheMapForTheFirstInstrument()
    {
        QVERIFY(saved::writeInstruments(home_, {saved::vq38()}));
        MainWindow w(1920, 1080);
        w.mainScreenInit();
        // Stopped so that its ticks cannot change the window while the test is looking at it.
        w.set_UTC_Time_Timer->stop();
        QCOMPARE(keysOf(w.readValueWidgetDict), kVQ38Keys);
        // QCOMPARE wants the same type on both sides, hence the cast from QLabel* to QWidget*.
        QCOMPARE(readWidgetsFor(w.readValueWidgetDict, "pyr1_temp").value(1),
                 static_cast<QWidget*>(w.arrayOfTempLbls.value(0)));
        QCOMPARE(readWidgetsFor(w.readValueWidgetDict, "mode").value(0),
                 static_cast<QWidget*>(w.statGBInst1MeasLbl));

        // A rebuild replaces the map instead of adding to it.
        w.makeReadWidgetDict(w.arrayOfInstruments.front().get(), w.arrayOfInstPages.value(0));
        // Comparing the whole list is what proves the replacement: appended entries would make
        // every key appear twice.
        QCOMPARE(keysOf(w.readValueWidgetDict), kVQ38Keys);
    }

    void aMissingWidgetKeepsTheEntriesBeforeIt()
    {
        QVERIFY(saved::writeInstruments(home_, {saved::Record{}}));
        MainWindow w(1920, 1080);
        w.mainScreenInit();
        w.set_UTC_Time_Timer->stop();
        instrumentPage* page = w.arrayOfInstPages.value(0);
        // Kept so that the page gets its own label back; only the page's pointer is cleared below,
        // the label goes on existing.
        QLabel* status = page->SysStatus_LE;
        page->SysStatus_LE = nullptr;
        // Cleared first, so that finding it set afterwards can only come from the rebuild.
        w.blinkingFlag = false;
        w.makeReadWidgetDict(w.arrayOfInstruments.front().get(), page);
        // Put back before the first check, because a failing check returns at once and would leave
        // the page without its label while the window is destroyed.
        page->SysStatus_LE = static_cast<readingLabel*>(status);

        // STATUS_FLAGS has index 22, so the 22 entries before it remain. Everything from there on
        // is missing, including pyr2_sensor and later keys whose widgets do exist.
        QCOMPARE(keysOf(w.readValueWidgetDict),
                 kVQ27Keys.mid(0, kVQ27Keys.indexOf("STATUS_FLAGS")));
        // The failure does not escape as an exception. It is reported by the blinking flag, by the
        // latest error with its kind and the widget's name, and by the last line of the error log.
        QVERIFY(w.blinkingFlag);
        QVERIFY(w.latestError.contains(QStringLiteral("KeyError")));
        QVERIFY(w.latestError.contains(QStringLiteral("SysStatus_LE")));
        QVERIFY(home_.errorLogLines().last().contains(QStringLiteral("SysStatus_LE")));
    }

    void everySavedPageCanBeReached()
    {
        QVERIFY(saved::writeInstruments(home_, {saved::Record{}, saved::vq38()}));
        MainWindow w(1920, 1080);
        // The pages exist as soon as the window is constructed, before mainScreenInit() is called.
        QCOMPARE(int(w.arrayOfInstPages.size()), 2);
        w.mainScreenInit();
        w.set_UTC_Time_Timer->stop();
        QVERIFY(!w.inst2BtnWidget->isHidden());
        // One page that belongs to no instrument plus one for each of the two saved ones.
        QCOMPARE(w.stack2->count(), 3);
        QTest::mouseClick(w.inst2Btn, Qt::LeftButton);
        // Pages are indexed from 0 while the buttons and btnSelected count from 1, so "Inst2"
        // belongs to index 1.
        QCOMPARE(w.stack2->currentWidget(), w.arrayOfInstPages[1]);
        QCOMPARE(w.btnSelected, QStringLiteral("Inst2"));
        QCOMPARE(w.inst2Btn->styleSheet(), w.menuBtnSelStyle);
        QCOMPARE(w.inst1Btn->styleSheet(), w.menuBtnsStyle);
        // The map and the row stay with the first instrument.
        QCOMPARE(keysOf(w.readValueWidgetDict), kVQ27Keys);
    }
};

// Provides the main() that creates the application object before the test class; the widgets built
// in the tests cannot exist without it.
QTEST_MAIN(TestPageWiring)
#include "tst_pageWiring.moc"
