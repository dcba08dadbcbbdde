#pragma once

#include <QString>
#include <optional>

namespace station {

// Seconds since 1970 of a time stamp as the value table holds it ("MM/dd/yyyy HH:mm:ss", UTC);
// nothing for "N/A" or a text of another form.
std::optional<qint64> stampSeconds(const QString& timeStamp);

} // namespace station
