// Registering the instrument chosen on the results screen, and removing it again through its
// page's remove control or the menu's limit popup.
#include "configuration/instrumentSettings.h"
#include "graphs/data_vis_popupGraph.h"
#include "link/commands_QORD.h"
#include "link/serialLine.h"
#include "management/addDialogDriver.h"
#include "management/connectRules.h"
#include "records/QORD_Class.h"
#include "records/directories.h"
#include "records/preferences.h"
#include "support/files.h"
#include "support/savedInstruments.h"
#include "support/screens.h"
#include "support/testHome.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

namespace {

// Every label of the first status-table row.
QList<QLabel*> statusRow(const MainWindow& w)
{
    // value(0) gives a null pointer for an empty list, so this is meant for a window whose status
    // table has been built. The status dot is left out because it shows a picture instead of text
    // and is checked separately.
    return {w.arrayOfInstLbls.value(0), w.arrayOfTimestampLbls.value(0),
            w.arrayOfGHILbls.value(0),  w.arrayOfDNILbls.value(0),
            w.arrayOfDHILbls.value(0),  w.arrayOfTempLbls.value(0),
            w.arrayOfHmdLbls.value(0),  w.arrayOfTiltLbls.value(0),
            w.arrayOfRollLbls.value(0), w.arrayOfMeasLabels.value(0)};
}

} // namespace

// The tests act through the real dialogs. A callback is set up with the drive helpers first and
// the dialog is opened afterwards, because a modal dialog keeps the opening call from returning
// until it is closed.
class TestRegisterRemove : public QObject {
    Q_OBJECT

    TestHome home_;
    // A member rather than a local variable, so cleanup() can destroy the window after any
    // outcome. Declared after home_, it would also be destroyed before it.
    std::unique_ptr<MainWindow> window_;

    // Instruments that should be there from the start have to be saved before this call, since the
    // window reads them while it starts up.
    MainWindow& connectedWindow()
    {
        window_ = std::make_unique<MainWindow>(1920, 1080);
        window_->mainScreenInit();
        return *window_;
    }

    // Expects the name in its stored form, the model without spaces, an underscore and the serial
    // number, as in VQ-27SRPlus+_1234.
    QString recordFile(const QString& fileName) const
    {
        return home_.filePath(QStringLiteral("Settings/%1.txt").arg(fileName));
    }

private slots:
    void init()
    {
        QVERIFY(freshProgramFolder(home_));
        // Environment variables last for the whole process. Without this reset the ports set by
        // the refresh test would still be listed in later tests.
        qputenv("TESSEL_EXTRA_PORTS", "");
    }
    // Qt Test calls this even after a failed check, so no window survives into the next init(),
    // which prepares the program folder anew.
    void cleanup() { window_.reset(); }

