#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <map>

namespace publishing {

// Samples older than this are given up, oldest first: a month is what a station's operator
// can be expected to notice a dead broker in, and it bounds the folder's growth.
inline constexpr qint64 kJournalMaxAgeMs = 30LL * 24 * 3600 * 1000;
// Sent marks are squeezed out once there are this many and at least as many as waiting samples,
// so that compaction costs stay linear in what was published.
inline constexpr qsizetype kCompactAfterSent = 1000;

// The queue of samples on their way to the broker, as an append-only file: every sample is
// written (and handed to the kernel) before it is published, and a mark is appended when the
// broker acknowledged it. Lines:
//   S <seq> <time ms since 1970 UTC> <CRC-32 of payload, hex> <payload>
//   A <seq>
// A line cut short by a crash, or one whose CRC does not match, is dropped alone; everything
// before and after it stays. GUI thread only.
class SampleJournal {
public:
    struct Entry {
        qint64 timeMs = 0;
        QByteArray payload;
    };

    explicit SampleJournal(const QString& path);
    SampleJournal(const SampleJournal&) = delete;
    SampleJournal& operator=(const SampleJournal&) = delete;

    const QString& path() const { return path_; }
    // Empty while the file can be written; else why not (appends then keep samples in memory).
    const QString& error() const { return error_; }

    // Writes the sample and returns its sequence number. nowMs ages the queue (30 days).
    quint64 append(qint64 timeMs, const QByteArray& payload, qint64 nowMs);
    // The broker has it. Unknown numbers (already given up) are ignored.
    void markSent(quint64 seq);

    // Waiting samples, oldest first.
    const std::map<quint64, Entry>& pending() const { return pending_; }
    qsizetype length() const { return qsizetype(pending_.size()); }
    // Lines found unreadable when the file was opened (cut short or damaged).
    int damagedLines() const { return damagedLines_; }

    // Drops waiting samples older than 30 days before nowMs; returns how many.
    qsizetype dropExpired(qint64 nowMs);
    // Rewrites the file with the waiting samples only (atomically).
    void compact();

private:
    void replay();
    void openForAppend();
    void writeLine(const QByteArray& line);
    void compactWhenDue();

    QString path_;
    QString error_;
    QFile file_;
    std::map<quint64, Entry> pending_;
    quint64 nextSeq_ = 1;
    qsizetype sentLines_ = 0;
    int damagedLines_ = 0;
    bool expiryLogged_ = false;
};

// The line of one sample, and its parse (false for a damaged line).
QByteArray sampleLine(quint64 seq, const SampleJournal::Entry& entry);
bool parseSampleLine(const QByteArray& line, quint64* seq, SampleJournal::Entry* entry);

} // namespace publishing
