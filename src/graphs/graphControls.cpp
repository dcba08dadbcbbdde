#include "graphs/graphControls.h"

#include "errors/errorLog.h"
#include "graphs/graphRules.h"
#include "records/textFiles.h"

#include <QThread>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

// The heading lines of a graph file: its date and its column names.
constexpr int kHeadingLines = 2;
constexpr int kFieldsKept = 4;
// "HH:MM:SS" as the conversion writes every time.
constexpr qsizetype kClockBytes = 8;

struct LineFields {
    char separator = ',';
    int found = 0;
    std::array<QByteArrayView, kFieldsKept> fields;
};

// The first four fields of a sample line, split at its comma, or at its tab when it has no comma.
LineFields splitFields(QByteArrayView line)
{
    LineFields f;
    const char* const begin = line.data();
    const char* const end = begin + line.size();
    f.separator = line.isEmpty() || !std::memchr(begin, ',', size_t(line.size())) ? '\t' : ',';
    const char* at = begin;
    while (f.found < kFieldsKept) {
        // An empty line has no data pointer, which memchr must not be given even for no bytes.
        const char* stop = at == end ? nullptr
                                     : static_cast<const char*>(
                                           std::memchr(at, f.separator, size_t(end - at)));
        const char* fieldEnd = stop ? stop : end;
        f.fields[size_t(f.found++)] = QByteArrayView(at, fieldEnd - at);
        if (!stop)
            break;
        at = stop + 1;
    }
    return f;
}

int wrappedSecs(int secs)
{
    constexpr int day = graph::kSecondsPerDay;
    // A time of the day moved by less than a day, without the divisions.
    if (secs >= 0 && secs < day)
        return secs;
    if (secs < 0 && secs >= -day)
        return secs + day;
    if (secs >= day && secs < 2 * day)
        return secs - day;
    return ((secs % day) + day) % day;
}

// "HH:MM:SS" of a time within the day.
void writeClock(char* out, int s)
{
    const int h = s / 3600;
    const int m = s / 60 % 60;
    const int sec = s % 60;
    out[0] = char('0' + h / 10);
    out[1] = char('0' + h % 10);
    out[2] = ':';
    out[3] = char('0' + m / 10);
    out[4] = char('0' + m % 10);
    out[5] = ':';
    out[6] = char('0' + sec / 10);
    out[7] = char('0' + sec % 10);
}

// Writes the line of `f` with its time replaced by `shifted` at `out`, and returns its end.
char* writeShifted(const LineFields& f, int shifted, char* out)
{
    writeClock(out, shifted);
    out += kClockBytes;
    *out++ = f.separator;
    // The three values lie side by side in the line, separators included.
    const char* valuesBegin = f.fields[1].data();
    const qsizetype valuesSize = f.fields[3].data() + f.fields[3].size() - valuesBegin;
    std::memcpy(out, valuesBegin, size_t(valuesSize));
    return out + valuesSize;
}

// Writes the shifted line at `out` (which has room for the line plus the longer time) and returns
// its end; nullptr, with nothing of use written, for a line the conversion must refuse. `f` gets
// the line's fields and `shifted` its new time.
char* writeShiftedLine(QByteArrayView line, int shiftSecs, char* out, LineFields& f, int& shifted)
{
    f = splitFields(line);
    if (f.found < kFieldsKept)
        return nullptr;
    const qint32 time = graph::clockSecondsOf(f.fields[0]);
    if (time == graph::kBadTime)
        return nullptr;
    shifted = wrappedSecs(time + shiftSecs);
    return writeShifted(f, shifted, out);
}

