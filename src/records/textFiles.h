#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

// Text files of the program folder: settings, records and data files. Lines are written with the
// platform's line end and read with either, since files travel between machines.
namespace textfile {

const QByteArray& lineEnd();

// The lines of a text without their line ends ("\r\n" or "\n"). A last line without a line
// break counts; the empty piece after a final line break does not.
QStringList splitLines(const QString& text);

// The whole file as UTF-8 text: FileNotFoundError when it is missing, OSError when it cannot be
// read.
QString readText(const QString& path);
QByteArray readBytes(const QString& path);

// Replaces the file whole through a temporary file beside it, so that a crash or a full disk
// leaves either the old file or the new one. OSError (the old file untouched) on failure.
void writeWhole(const QString& path, const QByteArray& bytes);

// "key = value" files. The key is the text before the first " ="; the value starts three
// characters after it, so that "key = a = b" keeps "a = b". A later line wins. Lines without
// " =" hold no setting.
QMap<QString, QString> parseSettings(const QStringList& lines);
// The same settings in file order, each line's: a key that comes twice is there twice.
using SettingLines = QList<QPair<QString, QString>>;
SettingLines parseSettingLines(const QStringList& lines);
QMap<QString, QString> settingsMap(const SettingLines& lines);
QMap<QString, QString> readSettings(const QString& path);
// KeyError naming the file when the key is absent.
QString requiredValue(const QMap<QString, QString>& settings, const QString& key,
                      const QString& path);
// One line with its line end; an empty value leaves only "key =".
QByteArray settingsLine(const QString& key, const QString& value);

} // namespace textfile
