// The register writes of every setting and the checks of the typed fields, as tables.
#include "configuration/writeLists.h"
#include "errors/errorLog.h"
#include "support/testHome.h"

#include <QDir>
#include <QFile>
#include <QtTest>

namespace {

using Pairs = QList<QPair<QString, double>>;

// The pairs stay in a list and not in a map because "update" occurs twice, after the mode request
// and again after work_mode, and both places count when lists are compared. bandOffset comes
// before the mode request.
Pairs rsb(int offset)
{
    return {{"bandOffset", offset}, {"new_rsb_mode", 1}, {"set_rsb_mode", 1},
            {"update", 1},          {"work_mode", 1},    {"update", 1}};
}

// The shape of rsb() without the leading bandOffset pair, as no typed field takes part in this
// mode.
const Pairs kTsb = {
    {"new_rsb_mode", 2}, {"set_rsb_mode", 1}, {"update", 1}, {"work_mode", 2}, {"update", 1}};

// The angle comes in tenths, so a row for 90 degrees passes 900. The angle pair follows the
// "update" of the mode request, and setAngle closes the list where the other modes have a second
// "update".
Pairs manual(int tenths)
{
    return {{"new_rsb_mode", 5},
            {"set_rsb_mode", 1},
            {"update", 1},
            {"manualAngle", tenths},
            {"setAngle", 1}};
}

Pairs gpsNine(int lat, int lon)
{
    return {{"manGPSDay", 21},   {"manGPSMonth", 6},     {"manGPSYear", 2024},
            {"manGPSHour", 13},  {"manGPSMinute", 5},    {"manGPS_lat", lat},
            {"manGPS_long", lon}, {"Manual_GPS_mode", 1}, {"update", 1}};
}

// A file that cannot be opened reads as empty. The callers compare with content that is not empty,
// so a missing file still fails their check.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// WriteOnly truncates, so a second call on the same path replaces the content. The buffer is
// flushed and the file closed when f goes out of scope, before the caller copies the file.
bool writeAll(const QString& path, const QByteArray& content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

} // namespace

// Declares the enum to Qt's type system, by which addColumn and QFETCH match the type of a column.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(ChosenMode)

class tst_writeLists : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls the slot ending in _data first to fill the table, then its namesake once per
    // row. The two names must keep matching, or QFETCH finds no data.
    void modeLists_data();
    void modeLists();
    void modeListOfATextThatIsNoWholeNumber_data();
    void modeListOfATextThatIsNoWholeNumber();
    void angleFields_data();
    void angleFields();
    void manualGpsFields_data();
    void manualGpsFields();
    void manualGpsLists_data();
    void manualGpsLists();
    void manualGpsValuesNeedTheirSeparators();
    void commChanges_data();
    void commChanges();
    void commChangeOrderIsFixed();
    void sensorLists();
    void storedVariableColumns_data();
    void storedVariableColumns();
    void readFlags();
    void copyReplacesAndLeavesNoHalfFile();

private:
    TestHome home_;
};

void tst_writeLists::modeLists_data()
{
    QTest::addColumn<ChosenMode>("mode");
    QTest::addColumn<QString>("offset");
    QTest::addColumn<QString>("angle");
    QTest::addColumn<Pairs>("expected");
    // Offset 0 still gives a bandOffset pair. The angle "7.5" would be refused in Manual, so the
    // row also shows that RSB does not read that field.
    QTest::newRow("RSB offset 0 skips") << ChosenMode::RSB << "0" << "7.5" << rsb(0);
    QTest::newRow("RSB offset 10") << ChosenMode::RSB << "10" << "" << rsb(10);
    // Neither text is a number, so this row would end in a ValueError if TSB parsed them.
    QTest::newRow("TSB ignores both fields") << ChosenMode::TSB << "x" << "y" << kTsb;
    QTest::newRow("Manual 90 in tenths") << ChosenMode::Manual << "" << "90" << manual(900);
    QTest::newRow("Manual 0") << ChosenMode::Manual << "" << "0" << manual(0);
    QTest::newRow("Manual 180") << ChosenMode::Manual << "" << "180" << manual(1800);
    // Both fields hold usable numbers, so the empty list comes from the mode alone.
    QTest::newRow("nothing chosen") << ChosenMode::None << "10" << "90" << Pairs{};
}

