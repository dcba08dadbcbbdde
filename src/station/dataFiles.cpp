#include "station/dataFiles.h"

#include "errors/errorLog.h"
#include "records/QORD_Class.h"
#include "records/textFiles.h"
#include "station/dataFileOwner.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTime>
#include <QVarLengthArray>
#include <algorithm>
#include <cstring>
#include <optional>

namespace {

const QString kTimeFormat = QStringLiteral("HH:mm:ss");
const QString kUtcTimeColumn = QStringLiteral("UTC_time");
const QString kGraphTimeColumn = QStringLiteral("timestamp");
const QString kLocalTimeColumn = QStringLiteral("local_time");

// Lines as views into the bytes, without their line ends. The files hold ASCII in practice and
// UTF-8 at most; the delimiters and line ends are single bytes in either, so the rebuild and the
// conversion work on the bytes and never decode a day's file.
QList<QByteArrayView> lineViews(QByteArrayView text)
{
    QList<QByteArrayView> lines;
    lines.reserve(text.size() / 32 + 1);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        const qsizetype next = end < 0 ? text.size() : end + 1;
        if (end < 0)
            end = text.size();
        QByteArrayView line = text.sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(line);
        start = next;
    }
    return lines;
}

// A line of a backup, graph or data file splits at "," when it holds one, else at tabs: after a
// change of format a file may hold lines of both kinds.
char delimiterOf(QByteArrayView line)
{
    return line.contains(',') ? ',' : '\t';
}

// Fields of a line, up to field `last` (the rest is not looked at),
// without a heap allocation for ordinary lines.
using Fields = QVarLengthArray<QByteArrayView, 48>;
void splitFields(QByteArrayView line, Fields& fields, qsizetype last = -1)
{
    fields.clear();
    const char delimiter = delimiterOf(line);
    const char* start = line.data();
    const char* const end = start + line.size();
    for (const char* p = start; p != end; ++p) {
        if (*p != delimiter)
            continue;
        fields.append(QByteArrayView(start, p - start));
        if (fields.size() > last && last >= 0)
            return;
        start = p + 1;
    }
    fields.append(QByteArrayView(start, end - start));
}

constexpr int kSecondsPerDay = 86400;

// "HH:MM:SS" exactly, else -1.
int secondOfDay(QByteArrayView t)
{
    if (t.size() != 8 || t[2] != ':' || t[5] != ':')
        return -1;
    const auto two = [&](int at) {
        const char a = t[at], b = t[at + 1];
        return (a < '0' || a > '9' || b < '0' || b > '9') ? -1 : (a - '0') * 10 + (b - '0');
    };
    const int h = two(0), m = two(3), s = two(6);
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59)
        return -1;
    return h * 3600 + m * 60 + s;
}

// The first line of each time in a file. Times of the day go into a table by second, which a
// whole day's rebuild reads in order instead of chasing hash buckets across memory; anything else
// a hand-edited file may hold falls back to a hash.
class TimeIndex {
public:
    TimeIndex() : bySecond_(kSecondsPerDay, -1) {}

    void addFirst(QByteArrayView time, qsizetype line)
    {
        const int second = secondOfDay(time);
        if (second >= 0) {
            if (bySecond_[second] < 0)
                bySecond_[second] = line;
        } else if (!others_.contains(time)) {
            others_.insert(time, line);
        }
    }

    qsizetype find(QByteArrayView time) const
    {
        const int second = secondOfDay(time);
        return second >= 0 ? bySecond_[second] : others_.value(time, -1);
    }

private:
    QList<qsizetype> bySecond_;
    QHash<QByteArrayView, qsizetype> others_;
};

// Appends to a byte array through a raw cursor: a day's rebuild appends a few million short
// fields, and QByteArray::append pays a detach check and a size update for each of them.
class ByteWriter {
public:
    explicit ByteWriter(QByteArray& out, qsizetype expected) : out_(out)
    {
        out_.resize(std::max<qsizetype>(expected, 256));
        at_ = 0;
    }
    ~ByteWriter() { out_.resize(at_); }

    void put(QByteArrayView bytes)
    {
        const qsizetype n = bytes.size();
        if (at_ + n > out_.size())
            out_.resize(std::max(out_.size() * 2, at_ + n));
        std::memcpy(out_.data() + at_, bytes.data(), size_t(n));
        at_ += n;
    }

private:
    QByteArray& out_;
    qsizetype at_;
};

