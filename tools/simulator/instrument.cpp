/*
 * Keeps the register image of one of two instrument models, fills its measured rows from a sun and
 * weather model and applies what a master writes. Reading goes through refresh(), which works from
 * the whole second of the clock in use, so two reads in one second agree. Ordinary rows that a
 * master writes wait in staged_ until the update register gets a 1, while commands and their
 * arguments bypass that wait. set() is the test's way in: it changes the image directly and pins
 * the register against refresh(). Both clocks are anchored to the caller's steady time, which lets
 * freezing stop them together.
 */
#include "instrument.h"

#include "rtuFrame.h"
#include "skyModel.h"

#include <QDateTime>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using namespace std::chrono_literals;

constexpr double kPi = 3.14159265358979323846;

// Factory settings of the shadowband unit's measurement side.
constexpr quint16 kFactoryModeVQ27 = 1; // RSB
// The sensor system has no band; it reports itself as tracking.
constexpr quint16 kFactoryModeVQ38 = 2; // TSB
constexpr quint16 kFactoryBandOffset = 10;
constexpr quint16 kFactoryCalibration = 512;
// Tenths of a degree: 900 is 90.0°.
constexpr quint16 kFactoryManualAngleTenths = 900;
constexpr quint16 kFactoryPyr1Node = 1;
constexpr quint16 kFactoryPyr2Node = 2;
constexpr quint16 kPyranometerSensorCode = 1; // "VQ-27S/SR"
constexpr float kFactorySensitivity = 8.5f;

// Communication settings a factory reset returns to, as the application's records expect them
// of each model.
constexpr LineSettings kFactoryLineVQ27{19200, Parity::Even, StopBits::One, 1};
constexpr LineSettings kFactoryLineVQ38{9600, Parity::None, StopBits::One, 1};

// The band's encoder turns once per 1024 counts. Held vertical, as the calibration guide asks,
// it reads this; the factory calibration matches it, so a calibrated band reads 180° there.
constexpr int kEncoderCounts = 1024;
constexpr int kEncoderAtVertical = 512;
// The rotating band sweeps the sky once per measuring cycle and rests below the horizon
// between sweeps.
constexpr qint64 kRsbCycleSeconds = 15;
constexpr qint64 kRsbSweepSeconds = 4;

// Registers with a side effect of their own instead of a value that waits for (update, 1).
const QString kUpdate = QStringLiteral("update");
const QString kResetAll = QStringLiteral("resetAll");
const QString kSetRsbMode = QStringLiteral("set_rsb_mode");
const QString kNewRsbMode = QStringLiteral("new_rsb_mode");
const QString kWorkMode = QStringLiteral("work_mode");
const QString kManualAngle = QStringLiteral("manualAngle");
const QString kSetAngle = QStringLiteral("setAngle");
const QString kSetCal = QStringLiteral("set_cal");
const QString kTimeStamp = QStringLiteral("timeStamp");
const QString kManualGpsMode = QStringLiteral("Manual_GPS_mode");

// The values of resetAll that applyUpdate() acts on; another value is cleared without effect.
constexpr quint16 kResetFactory = 1;
constexpr quint16 kResetBootloader = 2;
constexpr quint16 kModeCalibration = 3;
constexpr quint16 kModeManual = 5;

// The manual latitude and longitude count as well as the date and time, so writing manGPS_lat
// while manual GPS is on also sets the manual clock again from its registers.
bool isManualGpsRow(const QString& name)
{
    return name == kManualGpsMode || name.startsWith(QStringLiteral("manGPS"));
}

bool isLineRow(const QString& name)
{
    return name == QLatin1String("NODE_ID") || name == QLatin1String("baudrate") ||
           name == QLatin1String("parityStopbits");
}

quint16 baudWord(int baud)
{
    // The register is 16 bits wide; the one rate above that is stored divided by ten.
    return quint16(baud > 65535 ? baud / 10 : baud);
}

// Undoes baudWord(): 11520 stands for 115200, and the other words are the rates themselves.
int baudFromWord(quint16 word)
{
    return word == 11520 ? 115200 : word;
}

// Parity goes in the high byte and stop bits in the low one, so even parity is 512 plus the
// stop-bit value. configuredLine() takes the word apart again.
quint16 parityStopbitsCode(Parity parity, StopBits stopbits)
{
    const int parityCode = parity == Parity::None ? 0 : parity == Parity::Odd ? 1 : 2;
    return quint16(parityCode * 256 + int(stopbits));
}

