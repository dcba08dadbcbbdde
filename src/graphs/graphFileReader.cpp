#include "graphs/graphFileReader.h"

#include "errors/errorLog.h"
#include "errors/logCategories.h"
#include "graphs/graphRules.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <array>
#include <cstring>
#include <limits>
#include <thread>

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
        // A reading's text is a few characters: held in one number, it is found without
        // hashing or comparing bytes.
        constexpr qsizetype kShortest = 8;
        if (length < kShortest) {
            quint64 key = quint64(length) << 56;
            for (qsizetype i = 0; i < length; ++i)
                key |= quint64(static_cast<unsigned char>(at[i])) << (8 * i);
            const auto found = short_.constFind(key);
            if (found != short_.constEnd())
                return found.value();
            QString value = QString::fromUtf8(at, length);
            short_.insert(key, value);
            return value;
        }
        const QByteArray key = QByteArray::fromRawData(at, length);
        const auto found = pool_.constFind(key);
        if (found != pool_.constEnd())
            return found.value();
        QString value = QString::fromUtf8(at, length);
        pool_.insert(QByteArray(at, length), value);
        return value;
    }

private:
    QHash<quint64, QString> short_;
    QHash<QByteArray, QString> pool_;
};

void addRow(GraphFileReader::Update& update, const char* line, qsizetype length,
            const QString& path, int lineNumber, TextPool& values)
{
    GraphFileColumns& rows = update.rows;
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
    qint32 seconds = graph::kBadTime;
    int count = 0;
    const char* at = line;
    while (count < kFields) {
        const char* stop =
            static_cast<const char*>(std::memchr(at, separator, std::size_t(end - at)));
        const char* fieldEnd = stop ? stop : end;
        if (count == 0) {
            const QByteArrayView time(at, fieldEnd - at);
            seconds = graph::clockSecondsOf(time);
            fields[count] = graph::timeFieldText(time, seconds);
        } else {
            fields[count] = values.text(at, fieldEnd - at);
        }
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
    if (seconds == graph::kBadTime) {
        update.skipped.push_back(
            {lineNumber, QByteArray(line, length),
             errorText(TesselError(kind::ValueError,
                                   QStringLiteral("line %1 of %2 is skipped: time data '%3' does "
                                                  "not match format '%H:%M:%S'")
                                       .arg(lineNumber)
                                       .arg(path, fields[0])))});
        return;
    }
    rows.times.append(std::move(fields[0]));
    rows.GHI.append(std::move(fields[1]));
    rows.DNI.append(std::move(fields[2]));
    rows.DHI.append(std::move(fields[3]));
}

bool sameText(const QString& known, QByteArrayView text)
{
    if (known.size() != text.size())
        return known == QString::fromUtf8(text);
    const QChar* chars = known.constData();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80)
            return known == QString::fromUtf8(text);
        if (chars[i].unicode() != byte)
            return false;
    }
    return true;
}

// One column of a whole read that takes over the texts of an earlier read while they agree.
// A cache line each: the columns of one read are made on threads of their own, and counters
// of two of them in one line would slow both down many times over.
class alignas(64) SharingColumn {
public:
    explicit SharingColumn(const QStringList& known) : known_(known) {}

    // True when the text was shared with the earlier read's in the same place.
    bool shares(QByteArrayView text)
    {
        if (!sharing_)
            return false;
        if (shared_ < known_.size() && sameText(known_[shared_], text)) {
            ++shared_;
            return true;
        }
        sharing_ = false;
        // Room for the rows of the earlier read at once; a file that grew since grows on.
        made_ = known_.first(shared_);
        made_.reserve(known_.size());
        return false;
    }
    void add(QByteArrayView text)
    {
        if (!shares(text))
            made_.append(QString::fromUtf8(text));
    }
    void append(const QString& text) { made_.append(text); }

    QStringList take()
    {
        if (!sharing_)
            return std::move(made_);
        return shared_ == known_.size() ? known_ : known_.first(shared_);
    }

protected:
    const QStringList& known_;
    QStringList made_;

private:
    qsizetype shared_ = 0;
    bool sharing_ = true;
};

// The time column: the times after the start shared in place come from the program's one
// table of clock texts, so a change of time base, which moves every time by whole seconds,
// makes no string of its own for them either.
class TimeSharingColumn : public SharingColumn {
public:
    using SharingColumn::SharingColumn;