void tst_writeLists::modeLists()
{
    QFETCH(ChosenMode, mode);
    QFETCH(QString, offset);
    QFETCH(QString, angle);
    QFETCH(Pairs, expected);
    QCOMPARE(modeWriteList(mode, offset, angle), expected);
}

void tst_writeLists::modeListOfATextThatIsNoWholeNumber_data()
{
    QTest::addColumn<ChosenMode>("mode");
    QTest::addColumn<QString>("offset");
    QTest::addColumn<QString>("angle");
    // In these rows the field that the mode does not use holds "0", so the failure can only come
    // from the other one.
    QTest::newRow("fractional offset") << ChosenMode::RSB << "7.5" << "0";
    QTest::newRow("offset no number") << ChosenMode::RSB << "ten" << "0";
    // 90.5 degrees would be a whole 905 in tenths, but the typed degrees themselves have to be
    // whole.
    QTest::newRow("fractional angle") << ChosenMode::Manual << "0" << "90.5";
    QTest::newRow("empty angle") << ChosenMode::Manual << "0" << "";
}

// Built before anything is handed over: such a text writes nothing at all.
void tst_writeLists::modeListOfATextThatIsNoWholeNumber()
{
    QFETCH(ChosenMode, mode);
    QFETCH(QString, offset);
    QFETCH(QString, angle);
    try {
        modeWriteList(mode, offset, angle);
        // QFAIL records the failure and leaves the test function, so the catch below sees only
        // what modeWriteList throws.
        QFAIL("no failure");
    } catch (const TesselError& e) {
        QCOMPARE(e.kind(), kind::ValueError);
    }
}

// Each text goes through both checks, with the rows placed at the edges. The offset may be 0 or 5
// to 15, so 4 and 16 fail; the angle may be 0 to 180, so -1 and 181 fail.
void tst_writeLists::angleFields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("offsetValid");
    QTest::addColumn<bool>("angleValid");
    QTest::newRow("0") << "0" << true << true;
    QTest::newRow("4") << "4" << false << true;
    QTest::newRow("5") << "5" << true << true;
    QTest::newRow("15") << "15" << true << true;
    QTest::newRow("16") << "16" << false << true;
    QTest::newRow("-5") << "-5" << false << false;
    QTest::newRow("-1") << "-1" << false << false;
    QTest::newRow("180") << "180" << false << true;
    QTest::newRow("181") << "181" << false << false;
    QTest::newRow("fractional") << "7.5" << false << false;
    // The value decides and not the spelling: 10.0 is whole and passes, 7.5 is not and fails.
    QTest::newRow("whole written with a point") << "10.0" << true << true;
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("no number") << "abc" << false << false;
    QTest::newRow("nan") << "nan" << false << false;
}

void tst_writeLists::angleFields()
{
    QFETCH(QString, text);
    QFETCH(bool, offsetValid);
    QFETCH(bool, angleValid);
    QCOMPARE(offsetAngleTextValid(text), offsetValid);
    QCOMPARE(manualAngleTextValid(text), angleValid);
}

void tst_writeLists::manualGpsFields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("date") << "date" << "06/21/2024" << true;
    QTest::newRow("date one digit") << "date" << "6/1/2024" << true;
    // Month and day are each in their usual range here, so the date has to be checked against the
    // calendar as a whole.
    QTest::newRow("30th of February") << "date" << "02/30/2024" << false;
    QTest::newRow("29th of February, leap year") << "date" << "2/29/2024" << true;
    QTest::newRow("two-digit year") << "date" << "06/21/24" << false;
    QTest::newRow("month 13") << "date" << "13/01/2024" << false;
    // The trailing blank is not trimmed away before the check.
    QTest::newRow("date with blank") << "date" << "06/21/2024 " << false;
    QTest::newRow("date dashes") << "date" << "06-21-2024" << false;
    QTest::newRow("time") << "time" << "13:05" << true;
    QTest::newRow("time one digit") << "time" << "7:5" << true;
    QTest::newRow("hour 24") << "time" << "24:00" << false;
    QTest::newRow("minute 60") << "time" << "12:60" << false;
    QTest::newRow("time seconds") << "time" << "12:00:00" << false;
    // The limits themselves are valid, 90 and -90 here and -180 for the longitude; 90.5 and 180.01
    // are just beyond them.
    QTest::newRow("latitude 90") << "lat" << "90" << true;
    QTest::newRow("latitude -90") << "lat" << "-90" << true;
    QTest::newRow("latitude 90.5") << "lat" << "90.5" << false;
    QTest::newRow("latitude text") << "lat" << "north" << false;
    QTest::newRow("longitude -180") << "long" << "-180" << true;
    QTest::newRow("longitude 180.01") << "long" << "180.01" << false;
    QTest::newRow("longitude empty") << "long" << "" << false;
}

