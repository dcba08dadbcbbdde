#include "records/QORD_Class.h"

#include "errors/errorLog.h"
#include "records/directories.h"
#include "records/lineChange.h"
#include "records/preferences.h"
#include "records/textFiles.h"
#include "records/unreadableFiles.h"

#include <QGuiApplication>

namespace {

// Offered among the stored variables but let past the register check in loadSettings.
const QString kLocalTime = QStringLiteral("local_time");

// The keys the record writes itself; any other line of its file is kept as it is.
const QStringList& ownKeys()
{
    static const QStringList keys =
        QStringList{QStringLiteral("menuIconPath"),    QStringLiteral("menuIconLitePath"),
                    QStringLiteral("model"),           QStringLiteral("serialNo"),
                    QStringLiteral("firmwareVersion"), QStringLiteral("comport"),
                    QStringLiteral("baudrate"),        QStringLiteral("parity"),
                    QStringLiteral("stopbits"),        QStringLiteral("node"),
                    QStringLiteral("dataFilepath"),    QStringLiteral("dataFormat"),
                    QStringLiteral("loggingVariables")} +
        linechange::recordKeys();
    return keys;
}

QStringList names(const char* separatedByBlanks)
{
    // Empty parts are kept, so names must be exactly one blank apart. Adjacent literals join
    // directly, hence the blank at the end of each continued line: without it "pyr1_temp" and
    // "pyr1_tiltX" would become one name.
    return QString::fromLatin1(separatedByBlanks).split(u' ');
}

QString withoutBlanks(QString text)
{
    return text.remove(u' ');
}

int wholeNumber(const QString& text, const char* key, const QString& path)
{
    bool ok = false;
    // toInt gives 0 for text it cannot parse, so only the flag tells a bad value from a real 0.
    const int value = text.toInt(&ok);
    if (!ok)
        throw TesselError(kind::ValueError, QStringLiteral("%1 '%2' in '%3' is not a whole number")
                                                .arg(QLatin1String(key), text, path));
    return value;
}

void requireSafeLabels(const QString& fileLabel, const QString& serialNo)
{
    for (const QString& label : {fileLabel, serialNo})
        if (!isSafeFileLabel(label))
            throw TesselError(kind::ValueError,
                              QStringLiteral("'%1' cannot be part of a file name").arg(label));
}

} // namespace

// Looks for separators and ".." anywhere in the label: "A.1" passes, "A..1" and "A/1" do not. Both
// kinds of slash are refused on every platform.
bool isSafeFileLabel(const QString& label)
{
    return !label.contains(u'/') && !label.contains(u'\\') && !label.contains(QStringLiteral(".."));
}

// Both lists are built on the first call and live until the program ends, so callers may keep the
// reference. A name that isVQ38 does not accept gets the VQ27 list.
const QStringList& essentialMeasures(const QString& name)
{
    static const QStringList vq27 = names(
        "firmwareVersion serialNo sensorModel STATUS_FLAGS mode GHI DHI DNI pyr1_reading pyr1_temp "
        "pyr1_tiltX pyr1_tiltY pyr1_RH pyr2_irradiance pyr2_temp pyr2_tiltX pyr2_tiltY pyr2_RH "
        "GPS_SATS latitude longitude elevation azimuth bandAngle calibrationValue baudrate "
        "parityStopbits NODE_ID pyr1_sensor pyr1_node_addr pyr2_sensor pyr2_node_addr PYR2_ENABLED "
        "Manual_GPS_mode manGPSYear manGPSMonth manGPSDay manGPSHour manGPSMinute manGPS_lat "
        "manGPS_long demo_mode bandOffset");
    static const QStringList vq38 = names(
        "firmwareVersion serialNo sensorModel boardTemp GHI DNI DHI GPS_SATS analogMode mode "
        "pyr1_RH pyr1_tiltX pyr1_tiltY pyr1_temp sensitivity latitude longitude elevation azimuth "
        "baudrate parityStopbits NODE_ID pyr2_sensor pyr2_node_addr pyr1_sensor pyr1_node_addr "
        "pyr2_RH pyr2_tiltX pyr2_tiltY pyr2_temp pyr2_irradiance");
    return isVQ38(name) ? vq38 : vq27;
}

