#pragma once

#include <QString>

// The one folder that holds every file of the program. TESSEL_HOME replaces it, so that tests and
// the demo never touch a user's real folder.
QString programDirec();

// Where downloaded installers and firmware images go: the folder that holds the program folder,
// ending in "/".
QString downloadDirec();

// Hands the error log its file, "errorLog.log" in the program folder, and creates it.
void setUpErrorLog();

// First-start installation: every file compiled in under ":/install" that the program folder
// lacks is written there at the same relative path; files already present are never touched, so
// an edited style sheet or settings fallback survives. The Settings and Data folders are made
// when missing. A file that cannot be written is logged and the rest still go; returns false
// when anything failed.
bool installProgramData();
