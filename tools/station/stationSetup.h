#pragma once

#include "link/serialLine.h"

#include <QString>
#include <QStringList>
#include <optional>

// First set-up of a station without a display: finding an instrument with the add dialog's
// probes and registering or removing it with the files the dialog's Save and the remove flow
// write. The caller holds the program folder's lock.
namespace stationsetup {

struct FoundInstrument {
    QString model; // the recognised model's name, as the result card shows it
    QString serialNo;
    QString firmwareVersion;
    QString port;
};

// The identity probe on one port at `line`: the instrument, or nothing with the reason.
std::optional<FoundInstrument> probe(const QString& port, const LineSettings& line, QString* why);

// Every listed port that no registered instrument uses, probed at once at the listen settings
// (after a power cycle every instrument answers there), in the order the ports are listed; an
// instrument answering on two ports is found once.
QList<FoundInstrument> autodetect(const QStringList& registeredSerials,
                                  const QStringList& registeredPorts, QStringList* notes);

// Registers `found` with `line` as the dialog's Save does. False with the reason, nothing
// written, when the instrument is registered already or another one is (a program folder
// keeps one instrument; the window's add button asks to remove it first).
bool registerInstrument(const FoundInstrument& found, const LineSettings& line, QString* why);

// Removes the instrument of `serialNo` as the remove flow does; its data files stay.
bool removeInstrument(const QString& serialNo, QString* why);

} // namespace stationsetup
