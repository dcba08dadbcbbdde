#pragma once

#include "modbusSlave.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

// How the bootloader is to misbehave once the unit runs it.
struct BootFault {
    enum class Kind { None, Erase, Write, Silent };
    Kind kind = Kind::None;
    int status = 0;  // status byte for Erase and Write
    int chunk = 1;   // Write: the memory write, counted from 1, that gets the status
    int answered = -1; // Silent: memory writes answered before it goes quiet; -1: quiet at once
};

// The unit's serial bootloader: runs after resetAll 2 and update 1, at 115200 baud, and takes
// the packet protocol until the reset command sends the unit back to Modbus. It keeps the image
// it was sent, so that a test can compare it with the file it flashed.
class Bootloader {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kBaud = 115200;
    // Start bit, eight data bits, one stop bit: the bootloader's line has no parity.
    static constexpr int kBitsPerCharacter = 10;
    static constexpr quint8 kVersion = 0x31;
    // A full erase of the application sectors of this flash takes about this long.
    static constexpr auto kDefaultEraseTime = std::chrono::milliseconds(2000);
    // A host writes a packet in one go; a fragment older than this is noise from before.
    static constexpr auto kStalePartialPacket = std::chrono::milliseconds(100);
    // End of the application sectors 2 to 6 (16 + 16 + 64 + 128 + 128 KiB from 0x08008000).
    static constexpr quint32 kFlashEnd = 0x08060000;
    static constexpr quint8 kLastSector = 6;

    explicit Bootloader(bool paceWireTime) : paceWireTime_(paceWireTime) {}

    bool active() const { return active_; }
    void enter();
    // Bytes read from the line at `arrival`, masterBaud being the speed the host's end is set
    // to. Returns the answers in the order they are due.
    QList<Reply> receive(const QByteArray& bytes, Clock::time_point arrival, int masterBaud);
    // True once after the reset command: the unit is back on Modbus.
    bool takeReset();
    // The firmware version the unit reports after a reset, when a test has chosen one.
    std::optional<quint16> firmwareAfterReset() const { return firmwareAfterReset_; }
    // Power lost and back: a unit whose application flash was erased and not written again has
    // nothing else to start, so it comes up in its bootloader; any other comes up on Modbus.
    void powerCycle();
    bool applicationErased() const { return applicationErased_; }
    // Drops a partial packet, as when the line is cut.
    void dropPartial() { buffer_.clear(); }

    // The control commands whose name starts with "boot-"; reply lines as ControlInterpreter's.
    QStringList execute(const QStringList& words);
    const QByteArray& image() const { return image_; }

private:
    // A whole packet with a good CRC; appends its answers.
    void handle(const QByteArray& packet, Clock::time_point arrival, QList<Reply>* replies);
    quint8 eraseStatus(const QByteArray& packet);
    quint8 writeStatus(const QByteArray& packet);
    Clock::duration wireTime(int characters) const;

    bool paceWireTime_;
    bool active_ = false;
    bool resetPending_ = false;
    bool erased_ = false;
    // Erased since the last reset command: no application to start.
    bool applicationErased_ = false;
    QByteArray buffer_;
    Clock::time_point lastArrival_{};
    QByteArray image_;
    quint32 nextAddress_ = 0;
    int writesSeen_ = 0;
    int resets_ = 0;
    int badPackets_ = 0;
    BootFault fault_;
    std::chrono::milliseconds eraseTime_ = kDefaultEraseTime;
    std::optional<quint16> firmwareAfterReset_;
};