    // The n rows of the read, row j's time text and seconds being rowAt(j). Those after the
    // start shared in place are made on two threads for a day's file, each writing its half of
    // the column.
    template <class RowAt> void addAll(qsizetype n, RowAt rowAt)
    {
        qsizetype j = 0;
        while (j < n && shares(rowAt(j).first))
            ++j;
        if (j == n)
            return;
        made_.resize(n);
        QString* out = made_.data();
        auto make = [&](qsizetype from, qsizetype to) {
            for (qsizetype k = from; k < to; ++k) {
                const auto [text, seconds] = rowAt(k);
                out[k] = graph::timeFieldText(text, seconds);
            }
        };
        constexpr qsizetype kSplitRows = 10000; // below, a thread costs more than it saves
        if (n - j < kSplitRows) {
            make(j, n);
            return;
        }
        const qsizetype middle = j + (n - j) / 2;
        std::jthread second(make, middle, n);
        make(j, middle);
    }
};

// The separator addRow splits a line at: a comma when it has one, else a tab; 0 for neither.
char separatorOf(QByteArrayView line)
{
    const char* begin = line.data();
    const auto length = std::size_t(line.size());
    return std::memchr(begin, ',', length) ? ',' : (std::memchr(begin, '\t', length) ? '\t' : 0);
}

} // namespace

struct GraphReadBuilder::Columns {
    explicit Columns(const GraphFileColumns& earlier)
        : known(earlier), times(known.times), GHI(known.GHI), DNI(known.DNI), DHI(known.DHI)
    {
    }
    // Held, so that the texts shared stay alive and unchanged whatever the caller does.
    const GraphFileColumns known;
    TimeSharingColumn times;
    SharingColumn GHI;
    SharingColumn DNI;
    SharingColumn DHI;
    std::vector<qint32> seconds;
    // Where each row's texts lie; they are made in finish(), which may run on another thread
    // while the bytes are written.
    struct Row {
        const char* time;
        const char* values; // the three, one separator apart
        std::array<quint16, kFields> lengths;
    };
    std::vector<Row> rows;
    // The rows of the pieces appended, each piece's after those before it.
    std::vector<std::unique_ptr<Columns>> following;
};

GraphReadBuilder::GraphReadBuilder(const GraphFileColumns& known)
    : columns_(std::make_unique<Columns>(known))
{
}

GraphReadBuilder::~GraphReadBuilder() = default;
GraphReadBuilder::GraphReadBuilder(GraphReadBuilder&&) noexcept = default;
GraphReadBuilder& GraphReadBuilder::operator=(GraphReadBuilder&&) noexcept = default;

GraphReadBuilder GraphReadBuilder::following(qsizetype rows)
{
    GraphReadBuilder piece{GraphFileColumns()};
    piece.lines_ = kHeadingLines;
    piece.columns_->rows.reserve(std::size_t(rows));
    piece.columns_->seconds.reserve(std::size_t(rows));
    return piece;
}

void GraphReadBuilder::append(GraphReadBuilder&& piece)
{
    ordinary_ = ordinary_ && piece.ordinary_ && lines_ >= kHeadingLines;
    if (!ordinary_)
        return;
    lines_ += piece.lines_ - kHeadingLines;
    // Kept as they are, and taken in order by finish(), on the thread that runs it.
    columns_->following.push_back(std::move(piece.columns_));
}

void GraphReadBuilder::addLine(QByteArrayView line)
{
    if (!ordinary_)
        return;
    if (lines_ < kHeadingLines) {
        ++lines_;
        return;
    }
    // As addRow splits it; a line addRow would log or refuse is left to it.
    const char separator = separatorOf(line);
    if (!separator) {
        ordinary_ = false;
        return;
    }
    const char* at = line.data();
    const char* const end = at + line.size();
    QByteArrayView fields[kFields];
    int count = 0;
    while (count < kFields) {
        const char* stop =
            static_cast<const char*>(std::memchr(at, separator, std::size_t(end - at)));
        const char* fieldEnd = stop ? stop : end;
        fields[count++] = QByteArrayView(at, fieldEnd - at);
        if (!stop)
            break;
        at = stop + 1;
    }
    if (count < kFields) {
        ordinary_ = false;
        return;
    }
    addRow(fields[0], graph::clockSecondsOf(fields[0]), fields[1], fields[2], fields[3]);
}

