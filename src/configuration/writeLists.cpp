#include "configuration/writeLists.h"

#include "errors/errorLog.h"
#include "link/QORD_Dicts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <cmath>

namespace {

// Written with the value 1 after a group of registers; a mode change that also sets work_mode
// writes it twice, once after each step.
const QString kUpdate = QStringLiteral("update");

// Band offsets: 0 skips the band's second and fourth positions; otherwise 5 to 15 degrees.
constexpr int kOffsetMin = 5;
constexpr int kOffsetMax = 15;
constexpr int kManualAngleMax = 180;
constexpr int kTenthsPerDegree = 10;
constexpr int kHundredthsPerDegree = 100;
constexpr double kLatitudeLimit = 90;
constexpr double kLongitudeLimit = 180;
// The largest rate the 16-bit register holds as it is.
constexpr int kLargestPlainBaud = 65535;

// A decimal number, finite; "nan" and "inf" read as numbers but lie in no range.
std::optional<double> decimal(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || text.trimmed().isEmpty())
        return std::nullopt;
    return v;
}

// Goes through a double, so "7.0" and "1e1" count as 7 and 10 while "7.5" gives nothing. The limit
// of 1e9 keeps the conversion to int within its range.
std::optional<int> wholeNumber(const QString& text)
{
    const std::optional<double> v = decimal(text);
    if (!v || *v != std::trunc(*v) || std::abs(*v) > 1e9)
        return std::nullopt;
    return int(*v);
}

// `what` opens the error message and names the field. The value's range is not looked at: "-3"
// comes back as -3, and limits are left to the validity checks.
int wholeNumberOrThrow(const QString& text, const char* what)
{
    const std::optional<int> v = wholeNumber(text);
    if (!v)
        throw TesselError(kind::ValueError,
                          QStringLiteral("%1 \"%2\" is not a whole number")
                              .arg(QString::fromLatin1(what), text));
    return *v;
}

// The comparison is exact, so it wants the bare mode; a display text such as "RSB Demo" would
// count as not measuring.
bool measuringMode(const QString& mode)
{
    return mode == u"RSB" || mode == u"TSB" || mode == u"Manual";
}

} // namespace

// The offset is written ahead of the mode registers, so it is in place when the mode is set. Its
// range is the caller's to check.
WriteList rsbModeWriteList(int bandOffset)
{
    return {{QStringLiteral("bandOffset"), bandOffset}, {QStringLiteral("new_rsb_mode"), 1},
            {QStringLiteral("set_rsb_mode"), 1},         {kUpdate, 1},
            {QStringLiteral("work_mode"), 1},            {kUpdate, 1}};
}

WriteList tsbModeWriteList()
{
    return {{QStringLiteral("new_rsb_mode"), 2},
            {QStringLiteral("set_rsb_mode"), 1},
            {kUpdate, 1},
            {QStringLiteral("work_mode"), 2},
            {kUpdate, 1}};
}

WriteList manualModeWriteList(int angleTenths)
{
    // The instrument takes the angle with setAngle; the manual mode has no work mode of its own.
    return {{QStringLiteral("new_rsb_mode"), 5},
            {QStringLiteral("set_rsb_mode"), 1},
            {kUpdate, 1},
            {QStringLiteral("manualAngle"), angleTenths},
            {QStringLiteral("setAngle"), 1}};
}

// The text of the chosen mode is the one that is parsed, so a bad text in the other field does no
// harm. Parsing comes before the list is built: a ValueError leaves no partial list behind.
WriteList modeWriteList(ChosenMode mode, const QString& offsetText, const QString& angleText)
{
    switch (mode) {
    case ChosenMode::RSB:
        return rsbModeWriteList(wholeNumberOrThrow(offsetText, "The band angle offset"));
    case ChosenMode::TSB:
        return tsbModeWriteList();
    case ChosenMode::Manual:
        // The field holds whole degrees and the register tenths: "45" is written as 450.
        return manualModeWriteList(wholeNumberOrThrow(angleText, "The manual band angle") *
                                   kTenthsPerDegree);
    case ChosenMode::None:
        break;
    }
    // The empty list tells beginMode() to hand over nothing.
    return {};
}

