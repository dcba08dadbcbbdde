// The main window's installation guide: TSB mode for the time of the installation, five pages
// of instructions, and the earlier mode set again at the end.
#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "app/stackedWidget.h"
#include "configuration/instrumentSettings.h"
#include "dashboard/dashboardTexts.h"
#include "errors/errorLog.h"
#include "errors/logCategories.h"
#include "procedures/guidePages.h"
#include "procedures/procedureRules.h"
#include "records/QORD_Class.h"

#include <QLabel>

void MainWindow::handOverWriteAfter(const WriteList& list)
{
    commThread& worker = *firstRecord().commThread;
    qCDebug(lcProcedures) << "procedure write handed over:" << list.size() << "pairs";
    worker.handOverWriteAfter(list);
}

void MainWindow::showModeUpdating()
{
    modeChangeFlag = true;
    if (instrumentPage* page = arrayOfInstPages.value(0); page && page->currentMode_LE)
        page->currentMode_LE->setText(dashtext::kUpdating);
    if (statGBInst1MeasLbl)
        statGBInst1MeasLbl->setText(dashtext::kUpdating);
}

void MainWindow::connectProcedureControls(instrumentPage* page)
{
    if (!page)
        return;
    // Unique: a page wired again (a record saved anew) opens each procedure once per click.
    if (page->beginInstall_Btn)
        connect(page->beginInstall_Btn, &QPushButton::clicked, this,
                &MainWindow::startInstallation, Qt::UniqueConnection);
    if (page->beginCalibration_Btn)
        connect(page->beginCalibration_Btn, &QPushButton::clicked, this,
                &MainWindow::calibrationPopup, Qt::UniqueConnection);
    if (page->beginReset_Btn)
        connect(page->beginReset_Btn, &QPushButton::clicked, this, &MainWindow::resetPopup,
                Qt::UniqueConnection);
}

void MainWindow::startInstallation()
{
    guarded(Recording::Full, [&] {
        preInstallationMode = mode;
        handOverWriteAfter(installationStartWriteList());
        station::tell(extensions, firstRecord(),
                      {station::StationEvent::Kind::InstallationStarted,
                       QStringLiteral("Installation guide started (mode was %1)").arg(mode)});
        showModeUpdating();
        installationPopup();
    });
}

void MainWindow::installationPopup()
{
    guarded(Recording::Full, [&] {
        installStack = buildInstallationGuide([this] { closeInstallWindow(); });
        runPopup(fadedBackgroundScreen, installationDlg, guidePopupLayout(installStack),
                 QSize(desktopResWidth, desktopResHeight));
    });
}

void MainWindow::closeInstallWindow()
{
    guarded(Recording::Full, [&] {
        const WriteList end = installationEndWriteList(preInstallationMode);
        // Ended also when the mode before it needs nothing written back.
        station::tell(extensions, firstRecord(),
                      {station::StationEvent::Kind::InstallationEnded,
                       QStringLiteral("Installation guide ended (mode before it: %1)")
                           .arg(preInstallationMode)});
        if (end.isEmpty())
            return;
        handOverWriteAfter(end);
        showModeUpdating();
    });
    // Closed whatever the write did: the guide has no other way out.
    guarded(Recording::Full, [&] { closePopup(installationDlg, fadedBackgroundScreen); });
}