void GraphReadBuilder::addRow(QByteArrayView time, int seconds, QByteArrayView ghi,
                              QByteArrayView dni, QByteArrayView dhi)
{
    if (!ordinary_)
        return;
    if (lines_ < kHeadingLines) {
        // Not a sample line where the file has it: read as an ordinary read reads it.
        ordinary_ = false;
        return;
    }
    ++lines_;
    if (seconds == graph::kBadTime) {
        // Skipped and logged by an ordinary read.
        ordinary_ = false;
        return;
    }
    constexpr qsizetype kLongest = std::numeric_limits<quint16>::max();
    if (time.size() > kLongest || ghi.size() > kLongest || dni.size() > kLongest ||
        dhi.size() > kLongest || dni.data() != ghi.data() + ghi.size() + 1 ||
        dhi.data() != dni.data() + dni.size() + 1) {
        // Not the line of a graph file as this program reads them: left to an ordinary read.
        ordinary_ = false;
        return;
    }
    Columns& c = *columns_;
    if (c.rows.capacity() == 0) {
        // Room for the rows of the earlier read at once, when the rows come here at all.
        c.rows.reserve(std::size_t(c.known.size()));
        c.seconds.reserve(std::size_t(c.known.size()));
    }
    c.seconds.push_back(seconds);
    c.rows.push_back({time.data(), ghi.data(),
                      {quint16(time.size()), quint16(ghi.size()), quint16(dni.size()),
                       quint16(dhi.size())}});
}

std::optional<GraphFileReader::Update> GraphReadBuilder::finish(const QString& path,
                                                                const QByteArray& content)
{
    if (!ordinary_)
        return std::nullopt;
    GraphFileReader::Update update;
    update.whole = true;
    Columns& c = *columns_;
    std::vector<const Columns*> pieces{&c};
    for (const std::unique_ptr<Columns>& piece : c.following)
        pieces.push_back(piece.get());
    // The four columns share nothing but the rows they read, so each is made on a thread of
    // its own: a day's file is a few hundred thousand texts to compare or make.
    {
        std::array<std::jthread, kFields - 1> values;
        for (int i = 0; i < kFields - 1; ++i) {
            SharingColumn* columns[] = {&c.GHI, &c.DNI, &c.DHI};
            values[std::size_t(i)] = std::jthread([&pieces, i, column = columns[i]] {
                for (const Columns* piece : pieces)
                    for (const Columns::Row& row : piece->rows) {
                        const char* value = row.values;
                        for (int k = 0; k < i; ++k)
                            value += row.lengths[std::size_t(k + 1)] + 1;
                        column->add(QByteArrayView(value, row.lengths[std::size_t(i + 1)]));
                    }
            });
        }
        std::vector<qsizetype> starts; // of each piece's rows among all
        qsizetype n = 0;
        for (const Columns* piece : pieces) {
            starts.push_back(n);
            n += qsizetype(piece->rows.size());
        }
        c.times.addAll(n, [&](qsizetype j) {
            std::size_t p = pieces.size() - 1;
            while (starts[p] > j)
                --p;
            const std::size_t at = std::size_t(j - starts[p]);
            const Columns::Row& row = pieces[p]->rows[at];
            return std::pair(QByteArrayView(row.time, row.lengths[0]), pieces[p]->seconds[at]);
        });
    }
    c.rows = {};
    for (const std::unique_ptr<Columns>& piece : c.following)
        c.seconds.insert(c.seconds.end(), piece->seconds.begin(), piece->seconds.end());
    c.following.clear();
    update.rows.times = c.times.take();
    update.rows.GHI = c.GHI.take();
    update.rows.DNI = c.DNI.take();
    update.rows.DHI = c.DHI.take();
    update.timeSeconds = std::move(c.seconds);
    // A last line without its line end may still be growing: the next read starts over.
    if (content.isEmpty() || content.endsWith('\n')) {
        GraphFileReader::FileMark mark;
        mark.path = path;
        mark.size = content.size();
        mark.lines = lines_;
        mark.head = content.first(qMin<qint64>(kHeadBytes, mark.size));
        const qsizetype tail = qMin<qint64>(kTailBytes, mark.size);
        mark.tail = content.sliced(mark.size - tail, tail);
        update.mark = std::move(mark);
    }
    return update;
}

std::optional<GraphFileReader::Update> GraphFileReader::wholeRead(const QString& path,
                                                                  const QByteArray& content,
                                                                  const GraphFileColumns& known)
{
    GraphReadBuilder read(known);
    const char* bytes = content.constData();
    const qsizetype size = content.size();
    qsizetype pos = 0;
    while (pos < size) {
        const char* nl =
            static_cast<const char*>(std::memchr(bytes + pos, '\n', std::size_t(size - pos)));
        const qsizetype lineEnd = nl ? nl - bytes : size;
        qsizetype length = lineEnd - pos;
        if (length > 0 && bytes[pos + length - 1] == '\r')
            --length;
        read.addLine(QByteArrayView(bytes + pos, length));
        pos = nl ? lineEnd + 1 : size;
    }
    return read.finish(path, content);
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
            addRow(update, bytes + pos, length, path, mark.lines, values);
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
        const qsizetype n = columns_.size() + update.rows.size();
        for (QStringList* column : {&columns_.times, &columns_.GHI, &columns_.DNI, &columns_.DHI})
            graph::roomFor(*column, n);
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
