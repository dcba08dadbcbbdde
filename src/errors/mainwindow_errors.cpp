/*
 * Connects the main window to the error popup, the error log window and the contact popup. Each
 * handler runs its body through guarded at the Logged level, so a failure is recorded without
 * reaching the full recorder. The popups share one veil, but each has a dialog slot of its own.
 */
#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "errors/contactPopup.h"
#include "errors/errorLog.h"
#include "errors/errorLogWindow.h"
#include "errors/errorPopup.h"

#include <QIcon>
#include <QListWidget>
#include <QPushButton>

namespace {

void showErrorIcon(QPushButton* icon, const QString& picture)
{
    // Without an icon there is nothing to draw, but the caller's errorIcon call has changed its
    // flag by then, being evaluated as an argument.
    if (!icon)
        return;
    icon->setIcon(QIcon(kit::imagePath(picture)));
    icon->setIconSize(QSize(errorIcon::kIconSide, errorIcon::kIconSide));
}

} // namespace

void MainWindow::errorPopup(const QString& detailedResponse)
{
    guarded(Recording::Logged, [&] {
        runErrorPopup(
            errorPopupShowing, fadedBackgroundScreen, errorDlg, detailedResponse,
            [this] { errorPopup_close({}); }, QSize(desktopResWidth, desktopResHeight));
    });
}

void MainWindow::errorPopup_close(const QString& report)
{
    Q_UNUSED(report)
    guarded(Recording::Logged,
            [&] { closeErrorPopup(errorPopupShowing, errorDlg, fadedBackgroundScreen); });
}

void MainWindow::openErrorNotifications()
{
    guarded(Recording::Logged, [&] {
        // Comes before the log is read, so the blinking stops even when reading throws.
        showErrorIcon(errorNotification, errorIcon::windowOpened(blinkingFlag));
        bool exists = false;
        const QStringList entries = errorLogEntries(errorLogFilepath, &exists);
        // A missing log still opens the window, with an empty list.
        if (!exists)
            errorlog::console(QStringLiteral("No Errors"));
        ErrorLogWindow window = buildErrorLogLayout(
            entries, [this] { errorNotifications_close({}); }, [this] { clearErrorLog(); },
            [this] { openErrorLogFolderLocation(); });
        // Stored before runPopup, because Clear can be pressed while that call is still running
        // and clearErrorLog needs the list.
        errorLogList = window.list;
        runPopup(fadedBackgroundScreen, errorLogDlg, window.layout,
                 QSize(desktopResWidth, desktopResHeight));
    });
}

void MainWindow::errorNotifications_close(const QString& report)
{
    Q_UNUSED(report)
    guarded(Recording::Logged, [&] {
        // If closing throws, the line below is skipped, and both the icon and errorON stay as they
        // were.
        closePopup(errorLogDlg, fadedBackgroundScreen);
        showErrorIcon(errorNotification, errorIcon::windowClosed(errorON));
    });
}

void MainWindow::clearErrorLog()
{
    guarded(Recording::Logged, [&] { clearErrorLogView(errorLogFilepath, errorLogList); });
}

void MainWindow::openErrorLogFolderLocation()
{
    guarded(Recording::Logged, [&] { openFolderInFileManager(programDir); });
}

void MainWindow::contactPopup()
{
    guarded(Recording::Logged, [&] {
        // The contacts are loaded and laid out before runPopup starts, so a failure there opens no
        // popup.
        runPopup(fadedBackgroundScreen, contactDlg,
                 buildContactLayout(loadContacts(), [this] { contactPopup_close(); }),
                 QSize(desktopResWidth, desktopResHeight));
    });
}

void MainWindow::contactPopup_close()
{
    guarded(Recording::Logged, [&] { closePopup(contactDlg, fadedBackgroundScreen); });
}
