#pragma once

#include <QByteArray>
#include <QList>
#include <chrono>
#include <optional>

namespace rtu {

using Clock = std::chrono::steady_clock;

constexpr quint8 kReadHoldingRegisters = 3;
constexpr quint8 kReadInputRegisters = 4;
constexpr quint8 kWriteSingleRegister = 6;
constexpr quint8 kWriteMultipleRegisters = 16;

constexpr quint8 kIllegalFunction = 1;
constexpr quint8 kIllegalDataAddress = 2;
constexpr quint8 kIllegalDataValue = 3;

constexpr quint8 kBroadcastAddress = 0;
// Addresses above this are reserved on a Modbus line; a byte beyond it cannot start a frame.
constexpr quint8 kHighestSlaveAddress = 247;
// Largest RTU frame: address, 253 PDU bytes, CRC.
constexpr int kMaxFrameLength = 256;
// Limits of one read and one multiple write, so that the reply or request fits in a frame.
constexpr int kMaxReadCount = 125;
constexpr int kMaxWriteCount = 123;

// CRC-16 of Modbus RTU (reflected polynomial 0xA001, initial value 0xFFFF). On the wire the low
// byte goes first.
quint16 crc16(const char* data, qsizetype length);
inline quint16 crc16(const QByteArray& bytes)
{
    return crc16(bytes.constData(), bytes.size());
}
// bytes followed by their CRC, low byte first.
QByteArray withCrc(QByteArray bytes);

struct Request {
    quint8 address = 0;
    quint8 function = 0;
    // Bytes between the function code and the CRC.
    QByteArray data;
    // Length on the wire, CRC included: what the wire-time pacing counts.
    int frameLength = 0;

    quint16 word(int offset) const
    {
        return quint16((quint8(data[offset]) << 8) | quint8(data[offset + 1]));
    }
};

// Cuts a slave's incoming byte stream into request frames. A request may arrive in pieces;
// noise or a frame with a bad CRC is skipped one byte at a time until a frame checks out again.
class RequestFramer {
public:
    // A partial frame older than this is noise: on a pseudo-terminal a master's request arrives
    // within microseconds, and a master that gave up waits at least its 1 s reply time-out before
    // it sends again.
    static constexpr auto kStalePartialFrame = std::chrono::milliseconds(100);

    // Takes the bytes of one read; a leftover partial frame that has gone stale is dropped first.
    void feed(const QByteArray& bytes, Clock::time_point arrival);
    // The next whole frame with a good CRC, or nothing until more bytes come.
    std::optional<Request> next();
    // Bytes held for a frame not yet complete.
    qsizetype pending() const { return buffer_.size(); }
    // When the last byte came in, which is when a request that just completed arrived.
    Clock::time_point lastArrival() const { return lastArrival_; }

private:
    enum class Check { Frame, NeedMore, Invalid };
    // searchUnknown: for a function code whose request length is not known, look for a length
    // at which the CRC checks out.
    Check checkAt(qsizetype offset, bool searchUnknown, int* length) const;
    // A complete frame with a good CRC that starts after the first byte: how many bytes to drop
    // to reach it, or 0.
    qsizetype completeFrameAhead() const;

    QByteArray buffer_;
    Clock::time_point lastArrival_{};
};

// Reply frames, CRC included.
QByteArray readReply(quint8 address, quint8 function, const QList<quint16>& words);
// A write is acknowledged with the first four bytes of its request: address and value of a single
// write, start and count of a multiple one.
QByteArray writeReply(const Request& request);
QByteArray exceptionReply(quint8 address, quint8 function, quint8 code);

} // namespace rtu
