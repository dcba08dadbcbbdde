#include "app/mainwindow.h"

void MainWindow::updateDashValues(QORD* instrument, const QVariantList& response,
                                  const QString& detailedResponse, bool errorFlag)
{
    Q_UNUSED(instrument)
    Q_UNUSED(response)
    Q_UNUSED(detailedResponse)
    Q_UNUSED(errorFlag)
}

void MainWindow::writeResponse(const QString& errorMessage, bool errorFlag)
{
    Q_UNUSED(errorMessage)
    Q_UNUSED(errorFlag)
}
