#include "app/mainwindow.h"
#include "errors/errorLog.h"
#include "link/commands_QORD.h"
#include "records/QORD_Class.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>

void MainWindow::set_UTC_TimeChange()
{
    guarded(Recording::Full, [&] {
        if (startupAutoFlag) {
            autodetect();
            startupAutoFlag = false;
        }

        if (blinkingFlag && errorNotification) {
            errorNotification->setIcon(errorON ? blankIcon_ : errorIcon_);
            errorNotification->setIconSize(QSize(24, 24));
            errorON = !errorON;
        }

        const QDateTime now = QDateTime::currentDateTime();
        if (utcTimeLbl)
            utcTimeLbl->setText(clockText(utcTimeLbl->text(), now));
        freedMemory_.tick(now);

        cadence.beginTick();
        if (arrayOfInstruments.empty())
            return;
        const QString firstModel = arrayOfInstruments.front()->model;
        for (int i = 0; i < int(arrayOfInstruments.size()); ++i) {
            const QLabel* measurement = arrayOfMeasLabels.value(i);
            cadence.decide(measurement ? measurement->text() : QString(), firstModel);
            commThread& worker = *arrayOfInstruments[i]->commThread;
            if (skipFlag)
                continue;
            // A run still under way (a slow reply, a poll without answer, a write) keeps the
            // tick, whose poll starts as soon as the run is over; so does a result the slots
            // have not read yet, since a new run would write the fields they read.
            if (pipelineOf(&worker).tick(worker.isRunning() || worker.resultUnread(), DNI_update,
                                         !worker.writeFlag && !worker.skipFlag))
                worker.start();
        }
        cadence.endTick();
    });
}
