#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <functional>

// Keeps a failure that comes back at every poll from filling the error log. The first time a
// failure of a source is seen its text is written as it is; while it repeats unchanged it is only
// counted, and a line "… repeated N times since T" follows when another failure of that source
// appears, at least once an hour, and, with the time it cleared, when it ends. A failure seen only
// once needs no more than its own line. The caller hands in the time, so the rules can be tested.
class RepeatedFailures {
public:
    // While a failure lasts unchanged the log still hears of it this often.
    static constexpr qint64 kSummaryEverySecs = 3600;

    using Writer = std::function<void(const QString& line)>;
    // Without a writer, lines go to the console and the error log (the logged level).
    explicit RepeatedFailures(Writer write = {});

    // A failure `text` of `source` (a port, a file, a poll's update) at `now`. Returns true when
    // it is new and its own line was written.
    bool failed(const QString& source, const QString& text, const QDateTime& now);
    // `source` worked at `now`: every failure of it ends.
    void clear(const QString& source, const QDateTime& now);
    // The failures of `source` not reported since its last settle end; for sources that report
    // all their failures of one round (the files of one logging poll) and then settle.
    void settle(const QString& source, const QDateTime& now);

    bool failing(const QString& source) const;

    // "HH:mm:ss" local time; the date is added for a time on another day than `now`.
    static QString timeText(const QDateTime& at, const QDateTime& now);
    // 3600 as "3,600".
    static QString countText(qint64 count);

private:
    struct Episode {
        QString source;
        QString text;
        QDateTime since;
        QDateTime lastLine;
        qint64 repeats = 0; // occurrences after the first
        qint64 repeatsAtLastLine = 0;
        bool seenThisRound = true;
    };
    void summarise(Episode& e, const QDateTime& now);
    void end(const Episode& e, const QDateTime& now);
    void write(const QString& line);

    Writer write_;
    // Keyed by source and text: two failures of one source that alternate are two episodes, so
    // they do not write a line at each change.
    QMap<QString, Episode> episodes_;
};
