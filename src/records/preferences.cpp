/*
 * Moves the application preferences between process-wide variables and a small key-and-value file.
 * Reading fills a separate set of values, from the main file or else the default one, and assigns
 * the variables only once a whole set has been read. Writing builds the full text from the
 * variables and replaces the file.
 */
#include "records/preferences.h"

#include "errors/errorLog.h"
#include "records/directories.h"
#include "records/textFiles.h"
#include "records/unreadableFiles.h"

#include <QRegularExpression>

namespace preferences {

namespace {

// Stands for an empty list in the file; listText writes it and listFrom turns it back.
const QString kNone = QStringLiteral("None");

// Holds one file's values until all are read, so that a missing key cannot leave old and new
// preferences mixed.
struct Values {
    QStringList instrumentList;
    QStringList serialNoList;
    QString timeDisplay;
    QString graphFileDate;
    QString graphTime;
    bool loggingEnabled = false;
};

QStringList listFrom(const QString& value)
{
    // An empty value would otherwise name one instrument without a name.
    if (value == kNone || value.isEmpty())
        return {};
    return value.split(u',');
}

Values readValues(const QString& path)
{
    const QMap<QString, QString> settings = textfile::readSettings(path);
    const auto value = [&](const char* key) {
        return textfile::requiredValue(settings, QString::fromLatin1(key), path);
    };
    Values v;
    v.instrumentList = listFrom(value("instrumentList"));
    v.serialNoList = listFrom(value("serialNoList"));
    v.timeDisplay = value("timeDisplay");
    v.graphFileDate = value("graphFileDate");
    v.graphTime = value("graphTime");
    // Only the exact text "False" turns logging off; any other value, even an empty one, turns it
    // on.
    v.loggingEnabled = value("loggingEnabled") != QStringLiteral("False");
    return v;
}

} // namespace

QString settingsFilePath()
{
    return programDirec() + QStringLiteral("/Settings/settings.txt");
}

QString defaultSettingsFilePath()
{
    return programDirec() + QStringLiteral("/Settings/default.txt");
}

void init()
{
    setUpErrorLog();
    Values v;
    using unreadable::Missing;
    // An error from the default file leaves init here, before the assignments below, so the
    // earlier preferences stay.
    if (!unreadable::guardedRead(settingsFilePath(), Missing::FirstStart,
                                 [&] { v = readValues(settingsFilePath()); }))
        unreadable::notingRead(defaultSettingsFilePath(), Missing::Problem,
                               [&] { v = readValues(defaultSettingsFilePath()); });
    instrumentList = v.instrumentList;
    serialNoList = v.serialNoList;
    timeDisplay = v.timeDisplay;
    graphFileDate = v.graphFileDate;
    graphTime = v.graphTime;
    loggingEnabled = v.loggingEnabled;
}

// Entries "VQ38 A" and "B" give "VQ38A,B". The entries in memory keep their blanks; only the text
// loses them.
QString listText(const QStringList& entries)
{
    if (entries.isEmpty())
        return kNone;
    static const QRegularExpression blanksAndQuotes(QStringLiteral("[ \"']"));
    return entries.join(u',').remove(blanksAndQuotes);
}

void writeSettingsFile()
{
    QByteArray text;
    text += textfile::settingsLine(QStringLiteral("instrumentList"), listText(instrumentList));
    text += textfile::settingsLine(QStringLiteral("serialNoList"), listText(serialNoList));
    text += textfile::settingsLine(QStringLiteral("timeDisplay"), timeDisplay);
    text += textfile::settingsLine(QStringLiteral("graphFileDate"), graphFileDate);
    text += textfile::settingsLine(QStringLiteral("graphTime"), graphTime);
    text +=
        textfile::settingsLine(QStringLiteral("loggingEnabled"),
                               loggingEnabled ? QStringLiteral("True") : QStringLiteral("False"));
    textfile::writeWhole(settingsFilePath(), text);
}

void saveSettings(const QStringList& instruments, const QStringList& serialNumbers, bool loggingOn,
                  bool graphTimeLocal, const QString& headerClockText)
{
    // The variables change before the write, so if it throws, the new values stay in force in
    // memory while the file keeps the old ones.
    instrumentList = instruments;
    serialNoList = serialNumbers;
    loggingEnabled = loggingOn;
    graphTime = graphTimeLocal ? QStringLiteral("Local") : QStringLiteral("UTC");
    timeDisplay = headerClockText.contains(QStringLiteral("UTC")) ? QStringLiteral("UTC")
                                                                  : QStringLiteral("Local");
    writeSettingsFile();
}

} // namespace preferences
