/*
 * Turns an image of 16-bit register words into texts by register name. Two tables describe the
 * registers of the two models, and each becomes one RegisterMap, built on first use and shared by
 * all callers, with read flags that can change at run time. decodeImage() picks the decoder by the
 * map's model; the decoder walks the map's rows, gives kNA to those not read and formats the rest
 * through the number and time functions here. Separate lookups turn status, parity and mode codes
 * into words and throw on an unknown code.
 */
#include "link/QORD_Dicts.h"

#include "errors/errorLog.h"

#include <QDateTime>

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

using Row = RegisterMap::Row;
constexpr auto W16 = RegisterType::Word16;
constexpr auto I32 = RegisterType::Int32;
constexpr auto F32 = RegisterType::Float32;
constexpr bool Y = true;
constexpr bool N = false;

// Magnitudes from here on have no fixed-point text of sensible length.
constexpr double kFixedTextLimit = 1e16;

const std::vector<Row>& vq27Rows()
{
    // The second field is the address of the row's first word, and a 32-bit row takes the next
    // address too: timeStamp at 5 fills 5 and 6, so GHI starts at 7. Rows may leave addresses out,
    // such as 73, and need not be in address order, as set_cal and demo_mode show.
    static const std::vector<Row> rows = {
        {"firmwareVersion", 0, Y, N, 1, W16},
        {"serialNo", 1, Y, N, 1, W16},
        {"sensorModel", 2, Y, N, 1, W16},
        {"STATUS_FLAGS", 3, Y, N, 1, W16},
        {"mode", 4, Y, N, 1, W16},
        {"timeStamp", 5, Y, N, 1, I32},
        {"GHI", 7, Y, Y, 10, W16},
        {"DHI", 8, Y, Y, 10, W16},
        {"DNI", 9, Y, Y, 10, W16},
        {"DHI_BC", 10, N, Y, 10, W16},
        {"DNI_BC", 11, N, Y, 10, W16},
        {"transposed_Irr", 12, N, Y, 10, W16},
        {"IRR2", 13, N, Y, 10, W16},
        {"IRR3", 14, N, Y, 10, W16},
        {"IRR4", 15, N, Y, 10, W16},
        {"IRR5", 16, N, Y, 10, W16},
        {"pyr1_reading", 17, Y, Y, 10, W16},
        {"pyr1_temp", 18, Y, Y, 10, W16},
        {"pyr1_tiltX", 19, Y, Y, 10, W16},
        {"pyr1_tiltY", 20, Y, Y, 10, W16},
        {"pyr1_RH", 21, Y, N, 10, W16},
        {"pyr2_irradiance", 22, Y, Y, 10, W16},
        {"pyr2_temp", 23, Y, Y, 10, W16},
        {"pyr2_tiltX", 24, Y, Y, 10, W16},
        {"pyr2_tiltY", 25, Y, Y, 10, W16},
        {"pyr2_RH", 26, Y, Y, 10, W16},
        {"GPS_SATS", 27, Y, N, 1, W16},
        {"GPS_HDOP", 28, N, Y, 10, W16},
        {"GPS_VDOP", 29, N, Y, 10, W16},
        {"latitude", 30, Y, Y, 100, W16},
        {"longitude", 31, Y, Y, 100, W16},
        {"elevation", 32, Y, Y, 100, W16},
        {"azimuth", 33, Y, Y, 100, W16},
        {"QC_ETN", 34, N, Y, 10, W16},
        {"QC_KN", 35, N, Y, 1000, W16},
        {"QC_KD", 36, N, Y, 1000, W16},
        {"QC_KT", 37, N, Y, 1000, W16},
        {"QC_GHI", 38, N, N, 1, W16},
        {"QC_OFF", 39, N, N, 1, W16},
        {"bandAngle", 40, Y, N, 10, W16},
        {"DT", 41, N, N, 1, W16},
        {"calibrationValue", 42, Y, N, 1, W16},
        {"rsb_enc", 43, Y, N, 1, W16},
        {"sunrise", 44, N, N, 1, I32},
        {"sunset", 46, N, N, 1, I32},
        {"resetAll", 63, N, N, 1, W16},
        {"update", 64, N, N, 1, W16},
        {"baudrate", 65, Y, N, 1, W16},
        {"parityStopbits", 66, Y, N, 1, W16},
        {"NODE_ID", 67, Y, N, 1, W16},
        {"pyr1_sensor", 68, Y, N, 1, W16},
        {"pyr1_node_addr", 69, Y, N, 1, W16},
        {"pyr2_sensor", 70, Y, N, 1, W16},
        {"pyr2_node_addr", 71, Y, N, 1, W16},
        {"PYR2_ENABLED", 72, Y, N, 1, W16},
        {"work_mode", 74, N, N, 1, W16},
        {"new_rsb_mode", 75, N, N, 1, W16},
        {"set_rsb_mode", 76, N, N, 1, W16},
        {"manualAngle", 77, N, N, 1, W16},
        {"setAngle", 78, N, N, 1, W16},
        {"Manual_GPS_mode", 79, Y, N, 1, W16},
        {"manGPSYear", 80, Y, N, 1, W16},
        {"manGPSMonth", 81, Y, N, 1, W16},
        {"manGPSDay", 82, Y, N, 1, W16},
        {"manGPSHour", 83, Y, N, 1, W16},
        {"manGPSMinute", 84, Y, N, 1, W16},
        {"manGPS_lat", 85, Y, Y, 1, W16},
        {"manGPS_long", 86, Y, Y, 1, W16},
        {"set_cal", 88, N, N, 1, W16},
        {"demo_mode", 87, Y, N, 1, W16},
        {"bandOffset", 89, Y, N, 1, W16},
    };
    return rows;
}