float floatFromWords(quint16 low, quint16 high)
{
    const quint32 bits = quint32(low) | (quint32(high) << 16);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Low word first: 8.5 has the bits 0x41080000 and becomes 0x0000, 0x4108. Copying the bytes reads
// the bits without breaking the aliasing rules.
QList<quint16> wordsFromFloat(float f)
{
    quint32 bits;
    std::memcpy(&bits, &f, sizeof bits);
    return {quint16(bits & 0xFFFF), quint16(bits >> 16)};
}

// to_chars without a precision prints the shortest text that reads back as the same float,
// whatever the locale, so a test can compare or set the value exactly.
QString floatText(float f)
{
    char buf[64];
    const auto printed = std::to_chars(buf, buf + sizeof buf, f);
    return QString::fromLatin1(buf, int(printed.ptr - buf));
}

// Plain division rounds towards zero, which would make the second around 1970 twice as long. Here
// -1500 / 1000 gives -2, not -1.
qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Repeatable noise in [-1, 1) for one channel in one second, so that a frozen unit and a poll of
// the same second agree with a dump to the last bit.
double noise(qint64 second, int channel)
{
    // Unsigned arithmetic wraps by definition, so seconds before 1970 work too. The channel number
    // keeps the series apart; two values given the same number in the same second would move
    // together.
    quint64 z = quint64(second) * 0x9E3779B97F4A7C15ull + quint64(channel) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The shift leaves 53 bits, which a double holds exactly. Divided by 2^52 they lie in [0, 2),
    // and taking off 1 centres them on zero.
    return double(z >> 11) / double(1ull << 52) - 1.0;
}

} // namespace

// utcMs is the time at the anchor, and what has passed since is added. Nothing needs to tick:
// changing either field sets the clock.
qint64 Instrument::SimClock::at(Clock::time_point now) const
{
    return utcMs + std::chrono::duration_cast<std::chrono::milliseconds>(now - anchor).count();
}

Instrument::Instrument(const InstrumentSetup& setup, Clock::time_point start, qint64 utcAtStartMs)
    : model_(setup.model),
      siteLatitude_(setup.latitude),
      siteLongitude_(setup.longitude),
      map_(setup.model == SimModel::VQ38 ? &VQ38RegisterDictionary() : &VQ27RegisterDictionary()),
      image_(map_->imageLength(), 0)
{
    // The clocks come before factoryReset(), which reads the GPS date to fill the manual date
    // registers.
    gpsClock_ = manualClock_ = SimClock{utcAtStartMs, start};
    setWord(QStringLiteral("firmwareVersion"), setup.firmwareVersion);
    setWord(QStringLiteral("serialNo"), setup.serialNo);
    setWord(QStringLiteral("sensorModel"),
            model_ == SimModel::VQ38 ? kModelCodeVQ38 : kModelCodeVQ27);
    factoryReset(start);
    // Started on the command line's settings, not the factory's.
    const LineSettings& line = setup.line;
    setWord(QStringLiteral("baudrate"), baudWord(line.baudrate));
    setWord(QStringLiteral("parityStopbits"), parityStopbitsCode(line.parity, line.stopbits));
    setWord(QStringLiteral("NODE_ID"), quint16(line.node));
    commitLine();
}

// Describes the registers, which can differ from the line in use. A parity code above 1 is taken
// as even, and a stop-bit code other than 2 as one stop bit.
LineSettings Instrument::configuredLine() const
{
    LineSettings line;
    line.baudrate = baudFromWord(word(QStringLiteral("baudrate")));
    const quint16 code = word(QStringLiteral("parityStopbits"));
    line.parity = (code >> 8) == 0 ? Parity::None : (code >> 8) == 1 ? Parity::Odd : Parity::Even;
    line.stopbits = (code & 0xFF) == 2 ? StopBits::Two : StopBits::One;
    line.node = word(QStringLiteral("NODE_ID"));
    return line;
}

// For a while after a power cycle the unit listens on a fixed line whatever its registers say. The
// window ends by comparison with the time, so listenUntil_ needs no clearing.
LineSettings Instrument::activeLine(Clock::time_point now) const
{
    if (listenUntil_ && now < *listenUntil_)
        return kListenLine;
    return committedLine_;
}

// The rest of the image, the measuring mode and both clocks come through the power cycle
// unchanged.
void Instrument::powerCycle(Clock::time_point now)
{
    // Values written but not yet applied do not survive losing power.
    staged_.clear();
    workModePending_ = false;
    setWord(kSetRsbMode, 0);
    setWord(kResetAll, 0);
    listenUntil_ = now + kListenWindow;
}

qint64 Instrument::utcMs(Clock::time_point now) const
{
    return activeClock().at(clockNow(now));
}

// The clock not in use runs on, since it is just an anchor and a time. Switching manual GPS off
// therefore brings back GPS time without a gap.
Instrument::SimClock& Instrument::activeClock()
{
    return word(kManualGpsMode) == 1 ? manualClock_ : gpsClock_;
}

const Instrument::SimClock& Instrument::activeClock() const
{
    return word(kManualGpsMode) == 1 ? manualClock_ : gpsClock_;
}

