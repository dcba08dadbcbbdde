#include "app/customWidgets.h"
#include "app/instanceLock.h"
#include "app/mainwindow.h"
#include "errors/errorLog.h"
#include "records/directories.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace {

// Only when the platform reports no screen at all; every layout size class has a meaning here.
constexpr int kFallbackScreenWidth = 1920;
constexpr int kFallbackScreenHeight = 1080;

// A second start on a folder in use: not a crash, but not a run either.
constexpr int kExitFolderInUse = 2;

// Said on standard error always, and in a message box where there is a screen to show it on.
void tell(const QString& text, bool warning)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    const QString platform = QGuiApplication::platformName();
    if (platform == QStringLiteral("offscreen") || platform == QStringLiteral("minimal"))
        return;
    if (warning)
        QMessageBox::warning(nullptr, QStringLiteral("Tessel"), text);
    else
        QMessageBox::information(nullptr, QStringLiteral("Tessel"), text);
}

// A second start on the folder asked for the window. An open popup stays above the window, with
// its veil between them, as it was before.
void bringForward(MainWindow& window)
{
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
    if (window.fadedBackgroundScreen)
        window.fadedBackgroundScreen->raise();
    if (QWidget* popup = QApplication::activeModalWidget()) {
        popup->raise();
        popup->activateWindow();
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessel"));
    QApplication::setOrganizationName(QStringLiteral("ORVANE"));
    registerFonts();

    // Before anything in the folder is written: a second copy would append every line again.
    InstanceLock instanceLock(programDirec());
    if (instanceLock.state() == InstanceLock::State::HeldElsewhere) {
        const bool raised = instanceLock.askHolderToComeForward();
        tell(alreadyRunningText(programDirec(), instanceLock.holder(), raised), false);
        return kExitFolderInUse;
    }
    if (instanceLock.state() == InstanceLock::State::Unavailable)
        tell(noInstanceLockText(programDirec(), instanceLock.failure()), true);

    setUpErrorLog();
    // Style sheets, pictures and the fallback settings of a first start; whatever could not be
    // written is in the log, and the screens fall back to their built-in copies.
    installProgramData();

    QSize screen(kFallbackScreenWidth, kFallbackScreenHeight);
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        screen = primary->size();
    MainWindow window(screen.width(), screen.height());
    window.showMaximized();
    QObject::connect(&instanceLock, &InstanceLock::comeForwardRequested, &window,
                     [&window] { bringForward(window); });
    // Once the window is up, so the popup has something to stand over.
    QTimer::singleShot(0, &window, &MainWindow::startupProblemsPopup);
    return app.exec();
}
