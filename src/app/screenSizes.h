#pragma once

#include <QString>

// Layout sizes chosen by the primary screen's width: spacer, column and padding sizes that the
// screens use, and the expanded menu's width. The two texts are style-sheet fragments.
struct ScreenSizes {
    int stand4SpacerSize;
    int stand8SpacerSize;
    int designColumnSize;
    QString stand2PadSize;
    QString menuWidth;
};

ScreenSizes screenSizesForWidth(int width);