// The first line of a file without its line end; nullopt when there is no file.
std::optional<QString> firstLine(const QString& path)
{
    QFile file(path);
    // Unbuffered, one small read: the daily check runs at every logging poll, and a buffered
    // read would copy the file's first 16 KiB each time for a line of ten characters.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (!QFileInfo::exists(path))
            return std::nullopt;
        throw TesselError(kind::OSError,
                          QStringLiteral("cannot read '%1': %2").arg(path, file.errorString()));
    }
    constexpr qint64 kLongestDateLine = 64;
    QByteArray start = file.read(kLongestDateLine);
    if (const qsizetype end = start.indexOf('\n'); end >= 0)
        start.truncate(end);
    while (start.endsWith('\r'))
        start.chop(1);
    return QString::fromUtf8(start);
}

// The column names of a file (its second line); none when it has no such line.
QStringList headerColumns(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TesselError(kind::OSError,
                          QStringLiteral("cannot read '%1': %2").arg(path, file.errorString()));
    file.readLine();
    QByteArray line = file.readLine();
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        return {};
    return QString::fromUtf8(line).split(QLatin1Char(delimiterOf(line)));
}

bool startsWithLine(const QByteArray& content, const QByteArray& line)
{
    if (!content.startsWith(line))
        return false;
    const QByteArray rest = content.mid(line.size(), 2);
    return rest.startsWith('\n') || rest.startsWith("\r\n");
}

QByteArray withLineEnd(QByteArray content)
{
    if (!content.isEmpty() && !content.endsWith('\n'))
        content += textfile::lineEnd();
    return content;
}

// Anything beyond the date and the column names: a poll's line.
bool holdsPolls(const QByteArray& content)
{
    const QList<QByteArrayView> lines = lineViews(content);
    for (qsizetype i = 2; i < lines.size(); ++i)
        if (!lines[i].trimmed().isEmpty())
            return true;
    return false;
}

// The daily rule's restart of `path`, whose content `present` is of another day than `date`.
// Its lines are of record (the backup is what a rebuild reads), so they are kept as the
// previous generation before the new day's file replaces them; a clock that jumps ahead a day
// and comes back finds today's file there and swaps it back. Returns the new content, or
// nullopt when it wrote the file itself.
std::optional<QByteArray> restartForTheDay(const QString& path,
                                           const std::optional<QByteArray>& present,
                                           const QByteArray& date, const QByteArray& fresh,
                                           const QByteArray& valueLine)
{
    if (!present || !holdsPolls(*present))
        return fresh;
    const QString previousPath = previousGenerationPath(path);
    std::optional<QByteArray> previous;
    if (QFileInfo::exists(previousPath))
        previous = textfile::readBytes(previousPath);
    if (previous && startsWithLine(*previous, date)) {
        // The day's own file first: a crash between the two writes then costs at most the lines
        // of the spell the clock was wrong, never the day's.
        textfile::writeWhole(path, withLineEnd(*previous) + valueLine);
        textfile::writeWhole(previousPath, *present);
        return std::nullopt;
    }
    // Kept before the file is replaced: a crash in between leaves the old lines in both.
    textfile::writeWhole(previousPath, *present);
    return fresh;
}

LogClock::Source& logClockSource()
{
    static LogClock::Source source;
    return source;
}

} // namespace

QDateTime LogClock::localNow()
{
    const Source& source = logClockSource();
    return source ? source() : QDateTime::currentDateTime();
}

LogClock LogClock::now()
{
    const QDateTime local = localNow();
    return {local.date(), local.offsetFromUtc()};
}

void LogClock::setSource(Source source)
{
    logClockSource() = std::move(source);
}

QString previousGenerationPath(const QString& path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    return info.path() + u'/' + info.completeBaseName() + QStringLiteral(".previous") +
           (suffix.isEmpty() ? QString() : u'.' + suffix);
}

QString utcTimeOf(const QString& timeStamp)
{
    const qsizetype blank = timeStamp.indexOf(u' ');
    if (timeStamp == kNA || blank < 0)
        return kNA;
    return timeStamp.mid(blank + 1);
}

QString localTimeOf(const QString& utcTime, int utcOffsetSecs)
{
    const QTime time = QTime::fromString(utcTime, kTimeFormat);
    if (!time.isValid())
        return kNA;
    return time.addSecs(utcOffsetSecs).toString(kTimeFormat);
}

const QStringList& graphColumns()
{
    static const QStringList columns = {kGraphTimeColumn, QStringLiteral("GHI"),
                                        QStringLiteral("DNI"), QStringLiteral("DHI")};
    return columns;
}

