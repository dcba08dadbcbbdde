// The rules of connecting an instrument, without a window: model codes, the listen's settings,
// the settings Save registers with, the ports autodetect probes, the cards and the data folder.
#include "errors/errorLog.h"
#include "management/connectRules.h"
#include "support/testHome.h"

#include <QDir>
#include <QFile>
#include <QTest>

// addColumn<AddScreen>() and QFETCH pass the value through Qt's meta-type system. The macro has to
// stand outside any namespace or class and ahead of the first use of the type in a test table.
Q_DECLARE_METATYPE(AddScreen)

namespace {

// Turns a picture of the four cards into their flags: character 0 is card 1, and only 'x' means
// filled. "x.x." gives true, false, true, false.
CardsFilled filledCards(const QString& pattern)
{
    CardsFilled filled{};
    // at() does no bounds handling of its own, so a pattern must have at least four characters;
    // further ones are ignored.
    for (int i = 0; i < 4; ++i)
        filled[size_t(i)] = pattern.at(i) == u'x';
    return filled;
}

} // namespace

// A slot ending in _data fills a table, and the slot of the same name without the ending runs once
// for each row of it. There is no init() here, so home_ and the files left in it carry over from
// one row and test to the next.
class TestConnectRules : public QObject {
    Q_OBJECT

