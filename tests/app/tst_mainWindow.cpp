// Start-up: the window's sizes, the saved instruments and their pages, the welcome screen.
#include "app/mainwindow.h"
#include "app/stackedWidget.h"
#include "configuration/instrumentSettings.h"
#include "records/QORD_Class.h"
#include "records/directories.h"
#include "records/preferences.h"
#include "support/fileFaults.h"
#include "support/savedInstruments.h"
#include "support/testHome.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// Builds real MainWindow objects on a prepared program folder and inspects their public members.
// Most tests follow one pattern: write or remove files through home_, note the length of the error
// log, construct the window, then compare its state and the newly logged lines. The files must be
// in place before the constructor runs, as that is where the window loads them.
class TestMainWindow : public QObject {
    Q_OBJECT

    TestHome home_;

    // Taken as a baseline just before the step under test, so that lines logged during set-up are
    // not mistaken for its result.
    int logLines() const { return int(home_.errorLogLines().size()); }

private slots:
    // Runs before each test and each data row, so files removed or changed by one do not carry
    // over to the next.
    void init() { QVERIFY(freshProgramFolder(home_)); }

    // Whether a line logged after the first `before` lines holds `text`.
    bool loggedSince(int before, const QString& text) const
    {
        // Qt Test does not run this as a test although it stands among the slots, because it takes
        // parameters and returns a value.
        const QStringList lines = home_.errorLogLines();
        for (qsizetype i = before; i < lines.size(); ++i)
            if (lines[i].contains(text))
                return true;
        return false;
    }

