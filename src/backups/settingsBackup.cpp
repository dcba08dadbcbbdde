#include "backups/settingsBackup.h"

#include "app/version.h"
#include "configuration/writeLists.h"
#include "errors/errorLog.h"
#include "records/lineChange.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSaveFile>
#include <cmath>

namespace backups {

namespace {

const QString kNode = QStringLiteral("NODE_ID");
const QString kBaud = QStringLiteral("baudrate");
const QString kParitySB = QStringLiteral("parityStopbits");
const QString kPyr1Node = QStringLiteral("pyr1_node_addr");
const QString kPyr2Node = QStringLiteral("pyr2_node_addr");
const QString kPyr2Enabled = QStringLiteral("PYR2_ENABLED");
const QString kSensitivity = QStringLiteral("sensitivity");
const QString kMode = QStringLiteral("mode");
const QString kBandOffset = QStringLiteral("bandOffset");
const QString kBandAngle = QStringLiteral("bandAngle");

// The measurement modes a unit can be set to; the others (no satellites, calibration, engine
// off) are states it passes through, not settings.
constexpr int kModeRsb = 1;
constexpr int kModeTsb = 2;
constexpr int kModeManual = 5;
constexpr int kModeHighest = 5;
constexpr int kHighestNode = 247;
constexpr int kBandOffsetMin = 5;
constexpr int kBandOffsetMax = 15;
constexpr double kManualAngleMax = 180;
constexpr int kTenthsPerDegree = 10;
// The register holds rates above 65535 divided by ten; a poll reads that form.
constexpr int kTenthOf115200 = 11520;
// How close a read-back value must come to the file's: the registers hold tenths of a degree
// and a float sensitivity that the file gives in decimal.
constexpr double kSameAngle = 0.05;
constexpr double kSameSensitivity = 1e-4;
// The file's own format, so that a later Tessel can tell an older file from a newer one.
constexpr int kFormat = 1;
const QList<int> kBaudRates = {9600, 19200, 38400, 57600, 115200};

bool shadowBand(const QString& model)
{
    return !isVQ38(model);
}

bool isMeasuringMode(int mode)
{
    return mode == kModeRsb || mode == kModeTsb || mode == kModeManual;
}

std::optional<double> numberOf(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

bool whole(double v)
{
    return v == std::trunc(v);
}

// Why `value` is no value of the setting; empty when it is one.
QString outOfRange(const QString& name, double v)
{
    const auto wholeIn = [&](int low, int high) {
        return whole(v) && v >= low && v <= high;
    };
    bool ok = true;
    QString expected;
    if (name == kNode || name == kPyr1Node || name == kPyr2Node) {
        ok = wholeIn(1, kHighestNode);
        expected = QStringLiteral("a node address from 1 to 247");
    } else if (name == kBaud) {
        ok = whole(v) && kBaudRates.contains(int(v));
        expected = QStringLiteral("one of 9600, 19200, 38400, 57600, 115200");
    } else if (name == kParitySB) {
        ok = whole(v) && paritySB_Dict().contains(QString::number(int(v)));
        expected = QStringLiteral("one of 1, 2, 257, 258, 513, 514");
    } else if (name == kPyr2Enabled) {
        ok = wholeIn(0, 1);
        expected = QStringLiteral("0 or 1");
    } else if (name == kSensitivity) {
        ok = v >= kSensitivityMin && v <= kSensitivityMax;
        expected = QStringLiteral("from 2 to 99");
    } else if (name == kMode) {
        ok = wholeIn(0, kModeHighest);
        expected = QStringLiteral("a mode code from 0 to 5");
    } else if (name == kBandOffset) {
        ok = whole(v) && (v == 0 || (v >= kBandOffsetMin && v <= kBandOffsetMax));
        expected = QStringLiteral("0 or 5 to 15");
    } else if (name == kBandAngle) {
        ok = v >= 0 && v <= kManualAngleMax;
        expected = QStringLiteral("from 0 to 180 degrees");
    }
    return ok ? QString() : expected;
}

QString valueText(const QString& name, double v)
{
    const QString code = wholeNumberText(qint64(v));
    if (name == kMode && rsbModeDict().contains(code))
        return rsbModeDict().value(code);
    if (name == kParitySB && paritySB_Dict().contains(code)) {
        const QPair<QString, QString> p = paritySB_Dict().value(code);
        return QStringLiteral("%1, %2").arg(p.first, p.second);
    }
    if (name == kSensitivity || name == kBandAngle)
        return doubleText(v);
    return wholeNumberText(qint64(v));
}

// The poll's text as the file holds it; nullopt for "N/A" or no number.
std::optional<double> fileValueOf(const QString& name, const ValueTable& values)
{
    std::optional<double> v = numberOf(values.value(name, kNA));
    if (v && name == kBaud && int(*v) == kTenthOf115200)
        v = 115200;
    return v;
}

bool sameValue(const QString& name, double a, double b)
{
    if (name == kBandAngle)
        return std::abs(a - b) < kSameAngle;
    if (name == kSensitivity)
        return std::abs(a - b) < kSameSensitivity * std::max(1.0, std::abs(b));
    return a == b;
}

QStringList namesFor(const QString& model, std::optional<int> mode)
{
    if (!shadowBand(model))
        return {kNode, kBaud, kParitySB, kPyr1Node, kPyr2Node, kSensitivity};
    QStringList names = {kNode, kBaud, kParitySB, kPyr1Node, kPyr2Node, kPyr2Enabled, kMode};
    if (mode == kModeRsb)
        names << kBandOffset;
    else if (mode == kModeManual)
        names << kBandAngle;
    return names;
}

} // namespace

std::optional<double> SettingsBackup::value(const QString& name) const
{
    for (const Setting& s : settings)
        if (s.name == name)
            return s.value;
    return std::nullopt;
}

QStringList settingNames(const QString& model)
{
    return namesFor(model, std::nullopt);
}

SettingsBackup backupFromValues(const QString& model, const ValueTable& values,
                                const QDateTime& time)
{
    SettingsBackup b;
    b.model = model;
    b.serialNo = values.value(QStringLiteral("serialNo"));
    b.firmwareVersion = values.value(QStringLiteral("firmwareVersion"));
    b.tesselVersion = kSoftwareVersion;
    b.time = time.toUTC();
    std::optional<int> mode;
    if (shadowBand(model))
        if (const auto m = fileValueOf(kMode, values))
            mode = int(*m);
    for (const QString& name : namesFor(model, mode)) {
        const std::optional<double> v = fileValueOf(name, values);
        if (!v)
            throw TesselError(kind::ValueError,
                              QStringLiteral("The unit gave no value of %1 (\"%2\")")
                                  .arg(name, values.value(name, kNA)));
        // The manual angle takes whole degrees; the unit reports tenths.
        b.settings.append({name, name == kBandAngle ? std::round(*v) : *v});
    }
    return b;
}

QByteArray backupJson(const SettingsBackup& b)
{
    QJsonObject settings;
    for (const Setting& s : b.settings)
        settings.insert(s.name, s.value);
    QJsonObject root{{QStringLiteral("format"), kFormat},
                     {QStringLiteral("model"), b.model},
                     {QStringLiteral("serial"), b.serialNo},
                     {QStringLiteral("firmware"), b.firmwareVersion},
                     {QStringLiteral("tessel"), b.tesselVersion},
                     {QStringLiteral("time"), b.time.toUTC().toString(Qt::ISODate)},
                     {QStringLiteral("settings"), settings}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

SettingsBackup parseBackup(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw TesselError(kind::ValueError,
                          QStringLiteral("The file is no settings backup: %1")
                              .arg(error.error != QJsonParseError::NoError
                                       ? error.errorString()
                                       : QStringLiteral("not a JSON object")));
    const QJsonObject root = doc.object();
    const auto text = [&](const char* key) {
        const QJsonValue v = root.value(QLatin1String(key));
        if (!v.isString() || v.toString().isEmpty())
            throw TesselError(kind::ValueError,
                              QStringLiteral("The backup has no %1").arg(QLatin1String(key)));
        return v.toString();
    };
    SettingsBackup b;
    b.model = text("model");
    if (b.model != kModelVQ27 && b.model != kModelVQ38)
        throw TesselError(kind::ValueError,
                          QStringLiteral("The backup is of an unknown model \"%1\"").arg(b.model));
    b.serialNo = text("serial");
    b.firmwareVersion = root.value(QStringLiteral("firmware")).toString();
    b.tesselVersion = root.value(QStringLiteral("tessel")).toString();
    b.time = QDateTime::fromString(root.value(QStringLiteral("time")).toString(), Qt::ISODate);
    const QJsonValue settingsValue = root.value(QStringLiteral("settings"));
    if (!settingsValue.isObject())
        throw TesselError(kind::ValueError, QStringLiteral("The backup has no settings"));
    const QJsonObject settings = settingsValue.toObject();

    const auto valueOf = [&](const QString& name) {
        const QJsonValue v = settings.value(name);
        if (v.isUndefined())
            throw TesselError(kind::ValueError,
                              QStringLiteral("The backup has no value of %1").arg(name));
        if (!v.isDouble())
            throw TesselError(kind::ValueError,
                              QStringLiteral("The backup's %1 is not a number").arg(name));
        const double value = v.toDouble();
        const QString expected = outOfRange(name, value);
        if (!expected.isEmpty())
            throw TesselError(kind::ValueError,
                              QStringLiteral("The backup's %1 is %2, out of range (%3)")
                                  .arg(name,
                                       whole(value) ? wholeNumberText(qint64(value))
                                                    : doubleText(value),
                                       expected));
        return value;
    };
    std::optional<int> mode;
    if (shadowBand(b.model))
        mode = int(valueOf(kMode));
    for (const QString& name : namesFor(b.model, mode))
        b.settings.append({name, valueOf(name)});
    return b;
}

QString backupFileName(const SettingsBackup& b)
{
    QString serial = b.serialNo;
    // The serial comes from the unit or a file: it names a file in a folder, nothing more.
    serial.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
    return QStringLiteral("%1_%2.json")
        .arg(serial.isEmpty() ? QStringLiteral("unit") : serial,
             b.time.toUTC().toString(QStringLiteral("yyyyMMdd_HHmmss")));
}

void writeBackupFile(const QString& path, const SettingsBackup& backup)
{
    QSaveFile file(path);
    const QByteArray content = backupJson(backup);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() ||
        !file.commit())
        throw TesselError(kind::OSError,
                          QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

QString writeBackupInto(const QString& folder, const SettingsBackup& backup)
{
    if (!QDir().mkpath(folder))
        throw TesselError(kind::OSError, QStringLiteral("Cannot make the folder %1").arg(folder));
    const QString path = QDir(folder).filePath(backupFileName(backup));
    writeBackupFile(path, backup);
    return path;
}

SettingsBackup readBackupFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TesselError(kind::FileNotFoundError,
                          QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return parseBackup(file.readAll());
}

QString refusal(const SettingsBackup& backup, const QString& unitModel)
{
    if (backup.model != unitModel)
        return QStringLiteral("The file holds the settings of a %1; this unit is a %2.")
            .arg(backup.model, unitModel);
    return {};
}

QString otherUnitQuestion(const SettingsBackup& backup, const QString& unitSerial)
{
    if (backup.serialNo == unitSerial)
        return {};
    return QStringLiteral("Restore the settings of %1 onto %2?").arg(backup.serialNo, unitSerial);
}

QList<Difference> differences(const SettingsBackup& backup, const ValueTable& now)
{
    QList<Difference> list;
    const std::optional<double> fileMode = backup.value(kMode);
    for (const Setting& s : backup.settings) {
        if (s.name == kMode && !isMeasuringMode(int(s.value)))
            continue;
        const std::optional<double> held = fileValueOf(s.name, now);
        // Outside the manual mode the band angle is where the band is now, no setting: the mode's
        // own row changes the unit, and the angle goes with it.
        if (s.name == kBandAngle && fileValueOf(kMode, now) != fileMode) {
            list.append({s.name, QStringLiteral("—"), valueText(s.name, s.value)});
            continue;
        }
        if (held && sameValue(s.name, *held, s.value))
            continue;
        list.append({s.name, held ? valueText(s.name, *held) : now.value(s.name, kNA),
                     valueText(s.name, s.value)});
    }
    return list;
}

RestorePlan restorePlan(const SettingsBackup& backup, const QStringList& changed,
                        const LineSettings& held)
{
    RestorePlan plan;
    const auto wanted = [&](const QString& name) { return changed.contains(name); };
    const auto valueOf = [&](const QString& name) { return backup.value(name).value_or(0); };
    if (wanted(kPyr1Node))
        plan.writes += nodeAddressWriteList(QStringLiteral("GHI"), int(valueOf(kPyr1Node)));
    if (wanted(kPyr2Node))
        plan.writes += nodeAddressWriteList(QStringLiteral("EXT"), int(valueOf(kPyr2Node)));
    if (wanted(kPyr2Enabled))
        plan.writes += pyr2EnableWriteList(valueOf(kPyr2Enabled) != 0);
    if (wanted(kSensitivity))
        plan.writes += sensitivityWriteList(valueOf(kSensitivity));
    // The mode's list sets the offset or the angle with it, as the page's BEGIN does.
    if (wanted(kMode) || wanted(kBandOffset) || wanted(kBandAngle)) {
        switch (int(valueOf(kMode))) {
        case kModeRsb:
            plan.writes += rsbModeWriteList(int(valueOf(kBandOffset)));
            break;
        case kModeTsb:
            plan.writes += tsbModeWriteList();
            break;
        case kModeManual:
            plan.writes +=
                manualModeWriteList(int(std::lround(valueOf(kBandAngle) * kTenthsPerDegree)));
            break;
        default:
            break;
        }
    }
    LineSettings line = held;
    if (wanted(kNode)) {
        plan.lineChanges << QStringLiteral("node");
        plan.lineValues << int(valueOf(kNode));
        line.node = int(valueOf(kNode));
    }
    if (wanted(kBaud)) {
        plan.lineChanges << QStringLiteral("baudrate");
        plan.lineValues << int(valueOf(kBaud));
        line.baudrate = int(valueOf(kBaud));
    }
    if (wanted(kParitySB)) {
        const int code = int(valueOf(kParitySB));
        const QPair<QString, QString> text = paritySBText(QString::number(code));
        plan.lineChanges << QStringLiteral("paritySB");
        plan.lineValues << code;
        line.parity = parityFromText(text.first);
        line.stopbits = text.second == u"2" ? StopBits::Two : StopBits::One;
    }
    if (!plan.lineChanges.isEmpty()) {
        plan.writes += commChangeWriteList(plan.lineChanges, plan.lineValues);
        if (line != held)
            plan.newLine = line;
    }
    return plan;
}

QStringList settingsNotTaken(const SettingsBackup& backup, const QStringList& changed,
                             const ValueTable& after)
{
    QStringList notTaken;
    for (const Setting& s : backup.settings) {
        if (!changed.contains(s.name))
            continue;
        const std::optional<double> held = fileValueOf(s.name, after);
        if (!held || !sameValue(s.name, *held, s.value))
            notTaken << s.name;
    }
    return notTaken;
}

QString settingLabel(const QString& name)
{
    static const QHash<QString, QString> labels = {
        {kNode, QStringLiteral("Modbus node")},
        {kBaud, QStringLiteral("Baud rate")},
        {kParitySB, QStringLiteral("Parity / stop bits")},
        {kPyr1Node, QStringLiteral("Pyranometer 1 node")},
        {kPyr2Node, QStringLiteral("Pyranometer 2 node")},
        {kPyr2Enabled, QStringLiteral("Pyranometer 2 enabled")},
        {kSensitivity, QStringLiteral("Sensitivity")},
        {kMode, QStringLiteral("Measurement mode")},
        {kBandOffset, QStringLiteral("Band angle offset")},
        {kBandAngle, QStringLiteral("Manual band angle")},
    };
    return labels.value(name, name);
}

} // namespace backups