// These choices reach beyond the essential measures: "AO" for the VQ38 and "GPS_HDOP" for the VQ27
// are offered here but are not essential, so loadSettings has to switch their reading on when they
// are logged.
const QStringList& storedVariableChoices(const QString& name)
{
    static const QStringList vq27 = names(
        "local_time GHI DHI DNI DHI_BC DNI_BC transposed_Irr IRR2 IRR3 IRR4 IRR5 pyr1_reading "
        "pyr1_temp pyr1_tiltX pyr1_tiltY pyr1_RH pyr2_irradiance pyr2_temp pyr2_tiltX pyr2_tiltY "
        "pyr2_RH GPS_SATS GPS_HDOP GPS_VDOP latitude longitude elevation azimuth bandAngle "
        "calibrationValue");
    static const QStringList vq38 =
        names("local_time GHI DHI DNI AO boardTemp pyr1_temp pyr1_tiltX pyr1_tiltY pyr1_RH "
              "pyr2_irradiance pyr2_temp pyr2_tiltX pyr2_tiltY pyr2_RH GPS_SATS latitude longitude "
              "elevation azimuth");
    return isVQ38(name) ? vq38 : vq27;
}

// Members are initialised in the order the header declares them, so registerDictionary must stay
// declared before commThread, which is built from the map it points to. The leading :: reaches the
// class, because the member of the same name hides it here.
QORD::QORD(const QString& name_, const QString& serialNo_)
    : name(name_), fileLbl(name_), serialNo(serialNo_),
      registerDictionary(&registerMapForModel(name_)),
      commThread(std::make_unique<::commThread>(*registerDictionary)),
      updateFirmwareThread(std::make_unique<firmwareUpdateThread>())
{
    // The default folder, built from label and serial number; loadSettings replaces it with the
    // folder named in the file.
    dataFilepath = instrumentDataFolder();
    setUpErrorLog();
    // A record must exist even when neither settings file can be read; the shell has already
    // reported that failure, so the values in memory stay as they are.
    guarded(Recording::Logged, [] { preferences::init(); });
}

// Defined here because the header only forward-declares SamplePublisher, and unique_ptr needs the
// complete type to delete it.
QORD::~QORD() = default;

QString QORD::fileName() const
{
    // Only the label loses its blanks: label "VQ38 A" with serial number "12" gives "VQ38A_12".
    return withoutBlanks(fileLbl) + u'_' + serialNo;
}

QString QORD::recordFilePath() const
{
    return programDirec() + QStringLiteral("/Settings/") + fileName() + QStringLiteral(".txt");
}

QString QORD::instrumentDataFolder() const
{
    return programDirec() + QStringLiteral("/Data/") + fileName() + u'/';
}

LineSettings QORD::lineSettings() const
{
    return {baudrate, parity, stopbits, node};
}

void QORD::setLineSettings(const LineSettings& line)
{
    baudrate = line.baudrate;
    parity = line.parity;
    stopbits = line.stopbits;
    node = line.node;
}

