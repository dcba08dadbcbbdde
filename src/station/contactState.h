#pragma once

#include "link/linkFailure.h"

#include <QDateTime>
#include <QString>

// Whether one instrument answers its polls, told to the error log once per change: when contact
// is lost (after as many failed polls in a row as the screen hides), what the port is doing if
// that changes, and when contact comes back with how long it was away and how many logging polls
// went unwritten. The caller hands in the time and writes the lines returned.
class ContactState {
public:
    enum class Loss {
        None,
        NoAnswer,
        BadReplies,
        PortBusy,
        PortAbsent,
        PortFailure,
        Refused,
        Unreachable,
        ConnectionLost,
        NameUnresolved
    };

    // `failuresBeforeLost`: failed polls in a row that still count as a passing glitch.
    explicit ContactState(int failuresBeforeLost) : failuresBeforeLost_(failuresBeforeLost) {}

    // A poll ended at `now`: `failure` is what failed (None after a good poll), `logging`
    // whether it was to be logged. Returns the line to log, or an empty text.
    QString pollEnded(const QString& port, LinkFailure failure, bool logging, const QDateTime& now);
    // A logging decision that never became a poll (a tick while the worker was busy, replaced by
    // a later one); it is one more missed logging poll while the contact is down.
    void loggingPollDropped();

    bool lost() const { return reported_ != Loss::None; }
    qint64 missedLoggingPolls() const { return missed_; }

    static Loss lossOf(LinkFailure failure);
    // A network port is named by its HOST:PORT.
    static QString lostText(Loss loss, const QString& port, const QString& since);
    // 192 s as "3 min 12 s".
    static QString durationText(qint64 secs);

private:
    int failuresBeforeLost_;
    int failuresInRow_ = 0;
    QDateTime since_; // first failure of the present run of failures
    Loss reported_ = Loss::None;
    Loss candidate_ = Loss::None; // the kind of the latest failures, and how many in a row
    int candidateRun_ = 0;
    QDateTime candidateSince_;
    qint64 missed_ = 0;
};