    // The results screen holds one answer; Save registers it with the settings of the way it
    // was found.
    void saveRegistersTheChosenInstrument_data()
    {
        QTest::addColumn<QString>("checkpoint");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("folderThere");
        QTest::addColumn<QString>("line"); // baud, parity, stop bits, node as the record keeps them
        QTest::newRow("autodetected") << "auto"
                                      << "/dev/ttyUSB7" << false << "19200 Even 1 1";
        // The listened settings differ from the autodetect row in all four values, so a Save that
        // ignored the checkpoint would be noticed.
        QTest::newRow("listened: its own settings") << "listen"
                                                    << "/dev/ttyUSB7" << false << "115200 Odd 2 9";
        // The prompt of the port list counts as no port, and the record must then say "None".
        QTest::newRow("by hand, without a port") << "manual"
                                                 << "- Select -" << false << "38400 None 2 4";
        // The folder and a data file from an earlier registration are already there; registering
        // the instrument again must not touch them.
        QTest::newRow("again after a removal: the data stay")
            << "auto"
            << "/dev/ttyUSB7" << true << "19200 Even 1 1";
    }
    void saveRegistersTheChosenInstrument()
    {
        QFETCH(QString, checkpoint);
        QFETCH(QString, port);
        QFETCH(bool, folderThere);
        QFETCH(QString, line);
        const QString folder = home_.filePath("Data/VQ-27SRPlus+_1234/");
        if (folderThere)
            QVERIFY(writeFile(folder + "graphFile.txt", "01:00:00,1,2,3\n"));

        MainWindow& w = connectedWindow();
        bool done = false;
        // Only sets the callback up. It runs once the dialog is open, while QTRY_VERIFY(done)
        // below keeps the event loop going.
        drive::whenAddDialogOpen(w, done, [&] {
            w.set_UTC_Time_Timer->stop();
            // For an instrument added by hand the settings come from the widgets of the manual
            // screen, so that screen has to be set up before its boxes are filled.
            if (checkpoint == "manual") {
                w.newInstPopupLayout->setManualAddScreen();
                selectItem(w.manualAddBaudrate_CB, "38400");
                selectItem(w.manualAddParity_CB, "NONE");
                selectItem(w.manualAddStopbits_CB, "2");
                selectItem(w.manualAddNode_CB, "4");
            }
            // Stands in for a finished listen by setting the four values it would have left in the
            // window.
            if (checkpoint == "listen") {
                w.listen_Baudrate = 115200;
                w.listen_Parity = "Odd";
                w.listen_Stopbits = "2";
                w.listen_Node = 9;
            }
            // Save chooses between the listened, typed and default settings by this value, so it
            // must be set before the click.
            w.addingCheckpoint = checkpoint;
            w.comportsChecked = 0;
            // One answer from a list of one port, with the count of checked ports at 0, completes
            // the pass and brings up the results. The code "3" is what becomes VQ-27SR Plus+, and
            // "105" is the firmware version.
            w.autoDetectResult(port, {port}, "1234", "105", "3", false, QString());
            QCOMPARE(drive::screen(w), int(AddScreen::Results));
            QVERIFY(drive::click(w.addInstrument_Window, "Save"));
            QVERIFY(drive::closed(w.addInstrument_Window));
            // Save empties the cards.
            QVERIFY(w.autodetectCards[0].model_LE->text().isEmpty());
            QVERIFY(showsPicture(w.autodetectCards[0].Img, "blank.png"));
        });
        QTRY_VERIFY(done);
        // A failed check inside the callback returns only from the callback. Without this test the
        // function would go on with an instrument that was never registered.
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(w.numberOfInstruments, 1);
        QCOMPARE(w.instrumentList, QStringList{"VQ-27SR Plus+"});
        QCOMPARE(w.serialNoList, QStringList{"1234"});
        // Index 0 is the baud rate, 1 the parity, 2 the stop bits and 3 the node.
        const QStringList parts = line.split(u' ');
        const QString record = readText(recordFile("VQ-27SRPlus+_1234"));
        const QString storedPortText = port == "- Select -" ? "None" : port;
        // Each expected text is looked up together with its newline, so "node = 1" is not
        // satisfied by a record that says "node = 12".
        for (const QString& expected : QStringList{
                 "model = VQ-27SR Plus+", "serialNo = 1234", "firmwareVersion = 105",
                 "comport = " + storedPortText, "baudrate = " + parts[0], "parity = " + parts[1],
                 "stopbits = " + parts[2], "node = " + parts[3], "dataFilepath = " + folder,
                 "menuIconPath = " + home_.filePath("Images/sharp-settings-24px.png")})
            QVERIFY2(record.contains(expected + "\n"), qPrintable(expected + " in\n" + record));
        const QString settings = readText(home_.filePath("Settings/settings.txt"));
        // The settings file holds the model without its space, whereas instrumentList in memory
        // keeps the name as it is displayed.
        QVERIFY2(settings.contains("instrumentList = VQ-27SRPlus+\nserialNoList = 1234\n"),
                 qPrintable(settings));
        // The switch shows the preference of a one-instrument program, so Save keeps logging on.
        QVERIFY(settings.contains("loggingEnabled = True\n"));
        QVERIFY(w.loggingToggle_CB->isChecked());
        QVERIFY(QFileInfo(folder).isDir());
        if (folderThere)
            QCOMPARE(readText(folder + "graphFile.txt"), QStringLiteral("01:00:00,1,2,3\n"));

        // Menu, status row, page.
        QVERIFY(!w.inst1BtnWidget->isHidden());
        QCOMPARE(w.inst1Btn->text(), QStringLiteral("  VQ-27SR Plus+"));
        QCOMPARE(w.addInstBtn->text(), QStringLiteral("  Add New System"));
        QCOMPARE(w.arrayOfInstLbls.value(0)->text(), QStringLiteral("VQ-27SR Plus+"));
        QVERIFY(showsPicture(w.arrayOfStatusDots.value(0), "gray_disconnected_icon.png"));
        instrumentPage* page = w.arrayOfInstPages.value(0);
        QCOMPARE(w.stack2->currentWidget(), page);
        QCOMPARE(w.btnSelected, QStringLiteral("Inst1"));
        QCOMPARE(page->CommStatus_LE->text(), QStringLiteral("Connecting..."));
        QCOMPARE(page->Baudrate_CB->currentText(), parts[0]);
        // The box lists the nodes from 1, so its index is one less than the node: node 9 is at
        // index 8.
        QCOMPARE(page->MODBUS_CB->currentIndex(), parts[3].toInt() - 1);
        QVERIFY(!w.readValueWidgetDict.isEmpty());
        // Index 1 because this model's own page has a mode field, which comes before the table's
        // cell.
        QCOMPARE(readWidgetsFor(w.readValueWidgetDict, "mode").value(1),
                 static_cast<QWidget*>(w.statGBInst1MeasLbl));

        // The record's worker is the one whose polls reach the screen.
        const commThread& worker = *w.arrayOfInstruments.front()->commThread;
        // The worker must have the port as it is stored, so the list's prompt arrives here as
        // "None" as well.
        QCOMPARE(worker.comport, storedPortText);
        QCOMPARE(worker.baudrate, parts[0].toInt());

        // The graph describes its curves in parallel lists, one position for each of GHI, DHI and
        // DNI. All three read the same file of the same instrument, so every list must have
        // exactly three entries.
        popupGraph* graph = w.lastmeasImg;
        QCOMPARE(graph->serialNoArray, QStringList(3, "1234"));
        QCOMPARE(graph->p_fileArray, QStringList(3, folder + "graphFile.txt"));
        QCOMPARE(graph->p_legendArray, (QStringList{"GHI", "DHI", "DNI"}));
        QCOMPARE(graph->p_xTitleArray, QStringList(3, "Local Time"));
        QCOMPARE(graph->p_yTitleArray, QStringList(3, graph->rawlabels.value(1)));
        QCOMPARE(graph->lineVisabilityArray, QList<bool>(3, true));
        QCOMPARE(graph->p_graphx.size(), 3);
        QCOMPARE(graph->p_legendColor.size(), 3);
        QVERIFY(w.changedStoredVariables);

        // The add button now asks first.
        bool asked = false;
        // The first callback does nothing; the second one closes the popup, so that the test
        // cannot hang in it.
        drive::whenOpen(
            w.instLimitPopup_Window, asked, [] {}, [&w] { w.instLimitPopup_close(); });
        QTest::mouseClick(w.addInstBtn, Qt::LeftButton);
        QTRY_VERIFY(asked);
        QCOMPARE(w.numberOfInstruments, 1);
    }

