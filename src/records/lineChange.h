#pragma once

#include "link/QORD_Dicts.h"
#include "link/serialLine.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// Line settings the instrument may be at instead of the record's own. A change of them reaches
// the instrument in one write and the record in a save after it; a program that ends between the
// two, or a unit that does not take the change, leaves the two apart, and nothing would answer
// again. So from the moment a change is decided until a poll answers, the record keeps the other
// set beside its own, in its file too.
struct OtherLine {
    enum class Role {
        Previous, // the record holds the new settings; these were in force before the change
        New,      // the record holds the settings in force; these were sent to the instrument
    };
    Role role = Role::Previous;
    LineSettings line;
    bool operator==(const OtherLine&) const = default;
};

namespace linechange {

// The record file's lines of the other set; nothing without one, so a record without a change
// under way keeps its file as it always was.
QByteArray recordLines(const std::optional<OtherLine>& other);
// Every key either set may write.
QStringList recordKeys();
// The other set from a record file's keys; none when the file has none. A set that is incomplete
// or does not parse is left out with `*problem` saying why, so that the record still loads.
std::optional<OtherLine> fromRecord(const QMap<QString, QString>& file, QString* problem);

// The settings the instrument reports as its own in a poll's values; none when one of them is
// not there or no setting. A unit that answers at settings other than these (as one does for a
// while after power-up) has not confirmed them.
std::optional<LineSettings> reportedLine(const ValueTable& values);

// "19200 baud, even parity, 1 stop bit", with ", node 7" after it when `withNode`.
QString settingsText(const LineSettings& line, bool withNode);
// What the error log says when the instrument on `port` gave no answer at `unanswered` and
// answered at `answered`.
QString answeredText(const QString& port, const LineSettings& unanswered,
                     const OtherLine& answered);

} // namespace linechange
