#include "publishing/sampleJournal.h"

#include "errors/errorLog.h"
#include "publishing/publishingLog.h"
#include "updates/bootloaderPackets.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace publishing {

namespace {

QByteArray hex8(quint32 value)
{
    return QByteArray::number(value, 16).rightJustified(8, '0');
}

} // namespace

QByteArray sampleLine(quint64 seq, const SampleJournal::Entry& entry)
{
    QByteArray line = "S " + QByteArray::number(seq) + ' ' + QByteArray::number(entry.timeMs) +
                      ' ' + hex8(bootloader::crc32(entry.payload)) + ' ' + entry.payload + '\n';
    return line;
}

bool parseSampleLine(const QByteArray& line, quint64* seq, SampleJournal::Entry* entry)
{
    if (!line.startsWith("S "))
        return false;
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
    if (!okSeq || !okTime || !okCrc || crcText.size() != 8 || s == 0 ||
        bootloader::crc32(payload) != crc)
        return false;
    *seq = s;
    entry->timeMs = t;
    entry->payload = std::move(payload);
    return true;
}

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
    const QByteArray bytes = in.readAll();
    in.close();
    const qsizetype end = bytes.lastIndexOf('\n') + 1;
    if (end < bytes.size()) {
        // The last write was cut short: only that record goes, the file keeps the rest.
        ++damagedLines_;
        QFile cut(path_);
        if (!cut.open(QIODevice::ReadWrite) || !cut.resize(end))
            error_ = QStringLiteral("cannot cut the torn end off %1").arg(path_);
    }
    qsizetype from = 0;
    while (from < end) {
        const qsizetype nl = bytes.indexOf('\n', from);
        const QByteArray line = bytes.mid(from, nl - from);
        from = nl + 1;
        if (line.isEmpty())
            continue;
        quint64 seq = 0;
        Entry entry;
        if (parseSampleLine(line, &seq, &entry)) {
            pending_[seq] = std::move(entry);
            nextSeq_ = std::max(nextSeq_, seq + 1);
            continue;
        }
        bool ok = false;
        if (line.startsWith("A ")) {
            const quint64 sent = line.mid(2).toULongLong(&ok);
            if (ok) {
                pending_.erase(sent);
                ++sentLines_;
                continue;
            }
        }
        ++damagedLines_;
    }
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
    file_.setFileName(path_);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Append)) {
        error_ = QStringLiteral("cannot write the queue %1: %2").arg(path_, file_.errorString());
        record(Recording::Logged, error_);
    }
}

void SampleJournal::writeLine(const QByteArray& line)
{
    if (!file_.isOpen())
        openForAppend();
    if (!file_.isOpen())
        return;
    // Flushed at once: the kernel keeps it when the program is killed a moment later.
    if (file_.write(line) != line.size() || !file_.flush()) {
        const QString why =
            QStringLiteral("cannot write the queue %1: %2").arg(path_, file_.errorString());
        if (why != error_)
            record(Recording::Logged, why);
        error_ = why;
        file_.close();
        return;
    }
    error_.clear();
}

quint64 SampleJournal::append(qint64 timeMs, const QByteArray& payload, qint64 nowMs)
{
    dropExpired(nowMs);
    const quint64 seq = nextSeq_++;
    Entry entry{timeMs, payload};
    writeLine(sampleLine(seq, entry));
    pending_[seq] = std::move(entry);
    return seq;
}

void SampleJournal::markSent(quint64 seq)
{
    if (pending_.erase(seq) == 0)
        return;
    writeLine("A " + QByteArray::number(seq) + '\n');
    ++sentLines_;
    compactWhenDue();
}

void SampleJournal::compactWhenDue()
{
    if (sentLines_ >= kCompactAfterSent && sentLines_ >= length())
        compact();
}

qsizetype SampleJournal::dropExpired(qint64 nowMs)
{
    qsizetype dropped = 0;
    while (!pending_.empty() && pending_.begin()->second.timeMs < nowMs - kJournalMaxAgeMs) {
        pending_.erase(pending_.begin());
        ++dropped;
    }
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
    compact();
    return dropped;
}

void SampleJournal::compact()
{
    QSaveFile out(path_);
    if (!out.open(QIODevice::WriteOnly)) {
        qCWarning(lcPublishing) << "cannot compact the queue" << path_ << out.errorString();
        return;
    }
    for (const auto& [seq, entry] : pending_)
        out.write(sampleLine(seq, entry));
    if (!out.commit()) {
        qCWarning(lcPublishing) << "cannot compact the queue" << path_ << out.errorString();
        return;
    }
    sentLines_ = 0;
    openForAppend();
}

} // namespace publishing