// The line at `at` (the file ends at `end`) split as splitFields splits it, in one walk over its
// bytes, when it is a line as the graph writes them: "HH:MM:SS," and three more fields. `nl` gets
// its line end (nullptr: the file's end). False for any other line, which takes the long way.
bool splitWrittenLine(const char* at, const char* end, LineFields& f, int& time, const char*& nl)
{
    if (end - at <= kClockBytes || at[kClockBytes] != ',')
        return false;
    const qint32 t = graph::clockSecondsOf(QByteArrayView(at, kClockBytes));
    if (t == graph::kBadTime)
        return false;
    const char* starts[kFieldsKept - 1];
    const char* stops[kFieldsKept - 1];
    const char* q = at + kClockBytes + 1;
    for (int i = 0; i < kFieldsKept - 1; ++i) {
        starts[i] = q;
        while (q < end && *q != ',' && *q != '\n')
            ++q;
        stops[i] = q;
        if (i < kFieldsKept - 2) {
            if (q == end || *q != ',')
                return false;
            ++q;
        }
    }
    nl = q == end ? nullptr
                  : (*q == '\n' ? q : static_cast<const char*>(std::memchr(q, '\n', size_t(end - q))));
    // A last field that ends the line ends before the line's carriage return.
    const char* lineStop = nl ? nl : end;
    if (stops[2] == lineStop && stops[2] > starts[2] && stops[2][-1] == '\r')
        --stops[2];
    f.separator = ',';
    f.found = kFieldsKept;
    f.fields[0] = QByteArrayView(at, kClockBytes);
    for (int i = 0; i < kFieldsKept - 1; ++i)
        f.fields[size_t(i + 1)] = QByteArrayView(starts[i], stops[i] - starts[i]);
    time = t;
    return true;
}

} // namespace

const QList<PaletteEntry>& curvePalette()
{
    static const QList<PaletteEntry> palette = [] {
        const char* const hashes[] = {"#0333FF", "#01DE83", "#FF40FF", "#00B0FF",
                                      "#FF9400", "#C30000", "#8F7CF8", "#005D34",
                                      "#F5BFFF", "#00EFDC", "#A24D10", "#810054"};
        QList<PaletteEntry> entries;
        int number = 0;
        for (const char* hash : hashes) {
            ++number;
            entries.append({QString::fromLatin1(hash), QStringLiteral("/ColorSquare%1.png").arg(number),
                            QStringLiteral("ColorSquare%1Large.png").arg(number)});
        }
        return entries;
    }();
    return palette;
}

int graphTimeShiftSecs(const QString& choice, int utcOffsetSecs)
{
    return choice == kLocalTimeTitle ? utcOffsetSecs : -utcOffsetSecs;
}

QByteArray shiftedGraphLine(QByteArrayView line, int shiftSecs)
{
    QByteArray shifted(line.size() + kClockBytes + 1, Qt::Uninitialized);
    LineFields f;
    int time = 0;
    if (char* end = writeShiftedLine(line, shiftSecs, shifted.data(), f, time)) {
        shifted.truncate(end - shifted.constData());
        return shifted;
    }
    if (f.found < kFieldsKept)
        throw TesselError(kind::ValueError,
                          QStringLiteral("the graph line '%1' holds %2 of the four fields")
                              .arg(QString::fromUtf8(line))
                              .arg(f.found));
    throw TesselError(kind::ValueError,
                      QStringLiteral("the graph line '%1' does not start with a time")
                          .arg(QString::fromUtf8(line)));
}

int graphSampleLines(const QByteArray& content)
{
    // std::count over the bytes, as QByteArray::count(char) walks them one call at a time.
    qsizetype lines = std::count(content.cbegin(), content.cend(), '\n');
    if (!content.isEmpty() && !content.endsWith('\n'))
        ++lines;
    return int(std::max<qsizetype>(0, lines - kHeadingLines));
}