void Instrument::setFrozen(bool frozen, Clock::time_point now)
{
    // Freezing twice must not move frozenAt_, and releasing twice must not shift the clocks again.
    if (frozen == frozen_)
        return;
    if (frozen) {
        frozenAt_ = now;
    } else {
        // The clocks go on from where they stopped.
        const auto stopped = now - frozenAt_;
        // Frozen for 60 s, both anchors move 60 s later, so the elapsed time is the same as when
        // the unit stopped.
        gpsClock_.anchor += stopped;
        manualClock_.anchor += stopped;
    }
    frozen_ = frozen;
}

const RegisterRow* Instrument::rowStartingAt(int address) const
{
    for (int i = 0; i < map_->size(); ++i)
        if (map_->at(i).address == address)
            return &map_->at(i);
    return nullptr;
}

const RegisterRow* Instrument::rowCovering(int address) const
{
    for (int i = 0; i < map_->size(); ++i) {
        const RegisterRow& row = map_->at(i);
        if (address >= row.address && address < row.address + row.wordCount())
            return &row;
    }
    return nullptr;
}

// A name the map lacks reads as 0, and setWord() ignores it, so code shared by the two models need
// not ask which one has the register. Of a two-word row this gives the low word.
quint16 Instrument::word(const QString& name) const
{
    return map_->contains(name) ? image_[map_->row(name).address] : 0;
}

void Instrument::setWord(const QString& name, quint16 value)
{
    if (map_->contains(name))
        image_[map_->row(name).address] = value;
}

QList<quint16> Instrument::rowWords(const RegisterRow& row) const
{
    return image_.mid(row.address, row.wordCount());
}

// Shows the register's bits as unsigned, without divisor or sign: -1 in a signed row prints as
// 65535. set() accepts that form too, so a value read can be set again.
QString Instrument::rawText(const RegisterRow& row, const QList<quint16>& words) const
{
    switch (row.type) {
    case RegisterType::Word16:
        return QString::number(words[0]);
    case RegisterType::Int32:
        return QString::number(quint32(words[0]) | (quint32(words[1]) << 16));
    case RegisterType::Float32:
        return floatText(floatFromWords(words[0], words[1]));
    }
    return {};
}

// For whole numbers that take no divisor. A one-word row gets the low 16 bits, and a pinned row is
// left alone.
void Instrument::putMeasuredWord(const QString& name, quint32 value)
{
    if (!map_->contains(name) || pinned_.contains(name))
        return;
    const RegisterRow& row = map_->row(name);
    image_[row.address] = quint16(value & 0xFFFF);
    if (row.wordCount() == 2)
        image_[row.address + 1] = quint16(value >> 16);
}

void Instrument::putMeasured(const QString& name, double value)
{
    if (!map_->contains(name) || pinned_.contains(name))
        return;
    const RegisterRow& row = map_->row(name);
    if (row.type == RegisterType::Float32) {
        const QList<quint16> words = wordsFromFloat(float(value));
        image_[row.address] = words[0];
        image_[row.address + 1] = words[1];
        return;
    }
    // With a divisor of 100, 25.5 is stored as 2550 and -0.2 as -20, whose 16 bits read 65516.
    // Values beyond the register stick at its limit instead of wrapping, and a negative one in an
    // unsigned row becomes 0. The step through qint32 is needed because converting a negative
    // double straight to an unsigned type is undefined.
    const double scaled = std::round(value * row.divisor);
    const double low = row.signedValue ? -32768.0 : 0.0;
    const double high = row.signedValue ? 32767.0 : 65535.0;
    image_[row.address] = quint16(qint32(std::clamp(scaled, low, high)) & 0xFFFF);
}

