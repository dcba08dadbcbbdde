/*
 * Turns a stream of repeating failures into a few log lines. failed() opens an episode with its
 * own line or counts a repeat in it; summarise() tells the count so far, and clear() and settle()
 * close episodes through end(). episodes_ is the state they share. A caller of settle() reports a
 * round's failures first, since settle() closes what was not reported in that round.
 */
#include "errors/repeatedFailures.h"

#include "errors/errorLog.h"

#include <QLocale>
#include <algorithm>

namespace {

QString timesText(qint64 count)
{
    return RepeatedFailures::countText(count) +
           (count == 1 ? QStringLiteral(" time") : QStringLiteral(" times"));
}

// The null character keeps the pair unambiguous: without it "ab" with "c" and "a" with "bc" would
// share one episode.
QString keyOf(const QString& source, const QString& text)
{
    return source + QChar(0) + text;
}

} // namespace

RepeatedFailures::RepeatedFailures(Writer write) : write_(std::move(write)) {}

QString RepeatedFailures::timeText(const QDateTime& at, const QDateTime& now)
{
    const QString time = at.toString(QStringLiteral("HH:mm:ss"));
    if (at.date() == now.date())
        return time;
    return time + QStringLiteral(" on ") + at.toString(QStringLiteral("dd/MM/yyyy"));
}

QString RepeatedFailures::countText(qint64 count)
{
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(count);
}

void RepeatedFailures::write(const QString& line)
{
    if (write_) {
        write_(line);
        return;
    }
    errorlog::console(line);
    errorlog::error(line);
}

void RepeatedFailures::summarise(Episode& e, const QDateTime& now)
{
    // No repeat since the last line means nothing new to tell, so several new failures in a row do
    // not repeat the same count.
    if (e.repeats == e.repeatsAtLastLine)
        return;
    write(QStringLiteral("%1 repeated %2 since %3")
              .arg(e.text, timesText(e.repeats), timeText(e.since, now)));
    e.lastLine = now;
    e.repeatsAtLastLine = e.repeats;
}

void RepeatedFailures::end(const Episode& e, const QDateTime& now)
{
    // A one-off has said all there is to say in its own line.
    if (e.repeats == 0)
        return;
    write(QStringLiteral("%1 repeated %2 since %3; cleared at %4")
              .arg(e.text, timesText(e.repeats), timeText(e.since, now), timeText(now, now)));
}

bool RepeatedFailures::failed(const QString& source, const QString& text, const QDateTime& now)
{
    const QString key = keyOf(source, text);
    auto it = episodes_.find(key);
    if (it != episodes_.end()) {
        Episode& e = *it;
        ++e.repeats;
        e.seenThisRound = true;
        // The hour is tested on a repeat, not by a timer: with a poll each 10 s the line comes at
        // repeat 360.
        if (e.lastLine.secsTo(now) >= kSummaryEverySecs)
            summarise(e, now);
        return false;
    }
    // A change: what the source's other failures did so far is told before the new one.
    for (Episode& other : episodes_)
        if (other.source == source)
            summarise(other, now);
    // seenThisRound starts true, so the settle that ends this round keeps the episode.
    episodes_.insert(key, Episode{source, text, now, now});
    write(text);
    return true;
}

void RepeatedFailures::clear(const QString& source, const QDateTime& now)
{
    for (auto it = episodes_.begin(); it != episodes_.end();) {
        if (it->source == source) {
            end(*it, now);
            it = episodes_.erase(it);
        } else {
            ++it;
        }
    }
}

void RepeatedFailures::settle(const QString& source, const QDateTime& now)
{
    for (auto it = episodes_.begin(); it != episodes_.end();) {
        if (it->source != source) {
            ++it;
            continue;
        }
        if (!it->seenThisRound) {
            end(*it, now);
            it = episodes_.erase(it);
            continue;
        }
        // Reset for the next round: unless failed() sets it again, the next settle ends the
        // episode.
        it->seenThisRound = false;
        ++it;
    }
}

bool RepeatedFailures::failing(const QString& source) const
{
    return std::any_of(episodes_.cbegin(), episodes_.cend(),
                       [&](const Episode& e) { return e.source == source; });
}
