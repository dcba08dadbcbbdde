#pragma once

#include "link/commands_QORD.h"
#include "link/serialLine.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

// The register writes of every setting the instrument holds, and the checks of the texts typed
// for them. Nothing here touches a widget: the main window's operations gather the texts, ask
// these, and hand the lists to the poll worker.

// The RSB, TSB and Manual mode changes. The offset is in whole degrees (0, or 5 to 15), the
// manual angle in tenths of a degree.
WriteList rsbModeWriteList(int bandOffset);
WriteList tsbModeWriteList();
WriteList manualModeWriteList(int angleTenths);

// The measurement mode chosen on the page, and the list that sets it from the two fields' texts;
// an empty list for no mode. ValueError for a field text that is not a whole number.
enum class ChosenMode { None, RSB, TSB, Manual };
WriteList modeWriteList(ChosenMode mode, const QString& offsetText, const QString& angleText);

// A band offset text is valid as 0 or a whole number from 5 to 15; a manual angle as a whole
// number from 0 to 180. A fractional value is refused here, since the registers take whole
// degrees and tenths of a degree.
bool offsetAngleTextValid(const QString& text);
bool manualAngleTextValid(const QString& text);

// The four manual GPS fields.
bool manualGpsDateValid(const QString& text);     // month/day/year, a date that exists
bool manualGpsTimeValid(const QString& text);     // hour:minute, 0-23 and 0-59
bool manualGpsLatitudeValid(const QString& text); // -90 to 90
bool manualGpsLongitudeValid(const QString& text); // -180 to 180

// Degrees as the position registers take them: hundredths, rounded half to even. ValueError for
// a text that is not a number.
int hundredthsOfDegree(const QString& degrees);

// The manual GPS values as the instrument takes them.
struct ManualGpsValues {
    int day = 0;
    int month = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int latitude = 0;  // hundredths of a degree
    int longitude = 0; // hundredths of a degree
};
// From the four texts; ValueError when the date has no "/", the time no ":", or a part is not a
// whole number.
ManualGpsValues manualGpsValues(const QString& date, const QString& time, const QString& latitude,
                                const QString& longitude);
// SET: nine pairs while the instrument measures (RSB, TSB, Manual); in any other mode five more
// that also put it into RSB mode.
WriteList manualGpsWriteList(const ManualGpsValues& values, const QString& currentMode);
WriteList manualGpsStopWriteList();

// The baud-rate register holds 16 bits: a rate above 65535 is written divided by ten.
int baudRateRegisterValue(int baudrate);
// The parityStopbits code of the page's parity and stop-bit texts; KeyError for a pair the
// table lacks.
int parityStopbitsCode(const QString& parity, const QString& stopbits);
// "None", "Even", anything else odd.
Parity parityFromText(const QString& text);

// What the communication editor's choices change against the record, in the order they are
// compared and written.
struct CommChoices {
    int node = 1;
    int baudrate = 19200;
    QString parity;   // "None", "Even", "Odd"
    QString stopbits; // "1", "2"
};
struct CommChanges {
    QStringList changes; // "node", "baudrate", "paritySB", each at most once
    QList<int> values;
    bool node = false;
    bool baudrate = false;
    bool parity = false;
    bool stopbits = false;
    bool any() const { return !changes.isEmpty(); }
};
CommChanges commChanges(const LineSettings& record, const CommChoices& chosen);
// NODE_ID, baudrate, parityStopbits, update, the absent ones left out.
WriteList commChangeWriteList(const QStringList& changes, const QList<int>& values);

// The pyranometer node addresses: "GHI" pyranometer 1, "EXT" pyranometer 2. ValueError for
// another node type.
QString nodeAddressRegister(const QString& nodeType);
WriteList nodeAddressWriteList(const QString& nodeType, int address);

// The sensor system's sensitivity, 2 to 99.
inline constexpr double kSensitivityMin = 2;
inline constexpr double kSensitivityMax = 99;
WriteList sensitivityWriteList(double sensitivity);
WriteList pyr2EnableWriteList(bool enabled);

// The stored-variables popup: how many of n options fill its first column (entries 0 to n/2).
int storedVariablesFirstColumn(int options);
// The read flags a saved choice changes: ticked options are read; an option not ticked stops
// being read unless it is essential. "local_time" is no register.
QList<QPair<QString, bool>> readFlagChanges(const QStringList& options, const QStringList& ticked,
                                            const QStringList& essential);

// Today's data file in a data folder (which ends in "/").
QString dataFileOfDay(const QString& dataFolder, const QDate& day);
// Copies `source` into `folder` under its own name, replacing a file of that name there: written
// to a temporary file in the folder first and renamed over, so a failed copy leaves the old file
// or none, never half of one. Throws OSError.
void copyFileReplacing(const QString& source, const QString& folder);

// What a write changed, for the logbook: "name: before → after" for each setting, in the order
// written, with the value the instrument last reported as before ("N/A" when it reported none);
// command registers (apply, calibrate, reset) as "name = value". The apply trigger alone is left
// out when there is anything else.
QString writtenChangeText(const WriteList& written, const ValueTable& before);
