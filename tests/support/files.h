#pragma once

#include "records/textFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

// Files a test lays out or reads back. Writers return whether every byte reached the file, so a
// test checks them (QVERIFY(writeFile(...))) and stops where its fixture is not what it thinks.

// The whole file, made new, with any folder it needs.
inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// Bytes added at the end, as a logging poll adds a line.
inline bool appendFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

// Empty when the file is missing or unreadable: tests compare it with what should be there.
inline QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The bytes, or "<unreadable>" when the file is missing or unreadable: for tests that tell an
// empty file from none.
inline QByteArray bytesOrUnreadable(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The copies the program set aside of an unreadable file, by name.
inline QStringList unreadableCopiesOf(const QString& path)
{
    const QFileInfo info(path);
    return info.absoluteDir().entryList({info.fileName() + QStringLiteral(".unreadable-*")},
                                        QDir::Files, QDir::Name);
}

// The lines as the program itself splits them; none when the file is missing.
inline QStringList readLines(const QString& path)
{
    return textfile::splitLines(QString::fromUtf8(readBytes(path)));
}

// UTF-8 text with either line end read as "\n", for files the program writes with the platform's.
inline QString readText(const QString& path)
{
    return QString::fromUtf8(readBytes(path)).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}