    // The serial number decides. The second call differs only in its port, and it neither adds an
    // instrument nor moves the first one to the new port.
    void anInstrumentIsNeverRegisteredTwice()
    {
        MainWindow& w = connectedWindow();
        w.set_UTC_Time_Timer->stop();
        w.saveInstrument("VQ38-Plus+", "4321", "107", "/dev/ttyUSB1", 9600, Parity::None,
                         StopBits::One, 1);
        w.saveInstrument("VQ38-Plus+", "4321", "107", "/dev/ttyUSB2", 9600, Parity::None,
                         StopBits::One, 1);
        QCOMPARE(w.numberOfInstruments, 1);
        QCOMPARE(w.serialNoList, QStringList{"4321"});
        QCOMPARE(int(w.arrayOfInstPages.size()), 1);
        // The page that belongs to no instrument plus a single instrument page.
        QCOMPARE(w.stack2->count(), 2);
        QCOMPARE(w.arrayOfInstruments.front()->comport, QStringLiteral("/dev/ttyUSB1"));
    }

    // A page can come from a saved record at start-up or from a registration while the program
    // runs. The refresh button has to work on both.
    void thePagesRefreshButtonReadsThePortsNow_data()
    {
        QTest::addColumn<bool>("saved");
        QTest::newRow("the instrument of the start") << true;
        QTest::newRow("a newly registered instrument") << false;
    }
    void thePagesRefreshButtonReadsThePortsNow()
    {
        QFETCH(bool, saved);
        if (saved)
            QVERIFY(saved::writeInstruments(home_, {saved::Record{}}));
        MainWindow& w = connectedWindow();
        w.set_UTC_Time_Timer->stop();
        if (!saved)
            w.saveInstrument("VQ-27SR Plus+", "1234", "105", "None", 19200, Parity::Even,
                             StopBits::One, 1);
        instrumentPage* page = w.arrayOfInstPages.value(0);
        QVERIFY(page);
        // Set only after the page exists, so these ports can appear in its box only if the click
        // reads the list anew. The colon separates the two paths.
        qputenv("TESSEL_EXTRA_PORTS", "/tmp/tessel-refresh-a:/tmp/tessel-refresh-b");
        page->refreshBtn->click();
        QStringList items;
        for (int i = 0; i < page->comport_CB->count(); ++i)
            items << page->comport_CB->itemText(i);
        // The machine may have serial ports of its own, so the expected list is asked for instead
        // of being written out.
        QCOMPARE(items, QStringList{"- Select -"} + availablePortNames());
        // Needed beside the comparison above, which would also hold if both lists lacked the extra
        // ports.
        QVERIFY(items.contains("/tmp/tessel-refresh-b"));
    }

