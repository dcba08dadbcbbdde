#include "app/mainwindow.h"
#include "configuration/instrumentSettings.h"
#include "errors/errorLog.h"
#include "graphs/dashGraphFeed.h"
#include "graphs/data_vis_popupGraph.h"
#include "records/QORD_Class.h"

#include <QLabel>

void MainWindow::updateDashGraph(QORD* instrument)
{
    guarded(Recording::Full, [&] {
        if (!instrument || !lastmeasImg)
            return;
        qsizetype position = -1;
        for (size_t i = 0; i < arrayOfInstruments.size(); ++i)
            if (arrayOfInstruments[i].get() == instrument)
                position = qsizetype(i);
        const instrumentPage* page = arrayOfInstPages.value(position);
        const QList<QWidget*> rowWidgets = arrayOfLastMeasInstVarWgts.value(0);
        const QLabel* measurement = arrayOfMeasLabels.value(0);
        if (!page || rowWidgets.size() < 3 || !measurement)
            throw TesselError(kind::ValueError,
                              QStringLiteral("the dashboard graph of %1 has no page, mode cell or "
                                             "curve rows to follow")
                                  .arg(instrument->name));

        CurveFlags rows{};
        for (size_t k = 0; k < rows.size(); ++k)
            rows[k] = !rowWidgets[qsizetype(k)]->isHidden();
        const QString pyr2Status =
            page->pyr2_connectionStatus_LE ? page->pyr2_connectionStatus_LE->text() : QString();
        const DashGraphFeed feed = feedDashGraph(
            *lastmeasImg, instrument->instrumentDataFolder() + QStringLiteral("graphFile.txt"),
            instrument->serialNo,
            dashGraphConditions(measurement->text(), instrument->model, pyr2Status), rows,
            visIconStatus);
        if (feed.decision.rule == 0)
            return;
        for (size_t k = 0; k < rows.size(); ++k)
            rowWidgets[qsizetype(k)]->setVisible(feed.decision.rowsShown[k]);
    });
}
