#pragma once

#include <QString>

// The question a silent instrument is asked: is its bootloader on the line instead? A unit whose
// firmware update was cut off after the erase has no application to start and waits there,
// deaf to Modbus. The version request at the bootloader's speed is harmless to a unit that runs
// its application: at that speed and without parity its Modbus receiver sees only noise.
namespace backups {

inline const QString kWaitingInBootloader = QStringLiteral(
    "The instrument is waiting in its bootloader (an interrupted firmware update?)");

struct BootloaderAnswer {
    bool answered = false;
    int version = -1;
    QString failure; // why the port could not be asked; empty when it was
};

// Blocking for at most a few seconds: call it from a worker, never from the GUI thread.
BootloaderAnswer askForBootloader(const QString& port);

} // namespace backups