const std::vector<Row>& vq38Rows()
{
    static const std::vector<Row> rows = {
        {"firmwareVersion", 0, Y, N, 1, W16},
        {"serialNo", 1, Y, N, 1, W16},
        {"sensorModel", 2, Y, N, 1, W16},
        {"boardTemp", 3, Y, N, 10, W16},
        {"GHI", 4, Y, Y, 10, F32},
        {"DNI", 6, Y, Y, 10, F32},
        {"AO", 8, N, N, 1, F32},
        {"resetAll", 10, N, N, 1, W16},
        {"DHI", 12, Y, Y, 10, F32},
        {"timeStamp", 14, Y, N, 1, I32},
        {"update", 16, N, N, 1, W16},
        {"GPS_SATS", 18, Y, N, 1, W16},
        {"analogMode", 19, Y, N, 1, W16},
        {"mode", 21, Y, N, 1, W16},
        {"pyr1_RH", 22, Y, N, 10, F32},
        {"STATUS_FLAGS", 23, N, N, 1, F32},
        {"pyr1_tiltX", 24, Y, Y, 10, F32},
        {"pyr1_tiltY", 26, Y, Y, 10, F32},
        {"pyr1_temp", 28, Y, Y, 10, F32},
        {"sensitivity", 32, Y, N, 1, F32},
        {"latitude", 34, Y, Y, 100, F32},
        {"longitude", 36, Y, Y, 100, F32},
        {"elevation", 40, Y, Y, 100, F32},
        {"azimuth", 42, Y, Y, 100, F32},
        {"baudrate", 46, Y, N, 1, W16},
        {"parityStopbits", 47, Y, N, 1, W16},
        {"NODE_ID", 50, Y, N, 1, W16},
        {"pyr2_sensor", 51, Y, N, 1, W16},
        {"pyr2_node_addr", 52, Y, N, 1, W16},
        {"pyr1_sensor", 53, Y, N, 1, W16},
        {"pyr1_node_addr", 54, Y, N, 1, W16},
        {"pyr2_RH", 56, Y, Y, 10, F32},
        {"pyr2_tiltX", 58, Y, Y, 10, F32},
        {"pyr2_tiltY", 60, Y, Y, 10, F32},
        {"pyr2_temp", 62, Y, Y, 10, F32},
        {"pyr2_irradiance", 64, Y, Y, 10, F32},
    };
    return rows;
}

// The time stamp is decoded whatever its read flag says; sunrise and sunset, the other 32-bit
// times, only when read.
const QString kTimeStamp = QStringLiteral("timeStamp");

QString timeText(quint32 seconds)
{
    // Zero stands for no time here; without this case it would show as the first second of 1970.
    return seconds == 0 ? kNA : utcTimeText(seconds);
}

} // namespace

