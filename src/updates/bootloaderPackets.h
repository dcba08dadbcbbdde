#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The instrument bootloader's packet protocol, shared by the flasher and the simulated unit.
// A packet is: the count of the bytes after the first, the command code, its payload, and a
// CRC-32 of everything before it, least significant byte first.
namespace bootloader {

constexpr quint8 kGetVersion = 0x51;
constexpr quint8 kFlashErase = 0x56;
constexpr quint8 kMemoryWrite = 0x57;
constexpr quint8 kReset = 0x5D;
// First byte of every answer; the second is the count of the bytes that follow.
constexpr quint8 kAck = 0xA5;

// The application flash starts after the bootloader's own sectors.
constexpr quint32 kFlashStart = 0x08008000;
// The largest payload of one memory write.
constexpr int kChunkSize = 128;
// The application's sectors, 2 to 6; sectors 0 and 1 hold the bootloader itself.
constexpr quint8 kFirstAppSector = 0x02;
constexpr quint8 kLastAppSector = 0x06;
constexpr int kCrcLength = 4;

// Status byte of an erase or a memory write.
constexpr quint8 kStatusOk = 0;
constexpr quint8 kStatusError = 1;
constexpr quint8 kStatusBusy = 2;
constexpr quint8 kStatusTimeout = 3;
constexpr quint8 kStatusInvalidSector = 4;

// Register starts at all ones, polynomial 0x04C11DB7, most significant bit first, no final XOR.
quint32 crc32(const char* data, qsizetype length);
inline quint32 crc32(const QByteArray& bytes)
{
    return crc32(bytes.constData(), bytes.size());
}

// Byte `index` of a 32-bit word, 1 being the least significant.
quint8 wordByte(quint32 word, int index);

QByteArray packet(quint8 command, const QByteArray& payload = {});
QByteArray getVersionPacket();
QByteArray flashErasePacket();
// data: 1 to kChunkSize bytes.
QByteArray memoryWritePacket(quint32 address, const QByteArray& data);
QByteArray resetPacket();

// Whether a complete packet's last four bytes are the CRC of the bytes before them.
bool crcMatches(const QByteArray& packet);

struct Chunk {
    quint32 address;
    qsizetype offset;
    int length;
};
// An image of `size` bytes in memory-write chunks, from kFlashStart on, the last one shorter.
QList<Chunk> chunksOf(qsizetype size);
// Whole percent of the image sent.
int percentSent(qsizetype sent, qsizetype size);

// The run's message for an erase or write status; an empty text for a good write, which has no
// message of its own.
QString eraseStatusMessage(int status);
QString writeStatusMessage(int status);

} // namespace bootloader
