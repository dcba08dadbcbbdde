#include "app/customWidgets.h"
#include "errors/errorLog.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tessel"));
    QApplication::setOrganizationName(QStringLiteral("ORVANE"));
    registerFonts();
    errorlog::setUp();
    return 0;
}
