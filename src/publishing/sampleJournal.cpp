#include "publishing/sampleJournal.h"

#include "errors/errorLog.h"
#include "publishing/publishingLog.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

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

// The thirty-two shift steps F after each byte are linear in the register, so they are looked
// up a register byte at a time, and eight bytes are taken at once: after them the register is
// F^8 of the register before, plus F^(8-i) of byte i. Twelve independent lookups per eight
// bytes instead of thirty-two in a chain; a drain reads every sample back through this.
struct CrcTables {
    quint32 word[4][256]; // F^8 of a register byte in place k
    quint32 byte[9][256]; // F^m of a byte, m = 1..8
    quint32 one[4][256];  // F of a register byte in place k, for the last bytes short of eight
};

quint32 shiftSteps(quint32 x)
{
    for (int bit = 0; bit < 32; ++bit)
        x = (x & 0x80000000u) ? (x << 1) ^ kCrcPolynomial : x << 1;
    return x;
}

const CrcTables& crcTables()
{
    static const CrcTables tables = [] {
        CrcTables c{};
        for (quint32 v = 0; v < 256; ++v) {
            quint32 x = v;
            for (int m = 1; m <= 8; ++m) {
                x = shiftSteps(x);
                c.byte[m][v] = x;
            }
            for (int k = 0; k < 4; ++k) {
                quint32 w = v << (8 * k);
                c.one[k][v] = w = shiftSteps(w);
                for (int m = 2; m <= 8; ++m)
                    w = shiftSteps(w);
                c.word[k][v] = w;
            }
        }
        return c;
    }();
    return tables;
}

