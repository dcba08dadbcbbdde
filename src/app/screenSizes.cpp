#include "app/screenSizes.h"

ScreenSizes screenSizesForWidth(int width)
{
    if (width >= 1920)
        return {35, 55, 70, QStringLiteral("25px;"), QStringLiteral("200px;")};
    if (width >= 1600)
        return {30, 50, 62, QStringLiteral("20px;"), QStringLiteral("200px;")};
    if (width >= 1366)
        return {28, 48, 56, QStringLiteral("18px;"), QStringLiteral("180px;")};
    if (width >= 1280)
        return {28, 48, 50, QStringLiteral("18px;"), QStringLiteral("180px;")};
    // Narrow screens get a wider design column than the 1280 class, so the pages keep air.
    return {28, 48, 64, QStringLiteral("18px;"), QStringLiteral("180px;")};
}
