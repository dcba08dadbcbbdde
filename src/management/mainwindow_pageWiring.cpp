#include "app/mainwindow.h"
#include "configuration/instrumentSettings.h"
#include "errors/errorLog.h"
#include "link/commands_QORD.h"
#include "records/QORD_Class.h"

#include <QScopeGuard>

void MainWindow::makeInstpageSignalConnections(QORD* record)
{
    if (!record)
        return;
    ::commThread* worker = record->commThread.get();
    // Wiring the same record again must not deliver each poll twice.
    disconnect(worker, nullptr, this, nullptr);
    // A result told to the slots just cut off is never read by them.
    worker->resultRead();
    connect(worker, &::commThread::returnResponse, this, [this, record, worker] {
        const auto read = qScopeGuard([worker] { worker->resultRead(); });
        pollEnded(record);
        lineSettingsPolled(record);
        backupPolled(record);
        // A poll read before a change was handed over: the screen waits for the write and the
        // polls after it, which show the change.
        if (worker->writeFlag || worker->writeHandedOver())
            return;
        updateDashValues(record, worker->response, worker->detailedResponse, worker->errorFlag);
    });
    connect(worker, &QThread::finished, this, [this, worker] { pollWorkerFree(worker); });
    connect(worker, &QObject::destroyed, this, [this, worker] {
        pipelines.erase(worker);
        stepsAfterRun.erase(worker);
    });
    connect(worker, &::commThread::writeResponse, this,
            [this, worker] {
                const auto read = qScopeGuard([worker] { worker->resultRead(); });
                writeResponse(worker->detailedResponse, worker->errorFlag);
            });
    if (instrumentPage* page = arrayOfInstPages.value(0); page && page->sysStatusInfo_Btn)
        connect(page->sysStatusInfo_Btn, &QPushButton::clicked, this,
                &MainWindow::statusFlagsPopup, Qt::UniqueConnection);
    connectManagementControls(arrayOfInstPages.value(0), 0);
    connectConfigurationControls(arrayOfInstPages.value(0));
    connectBackupControls(arrayOfInstPages.value(0));
    if (!arrayOfInstruments.empty())
        connectUpdateControls(arrayOfInstPages.value(0), arrayOfInstruments.front().get());
}

void MainWindow::makeReadWidgetDict(QORD* record, instrumentPage* page)
{
    readValueWidgetDict.clear();
    guarded(Recording::Full, [&] {
        if (!record || !page)
            throw TesselError(kind::ValueError,
                              QStringLiteral("the value map needs an instrument and its page"));
        // value(0) gives null for an empty list, and buildReadWidgetDict then names the widget
        // that is missing.
        const DashboardRowCells row{
            arrayOfTimestampLbls.value(0), arrayOfGHILbls.value(0),  arrayOfDNILbls.value(0),
            arrayOfDHILbls.value(0),       arrayOfTempLbls.value(0), arrayOfHmdLbls.value(0),
            arrayOfTiltLbls.value(0),      arrayOfRollLbls.value(0), statGBInst1MeasLbl};
        buildReadWidgetDict(readValueWidgetDict, record->model, *page, row);
    });
}