namespace {

// Files below this are shifted in one pass, and no piece is smaller: starting a thread would
// cost more than it saves. A day's file makes seven pieces where the cores are there.
constexpr qsizetype kPieceBytes = 256 * 1024;
constexpr unsigned kMostPieces = 8;
// The shortest sample line as the graph writes them: "HH:MM:SS,,,\n".
constexpr qsizetype kShortestWrittenLine = kClockBytes + 4;

// Shifts the lines of bytes[from, to) into `out` at the same places and returns how many there
// were, when every one was a line as the graph writes them, ending in the program's own line
// end, so that its shifted line has its length; nothing at the first that is not, with `out` of
// no use.
std::optional<int> shiftInPlace(const char* bytes, qsizetype from, qsizetype to, int shiftSecs,
                                QByteArrayView lineEnd, char* out, GraphReadBuilder* read)
{
    int lines = 0;
    qsizetype pos = from;
    while (pos < to) {
        LineFields f;
        int time = 0;
        const char* nl = nullptr;
        if (!splitWrittenLine(bytes + pos, bytes + to, f, time, nl) || !nl)
            return std::nullopt;
        const char* valuesEnd = f.fields[3].data() + f.fields[3].size();
        const qsizetype next = nl - bytes + 1;
        if (bytes + next - valuesEnd != lineEnd.size() ||
            std::memcmp(valuesEnd, lineEnd.data(), size_t(lineEnd.size())) != 0)
            return std::nullopt;
        time = wrappedSecs(time + shiftSecs);
        char* at = out + pos;
        std::memcpy(writeShifted(f, time, at), lineEnd.data(), size_t(lineEnd.size()));
        if (read)
            read->addRow(QByteArrayView(at, kClockBytes), time, f.fields[1], f.fields[2],
                         f.fields[3]);
        ++lines;
        pos = next;
    }
    return lines;
}

// The lines of content before `pos`, as a read takes them (without their line ends).
void addLinesBefore(GraphReadBuilder& read, const QByteArray& content, qsizetype pos)
{
    qsizetype at = 0;
    while (at < pos) {
        const qsizetype nl = content.indexOf('\n', at);
        qsizetype length = nl - at;
        if (length > 0 && content[nl - 1] == '\r')
            --length;
        read.addLine(QByteArrayView(content.constData() + at, length));
        at = nl + 1;
    }
}

// A whole file shifted in pieces, one thread each, when it is a file as the graph writes them:
// its lines keep their lengths, so each piece is written where it lies and none waits for the
// one before. Nothing for a smaller file or one with a line of another kind; the one pass
// takes those.
std::optional<ShiftedGraphFile> shiftedInPieces(const QByteArray& content, int shiftSecs,
                                                QByteArrayView lineEnd, GraphReadBuilder* read)
{
    const qsizetype size = content.size();
    qsizetype headingEnd = 0;
    for (int i = 0; i < kHeadingLines && headingEnd >= 0; ++i) {
        const qsizetype nl = content.indexOf('\n', headingEnd);
        headingEnd = nl < 0 ? -1 : nl + 1;
    }
    if (headingEnd < 0)
        return std::nullopt;
    const unsigned pieces = std::min({unsigned(std::max(1, QThread::idealThreadCount())),
                                      kMostPieces, unsigned((size - headingEnd) / kPieceBytes)});
    if (pieces < 2)
        return std::nullopt;
    // Each piece starts at a line's start.
    std::vector<qsizetype> starts{headingEnd};
    for (unsigned k = 1; k < pieces; ++k) {
        const qsizetype nl = content.indexOf(
            '\n', std::max(starts.back(), headingEnd + (size - headingEnd) * k / pieces));
        if (nl < 0 || nl + 1 >= size)
            break;
        starts.push_back(nl + 1);
    }
    starts.push_back(size);
    const std::size_t count = starts.size() - 1;

    ShiftedGraphFile result;
    result.content = QByteArray(size, Qt::Uninitialized);
    // A cache line each: every builder counts its lines as it goes, and two of them in one
    // line would slow every thread down many times over.
    struct alignas(64) PieceRead {
        GraphReadBuilder read;
    };
    std::vector<std::unique_ptr<PieceRead>> reads;
    if (read)
        for (std::size_t k = 0; k < count; ++k)
            reads.push_back(std::make_unique<PieceRead>(PieceRead{GraphReadBuilder::following(
                (starts[k + 1] - starts[k]) / kShortestWrittenLine + 1)}));
    // Each piece's outcome is stored once, at its end: counters the threads wrote to as they
    // went would share cache lines.
    std::vector<std::optional<int>> lines(count);
    {
        char* out = result.content.data();
        auto shiftPiece = [&](std::size_t k) {
            lines[k] = shiftInPlace(content.constData(), starts[k], starts[k + 1], shiftSecs,
                                    lineEnd, out, read ? &reads[k]->read : nullptr);
        };
        std::vector<std::jthread> threads;
        for (std::size_t k = 1; k < count; ++k)
            threads.emplace_back(shiftPiece, k);
        shiftPiece(0);
    }
    for (const std::optional<int>& n : lines)
        if (!n)
            return std::nullopt;
    std::memcpy(result.content.data(), content.constData(), size_t(headingEnd));
    if (read) {
        addLinesBefore(*read, content, headingEnd);
        for (const std::unique_ptr<PieceRead>& piece : reads)
            read->append(std::move(piece->read));
    }
    for (const std::optional<int>& n : lines)
        result.dataLines += *n;
    return result;
}

} // namespace