void tst_writeLists::manualGpsFields()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    // A field name other than date, time or lat ends at the longitude check, so a misspelt name in
    // a row would test the wrong function without notice.
    const bool result = field == "date"   ? manualGpsDateValid(text)
                        : field == "time" ? manualGpsTimeValid(text)
                        : field == "lat"  ? manualGpsLatitudeValid(text)
                                          : manualGpsLongitudeValid(text);
    QCOMPARE(result, valid);
}

void tst_writeLists::manualGpsLists_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("latitude");
    QTest::addColumn<QString>("longitude");
    QTest::addColumn<Pairs>("expected");
    // The pairs of rsb() without bandOffset. They follow the nine GPS pairs when the mode text is
    // not TSB, RSB or Manual, which covers the empty text as well.
    const Pairs intoRsb = {{"new_rsb_mode", 1},
                           {"set_rsb_mode", 1},
                           {"update", 1},
                           {"work_mode", 1},
                           {"update", 1}};
    QTest::newRow("TSB: nine") << "TSB" << "1.5" << "-2.25" << gpsNine(150, -225);
    QTest::newRow("RSB: nine") << "RSB" << "35.68" << "139.69" << gpsNine(3568, 13969);
    QTest::newRow("Manual: nine") << "Manual" << "-90" << "180" << gpsNine(-9000, 18000);
    QTest::newRow("Calibration: fourteen")
        << "Calibration" << "1.5" << "-2.25" << gpsNine(150, -225) + intoRsb;
    QTest::newRow("no satellites: fourteen")
        << "Insufficient Sats" << "0" << "0" << gpsNine(0, 0) + intoRsb;
    QTest::newRow("no mode read yet: fourteen") << "" << "0" << "0" << gpsNine(0, 0) + intoRsb;
    // Half to even: 0.125 degrees is 12.5 hundredths.
    QTest::newRow("tie to even") << "RSB" << "0.125" << "-0.375" << gpsNine(12, -38);
}

void tst_writeLists::manualGpsLists()
{
    QFETCH(QString, mode);
    QFETCH(QString, latitude);
    QFETCH(QString, longitude);
    QFETCH(Pairs, expected);
    // Date and time are parsed from text here and must come out as the numbers fixed in gpsNine().
    const ManualGpsValues v = manualGpsValues("6/21/2024", "13:05", latitude, longitude);
    QCOMPARE(manualGpsWriteList(v, mode), expected);
    // The stop list takes no arguments and is the same for every row. The extra parentheses keep
    // the macro from splitting its argument at the commas inside the braces.
    QCOMPARE(manualGpsStopWriteList(), (Pairs{{"Manual_GPS_mode", 0}, {"update", 1}}));
}

void tst_writeLists::manualGpsValuesNeedTheirSeparators()
{
    // A date without slashes, a time without a colon and a month that is no number.
    // manualGpsValues has to throw by itself, without relying on an earlier call of the field
    // checks.
    for (const auto& [date, time] : {std::pair{"06212024", "13:05"}, std::pair{"6/21/2024", "1305"},
                                     std::pair{"6/x/2024", "13:05"}}) {
        try {
            manualGpsValues(date, time, "0", "0");
            QFAIL(date);
        } catch (const TesselError& e) {
            QCOMPARE(e.kind(), kind::ValueError);
        }
    }
}