// "0", "5" and "15" pass, as does "5.0"; "4", "16", "7.5" and an empty text do not.
bool offsetAngleTextValid(const QString& text)
{
    const std::optional<int> v = wholeNumber(text);
    return v && (*v == 0 || (*v >= kOffsetMin && *v <= kOffsetMax));
}

bool manualAngleTextValid(const QString& text)
{
    const std::optional<int> v = wholeNumber(text);
    return v && *v >= 0 && *v <= kManualAngleMax;
}

bool manualGpsDateValid(const QString& text)
{
    // The pattern settles the shape and QDate the calendar: "2/30/2024" matches but is no date,
    // while "2/29/2024" is one. The text is not trimmed, so a leading space fails.
    static const QRegularExpression form(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
    const QRegularExpressionMatch m = form.match(text);
    return m.hasMatch() &&
           QDate(m.captured(3).toInt(), m.captured(1).toInt(), m.captured(2).toInt()).isValid();
}

// One digit is enough for either part: "9:05" and "9:5" pass, "24:00" and "12:60" do not.
bool manualGpsTimeValid(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{1,2}):(\\d{1,2})$"));
    const QRegularExpressionMatch m = form.match(text);
    return m.hasMatch() && m.captured(1).toInt() <= 23 && m.captured(2).toInt() <= 59;
}

bool manualGpsLatitudeValid(const QString& text)
{
    const std::optional<double> v = decimal(text);
    return v && *v >= -kLatitudeLimit && *v <= kLatitudeLimit;
}

bool manualGpsLongitudeValid(const QString& text)
{
    const std::optional<double> v = decimal(text);
    return v && *v >= -kLongitudeLimit && *v <= kLongitudeLimit;
}

// "45.125" times 100 is 4512.5, a tie that goes to the even 4512. The range of the degrees is not
// checked here.
int hundredthsOfDegree(const QString& degrees)
{
    const std::optional<double> v = decimal(degrees);
    if (!v)
        throw TesselError(kind::ValueError,
                          QStringLiteral("\"%1\" is not a number of degrees").arg(degrees));
    // Half to even, as the register's other writers round.
    return int(std::nearbyint(*v * kHundredthsPerDegree));
}

// Splits the texts without judging ranges: a month of 13 passes here and is caught by
// manualGpsDateValid().
ManualGpsValues manualGpsValues(const QString& date, const QString& time, const QString& latitude,
                                const QString& longitude)
{
    if (!date.contains(u'/'))
        throw TesselError(kind::ValueError,
                          QStringLiteral("The date \"%1\" has no \"/\"").arg(date));
    if (!time.contains(u':'))
        throw TesselError(kind::ValueError,
                          QStringLiteral("The time \"%1\" has no \":\"").arg(time));
    ManualGpsValues v;
    v.month = wholeNumberOrThrow(date.section(u'/', 0, 0), "The month");
    // Takes what lies between the first and the last "/". "3/14/2024" gives "14"; "3/2024" gives
    // an empty text and "3/14/1/2024" gives "14/1", and both of these throw.
    v.day = wholeNumberOrThrow(date.section(u'/', 1, -2), "The day");
    v.year = wholeNumberOrThrow(date.section(u'/', -1), "The year");
    v.hour = wholeNumberOrThrow(time.section(u':', 0, 0), "The hour");
    // Takes the whole rest after the first ":", so a time with seconds such as "12:30:15" throws
    // instead of losing them.
    v.minute = wholeNumberOrThrow(time.section(u':', 1), "The minute");
    v.latitude = hundredthsOfDegree(latitude);
    v.longitude = hundredthsOfDegree(longitude);
    return v;
}

