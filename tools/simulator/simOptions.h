#pragma once

#include "instrument.h"

#include <QString>
#include <QStringList>

struct SimOptions {
    InstrumentSetup setup;
    QString linkPath;
    QString controlPath;
    // The network ends on 127.0.0.1, -1 for none, 0 for a free port (told on the ready line).
    int tcpPort = -1;
    int modbusTcpPort = -1;
    bool paceWireTime = true;
    // --site auto: the place is chosen at start, from the clock, by resolveSite.
    bool sunlitSite = false;
};

enum class OptionsOutcome { Run, Help, Error };

// Command-line arguments without the program name.
OptionsOutcome parseOptions(const QStringList& arguments, SimOptions* options, QString* error);
QString usageText();
// Puts a sunlit place for the given time into the setup when --site auto asked for one.
void resolveSite(SimOptions* options, qint64 utcMs);
// "LAT,LON" in degrees (north and east positive), within the earth's ranges.
bool parseSite(const QString& text, double* latitude, double* longitude);
