#include "logbook/logbookFile.h"

#include "errors/errorLog.h"
#include "errors/failureKinds.h"
#include "records/textFiles.h"
#include "station/dataFileOwner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <utility>

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>
#endif

namespace logbook {

namespace {

const QStringList kColumns = {QStringLiteral("UTC_time"), QStringLiteral("kind"),
                              QStringLiteral("text"), QStringLiteral("who")};

QString oneLine(QString text)
{
    for (QChar& c : text)
        if (c == u'\n' || c == u'\r' || c == u'\t')
            c = u' ';
    return text.trimmed();
}

QString field(const QString& text, const QString& delimiter)
{
    const QString flat = oneLine(text);
    if (delimiter != u"," || (!flat.contains(u',') && !flat.contains(u'"')))
        return flat;
    QString quoted = flat;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// A comma line's fields, quotes undone; a tab line is split as it is.
QStringList splitFields(const QString& line, QChar delimiter)
{
    if (delimiter != u',')
        return line.split(delimiter);
    QStringList fields;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
                current += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                current += c;
            }
        } else if (c == u'"' && current.isEmpty()) {
            quoted = true;
        } else if (c == delimiter) {
            fields.append(std::exchange(current, QString()));
        } else {
            current += c;
        }
    }
    fields.append(current);
    return fields;
}

QChar delimiterOfHeader(const QByteArray& firstLine)
{
    return firstLine.contains('\t') ? QChar(u'\t') : QChar(u',');
}

// The content up to its last line end: what an append cut short left after it is no entry.
QByteArray wholeLines(const QByteArray& content)
{
    const qsizetype end = content.lastIndexOf('\n');
    return end < 0 ? QByteArray() : content.first(end + 1);
}

} // namespace

const QStringList& operatorKinds()
{
    static const QStringList kinds = {QStringLiteral("cleaning"), QStringLiteral("levelling"),
                                      QStringLiteral("desiccant"), QStringLiteral("inspection"),
                                      QStringLiteral("other")};
    return kinds;
}

QString kindOf(station::StationEvent::Kind kind)
{
    using K = station::StationEvent::Kind;
    switch (kind) {
    case K::ConfigurationWritten:
        return QStringLiteral("configuration");
    case K::ConfigurationWriteFailed:
        return QStringLiteral("configuration failed");
    case K::InstallationStarted:
        return QStringLiteral("installation start");
    case K::InstallationEnded:
        return QStringLiteral("installation end");
    case K::CalibrationSaved:
        return QStringLiteral("calibration");
    case K::FactoryReset:
        return QStringLiteral("factory reset");
    case K::FirmwareFlashed:
        return QStringLiteral("firmware");
    case K::SettingsRestored:
        return QStringLiteral("settings restored");
    case K::DataFolderChanged:
        return QStringLiteral("data folder");
    case K::LoggingVariablesChanged:
        return QStringLiteral("logging variables");
    case K::ContactLost:
        return QStringLiteral("contact lost");
    case K::ContactBack:
        return QStringLiteral("contact back");
    }
    return QStringLiteral("event");
}

QString filePath(const QString& dataFolder, const QDate& utcDay)
{
    QString folder = dataFolder;
    if (!folder.isEmpty() && !folder.endsWith(u'/'))
        folder += u'/';
    return folder + QStringLiteral("Logbook_") + utcDay.toString(QStringLiteral("yyyyMM")) +
           QStringLiteral(".txt");
}

QString delimiterFor(const QString& dataFormat)
{
    return dataFormat == u"tab delimited" ? QStringLiteral("\t") : QStringLiteral(",");
}

QByteArray headerLine(const QString& delimiter)
{
    return kColumns.join(delimiter).toUtf8() + textfile::lineEnd();
}

QByteArray entryLine(const Entry& entry, const QString& delimiter)
{
    const QStringList fields = {entry.utc.toUTC().toString(Qt::ISODate),
                                field(entry.kind, delimiter), field(entry.text, delimiter),
                                field(entry.who, delimiter)};
    return fields.join(delimiter).toUtf8() + textfile::lineEnd();
}

