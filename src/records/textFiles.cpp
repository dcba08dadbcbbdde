#include "records/textFiles.h"

#include "errors/errorLog.h"
#include "errors/lineAppend.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace textfile {

namespace {

// The new content must be on the disk before the rename makes it the file, or a power cut right
// after the rename can leave an empty file where the old one was.
bool syncToDisk(QFileDevice& file)
{
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

} // namespace

const QByteArray& lineEnd()
{
    return lineappend::lineEnd();
}

QStringList splitLines(const QString& text)
{
    QStringList lines = text.split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString& line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    return lines;
}

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!QFileInfo::exists(path))
            throw TesselError(kind::FileNotFoundError,
                              QStringLiteral("No such file: '%1'").arg(path));
        throw TesselError(kind::OSError,
                          QStringLiteral("cannot read '%1': %2").arg(path, file.errorString()));
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw TesselError(kind::OSError,
                          QStringLiteral("cannot read '%1': %2").arg(path, file.errorString()));
    return bytes;
}

QString readText(const QString& path)
{
    return QString::fromUtf8(readBytes(path));
}

void writeWhole(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    // Writing over the old file when no temporary file can be made is exactly the half-written
    // file this is meant to prevent.
    file.setDirectWriteFallback(false);
    // Buffered, a write cut short by a full disk still lets commit() succeed with the part that
    // fit; unbuffered, write() reports the short count.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw TesselError(kind::OSError,
                          QStringLiteral("cannot write '%1': %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size() || file.size() != bytes.size() || !syncToDisk(file)) {
        const QString reason = file.error() == QFileDevice::NoError
                                   ? QStringLiteral("the disk is full")
                                   : file.errorString();
        file.cancelWriting();
        throw TesselError(kind::OSError, QStringLiteral("cannot write '%1': %2").arg(path, reason));
    }
    if (!file.commit())
        throw TesselError(kind::OSError,
                          QStringLiteral("cannot replace '%1': %2").arg(path, file.errorString()));
}

SettingLines parseSettingLines(const QStringList& lines)
{
    static const QString marker = QStringLiteral(" =");
    SettingLines settings;
    for (const QString& line : lines) {
        const qsizetype at = line.indexOf(marker);
        if (at < 0)
            continue;
        settings.append({line.left(at), line.mid(at + 3)});
    }
    return settings;
}

QMap<QString, QString> settingsMap(const SettingLines& lines)
{
    QMap<QString, QString> settings;
    for (const auto& [key, value] : lines)
        settings.insert(key, value);
    return settings;
}

QMap<QString, QString> parseSettings(const QStringList& lines)
{
    return settingsMap(parseSettingLines(lines));
}

QMap<QString, QString> readSettings(const QString& path)
{
    return parseSettings(splitLines(readText(path)));
}

QString requiredValue(const QMap<QString, QString>& settings, const QString& key,
                      const QString& path)
{
    const auto it = settings.constFind(key);
    if (it == settings.constEnd())
        throw TesselError(kind::KeyError,
                          QStringLiteral("'%1' is missing from '%2'").arg(key, path));
    return *it;
}

QByteArray settingsLine(const QString& key, const QString& value)
{
    QByteArray line = key.toUtf8() + " =";
    if (!value.isEmpty())
        line += ' ' + value.toUtf8();
    return line + lineEnd();
}

} // namespace textfile