    void removingTheOnlyInstrumentKeepsItsFiles()
    {
        const saved::Record r;
        QVERIFY(saved::writeInstruments(home_, {r}));
        QVERIFY(writeFile(home_.filePath("Data/VQ-27SRPlus+_1234/data.txt"), "x\n"));
        MainWindow& w = connectedWindow();
        w.set_UTC_Time_Timer->stop();
        // The start-up has set the instrument's worker going. Waiting for it to end, for at most
        // five seconds, keeps a late result from changing the screen during the removal.
        QVERIFY(QTest::qWaitFor(
            [&] { return !w.arrayOfInstruments.front()->commThread->isRunning(); }, 5000));
        w.instPageInit(1);
        // Shown on purpose, so that finding these rows hidden after the removal proves that the
        // removal hid them.
        for (QWidget* curveRow : w.arrayOfLastMeasInstVarWgts.value(0))
            curveRow->show();
        instrumentPage* page = w.arrayOfInstPages.value(0);
        // Taken before the first popup, to show that closing it leaves the settings file the same
        // to the last character.
        const QString settingsBefore = readText(home_.filePath("Settings/settings.txt"));

        // Close changes nothing.
        bool asked = false;
        drive::whenOpen(
            w.RIP_Window, asked,
            [&] {
                for (const char* text : {"Are you sure you want to remove this instrument?",
                                         "This will delete this instrument's settings\n and remove "
                                         "it from the menu."}) {
                    // The labels are searched by their text, so the check does not depend on where
                    // they stand in the popup.
                    bool found = false;
                    for (QLabel* label : w.RIP_Window->findChildren<QLabel*>())
                        found |= label->text() == QString::fromUtf8(text);
                    QVERIFY2(found, text);
                }
                drive::shot(w.RIP_Window, "7-confirm-remove");
                QVERIFY(drive::click(w.RIP_Window, "Close"));
            },
            [&w] { w.RIPCancel(); });
        QTest::mouseClick(page->removeInstrument_Btn, Qt::LeftButton);
        QTRY_VERIFY(asked);
        QCOMPARE(w.numberOfInstruments, 1);
        QCOMPARE(readText(home_.filePath("Settings/settings.txt")), settingsBefore);

        bool removed = false;
        drive::whenOpen(
            w.RIP_Window, removed,
            [&] {
                QVERIFY(drive::click(w.RIP_Window, "Remove"));
                QVERIFY(drive::closed(w.RIP_Window));
            },
            [&w] { w.RIPCancel(); });
        // The same control is used a second time, which also shows that a cancelled removal leaves
        // it working.
        QTest::mouseClick(page->removeInstrument_Btn, Qt::LeftButton);
        QTRY_VERIFY(removed);

        QCOMPARE(w.numberOfInstruments, 0);
        QVERIFY(w.instrumentList.isEmpty());
        QVERIFY(w.serialNoList.isEmpty());
        QVERIFY(w.arrayOfInstruments.empty());
        QVERIFY(w.arrayOfInstPages.isEmpty());
        QCOMPARE(w.stack2->count(), 1);
        QCOMPARE(w.stack2->currentIndex(), 0);
        QVERIFY(w.readValueWidgetDict.isEmpty());
        QVERIFY(w.inst1BtnWidget->isHidden());
        // The table row itself remains; only its texts are emptied and its dot goes blank.
        for (QLabel* cell : statusRow(w))
            QCOMPARE(cell->text(), QString());
        QVERIFY(showsPicture(w.arrayOfStatusDots.value(0), "blank.png"));
        for (QWidget* curveRow : w.arrayOfLastMeasInstVarWgts.value(0))
            QVERIFY(curveRow->isHidden());
        QCOMPARE(w.addInstBtn->text(), QStringLiteral("  Add System"));
        const QString settings = readText(home_.filePath("Settings/settings.txt"));
        // An empty list is written to the file as the word None, while the lists in memory are
        // really empty.
        QVERIFY2(settings.contains("instrumentList = None\nserialNoList = None\n"),
                 qPrintable(settings));
        QVERIFY(preferences::instrumentList.isEmpty());
        // Removal takes the instrument off the lists only. Its record and its readings stay on
        // disk, and a later registration finds them again.
        QVERIFY(QFileInfo::exists(saved::recordPath(home_, r)));
        QCOMPARE(readText(home_.filePath("Data/VQ-27SRPlus+_1234/data.txt")),
                 QStringLiteral("x\n"));
        QVERIFY(!w.blinkingFlag);
        // The page may be deleted only after control is back in the event loop, hence the waiting
        // check. The old pointer is merely compared with the pages that are left and must not be
        // dereferenced here.
        QTRY_VERIFY(page == nullptr || !w.findChildren<instrumentPage*>().contains(page));

        // "Add System" opens the add dialog again.
        bool offered = false;
        drive::whenAddDialogOpen(w, offered, [] {});
        QTest::mouseClick(w.addInstBtn, Qt::LeftButton);
        QTRY_VERIFY(offered);
    }