void Instrument::refresh(Clock::time_point now)
{
    // Fractions of a second are dropped here, and what follows depends on the whole second, the
    // site and the settings in the image.
    const qint64 second = floorDiv(utcMs(now), 1000);
    const double t = double(second);
    putMeasuredWord(kTimeStamp, quint32(second));

    // The manual position is in signed hundredths of a degree: the word 64286 is -1250, or -12.5°.
    const bool manualGps = model_ == SimModel::VQ27 && word(kManualGpsMode) == 1;
    const double latitude =
        manualGps ? qint16(word(QStringLiteral("manGPS_lat"))) / 100.0 : siteLatitude_;
    const double longitude =
        manualGps ? qint16(word(QStringLiteral("manGPS_long"))) / 100.0 : siteLongitude_;
    const sky::SunPosition sun = sky::sunPosition(t, latitude, longitude);
    const sky::Irradiance clear = sky::clearSky(sun.elevation, t);
    // The sine of the elevation is the cosine of the zenith angle. It turns the beam into its
    // share on level ground: at 30°, a DNI of 800 and a DHI of 100 give a GHI of 500.
    const double cosZenith = std::sin(sun.elevation * kPi / 180.0);

    // Thin haze makes the beam flicker a little; the global value follows the two parts, as the
    // shadowband unit computes it.
    const double dni = clear.dni * (1.0 + 0.004 * noise(second, 1));
    const double dhi = clear.dhi * (1.0 + 0.01 * noise(second, 2));
    const double ghi = sun.elevation > 0 ? dhi + dni * cosZenith : 0.0;

    // Air temperature peaks in the afternoon, humidity at dawn; a sunlit body runs warmer.
    const double solarHour = std::fmod(t / 3600.0 + longitude / 15.0 + 48.0, 24.0);
    // Runs from 1 at 15 h to -1 at 3 h, so the air swings between 21 and 7 degrees before noise
    // while humidity goes the other way.
    const double daily = std::cos(2 * kPi * (solarHour - 15.0) / 24.0);
    const double ambient = 14.0 + 7.0 * daily + 0.2 * noise(second, 3);
    const double humidity = std::clamp(55.0 - 15.0 * daily + 0.5 * noise(second, 4), 5.0, 95.0);
    const double pyr1Temp = ambient + 0.006 * ghi + 0.1 * noise(second, 5);
    static constexpr quint16 kSatellites[] = {8, 9, 9, 10};
    // Noise plus one, doubled, lies in [0, 4) and picks one of the four entries. It is drawn per
    // minute, so the satellite count holds steady for that long.
    const quint16 satellites =
        kSatellites[quint64((noise(floorDiv(second, 60), 6) + 1.0) * 2.0) % 4];

    putMeasured(QStringLiteral("GHI"), ghi);
    putMeasured(QStringLiteral("DHI"), dhi);
    putMeasured(QStringLiteral("DNI"), dni);
    putMeasured(QStringLiteral("pyr1_temp"), pyr1Temp);
    putMeasured(QStringLiteral("pyr1_tiltX"), 0.3 + 0.05 * noise(second, 7));
    putMeasured(QStringLiteral("pyr1_tiltY"), -0.2 + 0.05 * noise(second, 8));
    putMeasured(QStringLiteral("pyr1_RH"), humidity);
    putMeasured(QStringLiteral("GPS_SATS"), satellites);
    putMeasured(QStringLiteral("latitude"), latitude);
    putMeasured(QStringLiteral("longitude"), longitude);
    putMeasured(QStringLiteral("elevation"), sun.elevation);

    // The second pyranometer of the shadowband unit reports nothing while it is switched off.
    const bool pyr2 = model_ == SimModel::VQ38 || word(QStringLiteral("PYR2_ENABLED")) != 0;
    // Zeros are written while the sensor is off, as otherwise its last readings would stay in the
    // image.
    putMeasured(QStringLiteral("pyr2_irradiance"),
                pyr2 ? ghi * (1.0 + 0.003 * noise(second, 9)) : 0);
    putMeasured(QStringLiteral("pyr2_temp"), pyr2 ? pyr1Temp + 0.4 + 0.1 * noise(second, 10) : 0);
    putMeasured(QStringLiteral("pyr2_tiltX"), pyr2 ? 0.1 + 0.05 * noise(second, 11) : 0);
    putMeasured(QStringLiteral("pyr2_tiltY"), pyr2 ? -0.4 + 0.05 * noise(second, 12) : 0);
    putMeasured(QStringLiteral("pyr2_RH"), pyr2 ? std::min(humidity + 1.5, 99.0) : 0);

    if (model_ == SimModel::VQ38) {
        putMeasured(QStringLiteral("azimuth"), sun.azimuth);
        putMeasured(QStringLiteral("boardTemp"), ambient + 9.0);
        // 4–20 mA analogue output spanning 0–1600 W/m² of global irradiance.
        putMeasured(QStringLiteral("AO"), 4.0 + 16.0 * std::clamp(ghi / 1600.0, 0.0, 1.0));
        // The remaining rows, the daylight times and the band belong to the shadowband unit.
        return;
    }

    // A signed register in hundredths holds no more than 327.67°: the sun north of that, which
    // happens only below the horizon here, is given as the equal negative angle.
    putMeasured(QStringLiteral("azimuth"),
                sun.azimuth > 327.67 ? sun.azimuth - 360.0 : sun.azimuth);
    putMeasured(QStringLiteral("pyr1_reading"), ghi * (1.0 + 0.002 * noise(second, 13)));
    putMeasured(QStringLiteral("DHI_BC"), dhi);
    putMeasured(QStringLiteral("DNI_BC"), dni);
    {
        // A south-facing plane tilted at the latitude.
        const double tilt = latitude * kPi / 180.0;
        const double zenith = (90.0 - sun.elevation) * kPi / 180.0;
        // The cosine of the angle between the sun and the plane's normal. A negative latitude
        // makes the tilt negative, which turns the plane to face north.
        const double cosIncidence =
            std::cos(zenith) * std::cos(tilt) +
            std::sin(zenith) * std::sin(tilt) * std::cos((sun.azimuth - 180.0) * kPi / 180.0);
        // Beam, sky and light reflected from the ground, of which a fifth of GHI is assumed. A sun
        // behind the plane would give a negative beam, hence the max. At a 60° tilt the plane gets
        // 0.75 of DHI and 0.05 of GHI.
        const double plane = sun.elevation > 0 ? dni * std::max(0.0, cosIncidence) +
                                                     dhi * (1 + std::cos(tilt)) / 2 +
                                                     0.2 * ghi * (1 - std::cos(tilt)) / 2
                                               : 0.0;
        putMeasured(QStringLiteral("transposed_Irr"), plane);
    }
    // Rounded noise is -1, 0 or 1, so the value is 0.8, 0.9 or 1.0 and changes at most once a
    // minute.
    putMeasured(QStringLiteral("GPS_HDOP"),
                0.9 + 0.1 * std::round(noise(floorDiv(second, 60), 14)));
    putMeasured(QStringLiteral("GPS_VDOP"),
                1.3 + 0.1 * std::round(noise(floorDiv(second, 60), 15)));

    const double normal = sky::extraterrestrialNormal(t);
    putMeasured(QStringLiteral("QC_ETN"), normal);
    // GHI above zero implies a sun above the horizon, so the test also keeps the cosine in QC_KT
    // from being zero.
    putMeasured(QStringLiteral("QC_KN"), ghi > 0 ? dni / normal : 0);
    putMeasured(QStringLiteral("QC_KD"), ghi > 0 ? dhi / ghi : 0);
    putMeasured(QStringLiteral("QC_KT"), ghi > 0 ? ghi / (normal * cosZenith) : 0);

    // Shifted by longitude, the day turns at solar midnight on the site: 90° east adds 21600 s.
    // Sunrise and sunset are then worked out once for that day and not at each poll.
    const qint64 solarDay = floorDiv(second + qint64(longitude / 360.0 * 86400.0), 86400);
    if (solarDay != daylightDay_) {
        const sky::DayLight light = sky::sunriseSunset(t, latitude, longitude);
        daylightDay_ = solarDay;
        sunrise_ = light.sunrise;
        sunset_ = light.sunset;
    }
    putMeasuredWord(QStringLiteral("sunrise"), quint32(sunrise_));
    putMeasuredWord(QStringLiteral("sunset"), quint32(sunset_));

    refreshBand(second, sun.elevation, sun.azimuth);
}

