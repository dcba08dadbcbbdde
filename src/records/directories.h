#pragma once

#include <QString>

// The one folder that holds every file of the program. TESSEL_HOME replaces it, so that tests and
// the demo never touch a user's real folder.
QString programDirec();
