/*
 * Turns bytes from the line into timed Modbus replies. Bytes pass through the framer, and each
 * complete request is checked for speed and address before answer() runs it against the
 * instrument. The active fault can act at three points: before framing, in place of the answer, or
 * on the finished frame and its due time. Nothing is sent here; the caller gets each frame with
 * its due time and reports back through replySent(), which puts changed line settings into force.
 */
#include "modbusSlave.h"

#include <cmath>

ModbusSlave::ModbusSlave(Instrument& instrument, bool paceWireTime)
    : instrument_(instrument), paceWireTime_(paceWireTime)
{
}

ModbusSlave::Clock::duration ModbusSlave::wireTime(int requestLength, int replyLength,
                                                   const LineSettings& line)
{
    // A request of 8 bytes and a reply of 7 make 18.5 characters; at 11 bits each and 19200 baud
    // that is about 10.6 ms.
    const double characters = requestLength + kInterFrameCharacters + replyLength;
    const double seconds = characters * line.bitsPerCharacter() / line.baudrate;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

QList<Reply> ModbusSlave::receive(const QByteArray& bytes, Clock::time_point arrival,
                                  int masterBaud)
{
    QList<Reply> replies;
    if (fault_.kind == Fault::Kind::Silent)
        return replies; // a dead line: nothing is heard, nothing is left to frame later
    framer_.feed(bytes, arrival);
    while (const auto request = framer_.next()) {
        // Looked up for each request, since a broadcast earlier in the same batch may have changed
        // the settings.
        const LineSettings line = instrument_.activeLine(arrival);
        // At another speed the unit's receiver sees only framing errors.
        if (masterBaud != line.baudrate)
            continue;
        const bool broadcast = request->address == rtu::kBroadcastAddress;
        if (!broadcast && request->address != line.node)
            continue;

        QByteArray frame = answer(*request, arrival);
        if (broadcast || frame.isEmpty()) {
            // No reply will go out, so replySent() won't follow; settings changed by a broadcast
            // write are committed here instead.
            instrument_.commitLine();
            continue;
        }
        if (fault_.kind == Fault::Kind::BadCrc)
            frame[frame.size() - 1] = char(frame[frame.size() - 1] ^ 0xFF);
        // The CRC is cut off and recomputed so that only the address is wrong. Address 1 answers
        // as 2, and the highest wraps to 1, never to broadcast 0.
        if (fault_.kind == Fault::Kind::WrongSlave) {
            frame.chop(2);
            frame[0] = char(request->address % rtu::kHighestSlaveAddress + 1);
            frame = rtu::withCrc(frame);
        }
        Clock::time_point due = arrival;
        if (paceWireTime_)
            due += wireTime(request->frameLength, int(frame.size()), line);
        if (fault_.kind == Fault::Kind::Slow)
            due += std::chrono::milliseconds(fault_.value);
        replies.append({frame, due});
    }
    return replies;
}

QByteArray ModbusSlave::answer(const rtu::Request& request, Clock::time_point now)
{
    const quint8 address = request.address;
    const quint8 function = request.function;
    // Returns before the instrument is touched, so a write refused this way changes no register.
    if (fault_.kind == Fault::Kind::Exception)
        return rtu::exceptionReply(address, function, quint8(fault_.value));

    switch (function) {
    case rtu::kReadHoldingRegisters:
    case rtu::kReadInputRegisters: {
        if (address == rtu::kBroadcastAddress)
            return {}; // a read has no meaning without a reply
        QList<quint16> words;
        const quint8 code = instrument_.read(request.word(0), request.word(2), now, &words);
        return code ? rtu::exceptionReply(address, function, code)
                    : rtu::readReply(address, function, words);
    }
    case rtu::kWriteSingleRegister: {
        const quint8 code = instrument_.write(request.word(0), {request.word(2)}, now);
        return code ? rtu::exceptionReply(address, function, code) : rtu::writeReply(request);
    }
    case rtu::kWriteMultipleRegisters: {
        const int count = request.word(2);
        const int byteCount = quint8(request.data[4]);
        // The byte count must agree with the register count before any value is read: 2 registers
        // need 4 bytes, taken from offsets 5 and 7.
        if (count < 1 || count > rtu::kMaxWriteCount || byteCount != 2 * count)
            return rtu::exceptionReply(address, function, rtu::kIllegalDataValue);
        QList<quint16> words;
        for (int i = 0; i < count; ++i)
            words.append(request.word(5 + 2 * i));
        const quint8 code = instrument_.write(request.word(0), words, now);
        return code ? rtu::exceptionReply(address, function, code) : rtu::writeReply(request);
    }
    default:
        return rtu::exceptionReply(address, function, rtu::kIllegalFunction);
    }
}
