/*
 * Holds the decisions behind adding an instrument, apart from the widgets and the port: which line
 * settings a text stands for, which ports to probe, which screen follows a pass, which card takes
 * an answer and where the data goes. The functions share no changing state and mostly map
 * arguments to a result; makeDataFolder is the one that touches the disk. Settings come either
 * from an instrument's codes through listenSettings or from the dialog's fields through
 * manualLineSettings, and settingsForSave picks between them.
 */
#include "management/connectRules.h"

#include "errors/errorLog.h"
#include "link/QORD_Dicts.h"
#include "records/QORD_Class.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The register keeps a baud rate above 65535 divided by ten.
constexpr int kStoredFastBaud = 11520;
constexpr int kFastBaud = 115200;

// The whole text must be one number above zero that fits an int: " 12 " gives 12, while "", "0",
// "-3" and "12a" give nothing.
std::optional<int> positiveNumber(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value <= 0)
        return std::nullopt;
    return value;
}

} // namespace

RecognisedModel recogniseModel(const QString& modelCode)
{
    // The order decides when both tests fit: a code with "9002" and a '3' anywhere in it is taken
    // here as kModelVQ27.
    if (modelCode.contains(u'3'))
        return {kModelVQ27, QStringLiteral("VQ27Plus.jpg")};
    if (modelCode.contains(QStringLiteral("9002")))
        return {kModelVQ38, QStringLiteral("VQ38Plus.png")};
    return {modelCode, QStringLiteral("blank.png")};
}

std::optional<ListenSettings> listenSettings(const QString& nodeText, const QString& paritySBCode,
                                             const QString& baudrateText, QString* why)
{
    // The checks run in the order node, baud rate, parity code, and the first to fail ends the
    // call, so why holds a single reason. On success why is left untouched.
    const auto fail = [&](const QString& reason) -> std::optional<ListenSettings> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    const std::optional<int> node = positiveNumber(nodeText);
    if (!node)
        return fail(QStringLiteral("the node address '%1' is not a number").arg(nodeText));
    const std::optional<int> baud = positiveNumber(baudrateText);
    if (!baud)
        return fail(QStringLiteral("the baud rate '%1' is not a number").arg(baudrateText));
    const auto& dict = paritySB_Dict();
    const auto entry = dict.constFind(paritySBCode.trimmed());
    // "N/A" is in the table for the dashboard; it names no line setting to register.
    if (entry == dict.constEnd() || entry->first == kNA || entry->second == kNA)
        return fail(QStringLiteral("the parity/stop-bit code '%1' names no parity and stop bits")
                        .arg(paritySBCode));

    ListenSettings settings;
    settings.node = *node;
    // 115200 is too large for a 16-bit register, so a stored 11520 is turned back into 115200.
    // Other rates, such as 19200, pass unchanged.
    settings.baudrate = *baud == kStoredFastBaud ? kFastBaud : *baud;
    settings.parity = entry->first;
    settings.stopbits = entry->second;
    return settings;
}

// Matches the dialog's upper-case words exactly, and anything else counts as Odd. listenParity
// expects "Even" and "Odd" and falls back to None, so the two cannot be swapped: "Even" given here
// would yield Odd.
Parity manualParity(const QString& text)
{
    if (text == QStringLiteral("NONE"))
        return Parity::None;
    if (text == QStringLiteral("EVEN"))
        return Parity::Even;
    return Parity::Odd;
}

StopBits stopBitsFrom(const QString& text)
{
    return text == QStringLiteral("2") ? StopBits::Two : StopBits::One;
}

Parity listenParity(const QString& text)
{
    if (text == QStringLiteral("Even"))
        return Parity::Even;
    if (text == QStringLiteral("Odd"))
        return Parity::Odd;
    return Parity::None;
}

