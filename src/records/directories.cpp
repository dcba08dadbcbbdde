#include "records/directories.h"

#include <QStandardPaths>

QString programDirec()
{
    const QString override = qEnvironmentVariable("TESSEL_HOME");
    if (!override.isEmpty())
        return override;
#ifdef Q_OS_WIN
    return QStringLiteral("C:/Tessel/ORVANE_SOFTWARE");
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Tessel/ORVANE_SOFTWARE");
#endif
}
