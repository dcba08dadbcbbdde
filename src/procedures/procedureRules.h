#pragma once

#include "link/commands_QORD.h"

#include <QString>

// The register writes of the field procedures and the rules that choose them. Nothing here
// touches a widget: the main window's operations ask these and hand the lists over.

// The installation guide measures in TSB mode from its start.
WriteList installationStartWriteList();
// At its end an instrument that was in RSB or Manual mode goes back there, without the band
// offset or manual angle of the settings page's own mode change (the unit keeps those); from
// any other mode it stays in TSB mode: an empty list.
WriteList installationEndWriteList(const QString& preInstallationMode);

WriteList calibrationModeWriteList();
// The band position is stored as it stands; no (update, 1).
WriteList bandPositionSaveWriteList();
// The mode the unit was in when the calibration guide put it into calibration mode, set again.
// KeyError when the text is no mode's text (nothing read yet, "N/A").
WriteList calibrationRestoreWriteList(const QString& lastMode);
// The number of a mode's text in rsbModeDict; KeyError for no mode's text.
int rsbModeNumber(const QString& modeText);

WriteList factoryResetWriteList();

// The calibration guide turns the band: without a motor there is nothing to calibrate.
bool motorMissing(const QString& statusFlags);
inline constexpr char kNoMotorMessage[] =
    "No motor is connected.\nCheck RSB connection and try again.";