ShiftedGraphFile shiftedGraphFile(const QByteArray& content, int shiftSecs, int firstShifted,
                                  GraphReadBuilder* read)
{
    const QByteArray& lineEnd = textfile::lineEnd();
    if (firstShifted == 0)
        if (std::optional<ShiftedGraphFile> pieces =
                shiftedInPieces(content, shiftSecs, lineEnd, read))
            return std::move(*pieces);
    ShiftedGraphFile result;
    // A shifted line grows by at most three bytes of its time ("H:M:S" written out as
    // "HH:MM:SS") and one of a two-byte line end in the place of "\n", and it is at least nine
    // bytes long ("H:M:S,,,\n"): half as much again holds every line, and the last one, which
    // may gain a whole line end. The room is never grown: the read made on the way points into it.
    const qsizetype growth = kClockBytes + lineEnd.size();
    const char* const bytes = content.constData();
    const qsizetype size = content.size();
    result.content = QByteArray(size + size / 2 + growth, Qt::Uninitialized);
    char* out = result.content.data();
    qsizetype pos = 0;
    int lineNo = 0;
    while (pos < size) {
        const bool kept = lineNo < kHeadingLines || lineNo - kHeadingLines < firstShifted;
        LineFields f;
        int time = 0;
        const char* nl = nullptr;
        const bool written = !kept && splitWrittenLine(bytes + pos, bytes + size, f, time, nl);
        if (!written)
            nl = static_cast<const char*>(std::memchr(bytes + pos, '\n', size_t(size - pos)));
        const qsizetype end = nl ? nl - bytes : size;
        const qsizetype next = nl ? end + 1 : size;
        qsizetype length = end - pos;
        if (length > 0 && bytes[pos + length - 1] == '\r')
            --length;
        if (out - result.content.constData() + (next - pos) + growth > result.content.size())
            throw TesselError(kind::ValueError,
                              QStringLiteral("line %1 of the graph file grows past its room")
                                  .arg(lineNo + 1));
        if (lineNo >= kHeadingLines)
            ++result.dataLines;
        if (kept) {
            // The heading lines and those before the first shifted keep their bytes, line end
            // included.
            std::memcpy(out, bytes + pos, size_t(next - pos));
            out += next - pos;
            if (read)
                read->addLine(QByteArrayView(bytes + pos, length));
        } else {
            const QByteArrayView line(bytes + pos, length);
            char* shiftedEnd = nullptr;
            if (written) {
                time = wrappedSecs(time + shiftSecs);
                shiftedEnd = writeShifted(f, time, out);
            } else {
                shiftedEnd = writeShiftedLine(line, shiftSecs, out, f, time);
            }
            if (!shiftedEnd) {
                try {
                    shiftedGraphLine(line, shiftSecs);
                } catch (const TesselError& e) {
                    throw TesselError(kind::ValueError,
                                      QStringLiteral("line %1 of the graph file: %2")
                                          .arg(lineNo + 1)
                                          .arg(e.message()));
                }
                throw TesselError(kind::ValueError,
                                  QStringLiteral("line %1 of the graph file cannot be shifted")
                                      .arg(lineNo + 1));
            }
            if (read) {
                const QByteArrayView made(out, shiftedEnd - out);
                // A last field ending in a carriage return, followed by a line end without one,
                // loses it when the line is read back: the read takes the line as it will read.
                if (f.fields[3].endsWith('\r'))
                    read->addLine(lineEnd.startsWith('\r') ? made : made.chopped(1));
                else
                    read->addRow(made.first(kClockBytes), time, f.fields[1], f.fields[2],
                                 f.fields[3]);
            }
            out = shiftedEnd;
            std::memcpy(out, lineEnd.constData(), size_t(lineEnd.size()));
            out += lineEnd.size();
        }
        ++lineNo;
        pos = next;
    }
    result.content.truncate(out - result.content.constData());
    return result;
}
