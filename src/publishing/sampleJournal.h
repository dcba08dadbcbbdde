#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QList>
#include <QString>

#include <deque>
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
// broker acknowledged it (or the sample was given up for age). Lines:
//   S <seq> <time ms since 1970 UTC> <CRC-32 of payload, hex> <payload>
//   A <seq>
// A line cut short by a crash, or one whose CRC does not match, is dropped alone; everything
// before and after it stays. Memory holds only where each waiting sample lies in the file (a
// month's queue is gigabytes of payloads); a payload is read back when it is published and when
// the file is compacted. GUI thread only.
class SampleJournal {
public:
    struct Entry {
        qint64 timeMs = 0;
        QByteArray payload;
    };
    // All that memory keeps of a sample.
    struct Slot {
        quint64 seq = 0;
        qint64 timeMs = 0;
        qint64 offset = -1; // of the payload in the file; -1: the file could not take it
        quint32 length = 0;
        quint32 crc = 0;
        bool gone = false; // sent or given up, its slot not yet reclaimed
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
    // A burst of acknowledgements, in one write.
    void markSent(const QList<quint64>& seqs);

    // Sequence numbers of waiting samples after `after`, oldest first, at most `max` of them.
    QList<quint64> waiting(quint64 after, qsizetype max) const;
    // A waiting sample read back from the file. False when it is not waiting, or when its bytes
    // no longer match their CRC (then it is dropped, and logged).
    bool read(quint64 seq, Entry* entry);
    // The same without a copy: the view holds until the next call on the journal.
    bool readView(quint64 seq, qint64* timeMs, QByteArrayView* payload);
    qsizetype length() const { return waitingCount_; }
    // Lines found unreadable when the file was opened (cut short or damaged).
    int damagedLines() const { return damagedLines_; }

    // Drops waiting samples older than 30 days before nowMs; returns how many.
    qsizetype dropExpired(qint64 nowMs);
    // Rewrites the file with the waiting samples only (atomically).
    void compact();

private:
    void replay();
    void openForAppend();
    bool writeLine(const QByteArray& line);
    void writeUnwritten();
    void compactWhenDue();
    Slot* find(quint64 seq);
    // The slot's payload from the file (or from memory), checked against its CRC; the view holds
    // until the next read.
    bool payloadView(const Slot& slot, QByteArrayView* payload);
    // Marks the slot gone; its line for the file goes to `marks`.
    void forget(Slot& slot, QByteArray* marks);
    void reclaimGone();

    QString path_;
    QString error_;
    QFile file_;   // appends
    QFile reader_; // reads payloads back
    QByteArray readAhead_; // the file's bytes from readAheadStart_ on, as last read
    qint64 readAheadStart_ = 0;
    qint64 fileSize_ = 0;
    std::deque<Slot> slots_; // by sequence number
    std::map<quint64, QByteArray> unwritten_; // samples the file could not take
    qsizetype waitingCount_ = 0;
    quint64 nextSeq_ = 1;
    qsizetype sentLines_ = 0;
    int damagedLines_ = 0;
    bool readWhole_ = true; // false: a read error stopped the start's replay
    bool expiryLogged_ = false;
};

// The journal's CRC-32: the same values as bootloader::crc32 (files written with it still load),
// by table lookups instead of thirty-two shifts per byte.
quint32 journalCrc(QByteArrayView bytes);

// The line of one sample, and its parse (false for a damaged line).
QByteArray sampleLine(quint64 seq, const SampleJournal::Entry& entry);
bool parseSampleLine(const QByteArray& line, quint64* seq, SampleJournal::Entry* entry);

} // namespace publishing
