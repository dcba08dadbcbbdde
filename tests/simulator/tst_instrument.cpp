#include "instrument.h"
#include "link/QORD_Dicts.h"
#include "modbusSlave.h"
#include "rtuFrame.h"
#include "simOptions.h"
#include "support/testHome.h"

#include <QDateTime>
#include <QTest>
#include <cmath>
#include <cstring>
#include <numbers>

using namespace std::chrono_literals;
using Clock = Instrument::Clock;

Q_DECLARE_METATYPE(SimModel)

namespace {

const Clock::time_point kStart = Clock::time_point{} + 1000h;

qint64 utcMs(int year, int month, int day, int hour, int minute = 0)
{
    // Qt::UTC keeps the result the same on a machine in any time zone; without it the date would
    // be read as local time.
    return QDateTime(QDate(year, month, day), QTime(hour, minute), Qt::UTC).toMSecsSinceEpoch();
}

const qint64 kSummerMorning = utcMs(2025, 6, 21, 10);

// The rest of the setup keeps its defaults, and the tests below rely on them: node 1, 19200 baud
// with even parity, latitude 46.95 and longitude 7.45.
InstrumentSetup setupFor(SimModel model)
{
    InstrumentSetup setup;
    setup.model = model;
    return setup;
}

// Turns a decimal text into the words a master would send. A float goes low word first: 9.25 is
// 0x41140000, so the list is 0x0000, 0x4114. An integer is cut to 16 bits, which gives a negative
// one its two's complement: -225 becomes 65311.
QList<quint16> wordsFor(const RegisterRow& row, const QString& value)
{
    if (row.type == RegisterType::Float32) {
        const float f = value.toFloat();
        quint32 bits;
        std::memcpy(&bits, &f, sizeof bits);
        return {quint16(bits & 0xFFFF), quint16(bits >> 16)};
    }
    return {quint16(value.toLongLong() & 0xFFFF)};
}

// Steps as a test writes them: "NAME VALUE" is a master's write of that row, "set NAME VALUE"
// a control line.
void run(Instrument& unit, const QStringList& steps, Clock::time_point at = kStart)
{
    // A failed check returns from this helper and marks the test as failed, but the calling test
    // runs on. The steps share one instant, so no time passes between them. Words are split at
    // single spaces, so a value cannot contain one.
    for (const QString& step : steps) {
        QStringList words = step.split(u' ');
        if (words.first() == QLatin1String("set")) {
            QString error;
            QVERIFY2(unit.set(words[1], words[2], at, &error), qPrintable(error));
            continue;
        }
        const RegisterRow& row = unit.map().row(words[0]);
        QCOMPARE(unit.write(row.address, wordsFor(row, words[1]), at), quint8(0));
    }
}

// get() answers NAME=VALUE, and this keeps what follows the first equals sign. A name without an
// answer gives an empty text.
QString raw(Instrument& unit, const QString& name)
{
    return unit.get(name, kStart).value_or(QString()).section(u'=', 1);
}

// Appends the CRC, so the frames in the tables are written without their last two bytes.
QByteArray hex(const char* text)
{
    return rtu::withCrc(QByteArray::fromHex(text));
}

} // namespace

