// The add-instrument dialog against simulated instruments on pseudo-terminals: the start-up
// autodetect, the listen after a power cycle, the manual connect, the result cards and what
// closing or aborting a search does.
#include "configuration/instrumentSettings.h"
#include "link/autodetectThread.h"
#include "link/serialLine.h"
#include "management/addDialog.h"
#include "management/addDialogDriver.h"
#include "management/connectRules.h"
#include "records/QORD_Class.h"
#include "records/directories.h"
#include "support/files.h"
#include "support/savedInstruments.h"
#include "support/screens.h"
#include "support/simProcess.h"
#include "support/testHome.h"
#include "support/threadSpy.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>

namespace {

constexpr int kSearchMs = 12000;     // a pass: the first tick, then probes of up to ~1 s each
constexpr int kPollingMs = 8000;     // the first good polls after Save
constexpr int kListenMs = 20000;     // twelve attempts at most
constexpr int kWindowEndsMs = 30000; // a power-cycled unit returns to its own line after 10 s

// Joins the names with colons into one environment variable, so {"/a", "/b"} becomes "/a:/b" and
// an empty list leaves an empty value. The variable belongs to the process and outlives a test,
// which is why init() empties it. Set it before the window is built, or before a refresh button is
// clicked.
void setExtraPorts(const QStringList& ports)
{
    qputenv("TESSEL_EXTRA_PORTS", ports.join(u':').toUtf8());
}

// Reads one label of a result card; `field` picks which. Cards count from 1, as
// resultsIndexSelected does, so card 1 is autodetectCards[0], and card 0 would wrap round to a
// huge index. A label that does not exist, or went with its dialog, reads as empty text, so a
// caller cannot tell it from an empty label.
QString cardText(const MainWindow& w, int card,
                 QPointer<QLabel> MainWindow::ResultCardWidgets::*field)
{
    const QPointer<QLabel>& label = w.autodetectCards[size_t(card - 1)].*field;
    return label ? label->text() : QString();
}

// Asks for isHidden(), not isVisible(): a card on the results page that is not in front is
// invisible without being hidden. With three results, card 3 has to count as shown while the first
// page, with cards 1 and 2, is still up.
bool cardShown(const MainWindow& w, int card)
{
    const QPointer<QWidget>& widget = w.autodetectCards[size_t(card - 1)].Widget;
    return widget && !widget->isHidden();
}

} // namespace

class TestAddInstrument : public QObject {
    Q_OBJECT

    TestHome home_;
    // firstStart() hands out a reference to this window, good until cleanup() resets the pointer.
    // Declared after home_, so it is destroyed before the folder it works in.
    std::unique_ptr<MainWindow> window_;

    // The window of a first start; its add dialog opens as soon as the event loop runs.
    MainWindow& firstStart()
    {
        window_ = std::make_unique<MainWindow>(1920, 1080);
        window_->mainScreenInit();
        // The dialog is not open yet at this point, so the caller still has time to arm its steps
        // and attach its spies before it first runs the event loop.
        return *window_;
    }

private slots:
    void init()
    {
        // One folder serves the whole class, so what an earlier test saved has to go: with an
        // instrument on record, the next window would not be a first start and would not open the
        // dialog by itself.
        QVERIFY(freshProgramFolder(home_));
        setExtraPorts({});
    }
    // Runs once the test function has returned, after a failed check too. The SimProcess objects
    // are locals of the test, so by now they are gone and the window is the last to go.
    void cleanup() { window_.reset(); }

