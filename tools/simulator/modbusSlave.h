#pragma once

#include "instrument.h"
#include "rtuFrame.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>

// A scripted misbehaviour of the line or the unit, so that tests can meet the failures a master
// has to survive.
struct Fault {
    enum class Kind {
        None,
        Silent,     // never answers, and hears nothing
        BadCrc,     // answers, with a corrupted CRC
        Exception,  // answers every request with one exception code
        Slow,       // answers late by `value` milliseconds
        WrongSlave, // answers under another slave address
    };
    Kind kind = Kind::None;
    int value = 0;
};

struct Reply {
    QByteArray frame;
    rtu::Clock::time_point sendAt;
};

// The Modbus RTU slave side of the unit: frames the incoming bytes, answers what is addressed to
// it on the line speed it expects, and says when each answer is due on the wire.
class ModbusSlave {
public:
    using Clock = rtu::Clock;

    // The silence that ends an RTU frame, in characters.
    static constexpr double kInterFrameCharacters = 3.5;

    ModbusSlave(Instrument& instrument, bool paceWireTime);

    void setFault(const Fault& fault) { fault_ = fault; }
    const Fault& fault() const { return fault_; }

    // Bytes read from the line at `arrival`; masterBaud is the speed the master's end of the line
    // is set to. Returns the replies in the order they are due.
    QList<Reply> receive(const QByteArray& bytes, Clock::time_point arrival, int masterBaud);
    // A reply has gone out: line settings that its request changed take effect now.
    void replySent() { instrument_.commitLine(); }
    // Drops a partial request, as when the line is cut.
    void reset() { framer_ = rtu::RequestFramer(); }

    // Time one exchange takes on a real line: the request, the silence after it, the reply.
    static Clock::duration wireTime(int requestLength, int replyLength, const LineSettings& line);

private:
    // The reply frame to a request for this unit, or an empty array when none is due.
    QByteArray answer(const rtu::Request& request, Clock::time_point now);

    Instrument& instrument_;
    bool paceWireTime_;
    Fault fault_;
    rtu::RequestFramer framer_;
};
