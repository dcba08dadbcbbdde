#include "station/contactState.h"

#include "errors/repeatedFailures.h"
#include "netlink/netAddress.h"

ContactState::Loss ContactState::lossOf(LinkFailure failure)
{
    switch (failure) {
    case LinkFailure::None:
        return Loss::None;
    case LinkFailure::PortBusy:
        return Loss::PortBusy;
    case LinkFailure::PortAbsent:
        return Loss::PortAbsent;
    case LinkFailure::NoAnswer:
        return Loss::NoAnswer;
    case LinkFailure::BadReplies:
        return Loss::BadReplies;
    case LinkFailure::Refused:
        return Loss::Refused;
    case LinkFailure::Unreachable:
        return Loss::Unreachable;
    case LinkFailure::ConnectionLost:
        return Loss::ConnectionLost;
    case LinkFailure::NameUnresolved:
        return Loss::NameUnresolved;
    case LinkFailure::Other:
        break;
    }
    return Loss::PortFailure;
}

QString ContactState::lostText(Loss loss, const QString& comport, const QString& since)
{
    const QString port = linkName(comport);
    switch (loss) {
    case Loss::None:
        break;
    case Loss::NoAnswer:
        return QStringLiteral("No answer from the instrument on %1 since %2").arg(port, since);
    case Loss::BadReplies:
        return QStringLiteral("No valid answer from the instrument on %1 since %2")
            .arg(port, since);
    case Loss::PortBusy:
        return QStringLiteral("%1 is held by another program since %2").arg(port, since);
    case Loss::PortAbsent:
        return QStringLiteral("%1 is not there since %2").arg(port, since);
    case Loss::PortFailure:
        return QStringLiteral("%1 cannot be used since %2").arg(port, since);
    case Loss::Refused:
        return QStringLiteral("%1 refused the connection since %2").arg(port, since);
    case Loss::Unreachable:
        return QStringLiteral("%1 cannot be reached (the connection timed out or has no route) "
                              "since %2")
            .arg(port, since);
    case Loss::ConnectionLost:
        return QStringLiteral("%1 dropped the connection since %2").arg(port, since);
    case Loss::NameUnresolved:
        return QStringLiteral("%1: the host name does not resolve since %2").arg(port, since);
    }
    return {};
}

QString ContactState::durationText(qint64 secs)
{
    const qint64 h = secs / 3600;
    const qint64 m = secs % 3600 / 60;
    const qint64 s = secs % 60;
    if (h > 0)
        return QStringLiteral("%1 h %2 min %3 s").arg(h).arg(m).arg(s);
    if (m > 0)
        return QStringLiteral("%1 min %2 s").arg(m).arg(s);
    return QStringLiteral("%1 s").arg(s);
}

void ContactState::loggingPollDropped()
{
    if (failuresInRow_ > 0)
        ++missed_;
}

QString ContactState::pollEnded(const QString& port, LinkFailure failure, bool logging,
                                const QDateTime& now)
{
    const Loss loss = lossOf(failure);
    if (loss == Loss::None) {
        QString line;
        if (reported_ != Loss::None) {
            const qint64 missed = missed_;
            line = QStringLiteral("Contact with the instrument on %1 is back after %2; %3 logging "
                                  "%4 missed")
                       .arg(linkName(port), durationText(since_.secsTo(now)),
                            RepeatedFailures::countText(missed),
                            missed == 1 ? QStringLiteral("poll") : QStringLiteral("polls"));
        }
        failuresInRow_ = 0;
        reported_ = candidate_ = Loss::None;
        candidateRun_ = 0;
        missed_ = 0;
        return line;
    }

    if (failuresInRow_++ == 0)
        since_ = now;
    if (logging)
        ++missed_;
    candidateRun_ = loss == candidate_ ? candidateRun_ + 1 : 1;
    if (candidateRun_ == 1)
        candidateSince_ = now;
    candidate_ = loss;
    // A kind must last as long as a glitch may before it is told, so that a line alternating
    // between two kinds of failure does not write a line at every poll.
    if (candidateRun_ < failuresBeforeLost_ || loss == reported_)
        return {};
    const QDateTime since = reported_ == Loss::None ? since_ : candidateSince_;
    reported_ = loss;
    return lostText(loss, port, RepeatedFailures::timeText(since, now));
}
