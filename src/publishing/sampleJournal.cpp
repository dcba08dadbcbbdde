/*
 * Keeps a queue of samples in a text file, with an index of it in memory. At start the file is
 * replayed into slots and then opened for appending; append writes a sample's line before adding
 * its slot, and read fetches the payload back by the slot's offset. Samples acknowledged, expired
 * or found damaged on reading go through drop, which appends a mark, and once marks pile up
 * compact rewrites the file. Slots must stay sorted by sequence number, since lookups are binary
 * searches, and fileSize_ must follow each write, since offsets are derived from it.
 */
#include "publishing/sampleJournal.h"

#include "errors/errorLog.h"
#include "publishing/publishingLog.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace publishing {

namespace {

// Pads to a fixed width, 0x1f to "0000001f", because parseSampleLine refuses a checksum that is
// not eight digits long.
QByteArray hex8(quint32 value)
{
    return QByteArray::number(value, 16).rightJustified(8, '0');
}

// The journal's lines have always carried the bootloader's CRC (IEEE polynomial, each byte
// taken as a 32-bit word).
constexpr quint32 kCrcPolynomial = 0x04C11DB7;

// The thirty-two shift steps after each byte are linear in the register, so they are looked up
// a register byte at a time.
struct CrcTables {
    // t[k][v] is the register after thirty-two steps when it started with v in byte k and zeros
    // elsewhere; XORing the four entries for a register's bytes gives the step for the whole
    // register.
    quint32 t[4][256];
};

const CrcTables& crcTables()
{
    static const CrcTables tables = [] {
        CrcTables c{};
        for (int k = 0; k < 4; ++k)
            for (quint32 v = 0; v < 256; ++v) {
                quint32 x = v << (8 * k);
                for (int bit = 0; bit < 32; ++bit)
                    x = (x & 0x80000000u) ? (x << 1) ^ kCrcPolynomial : x << 1;
                c.t[k][v] = x;
            }
        return c;
    }();
    return tables;
}

} // namespace

// There is no final inversion, so an empty payload yields the start value 0xFFFFFFFF. Changing any
// of this would make the lines of existing files count as damaged.
quint32 journalCrc(const QByteArray& bytes)
{
    const CrcTables& c = crcTables();
    quint32 crc = 0xFFFFFFFF;
    for (const char ch : bytes) {
        // Without the cast to quint8, a byte from 0x80 up would be sign-extended where char is
        // signed, and would disturb the upper 24 bits too.
        const quint32 x = crc ^ quint8(ch);
        crc = c.t[0][x & 0xFF] ^ c.t[1][(x >> 8) & 0xFF] ^ c.t[2][(x >> 16) & 0xFF] ^
              c.t[3][x >> 24];
    }
    return crc;
}

// The payload comes last and unescaped: it may contain spaces, but a line feed inside it would end
// the record early on replay.
QByteArray sampleLine(quint64 seq, const SampleJournal::Entry& entry)
{
    QByteArray line = "S " + QByteArray::number(seq) + ' ' + QByteArray::number(entry.timeMs) +
                      ' ' + hex8(journalCrc(entry.payload)) + ' ' + entry.payload + '\n';
    return line;
}

// Expects the line without its line end. The outputs are written only when everything checks out,
// so a false return leaves them untouched.
bool parseSampleLine(const QByteArray& line, quint64* seq, SampleJournal::Entry* entry)
{
    if (!line.startsWith("S "))
        return false;
    // Finds the three spaces that end the number, time and checksum. In "S 7 1000 0000001f ab"
    // they are at 3, 8 and 17, so the payload starts at 18; later spaces belong to it.
    const qsizetype a = line.indexOf(' ', 2);
    const qsizetype b = a < 0 ? -1 : line.indexOf(' ', a + 1);
    const qsizetype c = b < 0 ? -1 : line.indexOf(' ', b + 1);
    if (c < 0)
        return false;
    bool okSeq = false, okTime = false, okCrc = false;
    const quint64 s = line.mid(2, a - 2).toULongLong(&okSeq);
    const qint64 t = line.mid(a + 1, b - a - 1).toLongLong(&okTime);
    const QByteArray crcText = line.mid(b + 1, c - b - 1);
    const quint32 crc = crcText.toUInt(&okCrc, 16);
    QByteArray payload = line.mid(c + 1);
    // Zero is refused because numbering starts at 1, which leaves 0 free to mean "from the
    // beginning" in waiting().
    if (!okSeq || !okTime || !okCrc || crcText.size() != 8 || s == 0 ||
        journalCrc(payload) != crc)
        return false;
    *seq = s;
    entry->timeMs = t;
    entry->payload = std::move(payload);
    return true;
}