WriteList manualGpsWriteList(const ManualGpsValues& v, const QString& currentMode)
{
    // The time and place come before the register that turns manual GPS on, so the mode starts
    // with the new values.
    WriteList list = {{QStringLiteral("manGPSDay"), v.day},
                      {QStringLiteral("manGPSMonth"), v.month},
                      {QStringLiteral("manGPSYear"), v.year},
                      {QStringLiteral("manGPSHour"), v.hour},
                      {QStringLiteral("manGPSMinute"), v.minute},
                      {QStringLiteral("manGPS_lat"), v.latitude},
                      {QStringLiteral("manGPS_long"), v.longitude},
                      {QStringLiteral("Manual_GPS_mode"), 1},
                      {kUpdate, 1}};
    // Without satellites, calibrating or with the engine off the unit would not measure by the
    // given time and place: it is put into RSB mode as well.
    if (!measuringMode(currentMode))
        list += WriteList{{QStringLiteral("new_rsb_mode"), 1},
                          {QStringLiteral("set_rsb_mode"), 1},
                          {kUpdate, 1},
                          {QStringLiteral("work_mode"), 1},
                          {kUpdate, 1}};
    return list;
}

WriteList manualGpsStopWriteList()
{
    return {{QStringLiteral("Manual_GPS_mode"), 0}, {kUpdate, 1}};
}

// 115200 is written as 11520, while 19200 and 65535 go unchanged. baudRateText() in the dashboard
// turns 11520 back.
int baudRateRegisterValue(int baudrate)
{
    return baudrate > kLargestPlainBaud ? baudrate / 10 : baudrate;
}

// Searches the table backwards, from the pair of texts to the code. The kNA key is passed over
// because it is no code, and toInt() would turn a text that is no number into 0.
int parityStopbitsCode(const QString& parity, const QString& stopbits)
{
    const auto& dict = paritySB_Dict();
    for (auto it = dict.cbegin(); it != dict.cend(); ++it)
        if (it.value().first == parity && it.value().second == stopbits && it.key() != kNA)
            return it.key().toInt();
    throw TesselError(kind::KeyError, QStringLiteral("paritySB_Dict has no entry for (%1, %2)")
                                          .arg(parity, stopbits));
}

Parity parityFromText(const QString& text)
{
    if (text == u"None")
        return Parity::None;
    if (text == u"Even")
        return Parity::Even;
    return Parity::Odd;
}

// `changes` and `values` grow together, so entry i of one belongs to entry i of the other, as
// commChangeWriteList() requires. With a record of 19200, "None", "1" and a choice of 19200,
// "Even", "1", the changes are just "paritySB", with parity true and stopbits false.
CommChanges commChanges(const LineSettings& record, const CommChoices& chosen)
{
    CommChanges c;
    if (chosen.node != record.node) {
        c.node = true;
        c.changes << QStringLiteral("node");
        c.values << chosen.node;
    }
    if (chosen.baudrate != record.baudrate) {
        c.baudrate = true;
        c.changes << QStringLiteral("baudrate");
        c.values << chosen.baudrate;
    }
    if (chosen.parity != parityName(record.parity))
        c.parity = true;
    // The record holds an enum and the page a text, so the record is put into the page's wording
    // before the two are compared.
    const QString recordStops = record.stopbits == StopBits::Two ? QStringLiteral("2")
                                                                 : QStringLiteral("1");
    if (chosen.stopbits != recordStops)
        c.stopbits = true;
    // Parity and stop bits share one register: either change writes the code of both choices.
    if (c.parity || c.stopbits) {
        c.changes << QStringLiteral("paritySB");
        c.values << parityStopbitsCode(chosen.parity, chosen.stopbits);
    }
    return c;
}

WriteList commChangeWriteList(const QStringList& changes, const QList<int>& values)
{
    // Checked before the loop, which uses one index for both lists.
    if (changes.size() != values.size())
        throw TesselError(kind::ValueError,
                          QStringLiteral("%1 changes but %2 values")
                              .arg(changes.size())
                              .arg(values.size()));
    WriteList list;
    for (qsizetype i = 0; i < changes.size(); ++i) {
        // The values come in as the user chose them; the baud rate is turned into its register
        // form here, so a caller must not divide it beforehand.
        if (changes[i] == u"node")
            list.append({QStringLiteral("NODE_ID"), values[i]});
        else if (changes[i] == u"baudrate")
            list.append({QStringLiteral("baudrate"), baudRateRegisterValue(values[i])});
        else if (changes[i] == u"paritySB")
            list.append({QStringLiteral("parityStopbits"), values[i]});
        else
            throw TesselError(kind::KeyError,
                              QStringLiteral("no register for the change \"%1\"").arg(changes[i]));
    }
    // Added even when there were no changes, so empty input gives a list with this one pair.
    list.append({kUpdate, 1});
    return list;
}

