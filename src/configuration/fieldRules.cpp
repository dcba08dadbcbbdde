#include "configuration/fieldRules.h"

#include <cmath>

bool numberTextInError(const QString& text, double maxVal, double minVal, std::optional<int> first,
                       std::optional<int> second, bool zeroAllowed)
{
    if (text.isEmpty())
        return true;
    QString part = text;
    if (first) {
        const int from = *first;
        const int to = second ? *second : int(text.size());
        // With first 3 and second 5, "03/07/2031" gives "07", so 7 is tested.
        part = (from >= 0 && to > from) ? text.mid(from, to - from) : QString();
    }
    bool isNumber = false;
    const double value = part.toDouble(&isNumber);
    // "nan" and "inf" read as numbers but lie in no range.
    isNumber = isNumber && std::isfinite(value);
    if (zeroAllowed && isNumber && value == 0)
        return false;
    return !isNumber || value > maxVal || value < minVal;
}