    void theFirstStartSearchesAndSavesTheChosenInstrument()
    {
        SimProcess shadowband({.model = "vq27", .serial = 1111, .firmware = 105});
        SimProcess sensorSystem({.model = "vq38", .serial = 2222, .firmware = 107});
        QVERIFY2(shadowband.start(), qPrintable(shadowband.error()));
        QVERIFY2(sensorSystem.start(), qPrintable(sensorSystem.error()));
        setExtraPorts({shadowband.link(), sensorSystem.link()});

        MainWindow& w = firstStart();
        bool done = false;
        // Kept outside the steps because the card labels go with the dialog, while the checks
        // after it need to know which of the two instruments was saved.
        QString card1Serial;
        drive::whenAddDialogOpen(w, done, [&] {
            QElapsedTimer open;
            open.start();
            // Measured against the tick itself: on a loaded machine the dialog may be seen open
            // late, closer to the first tick than the half second the tick interval promises.
            const int toFirstTick = w.set_UTC_Time_Timer->remainingTime();
            QCOMPARE(drive::screen(w), int(AddScreen::Initial));
            drive::shot(w.addInstrument_Window, "1-initial");
            QTRY_COMPARE_WITH_TIMEOUT(drive::screen(w), int(AddScreen::Searching), 3000);
            // The first tick, not the opening, starts the search.
            // A coarse timer may fire up to 5 % of its second early.
            constexpr int kCoarseSlackMs = 50;
            // remainingTime() is -1 for a timer that is not running, so this also proves that the
            // tick was really pending when the dialog was seen.
            QVERIFY(toFirstTick >= 0);
            // With the tick due after 480 ms, the search screen may show from 430 ms on; any
            // sooner means that something other than the tick started it.
            QVERIFY2(open.elapsed() >= toFirstTick - kCoarseSlackMs,
                     qPrintable(QStringLiteral("%1 ms, tick due after %2 ms")
                                    .arg(open.elapsed())
                                    .arg(toFirstTick)));
            drive::shot(w.addInstrument_Window, "2-searching");
            QVERIFY(w.abortAutodetectTimer->isActive());
            QCOMPARE(w.abortAutodetectTimer->interval(), kAbortAutodetectMs);

            QTRY_COMPARE_WITH_TIMEOUT(drive::screen(w), int(AddScreen::Results), kSearchMs);
            drive::shot(w.addInstrument_Window, "3-results-two");
            QVERIFY(!w.abortAutodetectTimer->isActive());
            // The two probes may answer in either order, so the models are looked for on both
            // cards and not expected on a certain one.
            const QStringList models = {cardText(w, 1, &MainWindow::ResultCardWidgets::model_LE),
                                        cardText(w, 2, &MainWindow::ResultCardWidgets::model_LE)};
            QVERIFY2(models.contains("VQ-27SR Plus+") && models.contains("VQ38-Plus+"),
                     qPrintable(models.join(", ")));
            for (int card = 1; card <= 2; ++card) {
                // The model on the card decides which simulator it must match. Serial number,
                // firmware, port and picture then all have to belong to that same one, so answers
                // mixed up between two probes fail here.
                const bool vq27 =
                    cardText(w, card, &MainWindow::ResultCardWidgets::model_LE) == "VQ-27SR Plus+";
                const SimProcess& sim = vq27 ? shadowband : sensorSystem;
                QCOMPARE(cardText(w, card, &MainWindow::ResultCardWidgets::SN_LE),
                         vq27 ? "1111" : "2222");
                QCOMPARE(cardText(w, card, &MainWindow::ResultCardWidgets::FV_LE),
                         vq27 ? "105" : "107");
                QCOMPARE(cardText(w, card, &MainWindow::ResultCardWidgets::comport_LE), sim.link());
                QVERIFY(showsPicture(w.autodetectCards[size_t(card - 1)].Img,
                                     vq27 ? "VQ27Plus.jpg" : "VQ38Plus.png"));
            }
            QCOMPARE(w.resultsIndexSelected, 1);
            QVERIFY(w.autodetectCards[0].widget_inner->styleSheet().contains("3px solid #009ADC"));
            QVERIFY(cardShown(w, 2));
            QVERIFY(!cardShown(w, 3));
            QVERIFY(!cardShown(w, 4));
            // A page holds two cards, so two results leave nothing to turn to and both arrows stay
            // dead.
            QVERIFY(!w.autodetect_rightArrowBtn->isEnabled());
            QVERIFY(!w.autodetect_leftArrowBtn->isEnabled());

            card1Serial = cardText(w, 1, &MainWindow::ResultCardWidgets::SN_LE);
            // No card was clicked, so Save takes the preselected card 1, whose serial number was
            // noted just before.
            QVERIFY(drive::click(w.addInstrument_Window, "Save"));
            QTRY_VERIFY(drive::closed(w.addInstrument_Window));
            // Until the first good poll the page says it is on its way.
            instrumentPage* page = w.arrayOfInstPages.value(0);
            QVERIFY(page);
            QCOMPARE(page->CommStatus_LE->text(), QStringLiteral("Connecting..."));
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, kSearchMs + 5000);
        // After a failed step there may be no page and no serial number: value(0) would give null
        // to the reads below, and an empty card1Serial would pass for the second simulator.
        if (QTest::currentTestFailed())
            return;

        const bool vq27 = card1Serial == "1111";
        const QString model = vq27 ? "VQ-27SR Plus+" : "VQ38-Plus+";
        // The model without its space, an underscore and the serial number: "VQ-27SR Plus+" with
        // 1111 gives "VQ-27SRPlus+_1111". The same name serves the data folder and the settings
        // record. remove() changes the string it is called on, hence the copy that leaves `model`
        // whole for the record check.
        const QString fileName = QString(model).remove(u' ') + u'_' + card1Serial;
        const SimProcess& chosen = vq27 ? shadowband : sensorSystem;
        QCOMPARE(w.numberOfInstruments, 1);
        QCOMPARE(w.stack2->currentWidget(), w.arrayOfInstPages.value(0));
        QCOMPARE(w.btnSelected, QStringLiteral("Inst1"));
        QCOMPARE(w.addInstBtn->text(), QStringLiteral("  Add New System"));
        QVERIFY(QFileInfo(home_.filePath("Data/" + fileName)).isDir());
        const QString settings = readText(home_.filePath("Settings/settings.txt"));
        // The line break is part of the match, so the list has to end after this one entry; a
        // second instrument saved by mistake would fail it.
        QVERIFY2(settings.contains("instrumentList = " + QString(model).remove(u' ') + "\n"),
                 qPrintable(settings));
        QVERIFY(settings.contains("serialNoList = " + card1Serial + "\n"));
        const QString record = readText(home_.filePath("Settings/" + fileName + ".txt"));
        // Nobody typed the line settings: for an instrument found by autodetect, the program
        // itself fills in 19200 baud, even parity, one stop bit and node 1. Each line is matched
        // with its line break, so "node = 12" would not pass for "node = 1".
        for (const QString& line :
             {"model = " + model, "serialNo = " + card1Serial, "comport = " + chosen.link(),
              QStringLiteral("baudrate = 19200"), QStringLiteral("parity = Even"),
              QStringLiteral("stopbits = 1"), QStringLiteral("node = 1")})
            QVERIFY2(record.contains(line + "\n"), qPrintable(line + " in\n" + record));

        QTRY_COMPARE_WITH_TIMEOUT(w.arrayOfInstPages.value(0)->CommStatus_LE->text(),
                                  QStringLiteral("Connected"), kPollingMs);
    }

    void aListenFindsAnInstrumentOfUnknownSettings()
    {
        // Node 7 and 38400 baud keep this unit out of autodetect's reach, so only the listen after
        // a power cycle can find it.
        SimProcess sim({.model = "vq27", .serial = 3333, .node = 7, .baud = 38400});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        setExtraPorts({sim.link()});

        MainWindow& w = firstStart();
        bool done = false;
        drive::whenAddDialogOpen(w, done, [&] {
            // At the listen settings nobody answers: autodetect offers the listen.
            QTRY_COMPARE_WITH_TIMEOUT(drive::screen(w), int(AddScreen::Listen), kSearchMs);
            QVERIFY(w.newInstrumentComport_CB);
            QCOMPARE(w.newInstrumentComport_CB->itemText(0), QStringLiteral("- Select -"));
            selectItem(w.newInstrumentComport_CB, sim.link());
            drive::shot(w.addInstrument_Window, "5-listen");
            // The power cycle comes last before the click because it opens a listen window of
            // limited length; choosing the port and taking the picture first costs none of it.
            QCOMPARE(sim.command("power-cycle"), QStringList{});
            QVERIFY(drive::clickNamed(w.addInstrument_Window, "listenConnect_Btn"));
            QCOMPARE(drive::screen(w), int(AddScreen::Searching));
            QTRY_COMPARE_WITH_TIMEOUT(drive::screen(w), int(AddScreen::Results), kListenMs);
            QCOMPARE(w.addingCheckpoint, QStringLiteral("listen"));
            QCOMPARE(cardText(w, 1, &MainWindow::ResultCardWidgets::SN_LE), QStringLiteral("3333"));
            QCOMPARE(cardText(w, 1, &MainWindow::ResultCardWidgets::comport_LE), sim.link());
            QVERIFY(drive::click(w.addInstrument_Window, "Save"));
        });
        // Covers both stages in a row, the search that fails and the listen that follows: 12 s and
        // 20 s make 32 s.
        QTRY_VERIFY_WITH_TIMEOUT(done, kSearchMs + kListenMs);
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(w.numberOfInstruments, 1);
        const QORD& record = *w.arrayOfInstruments.front();
        // The record takes the settings the instrument reported, 38400 baud and node 7, not those
        // of the listen line they were read over. Storing the latter would lose the unit as soon
        // as its listen window closes.
        QCOMPARE(record.baudrate, 38400);
        QCOMPARE(record.node, 7);
        QCOMPARE(record.parity, Parity::Even);
        QCOMPARE(record.stopbits, StopBits::One);
        QVERIFY(readText(record.recordFilePath()).contains("baudrate = 38400\n"));
        // Once the unit's listen window is over it answers at its own settings, and so the polls.
        QTRY_COMPARE_WITH_TIMEOUT(w.arrayOfInstPages.value(0)->CommStatus_LE->text(),
                                  QStringLiteral("Connected"), kWindowEndsMs);
    }

    void aListenThatFindsNothingUsableGivesUp_data()
    {
        QTest::addColumn<bool>("withInstrument");
        QTest::newRow("no port chosen: twelve failed attempts") << false;
        QTest::newRow("a parity code that names no parity") << true;
    }
    void aListenThatFindsNothingUsableGivesUp()
    {
        QFETCH(bool, withInstrument);
        SimProcess sim({.model = "vq27", .serial = 4444});
        if (withInstrument) {
            QVERIFY2(sim.start(), qPrintable(sim.error()));
            QCOMPARE(sim.command("set parityStopbits 999"), QStringList{});
            sim.command("power-cycle");
            setExtraPorts({sim.link()});
        }
        MainWindow& w = firstStart();
        ThreadSpy attempts(w.listenThread, &QThread::started);
        bool done = false;
        drive::whenAddDialogOpen(w, done, [&] {
            w.set_UTC_Time_Timer->stop(); // no start-up search here
            w.newInstPopupLayout->unplugReplugScreen();
            if (withInstrument)
                selectItem(w.newInstrumentComport_CB, sim.link());
            QVERIFY(drive::clickNamed(w.addInstrument_Window, "listenConnect_Btn"));
            QTRY_COMPARE_WITH_TIMEOUT(drive::screen(w), int(AddScreen::NoInstruments), kListenMs);
            QCOMPARE(attempts.count(), 12);
            QVERIFY(cardText(w, 1, &MainWindow::ResultCardWidgets::model_LE).isEmpty());
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, kListenMs + 2000);
        QCOMPARE(w.numberOfInstruments, 0);
    }

    // A networked instrument is added like one on a cable: the address stands in for the port,
    // the same probe runs, Save stores the address, and the settings page greys what a Modbus
    // TCP gateway sets itself. A malformed address is told and probes nothing.
    void aManualConnectTakesANetworkAddress_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("lineSettingsApply");
        QTest::newRow("rtu over tcp") << "tcp" << true;
        QTest::newRow("modbus tcp") << "modbus-tcp" << false;
    }
    void aManualConnectTakesANetworkAddress()
    {
        QFETCH(QString, kind);
        QFETCH(bool, lineSettingsApply);
        SimProcess sim({.model = "vq38",
                        .serial = 4242,
                        .node = 3,
                        .tcpPort = 0,
                        .modbusTcpPort = 0,
                        .pty = false});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        const QString address = kind == "tcp" ? sim.tcpAddress() : sim.modbusTcpAddress();

        MainWindow& w = firstStart();
        bool done = false;
        drive::whenAddDialogOpen(w, done, [&] {
            w.set_UTC_Time_Timer->stop();
            QVERIFY(drive::clickNamed(w.addInstrument_Window, "initialManualAdd_Btn"));
            QCOMPARE(drive::screen(w), int(AddScreen::Manual));
            auto* field = w.addInstrument_Window->findChild<QLineEdit*>("manualAddAddress_LE");
            auto* problem = w.addInstrument_Window->findChild<QLabel*>("manualAddAddress_Lbl");
            QVERIFY(field && problem);

            field->setText("tcp://[::1]502");
            QVERIFY(drive::clickNamed(w.addInstrument_Window, "manualConnect_Btn"));
            QCOMPARE(drive::screen(w), int(AddScreen::Manual));
            QVERIFY(!problem->isHidden());
            QVERIFY2(problem->text().contains("brackets"), qPrintable(problem->text()));

            field->setText(address);
            selectItem(w.manualAddNode_CB, "3");
            QVERIFY(drive::clickNamed(w.addInstrument_Window, "manualConnect_Btn"));
            QVERIFY(problem->isHidden());
            QTRY_COMPARE_WITH_TIMEOUT(drive::screen(w), int(AddScreen::Results), kSearchMs);
            QCOMPARE(cardText(w, 1, &MainWindow::ResultCardWidgets::model_LE),
                     QStringLiteral("VQ38-Plus+"));
            QVERIFY(drive::click(w.addInstrument_Window, "Save"));
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, kSearchMs + 2000);
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(w.numberOfInstruments, 1);
        const QORD& record = *w.arrayOfInstruments.front();
        QCOMPARE(record.comport, address);
        QCOMPARE(record.node, 3);
        instrumentPage* page = w.arrayOfInstPages.value(0);
        QCOMPARE(page->comport_CB->currentText(), address);
        QCOMPARE(page->Baudrate_CB->isEnabled(), lineSettingsApply);
        QCOMPARE(page->Parity_CB->isEnabled(), lineSettingsApply);
        QCOMPARE(page->stopBits_CB->isEnabled(), lineSettingsApply);
        QCOMPARE(page->Baudrate_CB->toolTip().contains("gateway"), !lineSettingsApply);
        QVERIFY(page->MODBUS_CB->isEnabled());
        // A refresh of the port list keeps the address.
        w.refreshComports(page->comport_CB);
        QCOMPARE(page->comport_CB->currentText(), address);
        w.set_UTC_Time_Timer->start();
        QTRY_COMPARE_WITH_TIMEOUT(page->CommStatus_LE->text(), QStringLiteral("Connected"),
                                  kPollingMs);
        QCOMPARE(page->instSerialNo_LE->text(), QStringLiteral("4242"));
    }

    void aManualConnectUsesTheTypedSettings()
    {
        // Each line setting differs from the ones autodetect uses, so a connect that ignored a
        // typed value would not reach this unit.
        SimProcess sim({.model = "vq38",
                        .serial = 5555,
                        .node = 12,
                        .baud = 57600,
                        .parity = 'O',
                        .stopbits = 2});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        setExtraPorts({sim.link()});

        MainWindow& w = firstStart();
        bool done = false;
        drive::whenAddDialogOpen(w, done, [&] {
            w.set_UTC_Time_Timer->stop();
            QVERIFY(drive::clickNamed(w.addInstrument_Window, "initialManualAdd_Btn"));
            QCOMPARE(drive::screen(w), int(AddScreen::Manual));
            QCOMPARE(w.manualAddBaudrate_CB->currentText(), QStringLiteral("9600"));
            // One entry for each node from 1 to 99, so an entry's index is the node less one.
            QCOMPARE(w.manualAddNode_CB->count(), 99);
            drive::shot(w.addInstrument_Window, "6-manual");

            // Still "- Select -": no port of that name, so no instrument, at once.
            QElapsedTimer clock;
            clock.start();
            QVERIFY(drive::clickNamed(w.addInstrument_Window, "manualConnect_Btn"));
            QTRY_COMPARE_WITH_TIMEOUT(drive::screen(w), int(AddScreen::NoInstruments), 2000);
            QVERIFY(clock.elapsed() < 1000);
            drive::shot(w.addInstrument_Window, "4-no-instruments");

            // The screen without instruments leads back to the manual one, so a wrong choice can
            // be corrected without opening the dialog again.
            QVERIFY(drive::click(w.addInstrument_Window, "Manually Add"));
            QCOMPARE(drive::screen(w), int(AddScreen::Manual));
            selectItem(w.manualAddComport_CB, sim.link());
            selectItem(w.manualAddBaudrate_CB, "57600");
            selectItem(w.manualAddParity_CB, "ODD");
            selectItem(w.manualAddStopbits_CB, "2");
            selectItem(w.manualAddNode_CB, "12");
            QVERIFY(drive::clickNamed(w.addInstrument_Window, "manualConnect_Btn"));
            // The screen stays while the probe runs.
            QCOMPARE(drive::screen(w), int(AddScreen::Manual));
            QTRY_COMPARE_WITH_TIMEOUT(drive::screen(w), int(AddScreen::Results), kSearchMs);
            drive::shot(w.addInstrument_Window, "3-results-one");
            QCOMPARE(cardText(w, 1, &MainWindow::ResultCardWidgets::model_LE),
                     QStringLiteral("VQ38-Plus+"));
            QCOMPARE(w.resultsIndexSelected, 1);
            QVERIFY(!cardShown(w, 2));
            QVERIFY(drive::click(w.addInstrument_Window, "Save"));
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, kSearchMs + 2000);
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(w.numberOfInstruments, 1);
        const QORD& record = *w.arrayOfInstruments.front();
        QCOMPARE(record.comport, sim.link());
        QCOMPARE(record.baudrate, 57600);
        QCOMPARE(record.parity, Parity::Odd);
        QCOMPARE(record.stopbits, StopBits::Two);
        QCOMPARE(record.node, 12);
        instrumentPage* page = w.arrayOfInstPages.value(0);
        // The page's own boxes must show what was typed in the dialog. They are checked by index:
        // node 12 sits at 11, odd parity at 2 and two stop bits at 1.
        QCOMPARE(page->Baudrate_CB->currentText(), QStringLiteral("57600"));
        QCOMPARE(page->MODBUS_CB->currentIndex(), 11);
        QCOMPARE(page->Parity_CB->currentIndex(), 2);
        QCOMPARE(page->stopBits_CB->currentIndex(), 1);
        // The steps stopped this timer to hold off the start-up search. It has to run again before
        // the wait below, which depends on the instrument being polled.
        w.set_UTC_Time_Timer->start();
        QTRY_COMPARE_WITH_TIMEOUT(page->CommStatus_LE->text(), QStringLiteral("Connected"),
                                  kPollingMs);
    }

    // Answers fed to the handler as the probes would give them: "code/serial" or "fail".
    void aPassEndsOnTheScreenItsAnswersCallFor_data()
    {
        QTest::addColumn<QString>("checkpoint");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("screen");
        QTest::addColumn<QStringList>("models");
        QTest::newRow("two ports, one instrument on the second")
            << "auto" << QStringList{"fail", "3/1234"} << int(AddScreen::Results)
            << QStringList{"VQ-27SR Plus+"};
        // Code 7 belongs to no known model: its card shows the code itself as the name and
        // blank.png as the picture, and can still be chosen.
        QTest::newRow("three found: a second page")
            << "auto" << QStringList{"3/1", "9002/2", "fail", "7/3"} << int(AddScreen::Results)
            << QStringList{"VQ-27SR Plus+", "VQ38-Plus+", "7"};
        // There are four cards, so the fifth answer is dropped without disturbing the first four
        // or the end of the pass.
        QTest::newRow("five found: the fifth fills nothing")
            << "auto" << QStringList{"3/1", "3/2", "3/3", "3/4", "3/5"} << int(AddScreen::Results)
            << QStringList{"VQ-27SR Plus+", "VQ-27SR Plus+", "VQ-27SR Plus+", "VQ-27SR Plus+"};
        QTest::newRow("the registered one is not offered")
            << "auto" << QStringList{"3/9999", "9002/2"} << int(AddScreen::Results)
            << QStringList{"VQ38-Plus+"};
        // The checkpoint decides where a pass without a usable answer ends: autodetect goes on to
        // offer the listen, while a manual connect ends on the screen without instruments.
        QTest::newRow("autodetect without answers: listen")
            << "auto" << QStringList{"fail", "fail"} << int(AddScreen::Listen) << QStringList{};
        QTest::newRow("only the registered one: listen")
            << "auto" << QStringList{"3/9999"} << int(AddScreen::Listen) << QStringList{};
        QTest::newRow("a failed manual connect")
            << "manual" << QStringList{"fail"} << int(AddScreen::NoInstruments) << QStringList{};
    }
    void aPassEndsOnTheScreenItsAnswersCallFor()
    {
        QFETCH(QString, checkpoint);
        QFETCH(QStringList, answers);
        QFETCH(int, screen);
        QFETCH(QStringList, models);
        MainWindow& w = firstStart();
        bool done = false;
        drive::whenAddDialogOpen(w, done, [&] {
            w.set_UTC_Time_Timer->stop();
            w.serialNoList = {"9999"}; // registered, as far as the handler looks
            w.addingCheckpoint = checkpoint;
            // The handler counts answers here and ends the pass when the count reaches the number
            // of ports it is given, so the count has to start at zero.
            w.comportsChecked = 0;
            QStringList ports;
            // The list is complete before the first answer goes in. Were it filled along the way,
            // the first call would see a single port and end the pass at once.
            for (int i = 0; i < int(answers.size()); ++i)
                ports << QStringLiteral("/dev/port%1").arg(i);
            for (int i = 0; i < int(answers.size()); ++i) {
                QCOMPARE(drive::screen(w), int(AddScreen::Initial)); // nothing before the last
                const bool failed = answers[i] == "fail";
                // An answer splits at the slash: "9002/2" gives model code 9002 and serial number
                // 2. A failed one passes empty texts with the error flag set, as a probe without
                // an answer would.
                w.autoDetectResult(
                    ports[i], ports, failed ? "" : answers[i].section(u'/', 1), failed ? "" : "101",
                    failed ? "" : answers[i].section(u'/', 0, 0), failed, failed ? "Error" : "");
            }
            QCOMPARE(drive::screen(w), screen);
            // value() gives an empty string past the end of the list, so unused cards are checked
            // as well: with two models, cards 3 and 4 must be empty.
            for (int card = 1; card <= 4; ++card)
                QCOMPARE(cardText(w, card, &MainWindow::ResultCardWidgets::model_LE),
                         models.value(card - 1));
            if (screen != int(AddScreen::Results))
                return;
            QCOMPARE(w.resultsIndexSelected, 1);
            QString firstShown;
            // Finds the answer that should have filled card 1, passing over failures and the
            // registered serial number: from "3/9999" and "9002/2" it takes 9002.
            for (const QString& answer : std::as_const(answers))
                if (answer != "fail" && !answer.endsWith("/9999") && firstShown.isEmpty())
                    firstShown = answer.section(u'/', 0, 0);
            QVERIFY(showsPicture(w.autodetectCards[0].Img, recogniseModel(firstShown).picture));
            for (int card = 2; card <= 4; ++card)
                QCOMPARE(cardShown(w, card), card <= models.size());
            // Two cards to a page, so the third result is the first to need another page and a
            // live right arrow.
            const bool secondPage = models.size() >= 3;
            QCOMPARE(w.autodetect_rightArrowBtn->isEnabled(), secondPage);
            QVERIFY(!w.autodetect_leftArrowBtn->isEnabled());
            if (!secondPage)
                return;
            if (models.size() == 3) {
                QVERIFY(showsPicture(w.autodetectCards[2].Img, "blank.png"));
                drive::shot(w.addInstrument_Window, "3-results-three");
            }
            QTest::mouseClick(w.autodetect_rightArrowBtn, Qt::LeftButton);
            QCOMPARE(w.resultsWidget->currentIndex(), 1);
            QVERIFY(!w.autodetect_rightArrowBtn->isEnabled());
            QVERIFY(w.autodetect_leftArrowBtn->isEnabled());
            if (models.size() == 3)
                drive::shot(w.addInstrument_Window, "3-results-three-page2");
            // The selection counts over all pages: the first card of the second page is number 3,
            // not 1. Choosing it must also give card 1, now out of sight, its thin border back, or
            // two cards would look chosen.
            QTest::mouseClick(w.autodetectCards[2].Widget, Qt::LeftButton);
            QCOMPARE(w.resultsIndexSelected, 3);
            QVERIFY(w.autodetectCards[2].widget_inner->styleSheet().contains("3px"));
            QVERIFY(w.autodetectCards[0].widget_inner->styleSheet().contains("1px solid gray"));
            QTest::mouseClick(w.autodetect_leftArrowBtn, Qt::LeftButton);
            QCOMPARE(w.resultsWidget->currentIndex(), 0);
            QVERIFY(w.autodetect_rightArrowBtn->isEnabled());
            QVERIFY(!w.autodetect_leftArrowBtn->isEnabled());
        });
        QTRY_VERIFY(done);
    }

    void refreshingAPortListReadsThePortsNow_data()
    {
        QTest::addColumn<QString>("refresh");
        QTest::addColumn<int>("screen");
        QTest::newRow("listen screen")
            << "newInstrumentComport_CB_refresh" << int(AddScreen::Listen);
        QTest::newRow("manual add") << "manualAddComport_CB_refresh" << int(AddScreen::Manual);
    }
    void refreshingAPortListReadsThePortsNow()
    {
        QFETCH(QString, refresh);
        QFETCH(int, screen);
        setExtraPorts({"/tmp/tessel-no-such-port-1"});
        MainWindow& w = firstStart();
        bool done = false;
        drive::whenAddDialogOpen(w, done, [&] {
            w.set_UTC_Time_Timer->stop();
            w.newInstPopupLayout->setCurrentIndex(screen);
            // data() gives both branches the same plain pointer type.
            QComboBox* list = screen == int(AddScreen::Listen) ? w.newInstrumentComport_CB.data()
                                                               : w.manualAddComport_CB.data();
            // findText() gives -1 for a missing entry and 0 is "- Select -", so anything above 0
            // is a real port entry.
            QVERIFY(list->findText("/tmp/tessel-no-such-port-1") > 0);
            // Moves the choice off the first entry, so that the index 0 checked at the end proves
            // that the refresh reset it.
            list->setCurrentIndex(list->count() - 1);
            setExtraPorts({"/tmp/tessel-no-such-port-2", "/tmp/tessel-no-such-port-3"});
            QVERIFY(drive::clickNamed(w.addInstrument_Window, refresh));
            QStringList items;
            for (int i = 0; i < list->count(); ++i)
                items << list->itemText(i);
            // Compared with a fresh reading, so that ports this machine really has do no harm. The
            // two checks below name the test's own ports, in case that reading were itself out of
            // date.
            QCOMPARE(items, QStringList{"- Select -"} + availablePortNames());
            QVERIFY(items.contains("/tmp/tessel-no-such-port-3"));
            QVERIFY(!items.contains("/tmp/tessel-no-such-port-1"));
            QCOMPARE(list->currentIndex(), 0);
        });
        QTRY_VERIFY(done);
    }

    // A port the system refuses this user looks like an absent instrument unless the dialog
    // says why; the screens a manual connect and a search end on both say it, and so does the
    // log.
    void aRefusedPortNamesTheDialoutFix()
    {
        setExtraPorts({});
        MainWindow& w = firstStart();
        bool done = false;
        drive::whenAddDialogOpen(w, done, [&] {
            w.set_UTC_Time_Timer->stop();
            const auto advice = [&] {
                return w.newInstPopupLayout->findChildren<QLabel*>(adddialog::kPermissionAdviceName);
            };
            // One label on each of the two screens, both hidden until a port has been refused.
            QCOMPARE(advice().size(), 2);
            for (QLabel* label : advice())
                QVERIFY(label->isHidden());

            // A manual connect's probe, refused: its answer goes through the dialog's wiring.
            auto* probe = new autodetectThread(&w);
            probe->comport = QStringLiteral("/dev/ttyUSB7");
            probe->errorFlag = true;
            probe->permissionDenied = true;
            w.addingCheckpoint = kCheckpointManual;
            w.arrayOfAutodetectThreads.append(probe);
            w.comportsChecked = 0;
            // Connects the probe's notBusy to the dialog's handler, with a list of one port so
            // that this single answer ends the pass. It has to come before the emit, or nobody
            // would hear it.
            adddialog::answerTo(w, probe, {probe->comport}, w.autodetectPass);
            emit probe->notBusy();

            // Checked without a wait, because the probe object lives in this thread and its signal
            // runs the handler before emit returns.
            QCOMPARE(w.newInstPopupLayout->currentIndex(), int(AddScreen::NoInstruments));
            for (QLabel* label : advice()) {
                QVERIFY(!label->isHidden());
                QVERIFY2(label->text().contains(
                             "Permission denied: add your user to the 'dialout' group and log in "
                             "again"),
                         qPrintable(label->text()));
                QVERIFY(label->text().contains("/dev/ttyUSB7"));
            }
            const QStringList logged = home_.errorLogLines().filter("dialout");
            // One line for the refused port, although two labels carry the advice.
            QCOMPARE(logged.size(), 1);
            QVERIFY(logged.first().contains("/dev/ttyUSB7"));
        });
        QTRY_VERIFY(done);
    }

    void withEveryPortInUseTheSearchFindsNothingToAsk()
    {
        const QStringList platform = availablePortNames();
        // The single record written below can occupy only one port. A second one would be free,
        // get probed and spoil the case.
        if (platform.size() > 1)
            QSKIP("this machine lists more than one serial port");
        saved::Record r;
        r.comport = platform.value(0, QStringLiteral("None"));
        // Has to be written before the window is built and reads its instruments. With one on
        // record this is no first start, so the dialog does not open by itself and firstStart() is
        // not used.
        QVERIFY(saved::writeInstruments(home_, {r}));
        window_ = std::make_unique<MainWindow>(1920, 1080);
        MainWindow& w = *window_;
        w.mainScreenInit();
        w.set_UTC_Time_Timer->stop();
        bool done = false;
        drive::whenAddDialogOpen(w, done, [&] {
            QElapsedTimer clock;
            clock.start();
            QVERIFY(drive::clickNamed(w.addInstrument_Window, "initialAutodetect_Btn"));
            QCOMPARE(drive::screen(w), int(AddScreen::Searching));
            QVERIFY(w.arrayOfAutodetectThreads.isEmpty()); // the registered port is not probed
            QTRY_COMPARE_WITH_TIMEOUT(drive::screen(w), int(AddScreen::NoInstruments), 2000);
            // With no port to ask, the search screen still stays up for a moment instead of
            // flashing past. The clock started before the click, and 50 ms are allowed for an
            // early timer.
            QVERIFY(clock.elapsed() >= kNoPortPauseMs - 50);
        });
        // Returns only once the dialog has closed, so the steps have run by then and `done` needs
        // no waiting. They must be armed before this call, which blocks.
        w.addInstrumentPopup();
        QVERIFY(done);
    }

    void closeEndsTheSearchAndLaterAnswersFillNothing()
    {
        SimProcess sim({.model = "vq27", .serial = 6666});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        // Slowed so that the probe is still at work when Close is clicked.
        sim.command("fault slow 300");
        setExtraPorts({sim.link()});
        MainWindow& w = firstStart();
        bool done = false;
        // Guarded pointers, because the window may delete its probes once the dialog has closed; a
        // probe that is gone counts as finished below.
        QList<QPointer<autodetectThread>> probes;
        drive::whenAddDialogOpen(w, done, [&] {
            w.set_UTC_Time_Timer->stop();
            QVERIFY(drive::clickNamed(w.addInstrument_Window, "initialAutodetect_Btn"));
            QCOMPARE(drive::screen(w), int(AddScreen::Searching));
            for (autodetectThread* probe : std::as_const(w.arrayOfAutodetectThreads))
                probes << probe;
            QVERIFY(drive::click(w.addInstrument_Window, "Close"));
            QTRY_VERIFY(drive::closed(w.addInstrument_Window));
        });
        QTRY_VERIFY(done);
        QVERIFY(w.cancelScreenChange);
        QVERIFY(!w.abortAutodetectTimer->isActive());
        // The answers of the closed dialog's probes arrive and find no cards.
        QTRY_VERIFY_WITH_TIMEOUT(std::none_of(probes.begin(), probes.end(),
                                              [](const auto& p) { return p && p->isRunning(); }),
                                 5000);
        // A finished thread may have left its answer in the event queue. This lets it arrive
        // before the checks that it changed nothing.
        QTest::qWait(50);
        QCOMPARE(w.numberOfInstruments, 0);
        // A search the user closes is no error; the flag goes up when a search is cut off by the
        // abort timer, as in the next test.
        QVERIFY(!w.blinkingFlag);
    }

    void theAbortTimerEndsASearchThatDoesNotFinish()
    {
        SimProcess sim({.model = "vq27", .serial = 7777});
        QVERIFY2(sim.start(), qPrintable(sim.error()));
        sim.command("fault slow 400");
        setExtraPorts({sim.link()});
        MainWindow& w = firstStart();
        bool done = false;
        drive::whenAddDialogOpen(w, done, [&] {
            w.set_UTC_Time_Timer->stop();
            QVERIFY(drive::clickNamed(w.addInstrument_Window, "initialAutodetect_Btn"));
            QVERIFY(w.abortAutodetectTimer->isActive());
            // What the timer's time-out does, without waiting for it.
            QVERIFY(
                QMetaObject::invokeMethod(w.abortAutodetectTimer, "timeout", Qt::DirectConnection));
            // The direct call runs the time-out's handler to its end, so the dialog must be closed
            // and each probe joined by now, and neither check waits.
            QVERIFY(drive::closed(w.addInstrument_Window));
            for (autodetectThread* probe : std::as_const(w.arrayOfAutodetectThreads))
                QVERIFY(!probe->isRunning());
        });
        QTRY_VERIFY(done);
        QVERIFY(w.cancelScreenChange);
        QVERIFY(w.blinkingFlag);
        QVERIFY(w.latestError.contains("TimeoutError"));
        QVERIFY(!home_.errorLogLines().filter("did not end within").isEmpty());
        QTest::qWait(50);
        QCOMPARE(w.numberOfInstruments, 0);
    }

    void closingTheWindowDuringAutodetectWaitsForEveryProbe()
    {
        SimProcess first({.model = "vq27", .serial = 8881});
        SimProcess second({.model = "vq38", .serial = 8882});
        QVERIFY2(first.start(), qPrintable(first.error()));
        QVERIFY2(second.start(), qPrintable(second.error()));
        first.command("fault slow 400");
        second.command("fault slow 400");
        setExtraPorts({first.link(), second.link()});
        MainWindow& w = firstStart();
        bool done = false;
        drive::whenAddDialogOpen(w, done, [&] {
            // The timer is left running in this test, because closing the window has to stop it,
            // as checked at the end.
            QVERIFY(drive::clickNamed(w.addInstrument_Window, "initialAutodetect_Btn"));
            int running = 0;
            for (autodetectThread* probe : std::as_const(w.arrayOfAutodetectThreads))
                running += probe->isRunning();
            // At least two, not exactly two: serial ports of the machine itself are probed as
            // well.
            QVERIFY(running >= 2);
            // close() must not return before each probe has ended. Qt ends the program when a
            // QThread is destroyed while it still runs, and these threads would otherwise outlive
            // their window.
            QVERIFY(w.close());
            for (autodetectThread* probe : std::as_const(w.arrayOfAutodetectThreads))
                QVERIFY2(!probe->isRunning(), qPrintable(probe->comport));
            QVERIFY(!w.set_UTC_Time_Timer->isActive());
        });
        QTRY_VERIFY(done);
    }
};

// Needs the full QApplication, as real widgets are built, shown and clicked, and the dialog driver
// hangs its timer on qApp.
QTEST_MAIN(TestAddInstrument)
#include "tst_addInstrument.moc"
