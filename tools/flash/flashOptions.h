#pragma once

#include "link/serialLine.h"

#include <QString>
#include <QStringList>

struct FlashOptions {
    QString port;
    QString image;
    int node = 1;
    int baud = 19200;
    Parity parity = Parity::Even;
    StopBits stopbits = StopBits::One;
    // Empty: asked from the instrument before flashing.
    QString model;
    // Instead of a flash: the unit's settings into this file, or from it onto the unit.
    QString backupFile;
    QString restoreFile;
    // A restore may go onto a unit of another serial number.
    bool otherSerial = false;
    // The unit waits in its bootloader: flash without asking it anything over Modbus.
    bool recover = false;
};

enum class FlashOptionsOutcome { Run, Help, Error };

// Command-line arguments without the program name.
FlashOptionsOutcome parseFlashOptions(const QStringList& arguments, FlashOptions* options,
                                      QString* error);
QString flashUsageText();