void tst_writeLists::commChanges_data()
{
    QTest::addColumn<int>("node");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QString>("parity");
    QTest::addColumn<QString>("stopbits");
    QTest::addColumn<Pairs>("expected");
    // The record: node 1, 19200 baud, even parity, one stop bit.
    QTest::newRow("nothing") << 1 << 19200 << "Even" << "1" << Pairs{};
    // 115200 is written as a tenth of itself. The next row and the 38400 below show that other
    // rates are written unchanged.
    QTest::newRow("115200 as 11520")
        << 1 << 115200 << "Even" << "1" << Pairs{{"baudrate", 11520}, {"update", 1}};
    QTest::newRow("57600 as it is")
        << 1 << 57600 << "Even" << "1" << Pairs{{"baudrate", 57600}, {"update", 1}};
    // Parity and stop bits share one register: the parity part (none 0, odd 1, even 2) times 256
    // plus the stop bits. Even with two is 2 * 256 + 2 = 514, so the unchanged parity is written
    // along with the new stop bits.
    QTest::newRow("even, two stop bits")
        << 1 << 19200 << "Even" << "2" << Pairs{{"parityStopbits", 514}, {"update", 1}};
    QTest::newRow("odd, one") << 1 << 19200 << "Odd" << "1"
                              << Pairs{{"parityStopbits", 257}, {"update", 1}};
    // Both settings differ from the record, yet the shared register is written once.
    QTest::newRow("none, two") << 1 << 19200 << "None" << "2"
                               << Pairs{{"parityStopbits", 2}, {"update", 1}};
    QTest::newRow("all at once")
        << 7 << 38400 << "None" << "1"
        << Pairs{{"NODE_ID", 7}, {"baudrate", 38400}, {"parityStopbits", 1}, {"update", 1}};
}

void tst_writeLists::commChanges()
{
    QFETCH(int, node);
    QFETCH(int, baud);
    QFETCH(QString, parity);
    QFETCH(QString, stopbits);
    QFETCH(Pairs, expected);
    const LineSettings record{19200, Parity::Even, StopBits::One, 1};
    // The leading :: is needed because the test slot of the same name hides the free function
    // inside the class.
    const CommChanges c = ::commChanges(record, {node, baud, parity, stopbits});
    QCOMPARE(c.any(), !expected.isEmpty());
    QCOMPARE(c.node, node != 1);
    QCOMPARE(c.baudrate, baud != 19200);
    QCOMPARE(c.parity, parity != "Even");
    QCOMPARE(c.stopbits, stopbits != "1");
    // A change of parity and one of stop bits must merge into a single entry, or the register
    // would be written twice.
    QCOMPARE(c.changes.count("paritySB") <= 1, true);
    // With no change the list is not built, so the row "nothing" is judged by any() and the four
    // flags.
    if (c.any())
        QCOMPARE(commChangeWriteList(c.changes, c.values), expected);
}

void tst_writeLists::commChangeOrderIsFixed()
{
    QCOMPARE(parityStopbitsCode("Even", "1"), 513);
    QCOMPARE(parityFromText("None"), Parity::None);
    QCOMPARE(parityFromText("Even"), Parity::Even);
    // A text that is neither None nor Even is not refused: "Mark" comes out as Odd.
    QCOMPARE(parityFromText("Mark"), Parity::Odd);
    try {
        // Changes are named by register, so stop bits go under "paritySB" and "stopbits" is
        // unknown. The valid "node" before it does not save the list.
        commChangeWriteList({"node", "stopbits"}, {3, 2});
        QFAIL("a change without a register");
    } catch (const TesselError& e) {
        QCOMPARE(e.kind(), kind::KeyError);
    }
    try {
        parityStopbitsCode("Even", "3");
        QFAIL("a pair the table lacks");
    } catch (const TesselError& e) {
        QCOMPARE(e.kind(), kind::KeyError);
    }
}

void tst_writeLists::sensorLists()
{
    QCOMPARE(nodeAddressWriteList("GHI", 5), (Pairs{{"pyr1_node_addr", 5}, {"update", 1}}));
    QCOMPARE(nodeAddressWriteList("EXT", 100), (Pairs{{"pyr2_node_addr", 100}, {"update", 1}}));
    // The sensitivity goes out unscaled with its fraction, which is why the pairs hold double and
    // not int.
    QCOMPARE(sensitivityWriteList(8.75), (Pairs{{"sensitivity", 8.75}, {"update", 1}}));
    QCOMPARE(pyr2EnableWriteList(true), (Pairs{{"PYR2_ENABLED", 1}, {"update", 1}}));
    QCOMPARE(pyr2EnableWriteList(false), (Pairs{{"PYR2_ENABLED", 0}, {"update", 1}}));
    // This macro checks the type of the exception only, not its kind.
    QVERIFY_THROWS_EXCEPTION(TesselError, nodeAddressWriteList("DNI", 5));
}