QString registerTypeName(RegisterType type)
{
    switch (type) {
    case RegisterType::Word16:
        return QStringLiteral("16_word");
    case RegisterType::Int32:
        return QStringLiteral("32_int");
    case RegisterType::Float32:
        return QStringLiteral("32_float");
    }
    // Reached only by a value that is none of the enumerators; it gives a null string.
    return {};
}

// Fills several containers under one index: entry i of rows_, read_ and initialRead_ is the same
// register, and index_ leads from its name to i. The flags are a plain array sized at once because
// atomics can be neither copied nor moved, as a growing vector would need.
RegisterMap::RegisterMap(QString model, const std::vector<Row>& rows)
    : model_(std::move(model)), read_(new std::atomic<bool>[rows.size()])
{
    rows_.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        rows_.push_back({r.name, r.address, r.signedValue, r.divisor, r.type});
        read_[i].store(r.read);
        initialRead_.push_back(r.read);
        // Names must be unique within a table: a second row of the same name would take over the
        // entry, and lookups by name would no longer reach the first.
        index_.insert(r.name, int(i));
        names_.append(r.name);
        // The image must reach the end of the furthest register, whatever the row order. In the
        // VQ27 table that is bandOffset, one word at 89, so 90 words; in the VQ38 table it is
        // pyr2_irradiance, two words at 64, so 66.
        imageLength_ = std::max(imageLength_, r.address + rows_.back().wordCount());
    }
}

const RegisterRow& RegisterMap::row(const QString& name) const
{
    const auto it = index_.constFind(name);
    if (it == index_.constEnd())
        throw TesselError(kind::KeyError,
                          QStringLiteral("'%1' is not a register of the %2 map").arg(name, model_));
    return rows_[size_t(*it)];
}

bool RegisterMap::isRead(const QString& name) const
{
    row(name); // KeyError for a stranger
    return isRead(index_.value(name));
}

// The store is atomic but relaxed: a decoder running in another thread sees the old or the new
// flag, and nothing else is ordered by it. A change therefore may take effect only from the next
// decode on.
void RegisterMap::setRead(const QString& name, bool read)
{
    row(name); // KeyError for a stranger
    read_[size_t(index_.value(name))].store(read, std::memory_order_relaxed);
}

void RegisterMap::resetReadFlags()
{
    // Flags go back one at a time, so a decode running meanwhile can meet some restored and some
    // not.
    for (size_t i = 0; i < rows_.size(); ++i)
        read_[i].store(initialRead_[i]);
}

RegisterMap& VQ27RegisterDictionary()
{
    // Initialised once even if several threads call first. Callers get the same object by
    // reference, so a flag set through one is seen by the others.
    static RegisterMap map(kModelVQ27, vq27Rows());
    return map;
}

RegisterMap& VQ38RegisterDictionary()
{
    static RegisterMap map(kModelVQ38, vq38Rows());
    return map;
}

bool isVQ38(const QString& model)
{
    // A test for containing, not for equality: a longer model text with this name inside it counts
    // too. registerMapForModel() and decodeImage() treat whatever fails it as VQ27.
    return model.contains(kModelVQ38);
}

RegisterMap& registerMapForModel(const QString& model)
{
    return isVQ38(model) ? VQ38RegisterDictionary() : VQ27RegisterDictionary();
}

const QMap<QString, QString>& StatusFlag_Dict()
{
    static const QMap<QString, QString> dict = [] {
        static const char* const names[] = {"Reserved", "No GPS", "No Calibration", "Offset Error",
                                            "No Motor"};
        QMap<QString, QString> d;
        d.insert(QStringLiteral("0"), QStringLiteral("No Flags"));
        // Each of the five bits names one condition, lowest bit first. Code 6 has bits 1 and 2 set
        // and gives "No GPS, No Calibration". Codes from 32 on get no entry, so statusFlagText()
        // throws for them.
        for (int code = 1; code < 32; ++code) {
            QStringList set;
            for (int bit = 0; bit < 5; ++bit)
                if (code & (1 << bit))
                    set.append(QString::fromLatin1(names[bit]));
            d.insert(QString::number(code), set.join(QStringLiteral(", ")));
        }
        // The text of a register that was not read maps to itself, so that it can be looked up
        // like a code.
        d.insert(kNA, kNA);
        return d;
    }();
    return dict;
}

