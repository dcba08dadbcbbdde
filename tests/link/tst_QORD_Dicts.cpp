/*
 * Checks how an image of 16-bit registers becomes a table of texts by register name, for the two
 * register maps. A test fills a blank image at chosen addresses, decodes it and compares the text,
 * which covers sign, scale, word order, rounding and the values shown as N/A. The maps are shared
 * objects whose read flags decide what gets decoded, so the flags are reset after every test. The
 * later tests cover number formatting and the code tables on their own.
 */
#include "errors/errorLog.h"
#include "link/QORD_Dicts.h"
#include "support/testHome.h"

#include <QTest>

#include <cstring>
#include <limits>

namespace {

// Sized by imageLength, not by size: the first counts words and the second registers, 90 against
// 71 for VQ27. Decoding an image that is too short throws.
QList<quint16> blankImage(const RegisterMap& map)
{
    return QList<quint16>(map.imageLength(), 0);
}

// Stores the low word first. For 10.0f the bits are 0x41200000, so address gets 0 and address + 1
// gets 0x4120, which is 16672. Both addresses must lie inside the image.
void putFloat(QList<quint16>& image, int address, float f)
{
    quint32 bits;
    // Copying the bytes gives the bit pattern without reading a float through an integer pointer,
    // which the language does not allow.
    std::memcpy(&bits, &f, sizeof bits);
    image[address] = quint16(bits & 0xFFFF);
    image[address + 1] = quint16(bits >> 16);
}

} // namespace