    TestHome home_;

private slots:
    void modelCodesAreSubstringTests_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("picture");
        QTest::newRow("3") << "3"
                           << "VQ-27SR Plus+"
                           << "VQ27Plus.jpg";
        QTest::newRow("13 holds a 3") << "13"
                                      << "VQ-27SR Plus+"
                                      << "VQ27Plus.jpg";
        // 9003 differs from 9002 by one digit, yet the 3 anywhere in the code is enough to make it
        // the first model.
        QTest::newRow("9003: the 3 is tested first") << "9003"
                                                     << "VQ-27SR Plus+"
                                                     << "VQ27Plus.jpg";
        QTest::newRow("9002") << "9002"
                              << "VQ38-Plus+"
                              << "VQ38Plus.png";
        // An exact comparison with 9002 would miss this code; the match is for 9002 inside the
        // longer text.
        QTest::newRow("19002") << "19002"
                               << "VQ38-Plus+"
                               << "VQ38Plus.png";
        // An unknown code is not an error: the code itself becomes the name shown and the picture
        // falls back to the blank one.
        QTest::newRow("7 is shown as it is") << "7"
                                             << "7"
                                             << "blank.png";
        // The search goes one way. 9002 must be contained in the code, so a code that is merely
        // the beginning of 9002 does not match.
        QTest::newRow("900 is neither") << "900"
                                        << "900"
                                        << "blank.png";
    }
    void modelCodesAreSubstringTests()
    {
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(QString, picture);
        const RecognisedModel model = recogniseModel(code);
        QCOMPARE(model.name, name);
        QCOMPARE(model.picture, picture);
    }

    // In the valid rows the code is 256 times the parity plus the stop bits, with 0 for none, 1
    // for odd and 2 for even. So 513 = 2 * 256 + 1 is even with one stop bit, and 258 = 1 * 256 +
    // 2 is odd with two.
    void theListenReadsTheInstrumentsOwnSettings_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("baud");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("expectedNode");
        QTest::addColumn<int>("expectedBaud");
        QTest::addColumn<QString>("parity");
        QTest::addColumn<QString>("stopbits");
        // clang-format off
        QTest::newRow("node 5, even, one, 9600") << "5" << "513" << "9600" << true << 5 << 9600 << "Even" << "1";
        // This is the one baud value here that is not taken literally. 9600, 19200, 38400 and
        // 57600 come back unchanged.
        QTest::newRow("11520 stands for 115200") << "1" << "1" << "11520" << true << 1 << 115200 << "None" << "1";
        QTest::newRow("odd, two, 38400") << "7" << "258" << "38400" << true << 7 << 38400 << "Odd" << "2";
        QTest::newRow("none, two") << "99" << "2" << "57600" << true << 99 << 57600 << "None" << "2";
        QTest::newRow("even, two") << "3" << "514" << "19200" << true << 3 << 19200 << "Even" << "2";
        // The zeros and empty texts of the refused rows only fill the columns. The test returns
        // before it fetches them, so they say nothing about what a refusal yields.
        QTest::newRow("a code the table lacks") << "1" << "999" << "19200" << false << 0 << 0 << "" << "";
        QTest::newRow("the table's N/A names no setting") << "1" << "N/A" << "19200" << false << 0 << 0 << "" << "";
        QTest::newRow("no node") << "" << "513" << "19200" << false << 0 << 0 << "" << "";
        // A baud rate of "0" is refused although it parses as a number, and the valid code 513
        // beside it does not rescue the reading.
        QTest::newRow("no baud rate") << "1" << "513" << "0" << false << 0 << 0 << "" << "";
        // clang-format on
    }
    void theListenReadsTheInstrumentsOwnSettings()
    {
        QFETCH(QString, node);
        QFETCH(QString, code);
        QFETCH(QString, baud);
        QFETCH(bool, valid);
        QString why;
        // Success and failure are told apart by the optional alone; the text behind the last
        // argument is filled for a refusal.
        const std::optional<ListenSettings> settings = listenSettings(node, code, baud, &why);
        QCOMPARE(settings.has_value(), valid);
        // A refusal must carry its reason. The return also keeps the code below from dereferencing
        // an empty optional, which would be undefined behaviour.
        if (!valid) {
            QVERIFY(!why.isEmpty());
            return;
        }
        QFETCH(int, expectedNode);
        QFETCH(int, expectedBaud);
        QFETCH(QString, parity);
        QFETCH(QString, stopbits);
        QCOMPARE(settings->node, expectedNode);
        QCOMPARE(settings->baudrate, expectedBaud);
        QCOMPARE(settings->parity, parity);
        QCOMPARE(settings->stopbits, stopbits);
    }

    void saveRegistersWithTheSettingsOfTheWayFound_data()
    {
        QTest::addColumn<QString>("checkpoint");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopbits");
        QTest::addColumn<int>("node");
        // The listen read 38400, odd, two, node 7; the manual screen says 57600, none, one, 12.
        QTest::newRow("listen") << "listen" << 38400 << int(Parity::Odd) << 2 << 7;
        QTest::newRow("manual") << "manual" << 57600 << int(Parity::None) << 1 << 12;
        // 19200, Even, 1 and 1 appear neither in the listened nor in the typed settings of the
        // test, so settingsForSave has to supply them itself.
        QTest::newRow("auto") << "auto" << 19200 << int(Parity::Even) << 1 << 1;
        QTest::newRow("nothing yet") << "" << 19200 << int(Parity::Even) << 1 << 1;
    }
    void saveRegistersWithTheSettingsOfTheWayFound()
    {
        QFETCH(QString, checkpoint);
        QFETCH(int, baud);
        QFETCH(int, parity);
        QFETCH(int, stopbits);
        QFETCH(int, node);
        // The fields go in the order node, baud rate, parity, stop bits. Baud rate, parity and
        // node differ between the listened, typed and default settings, so a mix-up of the sources
        // shows in at least three columns.
        const ListenSettings listened{7, 38400, QStringLiteral("Odd"), QStringLiteral("2")};
        // The typed settings come from the screen's texts, so the "manual" row also depends on
        // manualLineSettings converting them properly.
        const LineSettings typed = manualLineSettings("57600", "NONE", "1", "12");
        const LineSettings line = settingsForSave(checkpoint, listened, typed);
        QCOMPARE(line.baudrate, baud);
        // The table stores the enums as int, which needs no meta-type for them and lets a failed
        // comparison print both numbers.
        QCOMPARE(int(line.parity), parity);
        QCOMPARE(int(line.stopbits), stopbits);
        QCOMPARE(line.node, node);
    }

    void theManualScreensTexts_data()
    {
        QTest::addColumn<QString>("parityText");
        QTest::addColumn<QString>("stopText");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopbits");
        QTest::newRow("NONE, 1") << "NONE"
                                 << "1" << int(Parity::None) << 1;
        QTest::newRow("EVEN, 2") << "EVEN"
                                 << "2" << int(Parity::Even) << 2;
        QTest::newRow("ODD") << "ODD"
                             << "1" << int(Parity::Odd) << 1;
        // Unknown texts are not refused. "Mark" ends up as Odd and "3" as one stop bit, so a new
        // entry in the screen's lists would fall into these defaults unless the conversion learns
        // it.
        QTest::newRow("anything else is odd") << "Mark"
                                              << "3" << int(Parity::Odd) << 1;
    }
    void theManualScreensTexts()
    {
        QFETCH(QString, parityText);
        QFETCH(QString, stopText);
        QFETCH(int, parity);
        QFETCH(int, stopbits);
        const LineSettings line = manualLineSettings("9600", parityText, stopText, "3");
        QCOMPARE(int(line.parity), parity);
        QCOMPARE(int(line.stopbits), stopbits);
        QCOMPARE(line.baudrate, 9600);
        QCOMPARE(line.node, 3);
    }

    void autodetectLeavesRegisteredPortsAlone_data()
    {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("registered");
        QTest::addColumn<QStringList>("checked");
        QTest::newRow("nothing registered")
            << QStringList{"/dev/ttyS0", "/tmp/a", "/tmp/b"} << QStringList{}
            << QStringList{"/dev/ttyS0", "/tmp/a", "/tmp/b"};
        // The result keeps the order of the listed ports, here b before c, and is not sorted.
        QTest::newRow("one port in use, order kept")
            << QStringList{"/tmp/b", "/tmp/a", "/tmp/c"} << QStringList{"/tmp/a"}
            << QStringList{"/tmp/b", "/tmp/c"};
        // An instrument saved without a port is registered with "None". That entry must not
        // exclude anything, so the listed "None" stays in the result.
        QTest::newRow("None is no port") << QStringList{"None", "/tmp/a"} << QStringList{"None"}
                                         << QStringList{"None", "/tmp/a"};
        QTest::newRow("every port in use")
            << QStringList{"COM3"} << QStringList{"COM3"} << QStringList{};
    }
    void autodetectLeavesRegisteredPortsAlone()
    {
        QFETCH(QStringList, listed);
        QFETCH(QStringList, registered);
        QFETCH(QStringList, checked);
        QCOMPARE(portsToCheck(listed, registered), checked);
    }

    // Any find leads to the results. Without one, only autodetect goes on to listening; a listen
    // or a manual try ends at the "no instruments" screen, so the ways cannot loop.
    void aFinishedPassOffersTheNextWay_data()
    {
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("checkpoint");
        QTest::addColumn<AddScreen>("screen");
        QTest::newRow("found by autodetect") << true << "auto" << AddScreen::Results;
        QTest::newRow("found by hand") << true << "manual" << AddScreen::Results;
        QTest::newRow("autodetect found nothing: listen") << false << "auto" << AddScreen::Listen;
        QTest::newRow("manual found nothing") << false << "manual" << AddScreen::NoInstruments;
        QTest::newRow("listen found nothing new") << false << "listen" << AddScreen::NoInstruments;
    }
    void aFinishedPassOffersTheNextWay()
    {
        QFETCH(bool, found);
        QFETCH(QString, checkpoint);
        QFETCH(AddScreen, screen);
        QCOMPARE(screenAfterPass(found, checkpoint), screen);
    }

    // The answer is a card number counted from 1, and 0 means that the instrument gets no card.
    // Besides a full set of cards, a serial number that is already registered or already shown
    // also gives 0.
    void answersGoToTheFirstFreeCard_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("filled");
        QTest::addColumn<int>("card");
        QTest::newRow("all free") << "1234"
                                  << "...." << 1;
        QTest::newRow("after two") << "1234"
                                   << "xx.." << 3;
        // Card 2 is free between two filled ones. Counting the filled cards and adding one would
        // give 3, which is taken.
        QTest::newRow("a gap is filled first") << "1234"
                                               << "x.x." << 2;
        QTest::newRow("all taken") << "1234"
                                   << "xxxx" << 0;
        QTest::newRow("registered already") << "4321"
                                            << "...." << 0;
        QTest::newRow("on a card already") << "5555"
                                           << "x..." << 0;
    }
    void answersGoToTheFirstFreeCard()
    {
        QFETCH(QString, serial);
        QFETCH(QString, filled);
        QFETCH(int, card);
        // The serial numbers stay the same for every row, whatever the pattern says. Only the last
        // row's 5555 matches one of them, and its pattern has card 1 filled accordingly.
        const std::array<QString, 4> onCards = {"5555", "6666", "7777", "8888"};
        QCOMPARE(cardForAnswer(serial, {"4321"}, onCards, filledCards(filled)), card);
    }

    // Card 1 has no column because the paging reports only cards 2 to 4. The patterns fill up from
    // the left, as cardForAnswer does when nothing leaves a gap.
    void freeCardsAreHiddenAndThePagesFollow_data()
    {
        QTest::addColumn<QString>("filled");
        QTest::addColumn<bool>("card2");
        QTest::addColumn<bool>("card3");
        QTest::addColumn<bool>("card4");
        QTest::newRow("one") << "x..." << false << false << false;
        QTest::newRow("two") << "xx.." << true << false << false;
        QTest::newRow("three: a second page") << "xxx." << true << true << false;
        QTest::newRow("four") << "xxxx" << true << true << true;
    }
    void freeCardsAreHiddenAndThePagesFollow()
    {
        QFETCH(QString, filled);
        QFETCH(bool, card2);
        QFETCH(bool, card3);
        QFETCH(bool, card4);
        const CardPaging paging = cardPaging(filledCards(filled));
        QCOMPARE(paging.card2Shown, card2);
        QCOMPARE(paging.card3Shown, card3);
        QCOMPARE(paging.card4Shown, card4);
        // The arrow has no column of its own: it must follow card 3, the first card of the second
        // page. With two filled cards it is therefore disabled, with three or four enabled.
        QCOMPARE(paging.rightArrowEnabled, card3);
    }

    // The first entry of the port list is a prompt, and it is stored as "None". That is the same
    // word portsToCheck passes over among the registered ports.
    void theListsSelectIsNoPort()
    {
        QCOMPARE(storedPort("- Select -"), QStringLiteral("None"));
        QCOMPARE(storedPort("/dev/ttyUSB0"), QStringLiteral("/dev/ttyUSB0"));
    }

    void theDataFolderIsMadeOnceAndKept()
    {
        QVERIFY(home_.isValid());
        const QString folder = dataFolderPath(home_.path(), "VQ-27SR Plus+", "1234");
        // Spaces are dropped from the model, an underscore joins it to the serial number, and the
        // path ends in a slash. Callers rely on that slash when they append a file name directly.
        QCOMPARE(folder, home_.filePath("Data/VQ-27SRPlus+_1234/"));
        // The Data folder itself has gone since the start: it is made again.
        QDir(home_.filePath("Data")).removeRecursively();
        // The parent is missing too at this point, so creating just the last level of the path
        // would fail.
        makeDataFolder(home_.path(), "VQ-27SR Plus+", "1234");
        QVERIFY(QFileInfo(folder).isDir());

        QFile old(folder + "graphFile.txt");
        QVERIFY(old.open(QIODevice::WriteOnly));
        // These are 15 bytes: 8 for the time, 6 for the three commas and digits, and 1 for the
        // newline. The file is not opened in text mode, so the newline stays one byte on Windows
        // as well.
        old.write("12:00:00,1,2,3\n");
        old.close();
        // A second call for the same instrument must succeed and leave the readings alone; a
        // folder emptied or replaced here would lose recorded data.
        makeDataFolder(home_.path(), "VQ-27SR Plus+", "1234");
        QCOMPARE(QFileInfo(old.fileName()).size(), qint64(15));
    }

    // Two kinds of failure are kept apart: ValueError for a name that may not become a folder
    // name, and OSError for a proper name that the file system refuses.
    void aDataFolderThatCannotBeMadeFails_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("kind");
        QTest::newRow("a serial number with a path in it") << "VQ38-Plus+"
                                                           << "../../x"
                                                           << "ValueError";
        // Put into the path unchecked, the slash would turn one folder name into two nested ones.
        QTest::newRow("a model with a separator") << "a/b"
                                                  << "1"
                                                  << "ValueError";
        QTest::newRow("a file where the folder goes") << "VQ38-Plus+"
                                                      << "77"
                                                      << "OSError";
    }
    void aDataFolderThatCannotBeMadeFails()
    {
        QFETCH(QString, model);
        QFETCH(QString, serial);
        QFETCH(QString, kind);
        // Opening a QFile for writing does not create missing folders, so Data has to exist before
        // the blocker is made, also when this test runs alone.
        QDir().mkpath(home_.filePath("Data"));
        // The blocker is there for every row, but only the row with serial number 77 builds this
        // very name and meets it.
        QFile blocker(home_.filePath("Data/VQ38-Plus+_77"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        try {
            makeDataFolder(home_.path(), model, serial);
            // Reached only if makeDataFolder returned normally. Without this line a call that
            // wrongly succeeds would pass the test.
            QFAIL("no failure");
        } catch (const TesselError& e) {
            QCOMPARE(e.kind(), kind);
        }
        QVERIFY(!QFileInfo::exists(home_.filePath("x")));
        // home_ outlives the row, so the blocker is taken away by hand before the next one.
        blocker.remove();
    }
};

// The Q_OBJECT class is defined in a .cpp file, so the moc output for it has to be included below;
// without it the program does not link.
QTEST_MAIN(TestConnectRules)
#include "tst_connectRules.moc"
