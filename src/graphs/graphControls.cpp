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

// One or two digits at text[pos], as graph::parseClockText reads them; -1 without a digit.
int clockField(QByteArrayView text, qsizetype& pos)
{
    int value = 0;
    int digits = 0;
    while (pos < text.size() && digits < 2 && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + (text[pos] - '0');
        ++pos;
        ++digits;
    }
    return digits == 0 ? -1 : value;
}

// The bytes of a time field to its seconds after midnight, by the rule of graph::parseClockText
// (which the graph reads the times back with); -1 for anything else.
int clockSeconds(QByteArrayView text)
{
    qsizetype pos = 0;
    const int h = clockField(text, pos);
    if (h < 0 || pos >= text.size() || text[pos++] != ':')
        return -1;
    const int m = clockField(text, pos);
    if (m < 0 || pos >= text.size() || text[pos++] != ':')
        return -1;
    const int s = clockField(text, pos);
    if (s < 0 || pos != text.size() || h > 23 || m > 59 || s > 59)
        return -1;
    return h * 3600 + m * 60 + s;
}

void writeClock(char* out, int secs)
{
    const int s = ((secs % graph::kSecondsPerDay) + graph::kSecondsPerDay) % graph::kSecondsPerDay;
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

// Writes the shifted line at `out` (which has room for the line plus the longer time) and returns
// its end; nullptr, with nothing of use written, for a line the conversion must refuse.
char* writeShiftedLine(QByteArrayView line, int shiftSecs, char* out)
{
    const LineFields f = splitFields(line);
    if (f.found < kFieldsKept)
        return nullptr;
    const int time = clockSeconds(f.fields[0]);
    if (time < 0)
        return nullptr;
    writeClock(out, time + shiftSecs);
    out += kClockBytes;
    *out++ = f.separator;
    // The three values lie side by side in the line, separators included.
    const char* valuesBegin = f.fields[1].data();
    const qsizetype valuesSize = f.fields[3].data() + f.fields[3].size() - valuesBegin;
    std::memcpy(out, valuesBegin, size_t(valuesSize));
    return out + valuesSize;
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
    if (char* end = writeShiftedLine(line, shiftSecs, shifted.data())) {
        shifted.truncate(end - shifted.constData());
        return shifted;
    }
    const LineFields f = splitFields(line);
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

ShiftedGraphFile shiftedGraphFile(const QByteArray& content, int shiftSecs, int firstShifted)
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
        const char* nl = static_cast<const char*>(std::memchr(bytes + pos, '\n', size_t(size - pos)));
        const qsizetype end = nl ? nl - bytes : size;
        const qsizetype next = nl ? end + 1 : size;
        qsizetype length = end - pos;
        if (length > 0 && bytes[pos + length - 1] == '\r')
            --length;
        const qsizetype written = out - result.content.constData();
        if (written + (next - pos) + growth > result.content.size()) {
            result.content.resize(2 * (written + (next - pos) + growth));
            out = result.content.data() + written;
        }
        const bool kept = lineNo < kHeadingLines || lineNo - kHeadingLines < firstShifted;
        if (lineNo >= kHeadingLines)
            ++result.dataLines;
        if (kept) {
            // The heading lines and those before the first shifted keep their bytes, line end
            // included.
            std::memcpy(out, bytes + pos, size_t(next - pos));
            out += next - pos;
        } else {
            const QByteArrayView line(bytes + pos, length);
            char* shiftedEnd = writeShiftedLine(line, shiftSecs, out);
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
