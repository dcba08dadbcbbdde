#include "records/unreadableFiles.h"

#include "records/directories.h"
#include "records/textFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

namespace unreadable {

namespace {

// Copies made in one second get a counter; past this many something else is making files.
constexpr int kMaxCopyNames = 100;

const QString kCopyMarker = QStringLiteral(".unreadable-");

struct Registry {
    QMutex mutex;
    QSet<QString> noted;
    QList<Problem> pending;
};

Registry& registry()
{
    static Registry r;
    return r;
}

bool insideProgramFolder(const QString& cleanPath)
{
    return cleanPath.startsWith(QDir::cleanPath(programDirec()) + u'/');
}

// The texts name files by their full path; the popup names the folder once, and the file opens
// its own paragraph.
QString withoutFolder(QString text, const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath() + u'/';
    return text.replace(folder, QString());
}

QString withoutOwnName(QString text, const QString& path)
{
    const QString quoted = u'\'' + QFileInfo(path).fileName() + u'\'';
    for (const QString& preposition : {QStringLiteral(" from "), QStringLiteral(" in ")})
        text.remove(preposition + quoted);
    return text;
}

QString sentence(QString text)
{
    text = text.trimmed();
    if (!text.isEmpty() && !text.endsWith(u'.'))
        text += u'.';
    return text;
}

} // namespace

QString copyPathFor(const QString& path, const QDateTime& localTime)
{
    const QString base = path + kCopyMarker + localTime.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (!QFileInfo::exists(base))
        return base;
    for (int n = 2; n <= kMaxCopyNames; ++n) {
        const QString numbered = base + QStringLiteral("-%1").arg(n);
        if (!QFileInfo::exists(numbered))
            return numbered;
    }
    throw TesselError(kind::OSError,
                      QStringLiteral("no free name for a copy of '%1'").arg(path));
}

QString keepCopyBeside(const QString& path, const QDateTime& localTime)
{
    const QByteArray bytes = textfile::readBytes(path);
    const QFileInfo info(path);
    const QDir folder = info.absoluteDir();
    const QStringList earlier = folder.entryList({info.fileName() + kCopyMarker + u'*'},
                                                 QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : earlier) {
        const QString candidate = folder.filePath(name);
        QByteArray candidateBytes;
        if (guarded(Recording::ConsoleOnly,
                    [&] { candidateBytes = textfile::readBytes(candidate); }) &&
            candidateBytes == bytes)
            return candidate;
    }
    const QString copy = copyPathFor(path, localTime);
    textfile::writeWhole(copy, bytes);
    return copy;
}

void note(const QString& path, const QString& reason, Missing missing)
{
    const QString clean = QDir::cleanPath(path);
    if (!insideProgramFolder(clean))
        return;
    const QFileInfo info(clean);
    const bool exists = info.exists() || info.isSymLink();
    if (!exists && missing == Missing::FirstStart)
        return;

    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    if (r.noted.contains(clean))
        return;
    r.noted.insert(clean);

    Problem problem;
    problem.path = clean;
    problem.missing = !exists;
    problem.reason = withoutFolder(reason, clean);
    if (exists) {
        try {
            problem.copyPath = keepCopyBeside(clean, QDateTime::currentDateTime());
            errorlog::console(QStringLiteral("A copy of the unreadable '%1' is kept as '%2'")
                                  .arg(clean, problem.copyPath));
        } catch (const TesselError& e) {
            record(Recording::Logged, errorText(e));
            problem.copyFailure = withoutFolder(e.message(), clean);
        } catch (const std::exception& e) {
            record(Recording::Logged, errorText(e, std::source_location::current()));
            problem.copyFailure = QString::fromUtf8(e.what());
        }
    }
    r.pending.append(problem);
}

QList<Problem> takeProblems()
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    return std::exchange(r.pending, {});
}

void reset()
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    r.noted.clear();
    r.pending.clear();
}

QString problemsText(const QList<Problem>& problems)
{
    if (problems.isEmpty())
        return {};
    QStringList paragraphs;
    paragraphs.append(problems.size() == 1
                          ? QStringLiteral("Tessel could not read this file and started without "
                                           "the settings it holds:")
                          : QStringLiteral("Tessel could not read these files and started without "
                                           "the settings they hold:"));
    QSet<QString> folders;
    for (const Problem& p : problems) {
        const QFileInfo info(p.path);
        folders.insert(info.absolutePath());
        if (p.missing) {
            paragraphs.append(QStringLiteral("%1 is missing.").arg(info.fileName()));
            continue;
        }
        QString text = QStringLiteral("%1: %2\n")
                           .arg(info.fileName(), sentence(withoutOwnName(p.reason, p.path)));
        if (!p.copyPath.isEmpty())
            text += QStringLiteral("It was left untouched; a copy is kept beside it as %1.")
                        .arg(QFileInfo(p.copyPath).fileName());
        else
            text += QStringLiteral("It was left untouched; no copy could be kept beside it: %1")
                        .arg(sentence(p.copyFailure));
        paragraphs.append(text);
    }
    QStringList folderList(folders.cbegin(), folders.cend());
    folderList.sort();
    paragraphs.append((problems.size() == 1 ? QStringLiteral("The file is in %1.")
                                            : QStringLiteral("The files are in %1."))
                          .arg(folderList.join(QStringLiteral(", "))));
    return paragraphs.join(QStringLiteral("\n\n"));
}

} // namespace unreadable