const QMap<QString, QPair<QString, QString>>& paritySB_Dict()
{
    // The code's high byte gives the parity and its low byte the stop bits: 513 is 2 * 256 + 1,
    // Even with one stop bit. Keys are the decimal texts that wholeNumberText() makes.
    static const QMap<QString, QPair<QString, QString>> dict = {
        {"1", {"None", "1"}}, {"2", {"None", "2"}},   {"257", {"Odd", "1"}}, {"258", {"Odd", "2"}},
        {"513", {"Even", "1"}}, {"514", {"Even", "2"}}, {"N/A", {"N/A", "N/A"}},
    };
    return dict;
}

const QMap<QString, QString>& rsbModeDict()
{
    static const QMap<QString, QString> dict = {
        {"0", "Insufficient Sats"}, {"1", "RSB"}, {"2", "TSB"},      {"3", "Calibration"},
        {"4", "Engine Off"},        {"5", "Manual"}, {"N/A", "N/A"},
    };
    return dict;
}

namespace {
// Shared by the three text functions below. An unknown code throws a KeyError naming the table,
// where QMap::value() would quietly return an empty entry. The result is a copy.
template <class Map>
typename Map::mapped_type lookup(const Map& map, const QString& code, const char* table)
{
    const auto it = map.constFind(code);
    if (it == map.constEnd())
        throw TesselError(
            kind::KeyError,
            QStringLiteral("'%1' is not a code of %2").arg(code, QLatin1String(table)));
    return *it;
}
} // namespace

QString statusFlagText(const QString& code)
{
    return lookup(StatusFlag_Dict(), code, "StatusFlag_Dict");
}

QPair<QString, QString> paritySBText(const QString& code)
{
    return lookup(paritySB_Dict(), code, "paritySB_Dict");
}

QString rsbModeText(const QString& code)
{
    return lookup(rsbModeDict(), code, "rsbModeDict");
}

QString wholeNumberText(qint64 v)
{
    return QString::number(v);
}

double roundToHundredths(double v)
{
    // From 1e16 on, doubles lie at least 2 apart and have no hundredths to round. The limit also
    // keeps the printed text to some 20 characters, well within the buffer.
    if (!std::isfinite(v) || std::fabs(v) >= kFixedTextLimit)
        return v;
    // Printing with two decimals rounds the exact binary value, ties to even; reading the text
    // back gives the double nearest to that multiple of 0.01. v * 100 would round twice.
    char buf[64];
    // For example, 2.675 is stored as slightly less than that and prints as 2.67, while 2.675 *
    // 100 comes out as 267.5 and would round up to 2.68. An exact tie such as 0.125 gives 0.12.
    const auto printed = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    // Starts as `v`, because from_chars leaves its target untouched when it fails.
    double rounded = v;
    std::from_chars(buf, printed.ptr, rounded);
    // A value such as -0.004 prints as "-0.00" and reads back as negative zero, which compares
    // equal to 0.0 and is replaced by the positive one.
    return rounded == 0.0 ? 0.0 : rounded; // no "-0.0"
}

