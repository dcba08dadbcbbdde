#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "errors/errorLog.h"
#include "records/directories.h"

#include <QApplication>
#include <QScreen>

namespace {

// Only when the platform reports no screen at all; every layout size class has a meaning here.
constexpr int kFallbackScreenWidth = 1920;
constexpr int kFallbackScreenHeight = 1080;

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessel"));
    QApplication::setOrganizationName(QStringLiteral("ORVANE"));
    registerFonts();
    setUpErrorLog();
    // Style sheets, pictures and the fallback settings of a first start; whatever could not be
    // written is in the log, and the screens fall back to their built-in copies.
    installProgramData();

    QSize screen(kFallbackScreenWidth, kFallbackScreenHeight);
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        screen = primary->size();
    MainWindow window(screen.width(), screen.height());
    window.showMaximized();
    return app.exec();
}