QString nodeAddressRegister(const QString& nodeType)
{
    if (nodeType == u"GHI")
        return QStringLiteral("pyr1_node_addr");
    if (nodeType == u"EXT")
        return QStringLiteral("pyr2_node_addr");
    throw TesselError(kind::ValueError, QStringLiteral("no node type \"%1\"").arg(nodeType));
}

WriteList nodeAddressWriteList(const QString& nodeType, int address)
{
    return {{nodeAddressRegister(nodeType), address}, {kUpdate, 1}};
}

WriteList sensitivityWriteList(double sensitivity)
{
    return {{QStringLiteral("sensitivity"), sensitivity}, {kUpdate, 1}};
}

WriteList pyr2EnableWriteList(bool enabled)
{
    return {{QStringLiteral("PYR2_ENABLED"), enabled ? 1 : 0}, {kUpdate, 1}};
}

// Integer division: 7 options give 4, 8 give 5 and 1 gives 1. No options give 0 instead of the 1
// that the formula would yield.
int storedVariablesFirstColumn(int options)
{
    return options <= 0 ? 0 : options / 2 + 1;
}

// The result follows the order of `options`, and a ticked name missing from them is ignored. With
// options A, B, C, A ticked and B essential, it holds A true and C false; B gets no entry, so its
// flag stays as it is.
QList<QPair<QString, bool>> readFlagChanges(const QStringList& options, const QStringList& ticked,
                                            const QStringList& essential)
{
    const QString localTime = QStringLiteral("local_time");
    QList<QPair<QString, bool>> changes;
    for (const QString& option : options) {
        if (option == localTime)
            continue;
        if (ticked.contains(option))
            changes.append({option, true});
        else if (!essential.contains(option))
            changes.append({option, false});
    }
    return changes;
}

QString dataFileOfDay(const QString& dataFolder, const QDate& day)
{
    return dataFolder + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt");
}

void copyFileReplacing(const QString& source, const QString& folder)
{
    // Opened before the target is touched, so an unreadable source leaves the folder as it was.
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw TesselError(kind::OSError, QStringLiteral("Cannot read %1: %2")
                                             .arg(source, in.errorString()));
    // A target that does not exist yet has an empty canonical path, which cannot equal that of the
    // source just opened, so the copy goes ahead.
    const QString target = QDir(folder).filePath(QFileInfo(source).fileName());
    // The same file: copying it onto itself would only risk it.
    if (QFileInfo(target).canonicalFilePath() == QFileInfo(source).canonicalFilePath())
        return;
    // QSaveFile puts its temporary file in place at commit(); leaving by an exception before that
    // discards it.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw TesselError(kind::OSError, QStringLiteral("Cannot write %1: %2")
                                             .arg(target, out.errorString()));
    // The whole file is held in memory. readAll() reports no failure of its own, so in.error() has
    // to be asked before the content may replace the old file.
    const QByteArray content = in.readAll();
    if (in.error() != QFileDevice::NoError || out.write(content) != content.size() ||
        !out.commit())
        throw TesselError(kind::OSError, QStringLiteral("Cannot copy %1 to %2: %3")
                                             .arg(source, target, out.errorString()));
}

QString writtenChangeText(const WriteList& written, const ValueTable& before)
{
    // Registers that start something rather than hold a setting: they have no "before".
    static const QStringList commands = {QStringLiteral("update"), QStringLiteral("resetAll"),
                                         QStringLiteral("set_cal")};
    const auto number = [](double v) { return QString::number(v, 'g', 10); };
    QStringList parts;
    for (const auto& [name, value] : written) {
        if (name == u"update" && written.size() > 1)
            continue;
        if (commands.contains(name))
            parts << QStringLiteral("%1 = %2").arg(name, number(value));
        else
            parts
                << QStringLiteral("%1: %2 → %3").arg(name, before.value(name, kNA), number(value));
    }
    return parts.join(QStringLiteral("; "));
}