class TestQordDicts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(home.isValid()); }
    // Qt Test calls this after each test function and after each data row. Without it, flags
    // changed by one test would alter what the next one decodes.
    void cleanup()
    {
        VQ27RegisterDictionary().resetReadFlags();
        VQ38RegisterDictionary().resetReadFlags();
    }

    void mapShapes()
    {
        const RegisterMap& vq27 = VQ27RegisterDictionary();
        const RegisterMap& vq38 = VQ38RegisterDictionary();
        QCOMPARE(vq27.size(), 71);
        QCOMPARE(vq27.imageLength(), 90);
        QCOMPARE(vq38.size(), 36);
        QCOMPARE(vq38.imageLength(), 66);
        // Map order is part of the contract: set_cal stands before demo_mode, bandOffset last.
        QCOMPARE(vq27.names().indexOf("set_cal") + 1, vq27.names().indexOf("demo_mode"));
        QCOMPARE(vq27.names().last(), QStringLiteral("bandOffset"));
        QCOMPARE(vq38.names().last(), QStringLiteral("pyr2_irradiance"));
        QCOMPARE(registerTypeName(vq38.row("STATUS_FLAGS").type), QStringLiteral("32_float"));
        QCOMPARE(vq27.row("manGPS_lat").signedValue, true);
        QVERIFY(!vq38.isRead("STATUS_FLAGS"));
        QVERIFY_THROWS_EXCEPTION(TesselError, vq27.row("noSuchRegister"));
        // Comparing addresses shows that the lookup returns the shared map itself, so a flag set
        // through one is seen through the other. An empty model name falls back to VQ27.
        QCOMPARE(&registerMapForModel("VQ38-Plus+ 1234"), &vq38);
        QCOMPARE(&registerMapForModel("VQ-27SR Plus+"), &vq27);
        QCOMPARE(&registerMapForModel(""), &vq27);
    }

    void decodeVQ27Words_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("word");
        QTest::addColumn<QString>("text");
        // Read as signed, 65526 is 65526 - 65536 = -10, and in tenths that is -1.0.
        QTest::newRow("GHI negative") << "GHI" << 65526 << "-1.0";
        QTest::newRow("GHI positive") << "GHI" << 50 << "5.0";
        // As a signed word 55537 is -9999, or -999.9 in tenths. The next row has the same word in
        // an unsigned register, where it would be 5553.7, and it still gives N/A.
        QTest::newRow("GHI -999.9") << "GHI" << 55537 << "N/A";
        QTest::newRow("bandAngle 5553.7") << "bandAngle" << 55537 << "N/A";
        QTest::newRow("GPS_SATS 65535") << "GPS_SATS" << 65535 << "N/A";
        // The same word 65535 gives three results: N/A for GPS_SATS, -0.1 where the register is
        // signed and 6553.5 where it is not. It is therefore no general mark for a missing value.
        QTest::newRow("pyr2_RH signed 65535") << "pyr2_RH" << 65535 << "-0.1";
        QTest::newRow("pyr1_RH unsigned") << "pyr1_RH" << 65535 << "6553.5";
        QTest::newRow("latitude 50") << "latitude" << 5000 << "50.0";
        // 65436 is -100 as a signed word, and latitude counts in hundredths, so the text is -1.0.
        // A trailing zero in the second decimal is dropped, but one decimal always remains in
        // these rows.
        QTest::newRow("latitude -1") << "latitude" << 65436 << "-1.0";
        QTest::newRow("latitude hundredths") << "latitude" << 4695 << "46.95";
        QTest::newRow("whole number") << "NODE_ID" << 12 << "12";
        QTest::newRow("signed whole number") << "manGPS_lat" << 65531 << "-5";
        QTest::newRow("zero tenths") << "DNI" << 0 << "0.0";
        QTest::newRow("tenths") << "pyr1_temp" << 235 << "23.5";
        // The word is there, but the register's read flag is off by default, so its content is
        // ignored.
        QTest::newRow("not read") << "DHI_BC" << 1234 << "N/A";
    }
    void decodeVQ27Words()
    {
        QFETCH(QString, name);
        QFETCH(int, word);
        QFETCH(QString, text);
        const RegisterMap& map = VQ27RegisterDictionary();
        QList<quint16> image = blankImage(map);
        image[map.row(name).address] = quint16(word);
        QCOMPARE(decodeVQ27(image).value(name), text);
    }

    void timeStamps_data()
    {
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0 << 0 << "N/A";
        // The two words form one count of seconds since 1970, low word first. A count of zero
        // means no time, so the earliest time shown here is one second later.
        QTest::newRow("one second") << 1 << 0 << "01/01/1970 00:00:01";
        // 1765807200 = 2025-12-15 14:00:00 UTC
        QTest::newRow("high word") << (1765807200 & 0xFFFF) << (1765807200 >> 16)
                                   << "12/15/2025 14:00:00";
    }
    void timeStamps()
    {
        QFETCH(int, low);
        QFETCH(int, high);
        QFETCH(QString, text);
        QList<quint16> vq27 = blankImage(VQ27RegisterDictionary());
        // The two maps keep the time stamp at different addresses, but the same pair of words must
        // give the same text in both.
        vq27[5] = quint16(low);
        vq27[6] = quint16(high);
        QCOMPARE(decodeVQ27(vq27).value("timeStamp"), text);
        QList<quint16> vq38 = blankImage(VQ38RegisterDictionary());
        vq38[14] = quint16(low);
        vq38[15] = quint16(high);
        QCOMPARE(decodeVQ38(vq38).value("timeStamp"), text);
    }

    void decodeVQ38Image()
    {
        QList<quint16> image = blankImage(VQ38RegisterDictionary());
        image[4] = 0;
        image[5] = 16672; // 10.0f
        image[3] = 253;
        putFloat(image, 6, 812.345f);     // the float's exact value lies below .345
        putFloat(image, 12, -3.14159f);
        putFloat(image, 32, 8.71f);
        image[46] = 11520;
        image[23] = 0xFFFF; // STATUS_FLAGS overlaps pyr1_RH and is never read
        const ValueTable v = decodeVQ38(image);
        QCOMPARE(v.value("GHI"), QStringLiteral("10.0"));
        QCOMPARE(v.value("boardTemp"), QStringLiteral("253"));
        QCOMPARE(v.value("DNI"), QStringLiteral("812.34"));
        QCOMPARE(v.value("DHI"), QStringLiteral("-3.14"));
        QCOMPARE(v.value("sensitivity"), QStringLiteral("8.71"));
        QCOMPARE(v.value("baudrate"), QStringLiteral("11520"));
        QCOMPARE(v.value("STATUS_FLAGS"), QStringLiteral("N/A"));
        QCOMPARE(v.value("AO"), QStringLiteral("N/A"));
        // Registers that are not read still get an entry, with N/A as its text, so the table has
        // one entry for each register of the map.
        QCOMPARE(v.size(), VQ38RegisterDictionary().size());
    }

    void floatsOutsideTheUsualRange_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("nan") << std::numeric_limits<float>::quiet_NaN() << "N/A";
        QTest::newRow("inf") << std::numeric_limits<float>::infinity() << "N/A";
        QTest::newRow("-inf") << -std::numeric_limits<float>::infinity() << "N/A";
        // The digits are those of the float nearest to 1e16, widened to double. This value is
        // written with an exponent, while 1e15f below still appears in plain digits.
        QTest::newRow("1e16") << 1e16f << "1.0000000272564224e+16";
        QTest::newRow("max") << std::numeric_limits<float>::max() << "3.4028234663852886e+38";
        QTest::newRow("below limit") << 1e15f << "999999986991104.0";
        QTest::newRow("tiny") << 1e-30f << "0.0";
        // Rounding to hundredths leaves a negative zero here, and its sign must not reach the
        // text.
        QTest::newRow("negative tiny") << -1e-30f << "0.0";
    }
    void floatsOutsideTheUsualRange()
    {
        QFETCH(float, value);
        QFETCH(QString, text);
        QList<quint16> image = blankImage(VQ38RegisterDictionary());
        putFloat(image, 4, value);
        QCOMPARE(decodeVQ38(image).value("GHI"), text);
    }

    void valueText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("tenth") << 23.5 << "23.5";
        QTest::newRow("whole double") << 100.0 << "100.0";
        QTest::newRow("negative") << -0.3 << "-0.3";
        QTest::newRow("hundredths") << 1013.25 << "1013.25";
        QTest::newRow("large") << 6553.5 << "6553.5";
    }
    void valueText()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(doubleText(value), text);
        // The text must read back as the same value, so shortening it may not lose digits.
        QCOMPARE(doubleText(value).toDouble(), value);
    }

    void roundingIsOnTheExactBinaryValue_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("rounded");
        // 0.125 lies exactly halfway between 0.12 and 0.13, and the even last digit wins. By the
        // same rule 0.375 goes up to 0.38.
        QTest::newRow("exact tie down to even") << 0.125 << 0.12;
        QTest::newRow("exact tie up to even") << 0.375 << 0.38;
        QTest::newRow("negative tie") << -0.625 << -0.62;
        // 2.675 is stored as 2.67499999...; multiplying by 100 first would round it up.
        QTest::newRow("below the tie") << 2.675 << 2.67;
        QTest::newRow("1.005 stored below") << 1.005 << 1.0;
        QTest::newRow("already round") << 46.95 << 46.95;
        QTest::newRow("minus zero") << -0.001 << 0.0;
    }
    void roundingIsOnTheExactBinaryValue()
    {
        QFETCH(double, value);
        QFETCH(double, rounded);
        QCOMPARE(roundToHundredths(value), rounded);
    }

    void readFlagsAreSharedAndChangeDecoding()
    {
        // Taken by reference, since a copy would leave the shared map, and with it the decoding
        // below, unchanged.
        RegisterMap& map = VQ27RegisterDictionary();
        QList<quint16> image = blankImage(map);
        image[map.row("DHI_BC").address] = 123;
        image[map.row("GHI").address] = 456;
        map.setRead("DHI_BC", true);
        map.setRead("GHI", false);
        // The flags are consulted at decoding time: 123 now appears as 12.3, and GHI gives N/A
        // although its word is 456.
        const ValueTable v = decodeVQ27(image);
        QCOMPARE(v.value("DHI_BC"), QStringLiteral("12.3"));
        QCOMPARE(v.value("GHI"), QStringLiteral("N/A"));
        QVERIFY(registerMapForModel("VQ-27SR Plus+").isRead("DHI_BC"));
        QVERIFY_THROWS_EXCEPTION(TesselError, map.setRead("bogus", true));
    }

    void shortImageFails()
    {
        // 66 words fill the VQ38 map but fall short of the 90 that VQ27 needs. The next call is
        // one word short for VQ38 itself.
        QVERIFY_THROWS_EXCEPTION(TesselError, decodeVQ27(QList<quint16>(66, 0)));
        QVERIFY_THROWS_EXCEPTION(TesselError, decodeImage(QList<quint16>(65, 0), VQ38RegisterDictionary()));
    }

    void statusFlags_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << "0" << "No Flags";
        QTest::newRow("2") << "2" << "No GPS";
        // The code is a sum of bits, and the names follow from the lowest bit up: 5 is 1 + 4,
        // which gives Reserved and No Calibration. Zero has a text of its own, and N/A passes
        // through.
        QTest::newRow("5") << "5" << "Reserved, No Calibration";
        QTest::newRow("24") << "24" << "Offset Error, No Motor";
        QTest::newRow("31") << "31" << "Reserved, No GPS, No Calibration, Offset Error, No Motor";
        QTest::newRow("N/A") << "N/A" << "N/A";
    }
    void statusFlags()
    {
        QFETCH(QString, code);
        QFETCH(QString, text);
        QCOMPARE(statusFlagText(code), text);
    }

    void lookupTables()
    {
        // Five flags combine to 32 codes, 0 to 31, and N/A makes 33.
        QCOMPARE(StatusFlag_Dict().size(), 33);
        QCOMPARE(paritySBText("514"), qMakePair(QStringLiteral("Even"), QStringLiteral("2")));
        QCOMPARE(paritySBText("257"), qMakePair(QStringLiteral("Odd"), QStringLiteral("1")));
        QCOMPARE(paritySBText("N/A"), qMakePair(QStringLiteral("N/A"), QStringLiteral("N/A")));
        QCOMPARE(paritySB_Dict().size(), 7);
        QCOMPARE(rsbModeText("0"), QStringLiteral("Insufficient Sats"));
        QCOMPARE(rsbModeText("5"), QStringLiteral("Manual"));
        QCOMPARE(rsbModeDict().size(), 7);
        for (const char* code : {"32", "515", "6", "", "1.0"}) {
            bool failed = false;
            try {
                // The first lookup that throws ends the block, so a later one runs only if those
                // before it knew the code. The flag is set when one of the three rejects the code
                // with a KeyError.
                statusFlagText(code);
                paritySBText(code);
                rsbModeText(code);
            } catch (const TesselError& e) {
                failed = e.kind() == QStringLiteral("KeyError");
            }
            QVERIFY2(failed, qPrintable(code));
        }
    }

private:
    // A member, so it is set up before initTestCase checks it and lasts until the test object is
    // destroyed after the last test.
    TestHome home;
};

// Runs with a QCoreApplication only, so these tests need no display.
QTEST_GUILESS_MAIN(TestQordDicts)
#include "tst_QORD_Dicts.moc"