void Instrument::refreshBand(qint64 second, double elevation, double azimuth)
{
    const int calibration = word(QStringLiteral("calibrationValue"));
    // fmod keeps the sign of its first argument, so -10 in a period of 360 comes out as -10 and
    // has to be lifted to 350.
    const auto wrap = [](double v, double period) {
        v = std::fmod(v, period);
        return v < 0 ? v + period : v;
    };
    // Band angle as the application derives it from calibration and encoder: 180° + the encoder's
    // offset from the calibrated position, in degrees.
    double angle = 0; // parked below the horizon
    switch (word(QStringLiteral("mode"))) {
    case 1: { // RSB
        // Seconds 0 to 3 of the cycle put the band at 45, 135, 225 and 315°, the middle of each
        // quarter turn. For the other eleven it stays parked at 0. floorDiv() keeps the phase
        // positive before 1970.
        const qint64 phase = second - floorDiv(second, kRsbCycleSeconds) * kRsbCycleSeconds;
        if (phase < kRsbSweepSeconds)
            angle = 360.0 * (phase + 0.5) / kRsbSweepSeconds;
        break;
    }
    case 2: // TSB: the band keeps the sun shaded
        // Before noon the band leans to one side of vertical and after it to the other: an
        // elevation of 30° gives 120° in the morning and 240° in the afternoon. At night it stays
        // parked.
        if (elevation > 0)
            angle = 180.0 + (90.0 - elevation) * (azimuth < 180.0 ? -1.0 : 1.0);
        break;
    case kModeCalibration: // the user holds the band vertical
        // Chosen so that the encoder comes out at 512 whatever the calibration. With calibration
        // 500 the angle is about 175.8°, and the formula below leads back to 500 + 12.
        angle =
            wrap(180.0 + double(calibration - kEncoderAtVertical) * 360.0 / kEncoderCounts, 360.0);
        break;
    case kModeManual:
        angle = manualAngleTenths_ / 10.0;
        break;
    default:
        break;
    }
    // The inverse of the angle formula. Rounding comes before wrapping, so a count of 1024 becomes
    // 0 and cannot leave the encoder's range: calibration 512 with a parked band is such a case.
    const int encoder = int(
        wrap(std::round(calibration - (angle - 180.0) * kEncoderCounts / 360.0), kEncoderCounts));
    putMeasured(QStringLiteral("bandAngle"), angle);
    putMeasuredWord(QStringLiteral("rsb_enc"), quint32(encoder));
}

QList<quint16> Instrument::image(Clock::time_point now)
{
    refresh(now);
    return image_;
}