// Replay comes first because it may shorten the file, and openForAppend then takes the size that
// later offsets build on. Compaction needs the reader that openForAppend opens.
SampleJournal::SampleJournal(const QString& path) : path_(path)
{
    QDir().mkpath(QFileInfo(path_).absolutePath());
    replay();
    openForAppend();
    // What was sent before the last run ended, and damage already reported, need not be read
    // again at the next start.
    if (sentLines_ > 0 || damagedLines_ > 0)
        compact();
}

// Also returns slots already marked gone, so callers must check for that. The pointer must not be
// used once its slot may have been reclaimed.
SampleJournal::Slot* SampleJournal::find(quint64 seq)
{
    const auto it = std::lower_bound(slots_.begin(), slots_.end(), seq,
                                     [](const Slot& s, quint64 v) { return s.seq < v; });
    return it != slots_.end() && it->seq == seq ? &*it : nullptr;
}

void SampleJournal::replay()
{
    QFile in(path_);
    if (!in.exists())
        return;
    if (!in.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("cannot read the queue %1: %2").arg(path_, in.errorString());
        record(Recording::Logged, error_);
        return;
    }
    // Line by line: a month's queue does not fit in memory at once.
    qint64 from = 0;
    while (!in.atEnd()) {
        QByteArray line = in.readLine();
        if (line.isEmpty())
            break;
        const qint64 lineStart = from;
        from += line.size();
        if (!line.endsWith('\n')) {
            // The last write was cut short: only that record goes, the file keeps the rest.
            ++damagedLines_;
            in.close();
            QFile cut(path_);
            if (!cut.open(QIODevice::ReadWrite) || !cut.resize(lineStart))
                error_ = QStringLiteral("cannot cut the torn end off %1").arg(path_);
            break;
        }
        line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        quint64 seq = 0;
        Entry entry;
        if (parseSampleLine(line, &seq, &entry)) {
            // The payload is the tail of the line, so its offset is counted back from the end: a
            // 20-byte line at 100 with a 2-byte payload gives 118. A chopped '\r' does not shift
            // this.
            Slot slot{seq, entry.timeMs, lineStart + line.size() - entry.payload.size(),
                      quint32(entry.payload.size()), journalCrc(entry.payload), false};
            // Numbers normally rise, so this is a plain append. For a repeated number the later
            // line wins, and a number out of order is inserted in its place to keep the slots
            // sorted.
            if (slots_.empty() || slots_.back().seq < seq) {
                slots_.push_back(slot);
                ++waitingCount_;
            } else if (Slot* same = find(seq)) {
                // A gone slot had already left the count, so filling it again adds it back.
                if (same->gone)
                    ++waitingCount_;
                *same = slot;
            } else {
                slots_.insert(std::lower_bound(slots_.begin(), slots_.end(), seq,
                                               [](const Slot& s, quint64 v) { return s.seq < v; }),
                              slot);
                ++waitingCount_;
            }
            nextSeq_ = std::max(nextSeq_, seq + 1);
            continue;
        }
        bool ok = false;
        if (line.startsWith("A ")) {
            const quint64 sent = line.mid(2).toULongLong(&ok);
            if (ok) {
                // Marks for unknown or already gone samples change no slot, but still count as
                // lines that compaction can remove.
                if (Slot* slot = find(sent); slot && !slot->gone) {
                    slot->gone = true;
                    --waitingCount_;
                }
                ++sentLines_;
                continue;
            }
        }
        ++damagedLines_;
    }
    reclaimGone();
    if (damagedLines_ > 0)
        record(Recording::Logged,
                         QStringLiteral("The publishing queue %1 held %2 damaged line(s); they "
                                        "were dropped, the other samples kept")
                             .arg(path_)
                             .arg(damagedLines_));
}