QByteArray rebuiltDataFile(const QByteArray& backupText, const QByteArray& dataText,
                           const QStringList& storedVariableOptions,
                           const QStringList& loggingVariables, const QString& dateLine,
                           const QString& delimiter, const QStringList& pollValues)
{
    // Backup column of each logging variable: column 0 is the time, column j the option j - 1.
    QList<qsizetype> backupColumn;
    QList<QByteArray> variableNames;
    qsizetype lastBackupColumn = 0;
    for (const QString& variable : loggingVariables) {
        const qsizetype option = storedVariableOptions.indexOf(variable);
        backupColumn.append(option < 0 ? -1 : option + 1);
        lastBackupColumn = std::max(lastBackupColumn, backupColumn.last());
        variableNames.append(variable.toUtf8());
    }

    const QList<QByteArrayView> backupLines = lineViews(backupText);
    QList<QByteArrayView> backupTimes(backupLines.size());
    TimeIndex backupLineOfTime;
    for (qsizetype i = 2; i < backupLines.size(); ++i) {
        const QByteArrayView line = backupLines[i];
        const qsizetype end = line.indexOf(delimiterOf(line));
        backupTimes[i] = end < 0 ? line : line.first(end);
        backupLineOfTime.addFirst(backupTimes[i], i);
    }

    const QList<QByteArrayView> dataLines = lineViews(dataText);
    // Where each logging variable stood in the old file, for lines the backup cannot fill.
    QList<qsizetype> oldColumn(loggingVariables.size(), -1);
    Fields old, backup;
    if (dataLines.size() > 1) {
        splitFields(dataLines[1], old);
        for (qsizetype v = 0; v < variableNames.size(); ++v)
            for (qsizetype c = 1; c < old.size(); ++c)
                if (old[c] == variableNames[v]) {
                    oldColumn[v] = c;
                    break;
                }
    }
    TimeIndex dataLineOfTime;
    for (qsizetype i = 2; i < dataLines.size(); ++i) {
        const QByteArrayView line = dataLines[i];
        const qsizetype end = line.indexOf(delimiterOf(line));
        dataLineOfTime.addFirst(end < 0 ? line : line.first(end), i);
    }

    // A poll whose backup line was written but whose data-file line was not (a crash between the
    // two, a full disk) is taken from the backup, so that every second of the backup is in the
    // data file. Only a whole line of today's backup counts: a line cut off by a crash would put
    // a cut value in the file, and a backup not yet restarted today holds another day's times.
    const bool backupOfToday = !backupLines.isEmpty() && backupLines[0] == dateLine.toUtf8();
    const qsizetype backupWidth =
        backupLines.size() > 1 ? backupLines[1].count(delimiterOf(backupLines[1])) + 1 : 0;
    const QByteArray pollTime = pollValues.value(0).toUtf8();
    const auto onlyInBackup = [&](qsizetype i) {
        const QByteArrayView time = backupTimes[i];
        const QByteArrayView line = backupLines[i];
        return secondOfDay(time) >= 0 && backupLineOfTime.find(time) == i &&
               dataLineOfTime.find(time) < 0 && time != pollTime &&
               line.count(delimiterOf(line)) + 1 == backupWidth;
    };

    const QByteArray& lineEnd = textfile::lineEnd();
    const QByteArray separator = delimiter.toUtf8();
    const QByteArray na = kNA.toUtf8();
    QByteArray out;
    {
        ByteWriter w(out, dataText.size() + dataText.size() / 2 + 256);
        w.put(dateLine.toUtf8() + lineEnd);
        w.put(kUtcTimeColumn.toUtf8());
        for (const QByteArray& name : std::as_const(variableNames)) {
            w.put(separator);
            w.put(name);
        }
        w.put(lineEnd);

        // Backup lines up to `placed` have had their turn. The backup holds the polls in the
        // order they came, the data file mostly a part of them in the same order: a backup-only
        // line goes in before the data line that follows it in the backup, which keeps the order
        // of the day even across midnight UTC, where the times start again from 00:00:00.
        qsizetype placed = 1;
        const auto putBackupLinesBefore = [&](qsizetype end) {
            if (!backupOfToday || end <= placed)
                return;
            for (qsizetype i = placed + 1; i < end; ++i) {
                if (!onlyInBackup(i))
                    continue;
                splitFields(backupLines[i], backup, lastBackupColumn);
                w.put(backupTimes[i]);
                for (qsizetype v = 0; v < variableNames.size(); ++v) {
                    w.put(separator);
                    const qsizetype b = backupColumn[v];
                    w.put(b > 0 && b < backup.size() ? backup[b] : QByteArrayView(na));
                }
                w.put(lineEnd);
            }
            placed = end;
        };

        for (qsizetype i = 2; i < dataLines.size(); ++i) {
            const QByteArrayView line = dataLines[i];
            if (line.trimmed().isEmpty())
                continue;
            splitFields(line, old);
            const QByteArrayView time = old.front();
            backup.clear();
            const qsizetype at = backupLineOfTime.find(time);
            putBackupLinesBefore(at);
            if (at >= 0)
                splitFields(backupLines[at], backup, lastBackupColumn);
            w.put(time);
            for (qsizetype v = 0; v < variableNames.size(); ++v) {
                w.put(separator);
                const qsizetype b = backupColumn[v];
                const qsizetype o = oldColumn[v];
                if (b > 0 && b < backup.size())
                    w.put(backup[b]);
                else if (o > 0 && o < old.size())
                    w.put(old[o]);
                else
                    w.put(na);
            }
            w.put(lineEnd);
        }
        putBackupLinesBefore(backupLines.size());
        w.put(pollValues.join(delimiter).toUtf8() + lineEnd);
    }
    return out;
}