// Returns 0, or a Modbus exception code with `words` left as it was. Addresses between rows can be
// read as long as they lie in the image, whereas write() refuses them.
quint8 Instrument::read(int start, int count, Clock::time_point now, QList<quint16>* words)
{
    if (count < 1 || count > rtu::kMaxReadCount)
        return rtu::kIllegalDataValue;
    if (start < 0 || start + count > image_.size())
        return rtu::kIllegalDataAddress;
    refresh(now);
    *words = image_.mid(start, count);
    return 0;
}

bool Instrument::acceptable(const RegisterRow& row, const QList<quint16>& words) const
{
    // Refused are only values that would cut the unit off its line, or a mode it does not
    // have; everything else is stored as written, so that a master's encoding shows as it is.
    const QString& name = row.name;
    const quint16 v = words[0];
    if (name == QLatin1String("NODE_ID"))
        return v >= 1 && v <= rtu::kHighestSlaveAddress;
    // 11520 is the stored form of 115200, see baudWord().
    if (name == QLatin1String("baudrate"))
        return QList<quint16>{1200, 2400, 4800, 9600, 19200, 38400, 57600, 11520}.contains(v);
    if (name == QLatin1String("parityStopbits"))
        return paritySB_Dict().contains(QString::number(v));
    if (name == kNewRsbMode || name == kWorkMode)
        return rsbModeDict().contains(QString::number(v));
    return true;
}

// Works in passes: find the rows, complete and log their values, check them, then apply. An
// address without a row ends the request before anything is logged or changed.
quint8 Instrument::write(int start, const QList<quint16>& words, Clock::time_point now)
{
    const int end = start + int(words.size());
    // One map row per register range, a row that starts at an address winning over one that
    // merely covers it, so a float row is one write and not two.
    QList<const RegisterRow*> rows;
    for (int address = start; address < end;) {
        const RegisterRow* row = rowStartingAt(address);
        if (!row)
            row = rowCovering(address);
        if (!row)
            return rtu::kIllegalDataAddress;
        rows.append(row);
        address = row->address + row->wordCount();
    }

    QList<QList<quint16>> values;
    for (const RegisterRow* row : rows) {
        QList<quint16> rowValue;
        // A request may cover half of a two-word row. The other half comes from a write still
        // waiting, or else from the image, so a float sent as two single-word requests ends up
        // with both new halves.
        for (int a = row->address; a < row->address + row->wordCount(); ++a)
            rowValue.append(a >= start && a < end ? words[a - start] : staged_.value(a, image_[a]));
        values.append(rowValue);
        // Logged before the values are checked, so a value that is then refused still appears.
        writes_.append(row->name + u' ' + rawText(*row, rowValue));
    }
    // The check goes through the whole request before a row is applied, so a refused value cannot
    // leave the request half done.
    for (int i = 0; i < rows.size(); ++i) {
        const bool whole =
            rows[i]->address >= start && rows[i]->address + rows[i]->wordCount() <= end;
        if (whole && !acceptable(*rows[i], values[i]))
            return rtu::kIllegalDataValue;
    }
    // Rows act in address order. An update within a longer request applies the rows before it,
    // while staged rows after it wait for the next one.
    for (int i = 0; i < rows.size(); ++i)
        applyWrite(*rows[i], values[i], now);
    return 0;
}

void Instrument::applyWrite(const RegisterRow& row, const QList<quint16>& words,
                            Clock::time_point now)
{
    const QString& name = row.name;
    const quint16 v = words[0];
    if (name == kUpdate) {
        if (v == 1)
            applyUpdate(now);
    } else if (name == kSetAngle) {
        // manualAngle is just an argument, in the image since it was written. The band moves when
        // setAngle gets its 1, without an update.
        if (v == 1)
            manualAngleTenths_ = word(kManualAngle);
    } else if (name == kSetCal) {
        if (v == 1) {
            // The encoder word dates from the last refresh, perhaps in another mode, so it is
            // brought up to date before it is saved as the calibration.
            refresh(now);
            setWord(QStringLiteral("calibrationValue"), word(QStringLiteral("rsb_enc")));
            // With the reference saved the unit goes back to measuring.
            if (word(QStringLiteral("mode")) == kModeCalibration)
                setMode(modeBeforeCalibration_);
        }
    } else if (name == kResetAll || name == kSetRsbMode || name == kNewRsbMode ||
               name == kManualAngle || name == kWorkMode) {
        // Commands and their arguments stand in the image at once; the commands act on update.
        setWord(name, v);
        if (name == kWorkMode)
            workModePending_ = true;
    } else {
        // Kept by address, so writing a row again before the update replaces the value that was
        // waiting.
        for (int i = 0; i < words.size(); ++i)
            staged_.insert(row.address + i, words[i]);
    }
}

