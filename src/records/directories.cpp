/*
 * Decides where the program's files live and fills that place on first start. The other paths
 * derive from programDirec, so one environment variable moves them all. Installation sets up the
 * error log first so that later failures can be recorded, then makes the required folders, then
 * copies the compiled-in files that are absent.
 */
#include "records/directories.h"

#include "errors/errorLog.h"
#include "errors/logCategories.h"
#include "records/textFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

const QString kInstallRoot = QStringLiteral(":/install");

// Folders the program writes into whether or not any installed file lies in them.
const QStringList& requiredFolders()
{
    static const QStringList folders = {QStringLiteral("Settings"), QStringLiteral("Data")};
    return folders;
}

} // namespace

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

QString downloadDirec()
{
    // cleanPath drops a trailing "/", without which the program folder would be taken for its own
    // parent. A parent that is the root already ends in "/".
    QString parent = QFileInfo(QDir::cleanPath(programDirec())).absolutePath();
    if (!parent.endsWith(u'/'))
        parent += u'/';
    return parent;
}

void setUpErrorLog()
{
    errorlog::setUp(programDirec() + QStringLiteral("/errorLog.log"));
}

bool installProgramData()
{
    setUpErrorLog();
    const QString home = programDirec();
    bool complete = true;
    for (const QString& folder : requiredFolders()) {
        if (!QDir().mkpath(home + u'/' + folder)) {
            record(Recording::Logged,
                   errorText(TesselError(
                       kind::OSError,
                       QStringLiteral("cannot create the folder '%1/%2'").arg(home, folder))));
            complete = false;
        }
    }
    QDirIterator it(kInstallRoot, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        // ":/install/Settings/default.txt" leaves "/Settings/default.txt", which already starts
        // with the separator.
        const QString target = home + source.mid(kInstallRoot.size());
        // A dangling link is still the user's entry in that place: leave it as it is.
        const QFileInfo targetInfo(target);
        if (targetInfo.exists() || targetInfo.isSymLink())
            continue;
        // &= still runs the copy after an earlier failure, where a short-circuiting && would skip
        // the remaining files.
        complete &= guarded(Recording::Logged, [&] {
            const QString folder = targetInfo.absolutePath();
            if (!QDir().mkpath(folder))
                throw TesselError(kind::OSError,
                                  QStringLiteral("cannot create the folder '%1'").arg(folder));
            textfile::writeWhole(target, textfile::readBytes(source));
            qCDebug(lcRecords) << "installed" << target;
        });
    }
    return complete;
}