QByteArray convertedDelimiters(const QByteArray& content, const QString& from, const QString& to)
{
    const QList<QByteArrayView> lines = lineViews(content);
    if (lines.isEmpty())
        return content;
    // The first line goes back as it came, line end included.
    const qsizetype firstEnd = content.indexOf('\n');
    QByteArray out = firstEnd < 0 ? content + textfile::lineEnd() : content.left(firstEnd + 1);
    out.reserve(content.size() + content.size() / 8);
    const QByteArray oldDelimiter = from.toUtf8();
    const QByteArray newDelimiter = to.toUtf8();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Splitting at one delimiter and joining with the other is replacing it.
        out += lines[i].toByteArray().replace(oldDelimiter, newDelimiter);
        out += textfile::lineEnd();
    }
    return out;
}

DataFileWriter::DataFileWriter(const ValueTable& values, const QORD& record, LogClock clock)
    : values_(values), record_(record), clock_(clock),
      utcTime_(utcTimeOf(values.value(QStringLiteral("timeStamp"), kNA))),
      localTime_(utcTime_ == kNA ? kNA : localTimeOf(utcTime_, clock.utcOffsetSecs)),
      dateLine_(clock.today.toString(QStringLiteral("dd/MM/yyyy")))
{
}

QString DataFileWriter::delimiter() const
{
    return record_.dataFormat == QStringLiteral("tab delimited") ? QStringLiteral("\t")
                                                                 : QStringLiteral(",");
}

QString DataFileWriter::dateLine() const
{
    return dateLine_;
}

QString DataFileWriter::backupFilePath() const
{
    return record_.instrumentDataFolder() + QStringLiteral("backup.txt");
}

QString DataFileWriter::graphFilePath() const
{
    return record_.instrumentDataFolder() + QStringLiteral("graphFile.txt");
}

QString DataFileWriter::dataFilePath() const
{
    return record_.dataFilepath + clock_.today.toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral(".txt");
}

QStringList DataFileWriter::backupColumns() const
{
    return QStringList{kUtcTimeColumn} + record_.storedVariableOptions;
}

QStringList DataFileWriter::dataColumns() const
{
    return QStringList{kUtcTimeColumn} + record_.loggingVariables;
}

QByteArray DataFileWriter::joinedLine(const QStringList& fields) const
{
    return fields.join(delimiter()).toUtf8() + textfile::lineEnd();
}

QStringList DataFileWriter::createNewValueLine_datafile(const QStringList& variableArray,
                                                        const QString& timestampValue) const
{
    QStringList line{timestampValue};
    for (const QString& name : variableArray) {
        if (name == kUtcTimeColumn || name == kGraphTimeColumn)
            continue;
        line.append(name == kLocalTimeColumn ? localTime_ : values_.value(name, kNA));
    }
    return line;
}