    // Covers the user who removes the old instrument to make room and then connects nothing: the
    // removal stands and is not undone.
    void removeAndConnectThenCloseLeavesNoInstrument()
    {
        QVERIFY(saved::writeInstruments(home_, {saved::Record{}}));
        MainWindow& w = connectedWindow();
        w.set_UTC_Time_Timer->stop();
        bool limitShown = false;
        bool addShown = false;
        drive::whenOpen(
            w.instLimitPopup_Window, limitShown,
            [&] {
                QVERIFY(drive::buttonNamed(w.instLimitPopup_Window, "Remove and Connect"));
                drive::shot(w.instLimitPopup_Window, "8-limit");
                // Set up inside the limit popup's callback and before the click, because that
                // click removes the instrument and leads straight to the add dialog.
                drive::whenAddDialogOpen(w, addShown, [&] {
                    QCOMPARE(drive::screen(w), int(AddScreen::Initial));
                    QCOMPARE(w.numberOfInstruments, 0);
                    QVERIFY(drive::click(w.addInstrument_Window, "Close"));
                });
                QVERIFY(drive::click(w.instLimitPopup_Window, "Remove and Connect"));
            },
            [&w] { w.instLimitPopup_close(); });
        QTest::mouseClick(w.addInstBtn, Qt::LeftButton);
        QTRY_VERIFY(limitShown);
        // No waiting here: the add dialog has to have been opened and closed by the time the limit
        // popup's callback is done.
        QVERIFY(addShown);

        QCOMPARE(w.numberOfInstruments, 0);
        // The flag must not stay set after the dialog is closed without a new instrument.
        QVERIFY(!w.removeAndConnectFlag);
        QVERIFY(w.cancelScreenChange);
        QCOMPARE(w.addInstBtn->text(), QStringLiteral("  Add System"));
        QVERIFY(
            readText(home_.filePath("Settings/settings.txt")).contains("instrumentList = None\n"));
    }

    void aRemovalThatFailsLeavesThePopupClosable()
    {
        QVERIFY(saved::writeInstruments(home_, {saved::Record{}}));
        MainWindow& w = connectedWindow();
        w.set_UTC_Time_Timer->stop();
        bool tried = false;
        drive::whenOpen(
            w.RIP_Window, tried,
            [&] {
                // One instrument is registered, so number 3 lies outside the list. The call has to
                // report an IndexError and return instead of throwing.
                w.removeInstrument(3); // no such instrument
                // Both buttons must be usable after the failure; otherwise the user could neither
                // retry nor leave the popup.
                QVERIFY(w.RIP_cancel_Btn->isEnabled());
                QVERIFY(w.RIP_remove_Btn->isEnabled());
                QVERIFY(!drive::closed(w.RIP_Window));
                QVERIFY(w.latestError.contains("IndexError"));
                QVERIFY(drive::click(w.RIP_Window, "Close"));
            },
            [&w] { w.RIPCancel(); });
        // Returns only after the popup has been closed, which is why the next line can check the
        // result without waiting.
        w.removeInstrumentPopup(3);
        QVERIFY(tried);
        QVERIFY(w.blinkingFlag);
        QCOMPARE(w.numberOfInstruments, 1);
    }
};

// Supplies the main() with the application object that the windows, dialogs and mouse clicks in
// these tests need.
QTEST_MAIN(TestRegisterRemove)
#include "tst_registerRemove.moc"