    void sizesFollowTheScreenWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("spacer8");
        // The expected text keeps its "px;" ending because it is matched as part of a style sheet
        // rule, for example "min-width: 200px;".
        QTest::addColumn<QString>("menu");
        QTest::newRow("1920") << 1920 << 70 << 55 << "200px;";
        QTest::newRow("1600") << 1600 << 62 << 50 << "200px;";
        QTest::newRow("1366") << 1366 << 56 << 48 << "180px;";
        QTest::newRow("1280") << 1280 << 50 << 48 << "180px;";
        // The column size does not simply shrink with the screen: 1024 expects 64, more than the
        // 50 at 1280.
        QTest::newRow("1024") << 1024 << 64 << 48 << "180px;";
    }
    void sizesFollowTheScreenWidth()
    {
        QFETCH(int, width);
        QFETCH(int, column);
        QFETCH(int, spacer8);
        QFETCH(QString, menu);
        MainWindow w(width, 768);
        QCOMPARE(w.desktopResWidth, width);
        QCOMPARE(w.designColumnSize, column);
        QCOMPARE(w.stand8SpacerSize, spacer8);
        QCOMPARE(w.menuWidth, menu);
        QCOMPARE(w.contentMarginSize, 24);
        // The expanded containers are as wide as the class's menu; collapsed ones are not.
        QVERIFY(w.menuWgtStyle.contains(QStringLiteral("min-width: ") + menu));
        QVERIFY(w.menuWgtSelStyle.contains(QStringLiteral("min-width: ") + menu));
        QVERIFY(!w.menuWgtStyleClps.contains(QStringLiteral("min-width")));
    }

    void withoutSavedInstrumentsTheWelcomeScreenWaits()
    {
        MainWindow w(1920, 1080);
        QCOMPARE(w.windowTitle(), QStringLiteral("Tessel - 1.0.2.3"));
        QCOMPARE(w.numberOfInstruments, 0);
        QVERIFY(w.arrayOfInstPages.isEmpty());
        QVERIFY(w.connect_Btn);
        QVERIFY(w.connect_Btn->isEnabled());
        QVERIFY(w.connect_Btn->isDefault());
        QCOMPARE(w.centralWidget(), w.scrollWidget);
        QCOMPARE(w.stack1->count(), 1);
        // Nothing ticks before CONNECT.
        QVERIFY(!w.set_UTC_Time_Timer);
        // Stays null until mainScreenInit builds the main screen, so code that can run before
        // CONNECT has to allow for that.
        QVERIFY(!w.stack2);
    }

    void aRecordThatDoesNotLoadDropsEverySavedInstrument_data()
    {
        QTest::addColumn<int>("missing");
        QTest::newRow("first record file missing") << 0;
        // Here the first record is intact and the failure comes with the second, so whatever was
        // already built for the first has to be undone.
        QTest::newRow("second record file missing") << 1;
    }
    void aRecordThatDoesNotLoadDropsEverySavedInstrument()
    {
        QFETCH(int, missing);
        const QList<saved::Record> records = {saved::Record{}, saved::vq38()};
        QVERIFY(saved::writeInstruments(home_, records));
        // The settings still list both instruments; just one record file is gone.
        QVERIFY(QFile::remove(saved::recordPath(home_, records[missing])));
        const int before = logLines();

        MainWindow w(1920, 1080);
        QCOMPARE(w.numberOfInstruments, 0);
        QVERIFY(w.instrumentList.isEmpty());
        QVERIFY(w.serialNoList.isEmpty());
        QVERIFY(w.arrayOfInstruments.empty());
        // A page built for the first record must not outlive it.
        QVERIFY(w.arrayOfInstPages.isEmpty());
        QVERIFY(w.connect_Btn && w.connect_Btn->isEnabled());
        QVERIFY(loggedSince(before, QStringLiteral("FileNotFoundError")));
    }

    void namesAndSerialNumbersOfDifferentLengthKeepTheirPairs()
    {
        saved::Record first;
        QVERIFY(saved::writeRecord(home_, first));
        // Two names against one serial number: the surplus name is dropped and the first pair is
        // kept.
        QVERIFY(saved::writeSettings(home_, {first.name, QStringLiteral("VQ38-Plus+")},
                                     {first.serial}));
        const int before = logLines();
        MainWindow w(1920, 1080);
        QCOMPARE(w.numberOfInstruments, 1);
        QCOMPARE(w.serialNoList, QStringList{first.serial});
        QCOMPARE(int(w.arrayOfInstPages.size()), 1);
        // The mismatch is reported in exactly one line, not once per unmatched name.
        QCOMPARE(logLines(), before + 1);
        QVERIFY(home_.errorLogLines().last().contains(QStringLiteral("2 instruments but 1")));
    }

    void theFirstPageStartsAtTheSavedLineSettings_data()
    {
        QTest::addColumn<int>("node");
        QTest::addColumn<int>("baudrate");
        QTest::addColumn<QString>("parity");
        QTest::addColumn<QString>("stopbits");
        QTest::addColumn<int>("parityIndex");
        QTest::addColumn<int>("stopIndex");
        // The last two columns are combo box positions: parity None, Even, Odd are 0, 1, 2, and
        // stop bits "1" and "2" are 0 and 1.
        QTest::newRow("node 5, 38400, odd, two") << 5 << 38400 << "Odd"
                                                 << "2" << 2 << 1;
        QTest::newRow("node 1, 9600, none, one") << 1 << 9600 << "None"
                                                 << "1" << 0 << 0;
        QTest::newRow("node 100, 115200, even") << 100 << 115200 << "Even"
                                                << "1" << 1 << 0;
    }
    void theFirstPageStartsAtTheSavedLineSettings()
    {
        QFETCH(int, node);
        QFETCH(int, baudrate);
        QFETCH(QString, parity);
        QFETCH(QString, stopbits);
        QFETCH(int, parityIndex);
        QFETCH(int, stopIndex);
        saved::Record r;
        r.node = node;
        r.baudrate = baudrate;
        r.parity = parity;
        r.stopbits = stopbits;
        QVERIFY(saved::writeInstruments(home_, {r}));

        MainWindow w(1920, 1080);
        QCOMPARE(w.numberOfInstruments, 1);
        // value(0) yields a null pointer when there is no page, so the check below fails cleanly
        // instead of indexing an empty container.
        instrumentPage* page = w.arrayOfInstPages.value(0);
        QVERIFY(page);
        // Compares addresses: the page works on the very record object the window owns, not on a
        // copy, so the record must live as long as the page uses it.
        QCOMPARE(page->record, w.arrayOfInstruments.front().get());
        // Nodes count from 1 and list positions from 0, so node 5 is at index 4 and node 100 at
        // index 99.
        QCOMPARE(page->MODBUS_CB->currentIndex(), node - 1);
        QCOMPARE(page->Baudrate_CB->currentText(), QString::number(baudrate));
        QCOMPARE(page->Parity_CB->currentIndex(), parityIndex);
        QCOMPARE(page->stopBits_CB->currentIndex(), stopIndex);
        // The saved settings are no change by the user: nothing reads "Updating...".
        QVERIFY(!page->noUpdatesFlag);
        // The casts give the braced list a single element type, which the loop needs to deduce it.
        for (QLabel* reading : {static_cast<QLabel*>(page->MODBUSReading_Lbl),
                                static_cast<QLabel*>(page->BaudrateReading_Lbl),
                                static_cast<QLabel*>(page->ParityReading_Lbl),
                                static_cast<QLabel*>(page->stopBitsReading_Lbl)})
            QVERIFY2(reading->text() != QStringLiteral("Updating..."), qPrintable(reading->text()));
    }

    void pagesAreBuiltForTheirModel()
    {
        QVERIFY(saved::writeInstruments(home_, {saved::vq38()}));
        MainWindow w(1366, 768);
        instrumentPage* page = w.arrayOfInstPages.value(0);
        QVERIFY(page);
        QVERIFY(page->isSensorSystem());
        // A sensor system's page leaves this field null, so code shared between the models must
        // test it before use.
        QVERIFY(!page->SysStatus_LE);
        QVERIFY(page->sensitivityReading_Lbl);
    }

    void aMissingMainStyleSheetFallsBackToTheBuiltInOne()
    {
        QVERIFY(QFile::remove(home_.filePath(QStringLiteral("Style/mainwindow.stylesheet"))));
        const int before = logLines();
        MainWindow w(1920, 1080);
        // Looks for a known rule, since a missing file could otherwise leave an empty sheet
        // unnoticed.
        QVERIFY(w.styleSheet().contains(QStringLiteral("QScrollBar")));
        QVERIFY(loggedSince(before, QStringLiteral("mainwindow.stylesheet")));
        QVERIFY(w.connect_Btn && w.connect_Btn->isEnabled());
    }

    void unreadableSettingsStillShowTheWelcomeScreen()
    {
        // An instrument is saved first, so the count of 0 below comes from the unreadable settings
        // and not from an empty list.
        QVERIFY(saved::writeInstruments(home_, {saved::Record{}}));
        QVERIFY(QFile::remove(home_.filePath(QStringLiteral("Settings/settings.txt"))));
        // Both files have to go to reach the case where neither can be read; the log must then
        // name each of them.
        QVERIFY(QFile::remove(home_.filePath(QStringLiteral("Settings/default.txt"))));
        const int before = logLines();
        MainWindow w(1920, 1080);
        QCOMPARE(w.numberOfInstruments, 0);
        QVERIFY(w.connect_Btn && w.connect_Btn->isEnabled());
        QCOMPARE(w.centralWidget(), w.scrollWidget);
        QVERIFY(loggedSince(before, QStringLiteral("settings.txt")));
        QVERIFY(loggedSince(before, QStringLiteral("default.txt")));
    }

    void saveSettingsWritesTheScreensState_data()
    {
        QTest::addColumn<bool>("logging");
        QTest::addColumn<bool>("graphLocal");
        QTest::addColumn<QString>("clock");
        QTest::addColumn<QByteArray>("expected");
        // The whole file is compared, so the order of the keys and the final line break count as
        // well. The two rows set clock and graph to opposite zones, which would expose one being
        // written in place of the other.
        QTest::newRow("logging off, UTC graph, local clock")
            << false << false << "Local Time: 10:00:00"
            << QByteArray(
                   "instrumentList = VQ-27SRPlus+\nserialNoList = 1234\ntimeDisplay = Local\n"
                   "graphFileDate = 05/06/2024\ngraphTime = UTC\nloggingEnabled = False\n");
        QTest::newRow("logging on, local graph, UTC clock")
            << true << true << "UTC Time: 10:00:00"
            << QByteArray("instrumentList = VQ-27SRPlus+\nserialNoList = 1234\ntimeDisplay = UTC\n"
                          "graphFileDate = 05/06/2024\ngraphTime = Local\nloggingEnabled = True\n");
    }
    void saveSettingsWritesTheScreensState()
    {
        QFETCH(bool, logging);
        QFETCH(bool, graphLocal);
        QFETCH(QString, clock);
        QFETCH(QByteArray, expected);
        QVERIFY(saved::writeInstruments(home_, {saved::Record{}}));
        // graphFileDate is written back as it was read.
        QFile settings(home_.filePath(QStringLiteral("Settings/settings.txt")));
        // The same QFile object is closed after this read and opened again later to read what was
        // saved.
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QByteArray text =
            settings.readAll().replace("graphFileDate = None", "graphFileDate = 05/06/2024");
        settings.close();
        QVERIFY(writeFile(settings.fileName(), text));

        MainWindow w(1920, 1080);
        // Called directly instead of clicking CONNECT; the controls set below belong to the main
        // screen it builds.
        w.mainScreenInit();
        // With the timer stopped, no tick can replace the clock text set below before it is saved.
        w.set_UTC_Time_Timer->stop();
        w.loggingToggle_CB->setChecked(logging);
        (graphLocal ? w.local_RB : w.UTC_RB)->setChecked(true);
        // The saved timeDisplay follows this label's text: "Local Time: 10:00:00" is stored as
        // Local, "UTC Time: 10:00:00" as UTC.
        w.utcTimeLbl->setText(clock);
        w.saveSettings();
        QVERIFY(settings.open(QIODevice::ReadOnly));
        // Line ends are normalised so that the same expected bytes hold where text files are
        // written with "\r\n".
        QCOMPARE(settings.readAll().replace("\r\n", "\n"), expected);
        // Saving also has to leave the program-wide logging preference in step with the switch.
        QCOMPARE(preferences::loggingEnabled, logging);
        QVERIFY(!w.blinkingFlag);
    }

    void aSettingsFileThatCannotBeWrittenBlinksAndKeepsTheOldOne()
    {
        QVERIFY(saved::writeInstruments(home_, {saved::Record{}}));
        const QString path = home_.filePath(QStringLiteral("Settings/settings.txt"));
        QFile settings(path);
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray before = settings.readAll();
        settings.close();
        MainWindow w(1920, 1080);
        w.mainScreenInit();
        w.set_UTC_Time_Timer->stop();
        {
            // The switch saves the settings itself; this is about saving them afterwards.
            const QSignalBlocker quiet(w.loggingToggle_CB);
            // Flipping the switch makes the screen differ from the file. Otherwise a save that
            // went through could write the same bytes and look like one that failed.
            w.loggingToggle_CB->setChecked(!w.loggingToggle_CB->isChecked());
        }
        // Frozen after the window and its main screen are built, so that the explicit save below
        // is the write that meets the obstacle.
        FrozenFile frozen(path);
        if (!frozen.active())
            QSKIP("cannot make the settings file unwritable here");
        w.saveSettings();
        // Thawed before the checks, so the file is back to normal when it is read and when the
        // folder is cleaned up.
        frozen.thaw();
        QVERIFY(w.blinkingFlag);
        QVERIFY(w.latestError.contains(QStringLiteral("OSError")));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        // A failed save must leave the earlier file whole, neither truncated nor partly written.
        QCOMPARE(settings.readAll(), before);
    }

    void connectBuildsTheMainScreenOnce()
    {
        MainWindow w(1920, 1080);
        // Keeps the pointer for the click, because the window's own member is null once the main
        // screen exists.
        QPushButton* connectButton = w.connect_Btn;
        QTest::mouseClick(connectButton, Qt::LeftButton);
        QVERIFY(w.stack2);
        QVERIFY(w.set_UTC_Time_Timer && w.set_UTC_Time_Timer->isActive());
        QCOMPARE(w.set_UTC_Time_Timer->interval(), 1000);
        QVERIFY(!w.connect_Btn);
        mainStackedWidget* stack = w.stack2;
        // A second call must change nothing: the same stack object stays in place and still holds
        // one page. A rebuild would leave stale pointers to the old one.
        w.mainScreenInit();
        QCOMPARE(w.stack2, stack);
        QCOMPARE(w.stack2->count(), 1);
    }
};

// These tests create widgets, so this main sets up a full QApplication before running them.
QTEST_MAIN(TestMainWindow)
#include "tst_mainWindow.moc"