void SampleJournal::openForAppend()
{
    file_.close();
    reader_.close();
    // Both handles are opened afresh because compaction puts a new file under this path, and the
    // old ones would still refer to the replaced file.
    file_.setFileName(path_);
    reader_.setFileName(path_);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append)) {
        error_ = QStringLiteral("cannot write the queue %1: %2").arg(path_, file_.errorString());
        record(Recording::Logged, error_);
        return;
    }
    fileSize_ = file_.size();
    // Reads go straight to the file: what was appended since the last read is always seen.
    if (!reader_.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        qCWarning(lcPublishing) << "cannot read back the queue" << path_ << reader_.errorString();
    // A write that failed half way left a line without its end; the next one starts afresh, so
    // only the broken one is lost at the next start.
    if (fileSize_ > 0 && reader_.isOpen() && reader_.seek(fileSize_ - 1) &&
        reader_.read(1) != "\n" && file_.write("\n") == 1 && file_.flush())
        ++fileSize_;
}

bool SampleJournal::writeLine(const QByteArray& line)
{
    if (!file_.isOpen())
        openForAppend();
    if (!file_.isOpen())
        return false;
    // Flushed at once: the kernel keeps it when the program is killed a moment later.
    if (file_.write(line) != line.size() || !file_.flush()) {
        const QString why =
            QStringLiteral("cannot write the queue %1: %2").arg(path_, file_.errorString());
        // A lasting fault such as a full disk gives the same text each time, so only a changed
        // text is logged; a successful write clears it.
        if (why != error_)
            record(Recording::Logged, why);
        error_ = why;
        // Closing makes the next call go through openForAppend, which measures the file again and
        // ends a half-written line.
        file_.close();
        return false;
    }
    fileSize_ += line.size();
    error_.clear();
    return true;
}

quint64 SampleJournal::append(qint64 timeMs, const QByteArray& payload, qint64 nowMs)
{
    // Must run before the new line is written, since it may append marks or compact the file and
    // so move its end.
    dropExpired(nowMs);
    // The number is used up even if the write fails, so it cannot come to stand for another sample
    // during this run.
    const quint64 seq = nextSeq_++;
    const Entry entry{timeMs, payload};
    const QByteArray line = sampleLine(seq, entry);
    Slot slot{seq, timeMs, -1, quint32(payload.size()), journalCrc(payload), false};
    if (writeLine(line))
        slot.offset = fileSize_ - 1 - payload.size(); // the line ends the file
    else
        unwritten_[seq] = payload;
    slots_.push_back(slot);
    ++waitingCount_;
    return seq;
}

// Leaves the slot in the deque, so the caller's reference holds until reclaimGone. If the mark
// cannot be written, a sample already in the file can be waiting again after a restart.
void SampleJournal::drop(Slot& slot)
{
    slot.gone = true;
    --waitingCount_;
    unwritten_.erase(slot.seq);
    writeLine("A " + QByteArray::number(slot.seq) + '\n');
    ++sentLines_;
}

// Removes from the front only. With 1, 2 and 3 waiting, an acknowledgement of 2 just leaves it
// marked; when 1 follows, both go.
void SampleJournal::reclaimGone()
{
    while (!slots_.empty() && slots_.front().gone)
        slots_.pop_front();
}

void SampleJournal::markSent(quint64 seq)
{
    Slot* slot = find(seq);
    // A second acknowledgement must stop here, or waitingCount_ would be lowered twice for one
    // sample.
    if (!slot || slot->gone)
        return;
    drop(*slot);
    reclaimGone();
    compactWhenDue();
}

QList<quint64> SampleJournal::waiting(quint64 after, qsizetype max) const
{
    QList<quint64> out;
    // The number in after need not exist any more; the search starts at the next higher one. Gone
    // slots are skipped and do not use up max.
    auto it = std::upper_bound(slots_.begin(), slots_.end(), after,
                               [](quint64 v, const Slot& s) { return v < s.seq; });
    for (; it != slots_.end() && out.size() < max; ++it)
        if (!it->gone)
            out.append(it->seq);
    return out;
}

