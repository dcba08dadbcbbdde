#include "rtuFrame.h"

namespace rtu {

namespace {

// Held bytes beyond this are noise that no frame can explain; keeping them would only slow the
// search down.
constexpr qsizetype kMaxBuffered = 4 * kMaxFrameLength;
// Address, function code and CRC: nothing shorter is a frame.
constexpr int kMinFrameLength = 4;
// Address, function, start, count, byte count: where a multiple write says how long it is.
constexpr int kMultipleWriteHeader = 7;

bool crcMatches(const char* frame, int length)
{
    const quint16 crc = crc16(frame, length - 2);
    return quint8(frame[length - 2]) == (crc & 0xFF) && quint8(frame[length - 1]) == (crc >> 8);
}

void appendWord(QByteArray& bytes, quint16 word)
{
    bytes.append(char(word >> 8));
    bytes.append(char(word & 0xFF));
}

} // namespace

quint16 crc16(const char* data, qsizetype length)
{
    quint16 crc = 0xFFFF;
    for (qsizetype i = 0; i < length; ++i) {
        crc ^= quint8(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    return crc;
}

QByteArray withCrc(QByteArray bytes)
{
    const quint16 crc = crc16(bytes);
    bytes.append(char(crc & 0xFF));
    bytes.append(char(crc >> 8));
    return bytes;
}

void RequestFramer::feed(const QByteArray& bytes, Clock::time_point arrival)
{
    if (!buffer_.isEmpty() && arrival - lastArrival_ > kStalePartialFrame)
        buffer_.clear();
    buffer_.append(bytes);
    if (buffer_.size() > kMaxBuffered)
        buffer_.remove(0, buffer_.size() - kMaxBuffered);
    lastArrival_ = arrival;
}

RequestFramer::Check RequestFramer::checkAt(qsizetype offset, bool searchUnknown, int* length) const
{
    const char* frame = buffer_.constData() + offset;
    const qsizetype available = buffer_.size() - offset;
    if (available < 1)
        return Check::NeedMore;
    if (quint8(frame[0]) > kHighestSlaveAddress)
        return Check::Invalid;
    if (available < 2)
        return Check::NeedMore;

    int expected = 0;
    switch (quint8(frame[1])) {
    case 1: // read coils
    case 2: // read discrete inputs
    case kReadHoldingRegisters:
    case kReadInputRegisters:
    case 5: // write single coil
    case kWriteSingleRegister:
        expected = 8;
        break;
    case 15: // write multiple coils
    case kWriteMultipleRegisters:
        if (available < kMultipleWriteHeader)
            return Check::NeedMore;
        expected = kMultipleWriteHeader + quint8(frame[6]) + 2;
        if (quint8(frame[6]) == 0 || expected > kMaxFrameLength)
            return Check::Invalid;
        break;
    default:
        if (!searchUnknown)
            return Check::Invalid;
        // The length of an unknown request shows only in where its CRC ends.
        for (int n = kMinFrameLength; n <= std::min<qsizetype>(available, kMaxFrameLength); ++n) {
            if (crcMatches(frame, n)) {
                *length = n;
                return Check::Frame;
            }
        }
        return available >= kMaxFrameLength ? Check::Invalid : Check::NeedMore;
    }
    if (available < expected)
        return Check::NeedMore;
    if (!crcMatches(frame, expected))
        return Check::Invalid;
    *length = expected;
    return Check::Frame;
}

qsizetype RequestFramer::completeFrameAhead() const
{
    int length = 0;
    for (qsizetype offset = 1; offset + kMinFrameLength <= buffer_.size(); ++offset)
        if (checkAt(offset, false, &length) == Check::Frame)
            return offset;
    return 0;
}

std::optional<Request> RequestFramer::next()
{
    while (!buffer_.isEmpty()) {
        int length = 0;
        switch (checkAt(0, true, &length)) {
        case Check::Frame: {
            Request request;
            request.address = quint8(buffer_[0]);
            request.function = quint8(buffer_[1]);
            request.data = buffer_.mid(2, length - 4);
            request.frameLength = length;
            buffer_.remove(0, length);
            return request;
        }
        case Check::Invalid:
            buffer_.remove(0, 1);
            break;
        case Check::NeedMore:
            // Noise in front of a whole request must not hold that request back until the
            // noise goes stale: the master is waiting for the answer.
            if (const qsizetype skip = completeFrameAhead(); skip > 0) {
                buffer_.remove(0, skip);
                break;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

QByteArray readReply(quint8 address, quint8 function, const QList<quint16>& words)
{
    QByteArray reply;
    reply.append(char(address));
    reply.append(char(function));
    reply.append(char(words.size() * 2));
    for (quint16 word : words)
        appendWord(reply, word);
    return withCrc(reply);
}

QByteArray writeReply(const Request& request)
{
    QByteArray reply;
    reply.append(char(request.address));
    reply.append(char(request.function));
    reply.append(request.data.left(4));
    return withCrc(reply);
}

QByteArray exceptionReply(quint8 address, quint8 function, quint8 code)
{
    QByteArray reply;
    reply.append(char(address));
    reply.append(char(function | 0x80));
    reply.append(char(code));
    return withCrc(reply);
}

} // namespace rtu
