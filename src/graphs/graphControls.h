#pragma once

#include "graphs/graphFileReader.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The rules behind the dashboard graph's controls, free of widgets: the curve palette and the
// time-base conversion of the graph file.

// One colour of the curve palette: its style-sheet text ("#RRGGBB"), the small square of the
// curve rows (with the leading "/" the image lists carry) and the large square of the picker.
struct PaletteEntry {
    QString hash;
    QString smallSquare;
    QString largeSquare;
};
// The twelve curve colours in picker order; the dashboard's curves start with the first three.
const QList<PaletteEntry>& curvePalette();

// The x-axis titles of the two time bases, as the worker's `choice` carries them.
inline const QString kLocalTimeTitle = QStringLiteral("Local Time");
inline const QString kUtcTimeTitle = QStringLiteral("UTC Time");

// How far the graph file's times move for a switch to `choice`: the local offset from UTC (local
// minus UTC) towards local time, its negative back to UTC.
int graphTimeShiftSecs(const QString& choice, int utcOffsetSecs);

// One sample line of a graph file, without its line end, with its time moved by shiftSecs
// (wrapping round midnight within the day) and only the time and the three values kept, joined by
// the line's own separator (a comma when it has one, else a tab). Throws ValueError for a line
// without a time and four fields.
QByteArray shiftedGraphLine(QByteArrayView line, int shiftSecs);

// The sample lines of a graph file: its lines after the date line and the column names.
int graphSampleLines(const QByteArray& content);

struct ShiftedGraphFile {
    QByteArray content;
    int dataLines = 0; // sample lines of the file, shifted or not
};
// The graph file with the times of its sample lines from `firstShifted` on (0: every one) moved;
// the date line, the column names and the earlier sample lines stay as they are. Throws
// ValueError, naming the line, when a line to shift does not hold a time and four fields.
// `read`, when given, is handed every line of the new content as it is written, so that the
// graph's read of the new file costs no second pass over it.
ShiftedGraphFile shiftedGraphFile(const QByteArray& content, int shiftSecs, int firstShifted = 0,
                                  GraphReadBuilder* read = nullptr);