void QORD::writeRecordFile() const
{
    requireSafeLabels(fileLbl, serialNo);
    using textfile::settingsLine;
    QByteArray text;
    text += settingsLine(QStringLiteral("menuIconPath"), menuIconPath);
    text += settingsLine(QStringLiteral("menuIconLitePath"), menuIconLitePath);
    text += settingsLine(QStringLiteral("model"), model);
    text += settingsLine(QStringLiteral("serialNo"), serialNo);
    text += settingsLine(QStringLiteral("firmwareVersion"), firmwareVersion);
    text += settingsLine(QStringLiteral("comport"),
                         comport.isEmpty() ? QStringLiteral("None") : comport);
    text += settingsLine(QStringLiteral("baudrate"), QString::number(baudrate));
    text += settingsLine(QStringLiteral("parity"), parityName(parity));
    text += settingsLine(QStringLiteral("stopbits"), QString::number(int(stopbits)));
    text += settingsLine(QStringLiteral("node"), QString::number(node));
    text += settingsLine(QStringLiteral("dataFilepath"), dataFilepath);
    text += settingsLine(QStringLiteral("dataFormat"), dataFormat);
    text += settingsLine(QStringLiteral("loggingVariables"), loggingVariables.join(u','));
    text += linechange::recordLines(otherLine);
    for (const auto& [key, value] : extensionLines)
        text += settingsLine(key, value);
    textfile::writeWhole(recordFilePath(), text);
}

void QORD::setModelLists()
{
    essentialMeasureList = essentialMeasures(name);
    storedVariableOptions = storedVariableChoices(name);
    registerDictionary = &registerMapForModel(name);
}

void QORD::handOverToWorkers()
{
    // Saved while a poll may be under way (a logging choice, an extension's section): the worker
    // takes the new reach between runs, never in the middle of one.
    commThread::Reach reach;
    reach.comport = comport.isEmpty() ? QStringLiteral("None") : comport;
    reach.model = isVQ38(name) ? kModelVQ38 : kModelVQ27;
    reach.registerDictionary = registerDictionary;
    reach.line.baudrate = baudrate;
    reach.line.parity = parity;
    reach.line.stopbits = stopbits;
    reach.line.node = node;
    reach.otherLine = otherLine ? std::optional<LineSettings>(otherLine->line) : std::nullopt;
    commThread->handOverReach(reach);
    // The firmware worker takes the same map, node, port and line settings, so that both
    // workers always agree on how the instrument is reached.
    updateFirmwareThread->registerDict = registerDictionary;
    updateFirmwareThread->node = node;
    updateFirmwareThread->comport = comport;
    updateFirmwareThread->baudrate = baudrate;
    updateFirmwareThread->parity = parity;
    updateFirmwareThread->stopbits = stopbits;
}

void QORD::makeIcons()
{
    // A program without a screen (the station service) has no use for them, and a picture
    // cannot be made there.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    menuIcon = menuIconPath.isEmpty() ? QIcon() : QIcon(menuIconPath);
    menuIcon_lite = menuIconLitePath.isEmpty() ? QIcon() : QIcon(menuIconLitePath);
}

bool QORD::saveRecordFile()
{
    return guarded(Recording::Logged, [&] { writeRecordFile(); });
}

void QORD::saveSettings()
{
    guarded(Recording::Logged, [&] { writeRecordFile(); });
    // A guard of its own, so that an error thrown while writing the file does not skip these
    // steps.
    guarded(Recording::Logged, [&] {
        setModelLists();
        handOverToWorkers();
        makeIcons();
    });
}