QString doubleText(double v)
{
    // A float that is not a number or infinite says nothing about the sky: it is not valid.
    if (!std::isfinite(v))
        return kNA;
    // Very small doubles in fixed notation need more than 300 zeros after the point, so a short
    // buffer would not do.
    char buf[400];
    // Past 1e16 the shortest round-trip form in scientific notation; below it in fixed notation,
    // always with a digit after the point.
    const auto format = std::fabs(v) >= kFixedTextLimit ? std::chars_format::scientific
                                                         : std::chars_format::fixed;
    // With no precision given, to_chars writes the fewest digits that read back as the same
    // double: 12.5 gives "12.5". A whole 45 gives "45" and gets its ".0" below, while 1e16 gives
    // "1e+16" and stays so.
    const auto printed = std::to_chars(buf, buf + sizeof buf, v, format);
    QString text = QString::fromLatin1(buf, int(printed.ptr - buf));
    if (format == std::chars_format::fixed && !text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

QString utcTimeText(quint32 secondsSinceEpoch)
{
    // UTC keeps the text independent of the computer's time zone: 86400 gives "01/02/1970
    // 00:00:00". The count is unsigned, so times after January 2038 do not turn negative.
    return QDateTime::fromSecsSinceEpoch(qint64(secondsSinceEpoch), Qt::UTC)
        .toString(QStringLiteral("MM/dd/yyyy HH:mm:ss"));
}

ValueTable decodeVQ27(const QList<quint16>& image, const RegisterMap& map)
{
    // This one check covers every index below, the second words of 32-bit rows included, since
    // imageLength() reaches past the last of them. A longer image is accepted and its extra words
    // are ignored.
    if (image.size() < map.imageLength())
        throw TesselError(kind::ValueError,
                          QStringLiteral("register image of %1 words, %2 expected")
                              .arg(image.size())
                              .arg(map.imageLength()));
    ValueTable values;
    values.reserve(map.size());
    for (int i = 0; i < map.size(); ++i) {
        const RegisterRow& r = map.at(i);
        if (!map.isRead(i) && r.name != kTimeStamp) {
            values.insert(r.name, kNA);
            continue;
        }
        if (r.type == RegisterType::Int32) {
            // The low word comes first: 0x5678 followed by 0x1234 makes 0x12345678. The high word
            // is cast before the shift so that a set top bit does not make it negative.
            values.insert(r.name, timeText(quint32(image[r.address]) |
                                           (quint32(image[r.address + 1]) << 16)));
            continue;
        }
        qint64 word = image[r.address];
        // Two's complement by hand: 65436 becomes -100, and 32767 stays as it is.
        if (r.signedValue && word >= 32768)
            word -= 65536;
        if (r.divisor == 1) {
            // The sign step has already run, so 65535 is still there to match only in rows without
            // signed values.
            values.insert(r.name, word == 65535 ? kNA : wholeNumberText(word));
            continue;
        }
        const double v = roundToHundredths(double(word) / r.divisor);
        // Both numbers come from the same word, 55537, with divisor 10: unsigned it gives 5553.7,
        // signed it is -9999 and gives -999.9. Comparing doubles with == works because
        // roundToHundredths() returns the double nearest to the decimal text, which is what the
        // literals are too. Other divisors are rounded to two decimals as well: 987 with divisor
        // 1000 gives "0.99".
        values.insert(r.name, (v == 5553.7 || v == -999.9) ? kNA : doubleText(v));
    }
    return values;
}

// Takes the same steps as decodeVQ27() but uses neither divisor nor signedValue: a float is shown
// in the scale it arrives in. The size check again covers the second word of each 32-bit row.
ValueTable decodeVQ38(const QList<quint16>& image, const RegisterMap& map)
{
    if (image.size() < map.imageLength())
        throw TesselError(kind::ValueError,
                          QStringLiteral("register image of %1 words, %2 expected")
                              .arg(image.size())
                              .arg(map.imageLength()));
    ValueTable values;
    values.reserve(map.size());
    for (int i = 0; i < map.size(); ++i) {
        const RegisterRow& r = map.at(i);
        const quint32 low = image[r.address];
        if (!map.isRead(i) && r.name != kTimeStamp) {
            values.insert(r.name, kNA);
            continue;
        }
        if (r.type == RegisterType::Int32) {
            values.insert(r.name, timeText(low | (quint32(image[r.address + 1]) << 16)));
            continue;
        }
        if (r.type == RegisterType::Float32) {
            const quint32 bits = low | (quint32(image[r.address + 1]) << 16);
            float f;
            // Copies the bits, since reading them through a cast pointer would break the aliasing
            // rules. Words 0x0000 and 0x4120 make 0x41200000, which is 10 and shows as "10.0". NaN
            // and infinity pass through the rounding unchanged, and doubleText() makes them kNA.
            std::memcpy(&f, &bits, sizeof f);
            values.insert(r.name, doubleText(roundToHundredths(double(f))));
        } else {
            // The word is taken as unsigned and no value is set apart as invalid, so 65535 shows
            // as "65535".
            values.insert(r.name, wholeNumberText(qint64(low)));
        }
    }
    return values;
}

ValueTable decodeImage(const QList<quint16>& image, const RegisterMap& map)
{
    // The map alone decides, so it must belong to the device the image came from. The size checks
    // find only images that are too short: 90 words laid out for VQ27 would pass as VQ38, which
    // asks for 66, and be read at the wrong addresses.
    return isVQ38(map.model()) ? decodeVQ38(image, map) : decodeVQ27(image, map);
}