QList<Entry> parseEntries(const QByteArray& content)
{
    QList<Entry> entries;
    const QList<QByteArray> lines = wholeLines(content).split('\n');
    if (lines.isEmpty())
        return entries;
    const QChar delimiter = delimiterOfHeader(lines.front());
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray raw = lines[i];
        if (raw.endsWith('\r'))
            raw.chop(1);
        if (raw.trimmed().isEmpty())
            continue;
        const QStringList fields = splitFields(QString::fromUtf8(raw), delimiter);
        if (fields.size() != kColumns.size())
            continue;
        const QDateTime utc = QDateTime::fromString(fields[0], Qt::ISODate);
        if (!utc.isValid())
            continue;
        entries.append({utc.toUTC(), fields[1], fields[2], fields[3]});
    }
    return entries;
}

void appendEntry(const QString& path, const Entry& entry, const QString& delimiter)
{
    // An entry may come before the first logged sample has made the data folder (a setting
    // changed right after the instrument was added).
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo::exists(folder) && !QDir().mkpath(folder))
        throw TesselError(kind::OSError,
                          QStringLiteral("cannot make the folder %1 for the logbook").arg(folder));
    DataFileOwner::instance().replace(path, [path, entry,
                                             delimiter](const std::optional<QByteArray>& present) {
        if (!present || present->isEmpty())
            return std::optional<QByteArray>(headerLine(delimiter) + entryLine(entry, delimiter));
        QByteArray kept = wholeLines(*present);
        if (kept.size() != present->size())
            ::record(Recording::Logged,
                     QStringLiteral("The logbook %1 ended in half a line (%2 bytes), which "
                                    "is no entry and has been dropped")
                         .arg(path)
                         .arg(present->size() - kept.size()));
        if (kept.isEmpty())
            kept = headerLine(delimiter);
        // The month's file keeps the delimiter it was started with.
        const QString own = QString(delimiterOfHeader(kept.first(kept.indexOf('\n'))));
        return std::optional<QByteArray>(kept + entryLine(entry, own));
    });
}

QList<Entry> readEntries(const QString& dataFolder, const QDateTime& fromUtc,
                         const QDateTime& toUtc)
{
    QList<Entry> found;
    const QDate last = toUtc.toUTC().date();
    for (QDate month = fromUtc.toUTC().date(); month.isValid();) {
        month = QDate(month.year(), month.month(), 1);
        if (month > last)
            break;
        QFile file(filePath(dataFolder, month));
        if (file.exists()) {
            if (!file.open(QIODevice::ReadOnly))
                throw TesselError(kind::OSError, QStringLiteral("cannot read the logbook %1: %2")
                                                     .arg(file.fileName(), file.errorString()));
            for (const Entry& e : parseEntries(file.readAll()))
                if (e.utc >= fromUtc && e.utc <= toUtc)
                    found.append(e);
        }
        month = month.addMonths(1);
    }
    return found;
}

void carryMonth(const QString& fromFolder, const QString& toFolder, const QDate& utcDay)
{
    const QString from = filePath(fromFolder, utcDay);
    const QString to = filePath(toFolder, utcDay);
    if (QFileInfo(from) == QFileInfo(to) || !QFileInfo::exists(from) || QFileInfo::exists(to))
        return;
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        throw TesselError(
            kind::OSError,
            QStringLiteral("cannot read the logbook %1: %2").arg(from, source.errorString()));
    const QByteArray content = source.readAll();
    DataFileOwner::instance().replace(to, [content](const std::optional<QByteArray>& present) {
        // One written meanwhile (a held request) is kept.
        return present ? std::nullopt : std::optional<QByteArray>(content);
    });
}

QString computerUser()
{
#ifdef Q_OS_UNIX
    if (const passwd* user = getpwuid(geteuid()); user && user->pw_name)
        return QString::fromLocal8Bit(user->pw_name);
#endif
    QString name = qEnvironmentVariable("USERNAME");
    if (name.isEmpty())
        name = qEnvironmentVariable("USER");
    return name.isEmpty() ? QStringLiteral("unknown") : name;
}

} // namespace logbook