bool QORD::loadSettings()
{
    using unreadable::Missing;
    QString otherLineProblem;
    const bool loaded = unreadable::guardedRead(recordFilePath(), Missing::Problem, [&] {
        requireSafeLabels(fileLbl, serialNo);
        const QString path = recordFilePath();
        const textfile::SettingLines lines =
            textfile::parseSettingLines(textfile::splitLines(textfile::readText(path)));
        const QMap<QString, QString> file = textfile::settingsMap(lines);
        const auto value = [&](const char* key) {
            return textfile::requiredValue(file, QString::fromLatin1(key), path);
        };
        // Everything is read and checked before the record changes, so that a bad file leaves
        // no half-loaded record behind.
        const QString iconPath = value("menuIconPath");
        const QString iconLitePath = value("menuIconLitePath");
        const QString modelText = value("model");
        const QString serialText = value("serialNo");
        requireSafeLabels(fileLbl, serialText);
        const QString firmwareText = value("firmwareVersion");
        const QString port = value("comport");
        const int baud = wholeNumber(value("baudrate"), "baudrate", path);
        const QString parityText = value("parity");
        const QString stopBitsText = value("stopbits");
        const int nodeNumber = wholeNumber(value("node"), "node", path);
        QString folder = value("dataFilepath");
        if (!folder.isEmpty() && !folder.endsWith(u'/'))
            folder += u'/';
        const QString format = value("dataFormat");
        const QString variablesText = value("loggingVariables");
        const QStringList variables =
            variablesText.isEmpty() ? QStringList() : variablesText.split(u',');
        textfile::SettingLines othersRead;
        for (const auto& line : lines)
            if (!ownKeys().contains(line.first))
                othersRead.append(line);
        // Files without a change under way lack these keys and load as they always did.
        std::optional<OtherLine> otherRead = linechange::fromRecord(file, &otherLineProblem);

        RegisterMap& map = registerMapForModel(name);
        const QStringList& essential = essentialMeasures(name);
        QStringList readOn;
        for (const QString& variable : variables) {
            if (variable == kLocalTime)
                continue;
            if (!map.contains(variable))
                throw TesselError(kind::KeyError,
                                  QStringLiteral("logging variable '%1' in '%2' is not a register "
                                                 "of the %3 map")
                                      .arg(variable, path, map.model()));
            if (!essential.contains(variable))
                readOn.append(variable);
        }

        menuIconPath = iconPath;
        menuIconLitePath = iconLitePath;
        model = modelText;
        serialNo = serialText;
        firmwareVersion = firmwareText;
        setModelLists();
        comport = port;
        baudrate = baud;
        if (parityText == QStringLiteral("Even"))
            parity = Parity::Even;
        else if (parityText == QStringLiteral("Odd"))
            parity = Parity::Odd;
        else if (parityText == QStringLiteral("None"))
            parity = Parity::None;
        if (stopBitsText == QStringLiteral("1"))
            stopbits = StopBits::One;
        else if (stopBitsText == QStringLiteral("2"))
            stopbits = StopBits::Two;
        node = nodeNumber;
        if (otherRead && otherRead->line == lineSettings())
            otherRead.reset(); // nothing else to try
        otherLine = otherRead;
        dataFilepath = folder;
        dataFormat = format;
        loggingVariables = variables;
        extensionLines = othersRead;
        for (const QString& variable : std::as_const(readOn))
            registerDictionary->setRead(variable, true);
        handOverToWorkers();
        makeIcons();
    });
    // The record's own settings are sound, so the record loads; only the fallback is lost.
    if (loaded && !otherLineProblem.isEmpty())
        record(
            Recording::Logged,
            QStringLiteral("In %1 %2; they are left out").arg(recordFilePath(), otherLineProblem));
    return !loaded;
}

QMap<QString, QString> QORD::extensionSettings() const
{
    return textfile::settingsMap(extensionLines);
}

void QORD::replaceExtensionLines(const QStringList& keys, const textfile::SettingLines& lines)
{
    qsizetype at = -1;
    for (qsizetype i = 0; i < extensionLines.size();) {
        if (keys.contains(extensionLines[i].first)) {
            if (at < 0)
                at = i;
            extensionLines.removeAt(i);
        } else {
            ++i;
        }
    }
    if (at < 0)
        at = extensionLines.size();
    for (const auto& line : lines)
        extensionLines.insert(at++, line);
}

// Sets 9600 baud without parity for the VQ38 and 19200 with even parity otherwise, both with one
// stop bit and node 1. Saving then brings the file and the workers to the same values.
void QORD::reInit()
{
    if (isVQ38(name)) {
        baudrate = 9600;
        parity = Parity::None;
    } else {
        baudrate = 19200;
        parity = Parity::Even;
    }
    stopbits = StopBits::One;
    node = 1;
    saveSettings();
}