void tst_writeLists::storedVariableColumns_data()
{
    QTest::addColumn<int>("options");
    QTest::addColumn<int>("first");
    // The rows fit n / 2 + 1 in whole division: 30 gives 16, 20 gives 11 and 5 gives 3. Zero is
    // the exception, as the formula would give 1 where 0 is expected.
    QTest::newRow("shadow-band system") << 30 << 16;
    QTest::newRow("sensor system") << 20 << 11;
    QTest::newRow("odd") << 5 << 3;
    QTest::newRow("one") << 1 << 1;
    QTest::newRow("none") << 0 << 0;
}

void tst_writeLists::storedVariableColumns()
{
    QFETCH(int, options);
    QFETCH(int, first);
    QCOMPARE(storedVariablesFirstColumn(options), first);
}

void tst_writeLists::readFlags()
{
    const QStringList options = {"local_time", "GHI", "DHI", "DHI_BC", "IRR2"};
    const QStringList essential = {"GHI", "DHI"};
    using Flags = QList<QPair<QString, bool>>;
    // The result follows the order of the options. local_time is left out although chosen, and GHI
    // and DHI, being essential and not chosen, are left out instead of being reported as false.
    QCOMPARE(readFlagChanges(options, {"local_time", "DHI_BC"}, essential),
             (Flags{{"DHI_BC", true}, {"IRR2", false}}));
    // An essential option that is chosen does appear, as true; DHI, not chosen, is still left out.
    QCOMPARE(readFlagChanges(options, {"GHI", "IRR2"}, essential),
             (Flags{{"GHI", true}, {"DHI_BC", false}, {"IRR2", true}}));
    QCOMPARE(readFlagChanges(options, {}, essential), (Flags{{"DHI_BC", false}, {"IRR2", false}}));
}

void tst_writeLists::copyReplacesAndLeavesNoHalfFile()
{
    QVERIFY(home_.isValid());
    const QString from = home_.filePath("old");
    const QString to = home_.filePath("new");
    QVERIFY(QDir().mkpath(from) && QDir().mkpath(to));
    const QString name = dataFileOfDay(from + "/", QDate(2024, 6, 21));
    QCOMPARE(QFileInfo(name).fileName(), QStringLiteral("20240621.txt"));
    QVERIFY(writeAll(name, "21/06/2024\nGHI,DNI\n1,2\n"));
    // The target has to exist already, because QFile::copy refuses to overwrite and a plain call
    // of it would fail here.
    QVERIFY(writeAll(to + "/20240621.txt", "an older file of the same day\n"));

    copyFileReplacing(name, to);
    QCOMPARE(readAll(to + "/20240621.txt"), QByteArray("21/06/2024\nGHI,DNI\n1,2\n"));
    QVERIFY(QFileInfo::exists(name)); // the old folder keeps its file
    // A single entry shows that no temporary file stayed beside the copy.
    QCOMPARE(QDir(to).entryList(QDir::Files), QStringList{"20240621.txt"});

    // A folder that cannot be written keeps what it had, and nothing half-written appears.
    QFile::setPermissions(to, QFile::ReadOwner | QFile::ExeOwner);
    // The source now differs from the copy, so a write that went through in spite of the
    // permissions would show in the content.
    QVERIFY(writeAll(name, "changed\n"));
    const bool writable = QFileInfo(to).isWritable(); // root can write anyway
    if (!writable) {
        QVERIFY_THROWS_EXCEPTION(TesselError, copyFileReplacing(name, to));
        QCOMPARE(readAll(to + "/20240621.txt"), QByteArray("21/06/2024\nGHI,DNI\n1,2\n"));
        QCOMPARE(QDir(to).entryList(QDir::Files), QStringList{"20240621.txt"});
    }
    // Write permission comes back before the last check, so that its failure is due to the missing
    // source and not to the folder.
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QVERIFY_THROWS_EXCEPTION(TesselError, copyFileReplacing(from + "/missing.txt", to));
}

QTEST_GUILESS_MAIN(tst_writeLists)
#include "tst_writeLists.moc"
