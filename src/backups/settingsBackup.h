#pragma once

#include "link/QORD_Dicts.h"
#include "link/commands_QORD.h"
#include "link/serialLine.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A unit's settings as a file: what it holds of its own (node, line settings, pyranometer nodes,
// sensitivity, measurement mode with band offset or manual angle, second pyranometer), by
// register name, so that the same or a replacement unit can be given them again. Nothing here
// touches a widget or a port: the window and the command-line tool read the values through
// their workers, ask these, and hand the write list to the worker.
namespace backups {

// A value as the file holds it: the line speed itself for "baudrate" (not the register's form),
// degrees for "bandAngle", the others as the register holds them.
struct Setting {
    QString name;
    double value = 0;
};

struct SettingsBackup {
    QString model;
    QString serialNo;
    QString firmwareVersion;
    QString tesselVersion;
    QDateTime time; // UTC
    QList<Setting> settings;

    std::optional<double> value(const QString& name) const;
};

// The registers a backup of the model holds, in the order the file lists them.
QStringList settingNames(const QString& model);

// From the values of a good poll; ValueError naming the first setting the poll left "N/A" or
// without a number, so that a backup never holds a guess.
SettingsBackup backupFromValues(const QString& model, const ValueTable& values,
                                const QDateTime& time);

QByteArray backupJson(const SettingsBackup& backup);
// The file's contents, every setting of its model present and in range; ValueError naming the
// setting (or the field) that is missing, out of range or not a number, before anything is
// written.
SettingsBackup parseBackup(const QByteArray& json);

// "<serial>_<yyyyMMdd_HHmmss>.json", the time in UTC.
QString backupFileName(const SettingsBackup& backup);
// Written to a temporary file beside `path` and renamed over it; OSError when that fails.
void writeBackupFile(const QString& path, const SettingsBackup& backup);
// Into `folder` under backupFileName, the folder made when missing; returns the path.
QString writeBackupInto(const QString& folder, const SettingsBackup& backup);
SettingsBackup readBackupFile(const QString& path);

// Why this unit must not take the file; empty when it may. Another model is refused.
QString refusal(const SettingsBackup& backup, const QString& unitModel);
// The question to ask before a file of another unit goes onto this one; empty for the same unit.
QString otherUnitQuestion(const SettingsBackup& backup, const QString& unitSerial);

// A setting the file would change: its name, the unit's value now and the file's, as shown.
struct Difference {
    QString name;
    QString now;
    QString fromFile;
};
// Those of the file's settings the unit holds differently now (a band offset only where the
// file's mode is RSB, a manual angle only where it is Manual, a mode only a measuring one).
QList<Difference> differences(const SettingsBackup& backup, const ValueTable& now);

// What a restore writes for `changed` (names of differences): the sensor settings first, in the
// order the page's own changes write them, then the line settings, so that the unit moves to
// its new line only after it has taken everything else.
struct RestorePlan {
    WriteList writes;
    // Where the unit answers after the writes; unset when its line settings stay.
    std::optional<LineSettings> newLine;
    QStringList lineChanges; // "node", "baudrate", "paritySB", as the line change names them
    QList<int> lineValues;
};
RestorePlan restorePlan(const SettingsBackup& backup, const QStringList& changed,
                        const LineSettings& held);

// The names among `changed` that a poll after the restore shows other than the file has them.
QStringList settingsNotTaken(const SettingsBackup& backup, const QStringList& changed,
                             const ValueTable& after);

// The name the differences view shows for a register.
QString settingLabel(const QString& name);

} // namespace backups
