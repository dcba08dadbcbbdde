#include "updates/bootloaderPackets.h"

namespace bootloader {

namespace {

constexpr quint32 kPolynomial = 0x04C11DB7;

QString statusDetail(int status)
{
    switch (status) {
    case kStatusError:
        return {};
    case kStatusBusy:
        return QStringLiteral(": Busy");
    case kStatusTimeout:
        return QStringLiteral(": Timeout");
    case kStatusInvalidSector:
        return QStringLiteral(": Invalid Sector");
    default:
        return QStringLiteral(": Unknown");
    }
}

} // namespace

quint32 crc32(const char* data, qsizetype length)
{
    quint32 crc = 0xFFFFFFFF;
    for (qsizetype i = 0; i < length; ++i) {
        crc ^= quint8(data[i]);
        // Thirty-two steps per byte, not eight: the bootloader's hardware CRC unit takes each
        // byte as a whole 32-bit word, and this must match it.
        for (int bit = 0; bit < 32; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ kPolynomial : crc << 1;
    }
    return crc;
}

quint8 wordByte(quint32 word, int index)
{
    return quint8(word >> (8 * (index - 1)));
}

QByteArray packet(quint8 command, const QByteArray& payload)
{
    QByteArray bytes;
    bytes.reserve(2 + payload.size() + kCrcLength);
    bytes.append(char(1 + payload.size() + kCrcLength));
    bytes.append(char(command));
    bytes.append(payload);
    const quint32 crc = crc32(bytes);
    for (int i = 1; i <= kCrcLength; ++i)
        bytes.append(char(wordByte(crc, i)));
    return bytes;
}

QByteArray getVersionPacket()
{
    return packet(kGetVersion);
}

QByteArray flashErasePacket()
{
    const char sectors[] = {char(kFirstAppSector), char(kLastAppSector)};
    return packet(kFlashErase, QByteArray(sectors, sizeof sectors));
}

QByteArray memoryWritePacket(quint32 address, const QByteArray& data)
{
    QByteArray payload;
    payload.reserve(5 + data.size());
    for (int i = 1; i <= 4; ++i)
        payload.append(char(wordByte(address, i)));
    payload.append(char(data.size()));
    payload.append(data);
    return packet(kMemoryWrite, payload);
}

QByteArray resetPacket()
{
    return packet(kReset);
}

bool crcMatches(const QByteArray& bytes)
{
    if (bytes.size() <= kCrcLength)
        return false;
    const qsizetype body = bytes.size() - kCrcLength;
    const quint32 crc = crc32(bytes.constData(), body);
    for (int i = 1; i <= kCrcLength; ++i)
        if (quint8(bytes[body + i - 1]) != wordByte(crc, i))
            return false;
    return true;
}

QList<Chunk> chunksOf(qsizetype size)
{
    QList<Chunk> chunks;
    chunks.reserve(size / kChunkSize + 1);
    quint32 address = kFlashStart;
    for (qsizetype offset = 0; offset < size; offset += kChunkSize) {
        const int length = int(qMin<qsizetype>(kChunkSize, size - offset));
        chunks.append({address, offset, length});
        address += quint32(length);
    }
    return chunks;
}

int percentSent(qsizetype sent, qsizetype size)
{
    return size > 0 ? int(sent * 100 / size) : 100;
}

QString eraseStatusMessage(int status)
{
    if (status == kStatusOk)
        return QStringLiteral("Erase Complete. Beginning Memory Write.");
    return QStringLiteral("Erase Error") + statusDetail(status);
}

QString writeStatusMessage(int status)
{
    if (status == kStatusOk)
        return {};
    return QStringLiteral("Write Error") + statusDetail(status);
}

} // namespace bootloader
