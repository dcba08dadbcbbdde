#pragma once

#include "instrument.h"

#include <QString>
#include <QStringList>

struct SimOptions {
    InstrumentSetup setup;
    QString linkPath;
    QString controlPath;
    bool paceWireTime = true;
};

enum class OptionsOutcome { Run, Help, Error };

// Command-line arguments without the program name.
OptionsOutcome parseOptions(const QStringList& arguments, SimOptions* options, QString* error);
QString usageText();
