#include "management/dialogBootloader.h"

#include "app/mainwindow.h"
#include "app/stackedWidget.h"
#include "backups/bootloaderProbe.h"
#include "errors/errorLog.h"
#include "management/addDialog.h"

#include <QLabel>
#include <QThread>

namespace adddialog {

void askPortForBootloader(MainWindow& window, const QString& port)
{
    if (port.isEmpty() || port == u"None")
        return;
    auto* probe = new backups::BootloaderQuestion(port, &window);
    QObject::connect(probe, &QThread::finished, &window, [&window, probe, port] {
        const bool answered = probe->answer.answered;
        probe->deleteLater();
        if (!answered)
            return;
        record(Recording::Logged,
               QStringLiteral("%1 (%2); flash an image from its settings page once it is "
                              "registered, or run tessel-flash --port %2 --recover --image FILE")
                   .arg(backups::kWaitingInBootloader, port));
        if (!window.newInstPopupLayout)
            return;
        for (QLabel* advice :
             window.newInstPopupLayout->findChildren<QLabel*>(adddialog::kPermissionAdviceName)) {
            // The port and what to do go to the log; the dialog's line has room for the why.
            advice->setText(backups::kWaitingInBootloader);
            advice->show();
            // A wrapped line shown after the screen was laid out gets the height of its lines.
            advice->setMinimumHeight(advice->heightForWidth(advice->width()));
            advice->updateGeometry();
        }
    });
    probe->start();
}

} // namespace adddialog
