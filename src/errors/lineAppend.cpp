#include "errors/lineAppend.h"

#include <QFile>

namespace lineappend {

const QByteArray& lineEnd()
{
#ifdef Q_OS_WIN
    static const QByteArray end("\r\n");
#else
    static const QByteArray end("\n");
#endif
    return end;
}

QString appendLines(const QString& path, const QByteArray& lines)
{
    QFile file(path);
    // Append mode puts every write at the end even when another process appends meanwhile;
    // unbuffered, a write cut short by a full disk shows as a short count instead of being lost
    // at close.
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
        return file.errorString();
    const qint64 size = file.size();
    char last = '\n';
    if (size > 0 && (!file.seek(size - 1) || !file.getChar(&last)))
        return QStringLiteral("cannot read it: %1").arg(file.errorString());
    QByteArray bytes;
    if (last != '\n')
        bytes = lineEnd();
    bytes += lines;
    const qint64 written = file.write(bytes);
    if (written == bytes.size())
        return {};
    const QString reason = file.error() == QFileDevice::NoError ? QStringLiteral("the disk is full")
                                                                : file.errorString();
    // Only the part this write added goes: whatever another writer appended before it stays.
    if (written > 0)
        file.resize(file.size() - written);
    return reason;
}

} // namespace lineappend
