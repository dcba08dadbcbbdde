#pragma once

#include <QString>
#include <QStringList>

// The application preferences of "Settings/settings.txt", held process-wide and read and set
// directly by the rest of the program (GUI thread only).
//
// "Settings/default.txt", installed with the program, is the fallback when settings.txt is missing
// or incomplete. Its values: no saved instrument ("None" for both lists), the header clock and the
// graph in local time (an operator at the station reads the wall clock, and the graph then starts
// in the base its file is written in), logging on (a new station records from its first poll
// instead of losing a day before someone finds the switch), and "None" for graphFileDate, which
// nothing reads.
namespace preferences {

inline QStringList instrumentList;
inline QStringList serialNoList;
inline QString timeDisplay;   // "UTC" or "Local"
inline QString graphFileDate; // kept as loaded and written back unchanged
inline QString graphTime;     // "UTC" or "Local"
inline bool loggingEnabled = false;

QString settingsFilePath();
QString defaultSettingsFilePath();

// (Re)reads settings.txt; when that file is missing, unreadable or lacks a key, logs why and reads
// default.txt instead. A failure there is thrown to the caller. The values change only as a whole.
// Either file that exists but fails is noted as unreadable (a copy kept, a popup at start).
void init();

// The file part of the main window's saveSettings: takes the window's state into the preferences
// (graphTime "Local" or "UTC"; timeDisplay "UTC" when the header clock's text says UTC, else
// "Local"), then rewrites settings.txt whole. Throws when the file cannot be written; the old
// file then stays.
void saveSettings(const QStringList& instruments, const QStringList& serialNumbers, bool loggingOn,
                  bool graphTimeLocal, const QString& headerClockText);
// Rewrites settings.txt from the values held now.
void writeSettingsFile();

// A list as the file holds it: entries joined by "," with blanks and quotes removed, or "None".
QString listText(const QStringList& entries);

} // namespace preferences
