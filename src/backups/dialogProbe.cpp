#include "backups/dialogProbe.h"

#include "app/mainwindow.h"
#include "app/stackedWidget.h"
#include "backups/bootloaderProbe.h"
#include "errors/errorLog.h"
#include "management/addDialog.h"

#include <QLabel>
#include <QThread>

namespace backups {

void askDialogPortForBootloader(MainWindow& window, const QString& port)
{
    if (port.isEmpty() || port == u"None")
        return;
    auto* result = new BootloaderAnswer;
    QThread* probe = QThread::create([port, result] { *result = askForBootloader(port); });
    QObject::connect(probe, &QThread::finished, &window, [&window, probe, result, port] {
        const bool answered = result->answered;
        delete result;
        probe->deleteLater();
        if (!answered)
            return;
        const QString line = QStringLiteral("%1 (%2)").arg(kWaitingInBootloader, port);
        record(Recording::Logged, line);
        if (!window.newInstPopupLayout)
            return;
        for (QLabel* advice :
             window.newInstPopupLayout->findChildren<QLabel*>(adddialog::kPermissionAdviceName)) {
            advice->setText(line + QStringLiteral(" Register it and flash an image from its "
                                                  "settings page, or run tessel-flash --recover."));
            advice->show();
        }
    });
    probe->start();
}

} // namespace backups