bool SampleJournal::readPayload(const Slot& slot, QByteArray* payload)
{
    // A sample the file could not take is served from memory until compaction writes it out.
    if (slot.offset < 0) {
        const auto it = unwritten_.find(slot.seq);
        if (it == unwritten_.end())
            return false;
        *payload = it->second;
        return true;
    }
    if (!reader_.isOpen() && !reader_.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    if (!reader_.seek(slot.offset))
        return false;
    *payload = reader_.read(slot.length);
    // The length check catches a short read at the end of the file, the checksum changed bytes.
    return payload->size() == qsizetype(slot.length) && journalCrc(*payload) == slot.crc;
}

bool SampleJournal::read(quint64 seq, Entry* entry)
{
    Slot* slot = find(seq);
    if (!slot || slot->gone)
        return false;
    QByteArray payload;
    if (!readPayload(*slot, &payload)) {
        // The disk changed under us: that sample cannot be sent as it was logged.
        record(Recording::Logged,
               QStringLiteral("The publishing queue %1 lost sample %2 (its bytes are damaged); "
                              "it was dropped, the other samples kept")
                   .arg(path_)
                   .arg(seq));
        drop(*slot);
        reclaimGone();
        return false;
    }
    entry->timeMs = slot->timeMs;
    entry->payload = std::move(payload);
    return true;
}

void SampleJournal::compactWhenDue()
{
    // With 400 samples waiting, the file is rewritten at 1000 marks; with 5000 waiting, not before
    // 5000 marks.
    if (sentLines_ >= kCompactAfterSent && sentLines_ >= length())
        compact();
}

qsizetype SampleJournal::dropExpired(qint64 nowMs)
{
    qsizetype dropped = 0;
    reclaimGone();
    // Only the front is tested, so a sample with an older time behind a younger one stays until it
    // reaches the front. One exactly 30 days old is kept.
    while (!slots_.empty() && slots_.front().timeMs < nowMs - kJournalMaxAgeMs) {
        drop(slots_.front());
        reclaimGone();
        ++dropped;
    }
    if (dropped == 0) {
        // A call that finds nothing expired ends the stretch, so the next expiry is logged again.
        expiryLogged_ = false;
        return 0;
    }
    // One line per stretch of giving up, not one per sample.
    if (!expiryLogged_)
        record(Recording::Logged,
                         QStringLiteral("The publishing queue holds samples older than 30 days; "
                                        "the oldest are dropped (%1 so far)")
                             .arg(dropped));
    expiryLogged_ = true;
    // Marked gone like sent samples: a queue at its bound does not rewrite itself per sample.
    compactWhenDue();
    return dropped;
}

// Works on a temporary file that replaces the journal only at commit. Slots and counters change
// after that, so a failure before it leaves the old file and its offsets valid.
void SampleJournal::compact()
{
    QSaveFile out(path_);
    if (!out.open(QIODevice::WriteOnly)) {
        qCWarning(lcPublishing) << "cannot compact the queue" << path_ << out.errorString();
        return;
    }
    // The new offsets are gathered apart because readPayload still needs the old ones while the
    // copy is made.
    std::deque<Slot> kept;
    qint64 written = 0;
    int lost = 0;
    for (const Slot& slot : slots_) {
        if (slot.gone)
            continue;
        QByteArray payload;
        if (!readPayload(slot, &payload)) {
            ++lost;
            continue;
        }
        const QByteArray line = sampleLine(slot.seq, Entry{slot.timeMs, payload});
        if (out.write(line) != line.size()) {
            // Half a queue must not replace the whole one.
            qCWarning(lcPublishing) << "cannot compact the queue" << path_ << out.errorString();
            out.cancelWriting();
            return;
        }
        Slot moved = slot;
        // Offsets restart from the new file's beginning: a first line of 21 bytes with a 2-byte
        // payload gives 18.
        moved.offset = written + line.size() - 1 - payload.size();
        kept.push_back(moved);
        written += line.size();
    }
    if (!out.commit()) {
        qCWarning(lcPublishing) << "cannot compact the queue" << path_ << out.errorString();
        return;
    }
    if (lost > 0)
        record(Recording::Logged,
               QStringLiteral("The publishing queue %1 lost %2 sample(s) whose bytes were "
                              "damaged; the other samples kept")
                   .arg(path_)
                   .arg(lost));
    slots_ = std::move(kept);
    waitingCount_ = qsizetype(slots_.size());
    // Payloads held in memory were copied along with the rest, and their slots now have real
    // offsets.
    unwritten_.clear();
    sentLines_ = 0;
    // Needed even after a successful rewrite, to move both handles to the new file and to set
    // fileSize_ for the next append.
    openForAppend();
}

} // namespace publishing