class TestInstrument : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(home.isValid()); }

    void imageDecodesToPlausibleReadings_data()
    {
        QTest::addColumn<SimModel>("model");
        QTest::addColumn<qint64>("utc");
        QTest::addColumn<bool>("daytime");
        QTest::newRow("shadowband, summer morning") << SimModel::VQ27 << kSummerMorning << true;
        QTest::newRow("shadowband, winter noon")
            << SimModel::VQ27 << utcMs(2025, 12, 21, 11, 30) << true;
        QTest::newRow("shadowband, night") << SimModel::VQ27 << utcMs(2025, 6, 21, 23) << false;
        QTest::newRow("sensor system, summer morning") << SimModel::VQ38 << kSummerMorning << true;
        QTest::newRow("sensor system, night") << SimModel::VQ38 << utcMs(2025, 1, 5, 2) << false;
    }
    void imageDecodesToPlausibleReadings()
    {
        QFETCH(SimModel, model);
        QFETCH(qint64, utc);
        QFETCH(bool, daytime);
        Instrument unit(setupFor(model), kStart, utc);
        const ValueTable v = decodeImage(unit.image(kStart + 1500ms), unit.map());
        // An unreadable value is logged and becomes NaN. Comparisons with NaN are false, so a
        // range check using it fails instead of passing on a 0.
        const auto number = [&](const char* name) {
            bool ok = false;
            const double x = v.value(QLatin1String(name)).toDouble(&ok);
            if (!ok)
                qWarning() << name << "reads" << v.value(QLatin1String(name));
            return ok ? x : qQNaN();
        };

        QCOMPARE(v.value("firmwareVersion"), QStringLiteral("105"));
        QCOMPARE(v.value("serialNo"), QStringLiteral("1234"));
        QCOMPARE(v.value("sensorModel"),
                 model == SimModel::VQ27 ? QStringLiteral("3") : QStringLiteral("9002"));
        // The image was taken 1.5 s after the start; the clock counts whole seconds, so 1 is added
        // and not 2.
        QCOMPARE(v.value("timeStamp"), utcTimeText(quint32(utc / 1000 + 1)));
        QCOMPARE(v.value("latitude"), QStringLiteral("46.95"));
        QCOMPARE(v.value("longitude"), QStringLiteral("7.45"));
        QCOMPARE(v.value("baudrate"), QStringLiteral("19200"));
        // The high byte is the parity code and the low byte the stop bits: 513 is 0x0201, even
        // parity with one stop bit.
        QCOMPARE(v.value("parityStopbits"), QStringLiteral("513"));
        QCOMPARE(v.value("NODE_ID"), QStringLiteral("1"));

        const double elevation = number("elevation");
        const double ghi = number("GHI");
        const double dni = number("DNI");
        const double dhi = number("DHI");
        if (daytime) {
            // At latitude 46.95 the sun climbs to at most 90 - 46.95 + 23.44 = 66.5 degrees in
            // June and reaches about 19.6 at noon in late December, so both seasons fall within
            // the bounds.
            QVERIFY2(elevation > 15 && elevation < 67, qPrintable(QString::number(elevation)));
            QVERIFY(number("azimuth") > 90 && number("azimuth") < 200);
            QVERIFY2(ghi > 200 && ghi < 1100, qPrintable(QString::number(ghi)));
            QVERIFY(dni > 300 && dni < 1050);
            QVERIFY(dhi > 20 && dhi < 200);
            // Global is diffuse plus beam on the horizontal, within the registers' resolution.
            const double beam = dni * std::sin(elevation * std::numbers::pi / 180.0);
            // The beam counts by the sine of the elevation: 800 at 30 degrees adds 400. The margin
            // of 1 takes up the rounding of the stored irradiances and of the elevation.
            QVERIFY2(std::fabs(ghi - (dhi + beam)) < 1.0,
                     qPrintable(QStringLiteral("%1 vs %2 + %3").arg(ghi).arg(dhi).arg(beam)));
        } else {
            QVERIFY(elevation < 0);
            QCOMPARE(ghi, 0.0);
            QCOMPARE(dni, 0.0);
            QCOMPARE(dhi, 0.0);
        }
        QVERIFY(number("pyr1_temp") > -20 && number("pyr1_temp") < 50);
        QVERIFY(number("pyr1_RH") > 5 && number("pyr1_RH") < 100);
        QVERIFY(std::fabs(number("pyr1_tiltX")) < 1 && std::fabs(number("pyr1_tiltY")) < 1);
        QVERIFY(number("pyr2_temp") > -20 && number("pyr2_temp") < 50);
        QVERIFY(number("GPS_SATS") >= 8 && number("GPS_SATS") <= 10);
        if (model == SimModel::VQ27) {
            QCOMPARE(statusFlagText(v.value("STATUS_FLAGS")), QStringLiteral("No Flags"));
            QCOMPARE(rsbModeText(v.value("mode")), QStringLiteral("RSB"));
            QVERIFY(number("bandAngle") >= 0 && number("bandAngle") < 360);
            QCOMPARE(paritySBText(v.value("parityStopbits")).first, QStringLiteral("Even"));
        } else {
            QCOMPARE(v.value("sensitivity"), QStringLiteral("8.5"));
        }
    }

    void clockMovesTheSun()
    {
        Instrument unit(setupFor(SimModel::VQ27), kStart, kSummerMorning);
        const ValueTable morning = decodeImage(unit.image(kStart), unit.map());
        // An hour later the sun stands higher and further south; freezing stops it.
        const ValueTable later = decodeImage(unit.image(kStart + 1h), unit.map());
        QVERIFY(later.value("elevation").toDouble() > morning.value("elevation").toDouble() + 5);
        QVERIFY(later.value("azimuth").toDouble() > morning.value("azimuth").toDouble() + 10);
        unit.setFrozen(true, kStart + 1h);
        QCOMPARE(unit.dump(kStart + 2h), unit.dump(kStart + 1h));
        unit.setFrozen(false, kStart + 2h);
        // The frozen hour is not made up. The clock resumes from where it stopped, so 2 h 10 s
        // after the start it shows 1 h 10 s, that is 3600 + 10.
        QCOMPARE(unit.get("timeStamp", kStart + 2h + 10s),
                 QStringLiteral("timeStamp=%1").arg(kSummerMorning / 1000 + 3600 + 10));
    }

    // A demonstration started at any hour of any season stands in daylight: the place the unit
    // reports, its clock and its irradiances agree, and the sun still climbs.
    void sunlitSiteShowsDaylight_data()
    {
        QTest::addColumn<qint64>("utc");
        QTest::newRow("European night, June") << utcMs(2025, 6, 21, 23);
        QTest::newRow("midnight UTC, December") << utcMs(2025, 12, 21, 0);
        QTest::newRow("noon UTC, March equinox") << utcMs(2026, 3, 20, 12);
        QTest::newRow("evening UTC, September") << utcMs(2025, 9, 23, 19, 45);
        QTest::newRow("date line crossing") << utcMs(2025, 8, 1, 4, 10);
    }
    void sunlitSiteShowsDaylight()
    {
        QFETCH(qint64, utc);
        SimOptions options;
        QString error;
        QCOMPARE(parseOptions({"--model", "vq27", "--link", "x", "--site", "auto"}, &options,
                              &error),
                 OptionsOutcome::Run);
        // Settles the place for the auto site from the time, so it must come after the parsing,
        // which fills in the options, and before the unit is built from options.setup.
        resolveSite(&options, utc);
        // A place in its morning can lie beyond the date line: at 23:00 UTC noon stands near -165
        // degrees, and a place two hours before noon is 30 degrees further west, at -195, which
        // has to be given as 165.
        QVERIFY(std::fabs(options.setup.longitude) <= 180.0);

        Instrument unit(options.setup, kStart, utc);
        const ValueTable now = decodeImage(unit.image(kStart), unit.map());
        const ValueTable later = decodeImage(unit.image(kStart + 1h), unit.map());
        QCOMPARE(now.value("timeStamp"), utcTimeText(quint32(utc / 1000)));
        // This compares the place with what the registers give back, so it has to be chosen on
        // values they can hold, in steps of 0.01 degree.
        QCOMPARE(now.value("latitude").toDouble(), options.setup.latitude);
        QCOMPARE(now.value("longitude").toDouble(), options.setup.longitude);
        const double elevation = now.value("elevation").toDouble();
        QVERIFY2(elevation > 30, qPrintable(QString::number(elevation)));
        QVERIFY(later.value("elevation").toDouble() > elevation);
        QVERIFY2(now.value("GHI").toDouble() > 400, qPrintable(now.value("GHI")));
        QVERIFY(now.value("DNI").toDouble() > 500);
    }

    void networkServerOptions_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("runs");
        QTest::addColumn<int>("tcp");
        QTest::addColumn<int>("modbusTcp");
        QTest::addColumn<QString>("link");
        QTest::newRow("line only") << QStringList{"--link", "x"} << true << -1 << -1 << "x";
        QTest::newRow("both servers, no line")
            << QStringList{"--tcp", "4001", "--modbus-tcp=0"} << true << 4001 << 0 << "";
        QTest::newRow("beside the line")
            << QStringList{"--link", "x", "--modbus-tcp", "502"} << true << -1 << 502 << "x";
        QTest::newRow("nothing to serve on") << QStringList{} << false << -1 << -1 << "";
        QTest::newRow("port out of range")
            << QStringList{"--tcp", "65536"} << false << -1 << -1 << "";
        QTest::newRow("port not a number")
            << QStringList{"--modbus-tcp", "http"} << false << -1 << -1 << "";
    }
    void networkServerOptions()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, runs);
        SimOptions options;
        QString error;
        const OptionsOutcome outcome =
            parseOptions(QStringList{"--model", "vq27"} + arguments, &options, &error);
        QCOMPARE(outcome == OptionsOutcome::Run, runs);
        if (!runs) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QFETCH(int, tcp);
        QFETCH(int, modbusTcp);
        QFETCH(QString, link);
        QCOMPARE(options.tcpPort, tcp);
        QCOMPARE(options.modbusTcpPort, modbusTcp);
        QCOMPARE(options.linkPath, link);
    }

    void fixedSiteIsWhereTheUnitStands()
    {
        SimOptions options;
        QString error;
        QCOMPARE(parseOptions({"--model", "vq38", "--link", "x", "--site", "-33.92,18.42"},
                              &options, &error),
                 OptionsOutcome::Run);
        resolveSite(&options, kSummerMorning);
        Instrument unit(options.setup, kStart, kSummerMorning);
        const ValueTable v = decodeImage(unit.image(kStart), unit.map());
        QCOMPARE(v.value("latitude").toDouble(), -33.92);
        QCOMPARE(v.value("longitude").toDouble(), 18.42);
    }

    void writesWaitForUpdate_data()
    {
        QTest::addColumn<SimModel>("model");
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("node") << SimModel::VQ27 << QStringList{"NODE_ID 5"} << "NODE_ID"
                              << "1"
                              << "5";
        QTest::newRow("baud rate") << SimModel::VQ27 << QStringList{"baudrate 11520"} << "baudrate"
                                   << "19200"
                                   << "11520";
        QTest::newRow("parity and stop bits")
            << SimModel::VQ27 << QStringList{"parityStopbits 258"} << "parityStopbits"
            << "513"
            << "258";
        QTest::newRow("band offset")
            << SimModel::VQ27 << QStringList{"bandOffset 7"} << "bandOffset"
            << "10"
            << "7";
        // The text for the reading before the update is left empty, which skips that comparison;
        // once the pyranometer is off, its humidity reads 0.
        QTest::newRow("pyranometer 2 off, readings follow")
            << SimModel::VQ27 << QStringList{"PYR2_ENABLED 0"} << "pyr2_RH"
            << ""
            << "0";
        QTest::newRow("pyranometer node")
            << SimModel::VQ27 << QStringList{"pyr2_node_addr 9"} << "pyr2_node_addr"
            << "2"
            << "9";
        QTest::newRow("manual GPS date")
            << SimModel::VQ27 << QStringList{"manGPSYear 2031", "manGPSMonth 4"} << "manGPSMonth"
            << "6"
            << "4";
        QTest::newRow("sensitivity")
            << SimModel::VQ38 << QStringList{"sensitivity 9.25"} << "sensitivity"
            << "8.5"
            << "9.25";
        QTest::newRow("sensor system node")
            << SimModel::VQ38 << QStringList{"NODE_ID 12"} << "NODE_ID"
            << "1"
            << "12";
    }
    void writesWaitForUpdate()
    {
        QFETCH(SimModel, model);
        QFETCH(QStringList, writes);
        QFETCH(QString, name);
        QFETCH(QString, before);
        QFETCH(QString, after);
        Instrument unit(setupFor(model), kStart, kSummerMorning);
        const LineSettings line = unit.configuredLine();
        run(unit, writes);
        if (!before.isEmpty())
            QCOMPARE(raw(unit, name), before);
        QCOMPARE(unit.configuredLine(), line);
        run(unit, {"update 1"});
        QCOMPARE(raw(unit, name), after);
        // The unit logs the writes in order, as names with decoded values and with update
        // included: the two words of 9.25 appear as "sensitivity 9.25".
        QCOMPARE(unit.writes(), writes + QStringList{"update 1"});
    }

    // The expected lines are raw register values. Angles and encoder counts agree with 3600 steps
    // and 1024 counts to a turn: 12 counts are 42 steps, and 1800 - 42 gives 1758. For the angle
    // 455, the 1345 steps up to 1800 are 382.6 counts, and 512 + 382.6 rounds to 895.
    void writeListsOfTheApplication_data()
    {
        QTest::addColumn<SimModel>("model");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");
        // The control line puts the unit in mode 2 first, so that mode=1 at the end proves a
        // change and not the default. The request set_rsb_mode has gone back to 0 by itself.
        QTest::newRow("RSB from TSB")
            << SimModel::VQ27
            << QStringList{"set mode 2", "bandOffset 12", "new_rsb_mode 1", "set_rsb_mode 1",
                           "update 1",   "work_mode 1",   "update 1"}
            << QStringList{"mode=1", "bandOffset=12", "set_rsb_mode=0"};
        QTest::newRow("TSB") << SimModel::VQ27
                             << QStringList{"new_rsb_mode 2", "set_rsb_mode 1", "update 1",
                                            "work_mode 2", "update 1"}
                             << QStringList{"mode=2"};
        QTest::newRow("mode waits for update")
            << SimModel::VQ27 << QStringList{"new_rsb_mode 2", "set_rsb_mode 1"}
            << QStringList{"mode=1"};
        // Manual: the angle is taken by setAngle alone, with no update after it.
        QTest::newRow("manual angle") << SimModel::VQ27
                                      << QStringList{"new_rsb_mode 5", "set_rsb_mode 1", "update 1",
                                                     "manualAngle 455", "setAngle 1"}
                                      << QStringList{"mode=5", "bandAngle=455", "rsb_enc=895"};
        QTest::newRow("manual angle waits for setAngle")
            << SimModel::VQ27
            << QStringList{"new_rsb_mode 5", "set_rsb_mode 1", "update 1", "manualAngle 455"}
            << QStringList{"mode=5", "bandAngle=900"};
        // Held vertical, the band reads 512 on its encoder, 12 counts off this reference.
        QTest::newRow("calibration entered")
            << SimModel::VQ27
            << QStringList{"set calibrationValue 500", "new_rsb_mode 3", "set_rsb_mode 1",
                           "update 1"}
            << QStringList{"mode=3", "rsb_enc=512", "bandAngle=1758"};
        // set_cal stores the encoder reading 512 over the reference 500 and leaves the calibration
        // mode without a further update. Mode 2 was set beforehand, so the return is seen to be to
        // the earlier mode and not to the default 1.
        QTest::newRow("calibration saved, earlier mode back")
            << SimModel::VQ27
            << QStringList{"set calibrationValue 500", "set mode 2", "new_rsb_mode 3",
                           "set_rsb_mode 1",           "update 1",   "set_cal 1"}
            << QStringList{"calibrationValue=512", "mode=2"};
        // Raw registers are unsigned, so the longitude -225 reads back as 65311. The unit's clock
        // takes the date and time entered, here 2 March 2024 at 04:05.
        QTest::newRow("manual GPS set")
            << SimModel::VQ27
            << QStringList{"manGPSDay 2",      "manGPSMonth 3",     "manGPSYear 2024",
                           "manGPSHour 4",     "manGPSMinute 5",    "manGPS_lat 150",
                           "manGPS_long -225", "Manual_GPS_mode 1", "update 1"}
            << QStringList{"Manual_GPS_mode=1", "manGPS_long=65311", "latitude=150",
                           "longitude=65311",
                           QStringLiteral("timeStamp=%1").arg(utcMs(2024, 3, 2, 4, 5) / 1000)};
        // After the second update the place and time come from the unit's own setup again; the
        // clock shows its own time and does not go on from the 2024 date.
        QTest::newRow("manual GPS stopped")
            << SimModel::VQ27
            << QStringList{"manGPSYear 2024", "Manual_GPS_mode 1", "update 1", "Manual_GPS_mode 0",
                           "update 1"}
            << QStringList{"Manual_GPS_mode=0", "latitude=4695",
                           QStringLiteral("timeStamp=%1").arg(kSummerMorning / 1000)};
        // The first update makes the new node, speed and offset current, so that the reset has
        // something to undo. The reset also waits for an update, which then clears resetAll.
        QTest::newRow("factory reset")
            << SimModel::VQ27
            << QStringList{"NODE_ID 9",  "baudrate 9600", "bandOffset 5", "update 1",
                           "set mode 2", "resetAll 1",    "update 1"}
            << QStringList{"NODE_ID=1",     "baudrate=19200", "parityStopbits=513",
                           "bandOffset=10", "mode=1",         "resetAll=0"};
        QTest::newRow("reset waits for update")
            << SimModel::VQ27 << QStringList{"NODE_ID 9", "update 1", "resetAll 1"}
            << QStringList{"NODE_ID=9", "resetAll=1"};
        // The application resets its record of a sensor system to 9600 baud without parity.
        QTest::newRow("sensor system factory reset")
            << SimModel::VQ38 << QStringList{"sensitivity 20", "update 1", "resetAll 1", "update 1"}
            << QStringList{"baudrate=9600", "parityStopbits=1", "NODE_ID=1", "sensitivity=8.5"};
    }
    void writeListsOfTheApplication()
    {
        QFETCH(SimModel, model);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        Instrument unit(setupFor(model), kStart, kSummerMorning);
        run(unit, steps);
        for (const QString& line : expected)
            QCOMPARE(unit.get(line.section(u'=', 0, 0), kStart).value_or("missing"), line);
    }

    void requests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply"); // empty: no reply
        // Registers 0 and 1 hold the firmware version and the serial number: 0x0069 is 105 and
        // 0x04D2 is 1234.
        QTest::newRow("read") << hex("010300000002") << hex("010304006904D2");
        QTest::newRow("read input registers alike") << hex("010400010001") << hex("01040204D2");
        // Eleven registers from 0x50 reach from 80 to 90, one past the image, whose last register
        // is 89. A partly valid read is refused as a whole with 02.
        QTest::newRow("read beyond the image") << hex("01030050000B") << hex("018302");
        QTest::newRow("read of no register") << hex("010300000000") << hex("018303");
        // 126 is one more than the 125 registers Modbus allows in a read. The image would be
        // exceeded too, but the count is judged first, so the code is 03 and not 02.
        QTest::newRow("read of too many") << hex("01030000007E") << hex("018303");
        QTest::newRow("write") << hex("010600590007") << hex("010600590007");
        QTest::newRow("write where no row is") << hex("010600300001") << hex("018602");
        // A value the row cannot take is refused at the write and not at the later update, so a
        // bad node number does not get staged.
        QTest::newRow("node 0 refused") << hex("010600430000") << hex("018603");
        QTest::newRow("unknown baud rate refused") << hex("010600411000") << hex("018603");
        QTest::newRow("multiple write") << hex("0110004B00020400020001") << hex("0110004B0002");
        QTest::newRow("multiple write, bad byte count")
            << hex("0110004B000203000A00") << hex("019003");
        QTest::newRow("read coils") << hex("010100000008") << hex("018101");
        QTest::newRow("unknown function") << hex("012B0E0100") << hex("01AB01");
        QTest::newRow("another slave") << hex("020300000002") << QByteArray();
        // Address 0 speaks to all slaves at once, where replies would collide, so none is sent.
        QTest::newRow("broadcast write") << hex("000600590007") << QByteArray();
        QTest::newRow("broadcast read") << hex("000300000002") << QByteArray();
    }
    void requests()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        Instrument unit(setupFor(SimModel::VQ27), kStart, kSummerMorning);
        ModbusSlave slave(unit, false);
        const QList<Reply> replies = slave.receive(request, kStart, 19200);
        QCOMPARE(replies.isEmpty() ? QByteArray() : replies.first().frame, reply);
        QVERIFY(replies.size() <= 1);
    }

    void faults_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("value");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("delayMs");
        const QByteArray good = hex("0103020003");
        QByteArray badCrc = good;
        // Inverting one CRC byte leaves the length and the content right, so the checksum is the
        // one thing wrong.
        badCrc[badCrc.size() - 1] = char(badCrc[badCrc.size() - 1] ^ 0xFF);
        QTest::newRow("none") << int(Fault::Kind::None) << 0 << good << 0;
        QTest::newRow("silent") << int(Fault::Kind::Silent) << 0 << QByteArray() << 0;
        QTest::newRow("crc") << int(Fault::Kind::BadCrc) << 0 << badCrc << 0;
        // For Exception the value is the code sent back, and for Slow it is a delay in
        // milliseconds.
        QTest::newRow("exception") << int(Fault::Kind::Exception) << 4 << hex("018304") << 0;
        QTest::newRow("slow") << int(Fault::Kind::Slow) << 250 << good << 250;
        QTest::newRow("wrong slave") << int(Fault::Kind::WrongSlave) << 0 << hex("0203020003") << 0;
    }
    void faults()
    {
        QFETCH(int, kind);
        QFETCH(int, value);
        QFETCH(QByteArray, reply);
        QFETCH(int, delayMs);
        Instrument unit(setupFor(SimModel::VQ27), kStart, kSummerMorning);
        ModbusSlave slave(unit, false);
        slave.setFault({Fault::Kind(kind), value});
        const QList<Reply> replies = slave.receive(hex("010300020001"), kStart, 19200);
        QCOMPARE(replies.isEmpty() ? QByteArray() : replies.first().frame, reply);
        if (!replies.isEmpty())
            QCOMPARE(replies.first().sendAt - kStart,
                     Clock::duration(std::chrono::milliseconds(delayMs)));
    }

    void wireTime_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("stopbits");
        QTest::addColumn<qint64>("micros");
        // A poll of 90 registers: 8 request characters, 3.5 of silence, 185 reply characters.
        QTest::newRow("19200 8E1") << 19200 << int(Parity::Even) << 1 << qint64(112578);
        // A character is a start bit, 8 data bits, an optional parity bit and the stop bits.
        // Without parity and with one stop bit it has 10 bits, so 196.5 characters take 1965 /
        // 19200 s, or 102344 us; the 11 bits of 8E1 give 112578.
        QTest::newRow("19200 8N1") << 19200 << int(Parity::None) << 1 << qint64(102344);
        QTest::newRow("9600 8N2") << 9600 << int(Parity::None) << 2 << qint64(225156);
        QTest::newRow("115200 8O1") << 115200 << int(Parity::Odd) << 1 << qint64(18763);
    }
    void wireTime()
    {
        QFETCH(int, baud);
        QFETCH(int, parity);
        QFETCH(int, stopbits);
        QFETCH(qint64, micros);
        InstrumentSetup setup = setupFor(SimModel::VQ27);
        setup.line = {baud, Parity(parity), StopBits(stopbits), 1};
        Instrument unit(setup, kStart, kSummerMorning);
        ModbusSlave paced(unit, true);
        const QList<Reply> replies = paced.receive(hex("01030000005A"), kStart, baud);
        QCOMPARE(replies.size(), 1);
        QCOMPARE(replies.first().frame.size(), 185);
        const auto wait =
            std::chrono::duration_cast<std::chrono::microseconds>(replies.first().sendAt - kStart);
        QVERIFY2(std::abs(wait.count() - micros) <= 1, qPrintable(QString::number(wait.count())));

        ModbusSlave unpaced(unit, false);
        QCOMPARE(unpaced.receive(hex("01030000005A"), kStart, baud).first().sendAt, kStart);
    }

    void lineSettingsChangeAfterTheReply()
    {
        Instrument unit(setupFor(SimModel::VQ27), kStart, kSummerMorning);
        ModbusSlave slave(unit, false);
        const QByteArray readNode = hex("010300430001");
        QCOMPARE(slave.receive(hex("010600430005"), kStart, 19200).size(), 1); // NODE_ID := 5
        QCOMPARE(slave.receive(hex("010600410960"), kStart, 19200).size(), 1); // baudrate := 2400
        // New line settings can take hold here, once a reply has gone out. The two writes are
        // merely staged, so nothing changes yet and node 1 still answers.
        slave.replySent();
        QCOMPARE(slave.receive(readNode, kStart, 19200).size(), 1); // staged only
        slave.replySent();
        // The update is answered as node 1, and the old settings remain until replySent().
        // Switching earlier would send the acknowledgement where the master is not listening.
        const QList<Reply> update = slave.receive(hex("010600400001"), kStart, 19200);
        QCOMPARE(update.size(), 1);
        QCOMPARE(quint8(update.first().frame[0]), quint8(1)); // acknowledged on the old node
        QCOMPARE(unit.activeLine(kStart).node, 1);
        slave.replySent();
        QCOMPARE(unit.activeLine(kStart), (LineSettings{2400, Parity::Even, StopBits::One, 5}));
        // The old node at the old speed gets no answer, and neither does the new node at the old
        // speed: both settings have moved together.
        QVERIFY(slave.receive(readNode, kStart, 19200).isEmpty());
        QVERIFY(slave.receive(hex("050300430001"), kStart, 19200).isEmpty()); // wrong speed
        QCOMPARE(slave.receive(hex("050300430001"), kStart, 2400).first().frame, hex("0503020005"));
    }

    void powerCycleListensOnFixedSettings()
    {
        InstrumentSetup setup = setupFor(SimModel::VQ27);
        setup.line = {38400, Parity::None, StopBits::Two, 7};
        Instrument unit(setup, kStart, kSummerMorning);
        ModbusSlave slave(unit, false);
        const QByteArray asNode1 = hex("010300410003"); // baud rate, parity code, node
        const QByteArray asNode7 = hex("070300410003");

        const auto cycled = kStart + 1min;
        unit.powerCycle(cycled);
        // For a while after power-up the unit answers as node 1 at 19200 whatever is configured,
        // so a master can reach it without knowing its settings.
        const QList<Reply> listened = slave.receive(asNode1, cycled + 9s, 19200);
        QCOMPARE(listened.size(), 1);
        // The registers still show the configured line: 0x9600 is 38400 baud, 0x0002 is no parity
        // with two stop bits, and 0x0007 is the node.
        QCOMPARE(listened.first().frame, hex("010306960000020007"));
        QVERIFY(slave.receive(asNode7, cycled + 9s, 38400).isEmpty());

        // One millisecond past the window the two swap: node 1 falls silent and the configured
        // settings answer.
        const auto after = cycled + Instrument::kListenWindow + 1ms;
        QVERIFY(slave.receive(asNode1, after, 19200).isEmpty());
        QCOMPARE(slave.receive(asNode7, after, 38400).size(), 1);
    }

private:
    TestHome home;
};

QTEST_GUILESS_MAIN(TestInstrument)
#include "tst_instrument.moc"
