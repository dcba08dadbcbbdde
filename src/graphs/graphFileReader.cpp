#include "graphs/graphFileReader.h"

#include "errors/errorLog.h"
#include "errors/logCategories.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cstring>

namespace {

// Enough of the file's start to hold the date line, the column names and the first samples,
// and enough before the read end to hold the last sample: any rewrite of the file changes one
// of them (the date of a new day, the times of a shift between UTC and local time).
constexpr qsizetype kHeadBytes = 256;
constexpr qsizetype kTailBytes = 64;
constexpr int kHeadingLines = 2;
constexpr int kFields = 4;

QByteArray readAt(QFile& f, qint64 at, qint64 length)
{
    if (length <= 0 || !f.seek(at))
        return {};
    return f.read(length);
}

// Whether the file is the one read last time with lines appended since.
bool appendsTo(const GraphFileReader::FileMark& mark, const QString& path, QFile& f, qint64 size,
               const QDateTime& birth)
{
    if (mark.path != path || size < mark.size)
        return false;
    if (mark.birth.isValid() && birth.isValid() && mark.birth != birth)
        return false;
    return readAt(f, 0, mark.head.size()) == mark.head &&
           readAt(f, mark.size - mark.tail.size(), mark.tail.size()) == mark.tail;
}

// A day's readings repeat (every night sample reads "0.0", and a reading to a tenth takes a
// few thousand values in a day), so equal value texts of one read share one string: a whole
// day's file then costs a fraction of the memory it would as one string per field.
class TextPool {
public:
    QString text(const char* at, qsizetype length)
    {
        const QByteArray key = QByteArray::fromRawData(at, length);
        const auto found = pool_.constFind(key);
        if (found != pool_.constEnd())
            return found.value();
        QString value = QString::fromUtf8(at, length);
        pool_.insert(QByteArray(at, length), value);
        return value;
    }

private:
    QHash<QByteArray, QString> pool_;
};

void addRow(GraphFileColumns& rows, const char* line, qsizetype length, const QString& path,
            int lineNumber, TextPool& values)
{
    const char* end = line + length;
    const char separator = std::memchr(line, ',', std::size_t(length))
                               ? ','
                               : (std::memchr(line, '\t', std::size_t(length)) ? '\t' : 0);
    if (!separator) {
        qCDebug(lcGraphs) << path << "line" << lineNumber << "has neither separator";
        record(Recording::Logged, QStringLiteral("unknown datafile format"));
        return;
    }
    QString fields[kFields];
    int count = 0;
    const char* at = line;
    while (count < kFields) {
        const char* stop =
            static_cast<const char*>(std::memchr(at, separator, std::size_t(end - at)));
        const char* fieldEnd = stop ? stop : end;
        fields[count] = count == 0 ? QString::fromUtf8(at, fieldEnd - at)
                                   : values.text(at, fieldEnd - at);
        ++count;
        if (!stop)
            break;
        at = stop + 1;
    }
    if (count < kFields)
        throw TesselError(kind::IndexError,
                          QStringLiteral("line %1 of %2 holds %3 of the fields time, GHI, DNI, DHI")
                              .arg(lineNumber)
                              .arg(path)
                              .arg(count));
    rows.times.append(std::move(fields[0]));
    rows.GHI.append(std::move(fields[1]));
    rows.DNI.append(std::move(fields[2]));
    rows.DHI.append(std::move(fields[3]));
}

// One column of a whole read that takes over the texts of an earlier read while they agree.
class SharingColumn {
public:
    explicit SharingColumn(const QStringList& known) : known_(known) {}

    void add(const char* text, qsizetype length)
    {
        if (sharing_) {
            if (shared_ < known_.size() && sameText(known_[shared_], text, length)) {
                ++shared_;
                return;
            }
            sharing_ = false;
            made_ = known_.first(shared_);
        }
        made_.append(QString::fromUtf8(text, length));
    }

    QStringList take()
    {
        if (!sharing_)
            return std::move(made_);
        return shared_ == known_.size() ? known_ : known_.first(shared_);
    }

private:
    static bool sameText(const QString& known, const char* text, qsizetype length)
    {
        if (known.size() != length)
            return known == QString::fromUtf8(text, length);
        const QChar* chars = known.constData();
        for (qsizetype i = 0; i < length; ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            if (byte >= 0x80)
                return known == QString::fromUtf8(text, length);
            if (chars[i].unicode() != byte)
                return false;
        }
        return true;
    }

    const QStringList& known_;
    qsizetype shared_ = 0;
    bool sharing_ = true;
    QStringList made_;
};

} // namespace