LineSettings manualLineSettings(const QString& baudrate, const QString& parity,
                                const QString& stopbits, const QString& node)
{
    LineSettings settings;
    // A field that holds no positive number keeps the LineSettings default, so the baud rate "abc"
    // gives 19200 and an empty node gives 1.
    settings.baudrate = positiveNumber(baudrate).value_or(settings.baudrate);
    settings.parity = manualParity(parity);
    settings.stopbits = stopBitsFrom(stopbits);
    settings.node = positiveNumber(node).value_or(settings.node);
    return settings;
}

LineSettings settingsForSave(const QString& addingCheckpoint, const ListenSettings& listen,
                             const LineSettings& manual)
{
    if (addingCheckpoint == kCheckpointListen)
        return {listen.baudrate, listenParity(listen.parity), stopBitsFrom(listen.stopbits),
                listen.node};
    if (addingCheckpoint == kCheckpointManual)
        return manual;
    // Neither checkpoint was reached, so the instrument is saved with the default settings.
    return LineSettings{};
}

QStringList portsToCheck(const QStringList& listed, const QStringList& registeredPorts)
{
    QStringList used;
    // "None" is what storedPort writes for an instrument without a port, so it blocks nothing.
    // With A, B and C listed and B and "None" registered, A and C are left, in the listed order.
    for (const QString& port : registeredPorts)
        if (port != QStringLiteral("None"))
            used.append(port);
    QStringList ports;
    for (const QString& port : listed)
        if (!used.contains(port))
            ports.append(port);
    return ports;
}

AddScreen screenAfterPass(bool found, const QString& addingCheckpoint)
{
    if (found)
        return AddScreen::Results;
    if (addingCheckpoint == kCheckpointManual || addingCheckpoint == kCheckpointListen)
        return AddScreen::NoInstruments;
    return AddScreen::Listen;
}

// Returns a card number from 1, or 0 when the answer gets no card: already registered, already on
// a card, or all four cards taken.
int cardForAnswer(const QString& serialNo, const QStringList& registeredSerials,
                  const std::array<QString, 4>& cardSerials, const CardsFilled& filled)
{
    if (registeredSerials.contains(serialNo))
        return 0;
    // All cards are checked for the serial number before a free one is sought; otherwise a repeat
    // could take a free card 1 while its twin sits on card 2. Serials of unfilled cards are
    // ignored.
    for (size_t i = 0; i < filled.size(); ++i)
        if (filled[i] && cardSerials[i] == serialNo)
            return 0;
    for (size_t i = 0; i < filled.size(); ++i)
        if (!filled[i])
            return int(i) + 1;
    return 0;
}

CardPaging cardPaging(const CardsFilled& filled)
{
    CardPaging paging;
    paging.card2Shown = filled[1];
    paging.card3Shown = filled[2];
    paging.card4Shown = filled[3];
    // Card 3 is the first on the second page, so there is something to page to once it is filled.
    paging.rightArrowEnabled = filled[2];
    return paging;
}

QString storedPort(const QString& portText)
{
    return portText == kSelectPort ? QStringLiteral("None") : portText;
}

QString dataFolderPath(const QString& programDir, const QString& model, const QString& serialNo)
{
    // remove() edits in place, hence the copy of model. Model "AB 12" with serial 77 gives
    // programDir/Data/AB12_77/.
    return programDir + QStringLiteral("/Data/") + QString(model).remove(u' ') + u'_' + serialNo +
           u'/';
}

void makeDataFolder(const QString& programDir, const QString& model, const QString& serialNo)
{
    // Both labels are checked before the disk is touched, so a refused one leaves no folder
    // behind.
    for (const QString& label : {model, serialNo})
        if (!isSafeFileLabel(label))
            throw TesselError(kind::ValueError,
                              QStringLiteral("'%1' cannot be part of a folder name").arg(label));
    const QString folder = dataFolderPath(programDir, model, serialNo);
    if (QFileInfo(folder).isDir())
        return;
    // The Data folder is made at every start; one deleted since then is made again rather than
    // leaving the instrument registered without a place for its files.
    if (!QDir().mkpath(folder))
        throw TesselError(kind::OSError,
                          QStringLiteral("cannot create the data folder '%1'").arg(folder));
}
