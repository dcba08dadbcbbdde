#pragma once

#include "app/customWidgets.h"

#include <QString>

class QGridLayout;
class QWidget;

// The parts every section of an instrument's settings page is made of, for the page's own
// sections and for those an extension adds, so that all of them line up and look alike.
namespace sectionkit {

// Columns of the sections laid out as names, values and tools, with a second group of names and
// values on the right.
enum Column { cName = 0, cValue = 1, cTools = 2, cGap = 3, cRightName = 4, cRightValue = 5 };
// A row far below every real row, holding the spacers that give the columns their widths.
inline constexpr int kColumnSpacerRow = 200;
// The tool buttons sit a little apart from the value they act on.
inline constexpr int kToolsIndent = 8;
inline constexpr int kToolsColumn = 3 * 34 + kToolsIndent;
inline constexpr int kNameColumn = 170;
inline constexpr int kValueColumn = 200;
inline constexpr int kGroupGap = 32;
inline constexpr int kSubTitleToRows = 12;
inline constexpr int kButtonGap = 24;

// The shared column plan: names, values, tools, a gap, then the right group's names and values.
void setUpColumns(QGridLayout* grid);
void addVerticalGap(QGridLayout* grid, int row, int height);
// The page's texts paint no background of their own; the card's shows through.
QString textStyle(int px, const char* colour = "black", int weight = 400);
varLabel* nameLabel(const QString& text, QWidget* parent);
readingLabel* reading(const QString& text, QWidget* parent);

} // namespace sectionkit
