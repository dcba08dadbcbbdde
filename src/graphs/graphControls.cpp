#include "graphs/graphControls.h"

#include "errors/errorLog.h"
#include "graphs/graphRules.h"
#include "records/textFiles.h"

#include <algorithm>
#include <array>
#include <cstring>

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
        const char* stop =
            static_cast<const char*>(std::memchr(at, f.separator, size_t(end - at)));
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
    return ((secs % graph::kSecondsPerDay) + graph::kSecondsPerDay) % graph::kSecondsPerDay;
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
    const std::optional<int> time = graph::parseClockBytes(f.fields[0]);
    if (!time)
        return nullptr;
    shifted = wrappedSecs(*time + shiftSecs);
    return writeShifted(f, shifted, out);
}

// The line at `at` (the file ends at `end`) split as splitFields splits it, in one walk over its
// bytes, when it is a line as the graph writes them: "HH:MM:SS," and three more fields. `nl` gets
// its line end (nullptr: the file's end). False for any other line, which takes the long way.
bool splitWrittenLine(const char* at, const char* end, LineFields& f, int& time, const char*& nl)
{
    if (end - at <= kClockBytes || at[kClockBytes] != ',')
        return false;
    const std::optional<int> t = graph::parseClockBytes(QByteArrayView(at, kClockBytes));
    if (!t)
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
    time = *t;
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

ShiftedGraphFile shiftedGraphFile(const QByteArray& content, int shiftSecs, int firstShifted,
                                  GraphReadBuilder* read)
{
    ShiftedGraphFile result;
    const QByteArray& lineEnd = textfile::lineEnd();
    // A shifted line grows at most by a time written out to two digits each and by the line
    // end given to a last line without one, or taking the place of a shorter one.
    const qsizetype growth = kClockBytes + lineEnd.size();
    const char* const bytes = content.constData();
    const qsizetype size = content.size();
    result.content = QByteArray(size + size / 8 + growth, Qt::Uninitialized);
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
        const qsizetype done = out - result.content.constData();
        if (done + (next - pos) + growth > result.content.size()) {
            result.content.resize(2 * (done + (next - pos) + growth));
            out = result.content.data() + done;
        }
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