// Writes all of `data`, or fails with the system's reason in the device's errorString(). The
// device is unbuffered: a disk that fills up takes part of a write without a word, and only the
// next write of the rest is refused with the reason (a buffered flush would report the short
// write as "Unknown error").
bool writeAll(QFileDevice& file, const char* data, qint64 size)
{
    while (size > 0) {
        const qint64 n = file.write(data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

bool writeAll(QFileDevice& file, const QByteArray& bytes)
{
    return writeAll(file, bytes.constData(), bytes.size());
}

// Compaction hands the file this much at a time, and reads back this much ahead: samples are
// read in file order, so one system call serves a few hundred of them; little memory.
constexpr qsizetype kCompactChunkBytes = 256 * 1024;
constexpr qint64 kReadAheadBytes = 256 * 1024;

void appendLine(QByteArray& out, quint64 seq, qint64 timeMs, quint32 crc, QByteArrayView payload)
{
    out.append("S ").append(QByteArray::number(seq)).append(' ');
    out.append(QByteArray::number(timeMs)).append(' ').append(hex8(crc)).append(' ');
    out.append(payload).append('\n');
}

QByteArray lineOf(quint64 seq, qint64 timeMs, quint32 crc, QByteArrayView payload)
{
    QByteArray line;
    line.reserve(payload.size() + 64);
    appendLine(line, seq, timeMs, crc, payload);
    return line;
}

} // namespace

quint32 journalCrc(QByteArrayView bytes)
{
    const CrcTables& c = crcTables();
    quint32 crc = 0xFFFFFFFF;
    const auto* p = reinterpret_cast<const quint8*>(bytes.data());
    qsizetype n = bytes.size();
    for (; n >= 8; p += 8, n -= 8)
        crc = c.word[0][crc & 0xFF] ^ c.word[1][(crc >> 8) & 0xFF] ^
              c.word[2][(crc >> 16) & 0xFF] ^ c.word[3][crc >> 24] ^ c.byte[8][p[0]] ^
              c.byte[7][p[1]] ^ c.byte[6][p[2]] ^ c.byte[5][p[3]] ^ c.byte[4][p[4]] ^
              c.byte[3][p[5]] ^ c.byte[2][p[6]] ^ c.byte[1][p[7]];
    for (; n > 0; ++p, --n) {
        const quint32 x = crc ^ *p;
        crc = c.one[0][x & 0xFF] ^ c.one[1][(x >> 8) & 0xFF] ^ c.one[2][(x >> 16) & 0xFF] ^
              c.one[3][x >> 24];
    }
    return crc;
}

QByteArray sampleLine(quint64 seq, const SampleJournal::Entry& entry)
{
    return lineOf(seq, entry.timeMs, journalCrc(entry.payload), entry.payload);
}

namespace {

// A sample line without its end, read in place. False for a damaged line, its CRC included.
bool parseSampleView(QByteArrayView line, quint64* seq, qint64* timeMs, quint32* crc,
                     qsizetype* payloadAt)
{
    if (!line.startsWith("S "))
        return false;
    const qsizetype a = line.indexOf(' ', 2);
    const qsizetype b = a < 0 ? -1 : line.indexOf(' ', a + 1);
    const qsizetype c = b < 0 ? -1 : line.indexOf(' ', b + 1);
    if (c < 0)
        return false;
    bool okSeq = false, okTime = false, okCrc = false;
    const quint64 s = line.sliced(2, a - 2).toULongLong(&okSeq);
    const qint64 t = line.sliced(a + 1, b - a - 1).toLongLong(&okTime);
    const QByteArrayView crcText = line.sliced(b + 1, c - b - 1);
    const quint32 sum = crcText.toUInt(&okCrc, 16);
    if (!okSeq || !okTime || !okCrc || crcText.size() != 8 || s == 0 ||
        journalCrc(line.sliced(c + 1)) != sum)
        return false;
    *seq = s;
    *timeMs = t;
    *crc = sum;
    *payloadAt = c + 1;
    return true;
}

// The journal is read back at start in blocks of this size, not line by line.
constexpr qint64 kReplayBlockBytes = 1024 * 1024;

} // namespace

bool parseSampleLine(const QByteArray& line, quint64* seq, SampleJournal::Entry* entry)
{
    qint64 timeMs = 0;
    quint32 crc = 0;
    qsizetype payloadAt = 0;
    if (!parseSampleView(line, seq, &timeMs, &crc, &payloadAt))
        return false;
    entry->timeMs = timeMs;
    entry->payload = line.sliced(payloadAt);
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
        readWhole_ = false;
        error_ = QStringLiteral("cannot read the queue %1: %2").arg(path_, in.errorString());
        record(Recording::Logged, error_);
        return;
    }
    // A block at a time: a month's queue does not fit in memory at once.
    QByteArray buffer;
    qint64 bufferStart = 0; // the file offset of buffer[0]
    qsizetype pos = 0;
    bool atEnd = false;
    bool readFailed = false;
    for (;;) {
        const qsizetype end = buffer.indexOf('\n', pos);
        if (end < 0) {
            if (atEnd)
                break;
            // The unfinished line moves to the front, the next block behind it.
            buffer.remove(0, pos);
            bufferStart += pos;
            pos = 0;
            const qsizetype kept = buffer.size();
            buffer.resize(kept + kReplayBlockBytes);
            const qint64 got = in.read(buffer.data() + kept, kReplayBlockBytes);
            buffer.resize(kept + std::max<qint64>(got, 0));
            atEnd = got <= 0;
            readFailed = got < 0;
            continue;
        }
        const qint64 lineStart = bufferStart + pos;
        QByteArrayView line(buffer.constData() + pos, end - pos);
        pos = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        quint64 seq = 0;
        qint64 timeMs = 0;
        quint32 crc = 0;
        qsizetype payloadAt = 0;
        if (parseSampleView(line, &seq, &timeMs, &crc, &payloadAt)) {
            Slot slot{seq, timeMs, lineStart + payloadAt, quint32(line.size() - payloadAt), crc,
                      false};
            if (slots_.empty() || slots_.back().seq < seq) {
                slots_.push_back(slot);
                ++waitingCount_;
            } else if (Slot* same = find(seq)) {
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
            const quint64 sent = line.sliced(2).toULongLong(&ok);
            if (ok) {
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
    if (readFailed) {
        // What could not be read stays in the file for the next start; nothing is cut, and the
        // file is not rewritten from the part that was read.
        readWhole_ = false;
        error_ = QStringLiteral("cannot read the queue %1: %2").arg(path_, in.errorString());
        record(Recording::Logged, error_);
    } else if (pos < buffer.size()) {
        // The last write was cut short: only that record goes, the file keeps the rest.
        ++damagedLines_;
        in.close();
        QFile cut(path_);
        if (!cut.open(QIODevice::ReadWrite) || !cut.resize(bufferStart + pos))
            error_ = QStringLiteral("cannot cut the torn end off %1").arg(path_);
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
    readAhead_.clear();
    readAheadStart_ = 0;
    file_.setFileName(path_);
    reader_.setFileName(path_);
    // Each line goes to the kernel at once anyway, and a failed write names its reason.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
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
        reader_.read(1) != "\n" && writeAll(file_, "\n", 1))
        ++fileSize_;
}

bool SampleJournal::writeLine(const QByteArray& line)
{
    if (!file_.isOpen())
        openForAppend();
    if (!file_.isOpen())
        return false;
    // Unbuffered: the kernel keeps it when the program is killed a moment later.
    if (!writeAll(file_, line)) {
        const QString why =
            QStringLiteral("cannot write the queue %1: %2").arg(path_, file_.errorString());
        if (why != error_)
            record(Recording::Logged, why);
        error_ = why;
        file_.close();
        return false;
    }
    fileSize_ += line.size();
    error_.clear();
    return true;
}

quint64 SampleJournal::append(qint64 timeMs, const QByteArray& payload, qint64 nowMs)
{
    dropExpired(nowMs);
    const quint64 seq = nextSeq_++;
    const quint32 crc = journalCrc(payload);
    const QByteArray line = lineOf(seq, timeMs, crc, payload);
    Slot slot{seq, timeMs, -1, quint32(payload.size()), crc, false};
    const bool written = writeLine(line);
    if (written)
        slot.offset = fileSize_ - 1 - payload.size(); // the line ends the file
    else
        unwritten_[seq] = payload;
    slots_.push_back(slot);
    ++waitingCount_;
    if (written)
        writeUnwritten();
    return seq;
}

void SampleJournal::writeUnwritten()
{
    // The file takes lines again after a full disk: what it refused meanwhile goes in too (after
    // newer lines; the file is read back by sequence number), so a restart does not lose it.
    while (!unwritten_.empty()) {
        const auto it = unwritten_.begin();
        Slot* slot = find(it->first);
        if (!slot || slot->gone) {
            unwritten_.erase(it);
            continue;
        }
        if (!writeLine(lineOf(slot->seq, slot->timeMs, slot->crc, it->second)))
            return;
        slot->offset = fileSize_ - 1 - it->second.size();
        unwritten_.erase(it);
    }
}

void SampleJournal::forget(Slot& slot, QByteArray* marks)
{
    slot.gone = true;
    --waitingCount_;
    unwritten_.erase(slot.seq);
    marks->append("A ").append(QByteArray::number(slot.seq)).append('\n');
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
    markSent(QList<quint64>{seq});
}

void SampleJournal::markSent(const QList<quint64>& seqs)
{
    QByteArray marks;
    for (const quint64 seq : seqs)
        if (Slot* slot = find(seq); slot && !slot->gone)
            forget(*slot, &marks);
    if (marks.isEmpty())
        return;
    // One write for a burst of acknowledgements.
    writeLine(marks);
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

bool SampleJournal::payloadView(const Slot& slot, QByteArrayView* payload)
{
    if (slot.offset < 0) {
        const auto it = unwritten_.find(slot.seq);
        if (it == unwritten_.end())
            return false;
        *payload = it->second;
        return true;
    }
    const qint64 end = slot.offset + slot.length;
    if (slot.offset < readAheadStart_ || end > readAheadStart_ + readAhead_.size()) {
        // The file only grows between compactions (which start a new reader), so bytes read
        // ahead stay what the file holds. The buffer is kept: a fresh one per block would be
        // fresh pages from the kernel each time.
        readAheadStart_ = slot.offset;
        readAhead_.resize(0);
        if (!reader_.isOpen() && !reader_.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return false;
        if (!reader_.seek(slot.offset))
            return false;
        readAhead_.resize(std::max<qint64>(kReadAheadBytes, slot.length));
        const qint64 got = reader_.read(readAhead_.data(), readAhead_.size());
        readAhead_.resize(std::max<qint64>(got, 0));
        if (end > readAheadStart_ + readAhead_.size())
            return false;
    }
    const QByteArrayView bytes =
        QByteArrayView(readAhead_).sliced(slot.offset - readAheadStart_, slot.length);
    if (journalCrc(bytes) != slot.crc)
        return false;
    *payload = bytes;
    return true;
}

bool SampleJournal::readView(quint64 seq, qint64* timeMs, QByteArrayView* payload)
{
    Slot* slot = find(seq);
    if (!slot || slot->gone)
        return false;
    if (!payloadView(*slot, payload)) {
        // The disk changed under us: that sample cannot be sent as it was logged.
        record(Recording::Logged,
               QStringLiteral("The publishing queue %1 lost sample %2 (its bytes are damaged); "
                              "it was dropped, the other samples kept")
                   .arg(path_)
                   .arg(seq));
        QByteArray mark;
        forget(*slot, &mark);
        writeLine(mark);
        reclaimGone();
        return false;
    }
    *timeMs = slot->timeMs;
    return true;
}

bool SampleJournal::read(quint64 seq, Entry* entry)
{
    QByteArrayView payload;
    if (!readView(seq, &entry->timeMs, &payload))
        return false;
    entry->payload = payload.toByteArray();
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
    QByteArray marks;
    while (!slots_.empty() && slots_.front().timeMs < nowMs - kJournalMaxAgeMs) {
        forget(slots_.front(), &marks);
        reclaimGone();
        ++dropped;
    }
    if (!marks.isEmpty())
        writeLine(marks);
    if (dropped == 0) {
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

void SampleJournal::compact()
{
    if (!readWhole_)
        return;
    QSaveFile out(path_);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        qCWarning(lcPublishing) << "cannot compact the queue" << path_ << out.errorString();
        return;
    }
    std::deque<Slot> kept;
    qint64 written = 0;
    int lost = 0;
    QByteArray chunk;
    const auto writeChunk = [&] {
        if (writeAll(out, chunk)) {
            chunk.clear();
            return true;
        }
        // Half a queue must not replace the whole one.
        qCWarning(lcPublishing).noquote()
            << "cannot compact the queue" << path_ << ":" << out.errorString();
        out.cancelWriting();
        return false;
    };
    for (const Slot& slot : slots_) {
        if (slot.gone)
            continue;
        QByteArrayView payload;
        if (!payloadView(slot, &payload)) {
            ++lost;
            continue;
        }
        const qsizetype before = chunk.size();
        appendLine(chunk, slot.seq, slot.timeMs, slot.crc, payload);
        const qsizetype lineSize = chunk.size() - before;
        Slot moved = slot;
        moved.offset = written + lineSize - 1 - payload.size();
        kept.push_back(moved);
        written += lineSize;
        if (chunk.size() >= kCompactChunkBytes && !writeChunk())
            return;
    }
    if (!writeChunk())
        return;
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
    unwritten_.clear();
    sentLines_ = 0;
    openForAppend();
}

} // namespace publishing
