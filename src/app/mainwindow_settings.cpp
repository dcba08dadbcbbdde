/*
 * Gathers the instrument lists, the logging switch, the graph time base and the clock label into
 * one preferences::saveSettings call, reading each widget that exists and falling back on the
 * loaded preference.
 */
#include "app/mainwindow.h"
#include "errors/errorLog.h"
#include "records/preferences.h"

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>

void MainWindow::saveSettings()
{
    guarded(Recording::Full, [&] {
        // Before the main screen exists its switches hold what the file said.
        const bool loggingOn =
            loggingToggle_CB ? loggingToggle_CB->isChecked() : preferences::loggingEnabled;
        const bool graphLocal =
            local_RB ? local_RB->isChecked() : preferences::graphTime == QStringLiteral("Local");
        // Both fallbacks are shaped like label text; a stored value other than exactly UTC becomes
        // the local one.
        const QString clock = utcTimeLbl ? utcTimeLbl->text()
                              : preferences::timeDisplay == QStringLiteral("UTC")
                                  ? QStringLiteral("UTC Time:")
                                  : QStringLiteral("Local Time:");
        preferences::saveSettings(instrumentList, serialNoList, loggingOn, graphLocal, clock);
    });
}