void Instrument::applyUpdate(Clock::time_point now)
{
    const quint16 reset = word(kResetAll);
    // Cleared before it is acted on, so the next update does not repeat the reset.
    setWord(kResetAll, 0);
    if (reset == kResetFactory) {
        // The factory reset also drops the staged values, so nothing written before it is applied.
        // A request for the bootloader, by contrast, goes on to apply them.
        factoryReset(now);
        return;
    }
    if (reset == kResetBootloader)
        bootloaderRequested_ = true;

    // Noted before the staged values are copied, as one of them may be the switch itself.
    const quint16 manualGpsBefore = word(kManualGpsMode);
    bool manualGpsWritten = false;
    for (auto it = staged_.constBegin(); it != staged_.constEnd(); ++it) {
        image_[it.key()] = it.value();
        if (const RegisterRow* row = rowCovering(it.key()); row && isManualGpsRow(row->name))
            manualGpsWritten = true;
    }
    staged_.clear();

    // new_rsb_mode counts when set_rsb_mode is 1, while work_mode needs no more than to have been
    // written. If both were, work_mode is applied last and stands.
    if (word(kSetRsbMode) == 1)
        setMode(word(kNewRsbMode));
    setWord(kSetRsbMode, 0);
    if (workModePending_)
        setMode(word(kWorkMode));
    workModePending_ = false;

    // The clock is set when manual GPS goes on or its rows are written. Setting it at each update
    // would throw a running clock back to the date in the registers.
    if (word(kManualGpsMode) == 1 && (manualGpsBefore != 1 || manualGpsWritten))
        setManualClock(now);
}

void Instrument::setMode(quint16 mode)
{
    const quint16 current = word(QStringLiteral("mode"));
    // Asking for calibration twice must not record calibration as the mode to go back to, or
    // set_cal would leave the unit in it.
    if (mode == kModeCalibration && current != kModeCalibration)
        modeBeforeCalibration_ = current;
    setWord(QStringLiteral("mode"), mode);
}

void Instrument::setManualClock(Clock::time_point now)
{
    const QDate date(word(QStringLiteral("manGPSYear")), word(QStringLiteral("manGPSMonth")),
                     word(QStringLiteral("manGPSDay")));
    const QTime time(word(QStringLiteral("manGPSHour")), word(QStringLiteral("manGPSMinute")));
    if (!date.isValid() || !time.isValid())
        return; // an impossible date leaves the clock running as it was
    // The registers hold no seconds, so the minute starts at zero. The anchor comes from
    // clockNow(), the same reading that utcMs() measures against, so the clock is also right when
    // set on a frozen unit.
    manualClock_ = {QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch(), clockNow(now)};
}

// Registers pinned by set() stay pinned: the values written here replace theirs, but refresh()
// still passes them by.
void Instrument::factoryReset(Clock::time_point now)
{
    staged_.clear();
    workModePending_ = false;
    manualAngleTenths_ = kFactoryManualAngleTenths;
    const LineSettings& line = model_ == SimModel::VQ38 ? kFactoryLineVQ38 : kFactoryLineVQ27;
    setWord(QStringLiteral("baudrate"), baudWord(line.baudrate));
    setWord(QStringLiteral("parityStopbits"), parityStopbitsCode(line.parity, line.stopbits));
    setWord(QStringLiteral("NODE_ID"), quint16(line.node));
    setWord(QStringLiteral("pyr1_sensor"), kPyranometerSensorCode);
    setWord(QStringLiteral("pyr2_sensor"), kPyranometerSensorCode);
    setWord(QStringLiteral("pyr1_node_addr"), kFactoryPyr1Node);
    setWord(QStringLiteral("pyr2_node_addr"), kFactoryPyr2Node);
    for (const QString& command : {kUpdate, kResetAll, kSetRsbMode, kSetAngle, kSetCal})
        setWord(command, 0);

    if (model_ == SimModel::VQ38) {
        setWord(QStringLiteral("mode"), kFactoryModeVQ38);
        setWord(QStringLiteral("analogMode"), 0);
        const QList<quint16> sensitivity = wordsFromFloat(kFactorySensitivity);
        // setWord() reaches one word, so the two halves of the float are stored directly.
        image_[map_->row(QStringLiteral("sensitivity")).address] = sensitivity[0];
        image_[map_->row(QStringLiteral("sensitivity")).address + 1] = sensitivity[1];
        return;
    }

    setWord(QStringLiteral("STATUS_FLAGS"), 0);
    setWord(QStringLiteral("mode"), kFactoryModeVQ27);
    setWord(kWorkMode, kFactoryModeVQ27);
    setWord(kNewRsbMode, kFactoryModeVQ27);
    modeBeforeCalibration_ = kFactoryModeVQ27;
    setWord(kManualAngle, kFactoryManualAngleTenths);
    setWord(QStringLiteral("bandOffset"), kFactoryBandOffset);
    setWord(QStringLiteral("calibrationValue"), kFactoryCalibration);
    setWord(QStringLiteral("PYR2_ENABLED"), 1);
    setWord(QStringLiteral("demo_mode"), 0);

    // Manual GPS off, its registers holding the station and the GPS date at the moment of reset.
    const QDateTime gpsNow = QDateTime::fromMSecsSinceEpoch(gpsClock_.at(clockNow(now)), Qt::UTC);
    setWord(kManualGpsMode, 0);
    setWord(QStringLiteral("manGPSYear"), quint16(gpsNow.date().year()));
    setWord(QStringLiteral("manGPSMonth"), quint16(gpsNow.date().month()));
    setWord(QStringLiteral("manGPSDay"), quint16(gpsNow.date().day()));
    setWord(QStringLiteral("manGPSHour"), 0);
    setWord(QStringLiteral("manGPSMinute"), 0);
    // A latitude of -33.87° becomes -3387, stored as 62149; refresh() casts it back to a signed
    // value.
    setWord(QStringLiteral("manGPS_lat"), quint16(qint16(std::lround(siteLatitude_ * 100))));
    setWord(QStringLiteral("manGPS_long"), quint16(qint16(std::lround(siteLongitude_ * 100))));
}

