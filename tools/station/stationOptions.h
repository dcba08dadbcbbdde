#pragma once

#include <QString>
#include <QStringList>

// What tessel-station was asked to do.
struct StationOptions {
    enum class Action { Run, Add, Autodetect, Remove, Status };
    Action action = Action::Run;
    QString home; // empty: the program folder of the environment (TESSEL_HOME, or the user's)
    QString port;   // --add
    QString serial; // --remove
    // --add's line settings as the add dialog's manual screen gives them: its first entries
    // unless given.
    QString baud = QStringLiteral("9600");
    QString parity = QStringLiteral("NONE");
    QString stopbits = QStringLiteral("1");
    QString node = QStringLiteral("1");
    bool json = false;
};

enum class StationOptionsOutcome { Run, Help, Error };

// Command-line arguments without the program name.
StationOptionsOutcome parseStationOptions(const QStringList& arguments, StationOptions* options,
                                          QString* error);
QString stationUsageText();
