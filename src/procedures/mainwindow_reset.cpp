// The main window's factory reset: the instrument resets every setting, and the record takes
// the factory line settings when the write is reported.
#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "configuration/instrumentSettings.h"
#include "errors/errorLog.h"
#include "procedures/guidePages.h"
#include "procedures/procedureRules.h"

#include <QPushButton>

void MainWindow::resetPopup()
{
    guarded(Recording::Full, [&] {
        runPopup(fadedBackgroundScreen, resetDlg,
                 buildResetLayout([this] { closeResetWindow(); }, [this] { beginReset(); }),
                 QSize(desktopResWidth, desktopResHeight));
    });
}

void MainWindow::beginReset()
{
    guarded(Recording::Full, [&] {
        restartInstrumentFlag = true;
        try {
            handOverWriteAfter(factoryResetWriteList());
            station::tell(extensions, firstRecord(),
                          {station::StationEvent::Kind::FactoryReset,
                           QStringLiteral("Factory reset of the instrument")});
        } catch (...) {
            // No write will be reported: a later, unrelated one must not reset the record.
            restartInstrumentFlag = false;
            throw;
        }
        instrumentPage& page = firstPage();
        if (!page.isSensorSystem()) {
            // The unit restarts; the dashboard enables them after its next successful poll.
            if (page.beginManualGPS_Btn)
                page.beginManualGPS_Btn->setEnabled(false);
            if (page.beginCalibration_Btn)
                page.beginCalibration_Btn->setEnabled(false);
        }
    });
    closeResetWindow();
}

void MainWindow::closeResetWindow()
{
    guarded(Recording::Full, [&] { closePopup(resetDlg, fadedBackgroundScreen); });
}