bool Instrument::set(const QString& name, const QString& value, Clock::time_point now,
                     QString* error)
{
    if (!map_->contains(name)) {
        *error = QStringLiteral("no register %1 in the %2 map").arg(name, map_->model());
        return false;
    }
    const RegisterRow& row = map_->row(name);
    QList<quint16> words;
    bool ok = false;
    switch (row.type) {
    case RegisterType::Word16: {
        const qlonglong v = value.toLongLong(&ok);
        // A signed register takes negative numbers and also the raw form up to 65535, so -1 and
        // 65535 store the same word.
        const qlonglong low = row.signedValue ? -32768 : 0;
        if (!ok || v < low || v > 65535) {
            *error = QStringLiteral("%1 takes a whole number from %2 to 65535, not '%3'")
                         .arg(name)
                         .arg(low)
                         .arg(value);
            return false;
        }
        words = {quint16(v & 0xFFFF)};
        break;
    }
    case RegisterType::Int32: {
        // A minus sign skips the conversion, which leaves ok false and the value refused.
        const qulonglong v = value.startsWith(u'-') ? 0 : value.toULongLong(&ok);
        if (!ok || v > std::numeric_limits<quint32>::max()) {
            *error = QStringLiteral("%1 takes a whole number from 0 to 4294967295, not '%2'")
                         .arg(name, value);
            return false;
        }
        words = {quint16(v & 0xFFFF), quint16(v >> 16)};
        break;
    }
    case RegisterType::Float32: {
        const float f = value.toFloat(&ok);
        if (!ok) {
            *error = QStringLiteral("%1 takes a decimal number, not '%2'").arg(name, value);
            return false;
        }
        words = wordsFromFloat(f);
        break;
    }
    }

    // Setting the time moves the clock in use instead of pinning the register, so time runs on
    // from the new value.
    if (name == kTimeStamp) {
        SimClock& clock = activeClock();
        clock.utcMs = qint64(quint32(words[0]) | (quint32(words[1]) << 16)) * 1000;
        clock.anchor = clockNow(now);
        return true;
    }
    // A register set from outside keeps its value: the simulation no longer moves it.
    pinned_.insert(name);
    const quint16 manualGpsBefore = word(kManualGpsMode);
    // Must come before the copy below, while the old mode is still in the image for setMode() to
    // remember.
    if (name == QLatin1String("mode"))
        setMode(words[0]);
    for (int i = 0; i < words.size(); ++i) {
        image_[row.address + i] = words[i];
        // A master's write still waiting for this address is dropped, or the next update would
        // overwrite the value just set.
        staged_.remove(row.address + i);
    }
    // Line settings made here are committed at once, without waiting for an update.
    if (isLineRow(name))
        commitLine();
    // As on update, except that setting the switch to 1 when it is already on leaves the manual
    // clock running.
    if (isManualGpsRow(name) && word(kManualGpsMode) == 1 &&
        (manualGpsBefore != 1 || name != kManualGpsMode))
        setManualClock(now);
    return true;
}

std::optional<QString> Instrument::get(const QString& name, Clock::time_point now)
{
    if (!map_->contains(name))
        return std::nullopt;
    refresh(now);
    const RegisterRow& row = map_->row(name);
    return name + u'=' + rawText(row, rowWords(row));
}

QStringList Instrument::dump(Clock::time_point now)
{
    // One refresh serves the whole list, so its lines belong to the same second.
    refresh(now);
    QStringList lines;
    for (int i = 0; i < map_->size(); ++i) {
        const RegisterRow& row = map_->at(i);
        lines.append(row.name + u'=' + rawText(row, rowWords(row)));
    }
    return lines;
}
