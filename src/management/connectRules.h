#pragma once

#include "link/modbusMaster.h"
#include "link/serialLine.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// The rules of connecting an instrument, without a widget: what a model code is, which line
// settings an instrument is registered with, which ports autodetect probes, how the result cards
// are paged, and where a registered instrument keeps its data.

// The screens of the add-instrument dialog, in stack order.
enum class AddScreen {
    Initial = 0,
    Listen = 1,
    Manual = 2,
    Results = 3,
    NoInstruments = 4,
    Searching = 5,
};

inline const QString kCheckpointManual = QStringLiteral("manual");
inline const QString kCheckpointListen = QStringLiteral("listen");
inline const QString kCheckpointAuto = QStringLiteral("auto");

// Three single-register reads, each of which may take the Modbus master's worst read; a probe
// still running after all of that and a grace second and a half is stuck, not slow.
inline constexpr int kProbeReads = 3;
inline constexpr int kAbortGraceMs = 1500;
inline constexpr int kAbortAutodetectMs = kProbeReads * ModbusMaster::kWorstReadMs + kAbortGraceMs;
// How long ending a pass, a new pass or the abort waits for one probe before leaving it to end
// on its own; a probe that answers or times out ends well within it.
inline constexpr int kProbeStopWaitMs = kAbortAutodetectMs;
// The listen repeats its probe this many times after the first attempt: with no answer each
// attempt lasts its one-second time-out, which covers the instrument's ten-second window.
inline constexpr int kListenRetries = 11;
// A pass with no port to check still shows the searching screen for a moment, so the user sees
// that a search happened.
inline constexpr int kNoPortPauseMs = 300;

struct RecognisedModel {
    QString name;    // shown on the card and registered
    QString picture; // file name in the program's "Images"
};

// Substring tests on the decimal code, "3" first: 13 or 9003 are shadow-band systems.
RecognisedModel recogniseModel(const QString& modelCode);

// What the listen read about the instrument's own settings.
struct ListenSettings {
    int node = 1;
    int baudrate = 19200;
    QString parity;   // "None", "Odd" or "Even"
    QString stopbits; // "1" or "2"
};

// The settings probe's register texts (node, parity/stop-bit code, baud rate) as the instrument's
// settings. A baud-rate word of 11520 stands for 115200, since the register holds a rate above
// 65535 divided by ten. Nothing, with the reason in `why`, when a text is not a number or the
// parity/stop-bit code names no parity and stop bits: such an instrument could not be registered.
std::optional<ListenSettings> listenSettings(const QString& nodeText, const QString& paritySBCode,
                                             const QString& baudrateText, QString* why = nullptr);

// The manual-add screen's parity: "NONE" none, "EVEN" even, anything else odd.
Parity manualParity(const QString& text);
// "2" two stop bits, anything else one.
StopBits stopBitsFrom(const QString& text);
// The listen's parity text: "Even", "Odd", anything else none.
Parity listenParity(const QString& text);

// The manual-add screen's texts; a text that is no number leaves the default.
LineSettings manualLineSettings(const QString& baudrate, const QString& parity,
                                const QString& stopbits, const QString& node);

// The settings Save registers with, by the way the instrument was found: the listen's, the
// manual-add screen's, or else the listen settings every instrument answers at after a power
// cycle (19200 baud, even parity, one stop bit, node 1), which autodetect used.
LineSettings settingsForSave(const QString& addingCheckpoint, const ListenSettings& listen,
                             const LineSettings& manual);

// The listed ports that no registered instrument uses, in the listed order; "None" is no port.
QStringList portsToCheck(const QStringList& listed, const QStringList& registeredPorts);

// The screen a finished pass shows: the results when something was found; otherwise the
// no-instruments screen after a manual connect or a listen, and the power-cycle and listen
// screen after autodetect.
AddScreen screenAfterPass(bool found, const QString& addingCheckpoint);

// The four cards by whether each holds an instrument (index 0 is card 1).
using CardsFilled = std::array<bool, 4>;

// The card an answer goes to (1 to 4), or 0 when it is dropped: its serial number is registered
// already or sits on a card already (one instrument answering on two ports), or no card is free.
int cardForAnswer(const QString& serialNo, const QStringList& registeredSerials,
                  const std::array<QString, 4>& cardSerials, const CardsFilled& filled);

// What the results screen shows of the cards once a pass is over: a free card is hidden, and
// the right arrow leads to the second page only when card 3 holds an instrument.
struct CardPaging {
    bool card2Shown = false;
    bool card3Shown = false;
    bool card4Shown = false;
    bool rightArrowEnabled = false;
};
CardPaging cardPaging(const CardsFilled& filled);

// The port text a record keeps: the list's "- Select -" is no port.
QString storedPort(const QString& portText);

// "<programDir>/Data/<model without blanks>_<serial>/".
QString dataFolderPath(const QString& programDir, const QString& model, const QString& serialNo);
// Makes the instrument's data folder (and the "Data" folder above it, should it be gone) unless
// it exists. ValueError when the model or serial number would lead outside the program folder,
// OSError when the folder cannot be made.
void makeDataFolder(const QString& programDir, const QString& model, const QString& serialNo);
