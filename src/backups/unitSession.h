#pragma once

#include "backups/settingsBackup.h"
#include "link/QORD_Dicts.h"
#include "link/linkFailure.h"
#include "link/serialLine.h"

#include <QString>
#include <QStringList>
#include <functional>

// A backup or a restore from a program without a window (tessel-flash): the same poll and write
// worker as the window's, each run waited for in turn. It blocks, so a window never uses it.
namespace backups {

class UnitSession {
public:
    // Polls after a line change before the unit counts as lost: it takes its new settings after
    // the write's reply and may miss the first poll at them.
    static constexpr int kPollsAfterLineChange = 5;
    // A flashed unit restarts, and may answer at its listen settings for a while: so many polls,
    // each a second or so apart, before its return is given up.
    static constexpr int kPollsForReturn = 30;

    UnitSession(QString port, RegisterMap& map, const LineSettings& line);

    // One poll; the failure text, or empty with the values in values().
    QString poll();
    // Polls until one answers or `tries` have failed; the last failure, or empty.
    QString pollUntilAnswer(int tries);
    const ValueTable& values() const { return values_; }
    // What the last failed poll was.
    LinkFailure lastFailure() const { return lastFailure_; }

    // The write of `list` at the present line settings; the failure text, or empty.
    QString write(const WriteList& list);
    // After a line change: the next runs go out at `line`.
    void moveTo(const LineSettings& line) { line_ = line; }
    const LineSettings& line() const { return line_; }

    // The whole restore: the differences written, the line followed, the values read back.
    // `say` gets each line of the report. Returns the settings that did not take (empty when all
    // did); ValueError when the unit could not be written or read back.
    QStringList restore(const SettingsBackup& backup, const QList<Difference>& diffs,
                        const std::function<void(const QString&)>& say);

private:
    QString port_;
    RegisterMap* map_;
    LineSettings line_;
    ValueTable values_;
    LinkFailure lastFailure_ = LinkFailure::None;
};

} // namespace backups