bool DataFileWriter::writeOrAppendToFile(bool removeFileCheck, bool notExisting, bool dateLine,
                                         const QString& filepath, const QStringList& variableArray,
                                         const QStringList& valueArray)
{
    const QByteArray valueLine = joinedLine(valueArray);
    const QByteArray date = dateLine ? this->dateLine().toUtf8() : QByteArray();
    QByteArray fresh;
    if (dateLine)
        fresh += date + textfile::lineEnd();
    fresh += joinedLine(variableArray) + valueLine;
    // A request held behind a conversion runs later against whatever the file holds then, so it
    // decides again: a file already started today only gets the line.
    const auto startOrAppend =
        [filepath, date, fresh,
         valueLine](const std::optional<QByteArray>& present) -> std::optional<QByteArray> {
        if (present && !date.isEmpty() && startsWithLine(*present, date))
            return withLineEnd(*present) + valueLine;
        return restartForTheDay(filepath, present, date, fresh, valueLine);
    };

    DataFileOwner& owner = DataFileOwner::instance();
    if (removeFileCheck) {
        const std::optional<QString> first = firstLine(filepath);
        if (first && *first == this->dateLine()) {
            owner.append(filepath, valueLine);
            return false;
        }
        owner.replace(filepath, startOrAppend);
        return first.has_value();
    }
    if (notExisting)
        owner.replace(filepath, startOrAppend);
    else
        owner.append(filepath, valueLine);
    return false;
}

void DataFileWriter::appendToFile(const QString& dataFilepath, const QStringList& valueArray)
{
    DataFileOwner::instance().append(dataFilepath, joinedLine(valueArray));
}

void DataFileWriter::rebuildDataFile(const QStringList& valueArray)
{
    const QByteArray backupText = textfile::readBytes(backupFilePath());
    const QStringList options = record_.storedVariableOptions;
    const QStringList variables = record_.loggingVariables;
    const QString date = dateLine();
    const QString separator = delimiter();
    DataFileOwner::instance().replace(
        dataFilePath(), [=](const std::optional<QByteArray>& present) -> std::optional<QByteArray> {
            return rebuiltDataFile(backupText, present.value_or(QByteArray()), options, variables,
                                   date, separator, valueArray);
        });
}

void DataFileWriter::writeBackupFile()
{
    guarded(Recording::Full, [&] {
        // The daily check finds a missing file as well: it is started like one of another day.
        const QStringList columns = backupColumns();
        writeOrAppendToFile(true, false, true, backupFilePath(), columns,
                            createNewValueLine_datafile(columns, utcTime_));
    });
}

bool DataFileWriter::writeGraphFile(bool graphTimeLocal)
{
    bool restarted = false;
    guarded(Recording::Full, [&] {
        const QString graphTime = graphTimeLocal ? localTime_ : utcTime_;
        restarted = writeOrAppendToFile(true, false, true, graphFilePath(), graphColumns(),
                                        createNewValueLine_datafile(graphColumns(), graphTime));
    });
    return restarted;
}

void DataFileWriter::writeDataFile(bool& changedStoredVariables)
{
    const QString path = dataFilePath();
    const QStringList columns = dataColumns();
    const QStringList line = createNewValueLine_datafile(columns, utcTime_);
    // A line that could not be written is still in the backup, from where the rebuild takes
    // every time the data file lacks; asking for one brings it back once the file can be written.
    if (!QFileInfo::exists(path)) {
        // A file made now already has the new columns, but the flag stays: the next poll
        // rebuilds, which then adds only what the backup has beyond it.
        if (!guarded(Recording::Full,
                     [&] { writeOrAppendToFile(false, true, true, path, columns, line); }))
            changedStoredVariables = true;
        return;
    }
    if (!changedStoredVariables) {
        if (!guarded(Recording::Full, [&] { appendToFile(path, line); }))
            changedStoredVariables = true;
        return;
    }
    const QString rebuildFailure = failureText([&] { rebuildDataFile(line); });
    if (rebuildFailure.isEmpty()) {
        changedStoredVariables = false;
        return;
    }
    // A rebuild needs room for a second copy of the file, an append only for its line: on a disk
    // that nearly full, the old file stays in use with its own columns, and the next poll tries
    // the rebuild again. Throws when even the line cannot be written.
    record(Recording::Full, rebuildFailure);
    QStringList present = headerColumns(path);
    if (present.isEmpty())
        present = columns;
    appendToFile(path, createNewValueLine_datafile(present, utcTime_));
}

DataFileWriter::PollOutcome DataFileWriter::logPoll(bool loggingEnabled, bool graphTimeLocal,
                                                    bool& changedStoredVariables,
                                                    const std::function<void()>& afterGraphFile)
{
    // The failures of a full disk stop when it has room again, and no later error may come to
    // carry the news that log lines were lost; a poll, which writes files anyway, tells it.
    errorlog::writePendingNotice();
    PollOutcome outcome;
    writeBackupFile();
    outcome.graphRestarted = writeGraphFile(graphTimeLocal);
    if (afterGraphFile)
        guarded(Recording::Full, afterGraphFile);
    if (loggingEnabled)
        guarded(Recording::Full, [&] { writeDataFile(changedStoredVariables); });
    return outcome;
}
