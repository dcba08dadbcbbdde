#pragma once

#include <QString>
#include <optional>

// Whether a typed number is in error: empty, not a finite number, or outside [minVal, maxVal].
// With `first`, only the characters [first, second) of the text count (a date's day, a time's
// minutes); without `second`, up to the end. `zeroAllowed`: 0 passes whatever the range.
bool numberTextInError(const QString& text, double maxVal, double minVal,
                       std::optional<int> first = std::nullopt,
                       std::optional<int> second = std::nullopt, bool zeroAllowed = false);
