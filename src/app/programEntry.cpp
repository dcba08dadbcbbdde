#include "app/programEntry.h"

#include "app/customWidgets.h"
#include "app/instanceLock.h"
#include "app/mainwindow.h"
#include "app/terminationSignals.h"
#include "errors/errorLog.h"
#include "records/directories.h"
#include "station/freedMemory.h"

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

int runProgram(int& argc, char** argv, const std::function<void(MainWindow&)>& shown)
{
    keepLargeBlocksApart();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessel"));
    QApplication::setOrganizationName(QStringLiteral("ORVANE"));

    // A stop asked by the system (a service manager, Ctrl+C, a closed terminal) ends the run as
    // closing the window does: the poll under way finishes and its line is written, and the
    // folder's lock goes with a normal end. Listening starts before the lock is taken, so no
    // such signal can end the process while it holds the lock.
    MainWindow* running = nullptr; // outlives the handler below, which reads it
    bool stopping = false;
    TerminationSignals stopSignals;
    if (!stopSignals.isListening())
        errorlog::console(QStringLiteral("Tessel cannot handle stop signals (%1); they end it "
                                         "without closing its window")
                              .arg(stopSignals.failure()));
    QObject::connect(&stopSignals, &TerminationSignals::received, &app, [&](int number) {
        const QString name = TerminationSignals::signalName(number);
        // A second stop must not cut the first one short: the close only waits for runs that
        // end by themselves, and ending before them would lose what they are writing.
        if (stopping) {
            errorlog::console(QStringLiteral("%1: Tessel is already closing").arg(name));
            return;
        }
        stopping = true;
        errorlog::console(
            QStringLiteral("%1: Tessel closes as when its window is closed").arg(name));
        if (running)
            running->close();
        // Queued behind what the close left waiting (the result of the poll it waited for, so
        // its line is written). The end is asked for rather than left to the last window's
        // close, which a window of its own still open (or no window yet) would hold off.
        QMetaObject::invokeMethod(
            &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });

    registerFonts();

    // Before anything in the folder is written: a second copy would append every line again.
    InstanceLock instanceLock(programDirec());
    if (instanceLock.state() == InstanceLock::State::HeldElsewhere) {
        // The service has no window to bring forward.
        const bool raised = instanceLock.holder().program != kStationProgram &&
                            instanceLock.askHolderToComeForward();
        tell(alreadyRunningText(programDirec(), instanceLock.holder(), raised), false);
        return kExitFolderInUse;
    }
    if (instanceLock.state() == InstanceLock::State::Unavailable)
        tell(noInstanceLockText(programDirec(), instanceLock.failure()), true);
    if (stopping)
        return 0;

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
    running = &window;
    if (shown)
        shown(window);
    // Asked to stop before the event loop ran, through a loop of the start's own.
    if (stopping)
        return 0;
    const int code = app.exec();
    running = nullptr; // the window goes next
    return code;
}