std::optional<GraphFileReader::Update> GraphFileReader::wholeRead(const QString& path,
                                                                  const QByteArray& content,
                                                                  const GraphFileColumns& known)
{
    SharingColumn columns[kFields] = {SharingColumn(known.times), SharingColumn(known.GHI),
                                      SharingColumn(known.DNI), SharingColumn(known.DHI)};
    FileMark mark;
    mark.path = path;
    const char* bytes = content.constData();
    const qsizetype size = content.size();
    qsizetype pos = 0;
    bool endsInWholeLine = true;
    while (pos < size) {
        const char* nl =
            static_cast<const char*>(std::memchr(bytes + pos, '\n', std::size_t(size - pos)));
        const qsizetype lineEnd = nl ? nl - bytes : size;
        qsizetype length = lineEnd - pos;
        if (length > 0 && bytes[pos + length - 1] == '\r')
            --length;
        ++mark.lines;
        if (mark.lines > kHeadingLines) {
            // As addRow splits it; a line addRow would log or refuse is left to it.
            const char* line = bytes + pos;
            const char* end = line + length;
            const char separator = std::memchr(line, ',', std::size_t(length))
                                       ? ','
                                       : (std::memchr(line, '\t', std::size_t(length)) ? '\t' : 0);
            if (!separator)
                return std::nullopt;
            const char* at = line;
            int count = 0;
            const char* starts[kFields];
            qsizetype lengths[kFields];
            while (count < kFields) {
                const char* stop =
                    static_cast<const char*>(std::memchr(at, separator, std::size_t(end - at)));
                const char* fieldEnd = stop ? stop : end;
                starts[count] = at;
                lengths[count++] = fieldEnd - at;
                if (!stop)
                    break;
                at = stop + 1;
            }
            if (count < kFields)
                return std::nullopt;
            for (int i = 0; i < kFields; ++i)
                columns[i].add(starts[i], lengths[i]);
        }
        if (!nl) {
            endsInWholeLine = false;
            break;
        }
        pos = lineEnd + 1;
    }
    mark.size = pos;

    Update update;
    update.whole = true;
    update.rows.times = columns[0].take();
    update.rows.GHI = columns[1].take();
    update.rows.DNI = columns[2].take();
    update.rows.DHI = columns[3].take();
    if (endsInWholeLine) {
        mark.head = content.first(qMin<qint64>(kHeadBytes, mark.size));
        const qsizetype tail = qMin<qint64>(kTailBytes, mark.size);
        mark.tail = content.sliced(mark.size - tail, tail);
        update.mark = std::move(mark);
    }
    return update;
}

GraphFileReader::Update GraphFileReader::readUpdate(const QString& path)
{
    QFile f(path);
    if (!f.exists())
        throw TesselError(kind::FileNotFoundError, QStringLiteral("no graph file %1").arg(path));
    if (!f.open(QIODevice::ReadOnly))
        throw TesselError(kind::OSError,
                          QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    const qint64 size = f.size();
    const QDateTime birth = QFileInfo(path).birthTime();

    Update update;
    FileMark mark;
    if (incremental_ && mark_ && appendsTo(*mark_, path, f, size, birth)) {
        mark = *mark_;
    } else {
        update.whole = true;
        mark.path = path;
    }
    mark.birth = birth;
    if (!f.seek(mark.size))
        throw TesselError(kind::OSError,
                          QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw TesselError(kind::OSError,
                          QStringLiteral("cannot read %1: %2").arg(path, f.errorString()));

    // Room for every line at once: a day's columns grown one row at a time would keep up to
    // twice the room they need.
    const qsizetype expected = data.count('\n') + 1;
    update.rows.times.reserve(expected);
    update.rows.GHI.reserve(expected);
    update.rows.DNI.reserve(expected);
    update.rows.DHI.reserve(expected);
    TextPool values;

    const char* bytes = data.constData();
    qsizetype pos = 0;
    bool endsInWholeLine = true;
    while (pos < data.size()) {
        const char* nl = static_cast<const char*>(
            std::memchr(bytes + pos, '\n', std::size_t(data.size() - pos)));
        const qsizetype lineEnd = nl ? nl - bytes : data.size();
        qsizetype length = lineEnd - pos;
        if (length > 0 && bytes[pos + length - 1] == '\r')
            --length;
        ++mark.lines;
        if (mark.lines > kHeadingLines)
            addRow(update.rows, bytes + pos, length, path, mark.lines, values);
        if (!nl) {
            endsInWholeLine = false;
            break;
        }
        pos = lineEnd + 1;
    }
    mark.size += pos;

    // A last line without its line end may still be growing: the next read starts over.
    if (endsInWholeLine) {
        if (update.whole || mark.head.size() < kHeadBytes)
            mark.head = readAt(f, 0, qMin<qint64>(kHeadBytes, mark.size));
        mark.tail = readAt(f, mark.size - qMin<qint64>(kTailBytes, mark.size),
                           qMin<qint64>(kTailBytes, mark.size));
        update.mark = std::move(mark);
    }
    return update;
}

void GraphFileReader::apply(Update&& update)
{
    if (update.whole) {
        columns_ = std::move(update.rows);
    } else if (update.rows.size() > 0) {
        columns_.times.append(update.rows.times);
        columns_.GHI.append(update.rows.GHI);
        columns_.DNI.append(update.rows.DNI);
        columns_.DHI.append(update.rows.DHI);
    }
    mark_ = std::move(update.mark);
}

void GraphFileReader::setIncremental(bool on)
{
    incremental_ = on;
    if (!on)
        mark_.reset();
}

void GraphFileReader::forget()
{
    mark_.reset();
}
