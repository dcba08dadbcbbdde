#include "graphs/graphControls.h"

#include "errors/errorLog.h"
#include "graphs/graphRules.h"
#include "records/textFiles.h"

#include <algorithm>
#include <array>

namespace {

// The heading lines of a graph file: its date and its column names.
constexpr int kHeadingLines = 2;
constexpr int kFieldsKept = 4;

QByteArray clockBytes(int secs)
{
    const int s = ((secs % graph::kSecondsPerDay) + graph::kSecondsPerDay) % graph::kSecondsPerDay;
    const int h = s / 3600;
    const int m = s / 60 % 60;
    const int sec = s % 60;
    const char text[] = {char('0' + h / 10),   char('0' + h % 10), ':',
                         char('0' + m / 10),   char('0' + m % 10), ':',
                         char('0' + sec / 10), char('0' + sec % 10)};
    return QByteArray(text, sizeof text);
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
    const char separator = line.contains(',') ? ',' : '\t';
    std::array<QByteArrayView, kFieldsKept> fields;
    qsizetype start = 0;
    int found = 0;
    while (found < kFieldsKept) {
        const qsizetype end = line.indexOf(separator, start);
        fields[size_t(found++)] = line.sliced(start, (end < 0 ? line.size() : end) - start);
        if (end < 0)
            break;
        start = end + 1;
    }
    if (found < kFieldsKept)
        throw TesselError(kind::ValueError,
                          QStringLiteral("the graph line '%1' holds %2 of the four fields")
                              .arg(QString::fromUtf8(line))
                              .arg(found));
    const std::optional<int> time = graph::parseClockText(QString::fromLatin1(fields[0]));
    if (!time)
        throw TesselError(kind::ValueError,
                          QStringLiteral("the graph line '%1' does not start with a time")
                              .arg(QString::fromUtf8(line)));
    QByteArray shifted = clockBytes(*time + shiftSecs);
    shifted.reserve(line.size() + 1);
    for (int i = 1; i < kFieldsKept; ++i) {
        shifted += separator;
        shifted += fields[size_t(i)];
    }
    return shifted;
}

int graphSampleLines(const QByteArray& content)
{
    qsizetype lines = content.count('\n');
    if (!content.isEmpty() && !content.endsWith('\n'))
        ++lines;
    return int(std::max<qsizetype>(0, lines - kHeadingLines));
}

ShiftedGraphFile shiftedGraphFile(const QByteArray& content, int shiftSecs, int firstShifted)
{
    ShiftedGraphFile result;
    result.content.reserve(content.size() + 64);
    const QByteArray& lineEnd = textfile::lineEnd();
    qsizetype pos = 0;
    int lineNo = 0;
    while (pos < content.size()) {
        qsizetype next = content.indexOf('\n', pos);
        const qsizetype end = next < 0 ? content.size() : next;
        next = next < 0 ? content.size() : next + 1;
        QByteArrayView line = QByteArrayView(content).sliced(pos, end - pos);
        if (line.endsWith('\r'))
            line.chop(1);
        if (lineNo < kHeadingLines) {
            // The heading lines keep their bytes, line end included.
            result.content += QByteArrayView(content).sliced(pos, next - pos);
        } else {
            const int sample = lineNo - kHeadingLines;
            ++result.dataLines;
            if (sample < firstShifted) {
                result.content += QByteArrayView(content).sliced(pos, next - pos);
            } else {
                try {
                    result.content += shiftedGraphLine(line, shiftSecs);
                } catch (const TesselError& e) {
                    throw TesselError(kind::ValueError,
                                      QStringLiteral("line %1 of the graph file: %2")
                                          .arg(lineNo + 1)
                                          .arg(e.message()));
                }
                result.content += lineEnd;
            }
        }
        ++lineNo;
        pos = next;
    }
    return result;
}
