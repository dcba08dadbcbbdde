// The main window's band calibration guide: calibration mode, the band set vertical, its
// position stored; closed early, the earlier mode is set again.
#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "app/stackedWidget.h"
#include "errors/errorLog.h"
#include "procedures/guidePages.h"
#include "procedures/procedureRules.h"

void MainWindow::calibrationPopup()
{
    guarded(Recording::Logged, [&] {
        if (motorMissing(STATUS_FLAGS)) {
            errorPopup(QString::fromLatin1(kNoMotorMessage));
            return;
        }
        calbMode = false;
        calibStack = buildCalibrationGuide({[this] { closecalibWindow(); },
                                            [this] { initiateCalbMode(); },
                                            [this] { saveBandPosition(); }});
        runPopup(fadedBackgroundScreen, calibrationDlg, guidePopupLayout(calibStack),
                 QSize(desktopResWidth, desktopResHeight));
    });
}

void MainWindow::initiateCalbMode()
{
    guarded(Recording::Logged, [&] {
        lastMode = mode;
        handOverWriteAfter(calibrationModeWriteList());
        calbMode = true;
        if (calibStack)
            calibStack->boltsScreen();
    });
}

void MainWindow::saveBandPosition()
{
    guarded(Recording::Full, [&] {
        handOverWriteAfter(bandPositionSaveWriteList());
        calbMode = false;
        station::tell(extensions, firstRecord(),
                      {station::StationEvent::Kind::CalibrationSaved,
                       QStringLiteral("Band calibration saved")});
        if (calibStack)
            calibStack->finished();
    });
}

void MainWindow::closecalibWindow()
{
    guarded(Recording::Full, [&] {
        if (calibStack)
            calibStack->proceedScreen();
        closePopup(calibrationDlg, fadedBackgroundScreen);
        if (!calbMode)
            return;
        // A mode that is no mode's text fails here: nothing is written and calbMode stays set
        // until the next guide starts.
        handOverWriteAfter(calibrationRestoreWriteList(lastMode));
        calbMode = false;
    });
}
