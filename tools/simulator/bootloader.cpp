#include "bootloader.h"

#include "link/lineOptions.h"
#include "updates/bootloaderPackets.h"

#include <QSaveFile>

namespace {

QStringList failure(const QString& message)
{
    return {QStringLiteral("error: ") + message};
}

} // namespace

// The image, the erased flag, the counters and the chosen fault carry over from before, so a test
// can set a fault while the unit is still on Modbus.
void Bootloader::enter()
{
    active_ = true;
    resetPending_ = false;
    buffer_.clear();
}

void Bootloader::powerCycle()
{
    buffer_.clear();
    resetPending_ = false;
    active_ = applicationErased_;
}

bool Bootloader::takeReset()
{
    if (!resetPending_)
        return false;
    resetPending_ = false;
    active_ = false;
    buffer_.clear();
    return true;
}

// Six characters are 60 bits, about 0.52 ms at 115200 baud. With pacing off the result is zero and
// replies are due at once, apart from the erase time.
Bootloader::Clock::duration Bootloader::wireTime(int characters) const
{
    if (!paceWireTime_)
        return Clock::duration::zero();
    const double seconds = double(characters) * kBitsPerCharacter / kBaud;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

QList<Reply> Bootloader::receive(const QByteArray& bytes, Clock::time_point arrival, int masterBaud)
{
    QList<Reply> replies;
    // At another speed the unit's receiver sees only framing errors.
    if (masterBaud != kBaud)
        return replies;
    // The gap runs from the last bytes received, not from the packet's start, so fragments 80 ms
    // apart still join up. The test has to come before lastArrival_ is overwritten.
    if (!buffer_.isEmpty() && arrival - lastArrival_ > kStalePartialPacket)
        buffer_.clear();
    lastArrival_ = arrival;
    buffer_.append(bytes);
    while (!buffer_.isEmpty()) {
        // The count byte leaves itself out: a count of 5 means 6 bytes in all. The cast keeps
        // counts above 127 from turning negative where char is signed.
        const qsizetype length = 1 + quint8(buffer_[0]);
        if (buffer_.size() < length)
            break;
        const QByteArray packet = buffer_.left(length);
        buffer_.remove(0, length);
        // The shortest packet is count, command and CRC. Refusing less here is what lets handle()
        // read the command byte without a check.
        if (length < 2 + bootloader::kCrcLength || !bootloader::crcMatches(packet)) {
            // A corrupted packet gets no answer: the host's time-out tells it so, and the rest
            // of what came with it cannot be trusted to start on a packet boundary.
            ++badPackets_;
            buffer_.clear();
            break;
        }
        handle(packet, arrival, &replies);
    }
    return replies;
}

void Bootloader::handle(const QByteArray& packet, Clock::time_point arrival, QList<Reply>* replies)
{
    const quint8 command = quint8(packet[1]);
    if (command == bootloader::kReset) {
        ++resets_;
        resetPending_ = true;
        applicationErased_ = false;
        return;
    }
    if (fault_.kind == BootFault::Kind::Silent &&
        (fault_.answered < 0 ||
         (command == bootloader::kMemoryWrite && writesSeen_ >= fault_.answered)))
        return;
    const auto answer = [&](const QByteArray& bytes, Clock::duration extra = {}) {
        replies->append({bytes, arrival + wireTime(int(packet.size() + bytes.size())) + extra});
    };
    const auto ack = [](quint8 value) {
        const char bytes[] = {char(bootloader::kAck), char(1), char(value)};
        return QByteArray(bytes, sizeof bytes);
    };
    switch (command) {
    case bootloader::kGetVersion:
        answer(ack(kVersion));
        break;
    case bootloader::kFlashErase: {
        // The acknowledgement at once, the status once the sectors are erased.
        const char header[] = {char(bootloader::kAck), char(1)};
        answer(QByteArray(header, sizeof header));
        const quint8 status = eraseStatus(packet);
        replies->append({QByteArray(1, char(status)),
                         replies->last().sendAt + eraseTime_ + wireTime(1)});
        break;
    }
    case bootloader::kMemoryWrite:
        ++writesSeen_;
        answer(ack(writeStatus(packet)));
        break;
    default:
        break; // not a command of this bootloader
    }
}

quint8 Bootloader::eraseStatus(const QByteArray& packet)
{
    if (fault_.kind == BootFault::Kind::Erase && fault_.status != bootloader::kStatusOk)
        return quint8(fault_.status);
    if (packet.size() != 4 + bootloader::kCrcLength)
        return bootloader::kStatusError;
    const int first = quint8(packet[2]);
    const int last = quint8(packet[3]);
    // Sectors below the application's hold the bootloader itself.
    if (first < bootloader::kFirstAppSector || last > kLastSector || first > last)
        return bootloader::kStatusInvalidSector;
    image_.clear();
    erased_ = true;
    applicationErased_ = true;
    nextAddress_ = bootloader::kFlashStart;
    writesSeen_ = 0;
    return bootloader::kStatusOk;
}

quint8 Bootloader::writeStatus(const QByteArray& packet)
{
    // A write failed by the fault is not stored and nextAddress_ stays. Repeating the chunk can
    // succeed, as it then has the next number, while going on to the following address is refused.
    if (fault_.kind == BootFault::Kind::Write && writesSeen_ == fault_.chunk)
        return quint8(fault_.status);
    // count, command, four address bytes, length, data, CRC
    if (packet.size() < 7 + bootloader::kCrcLength)
        return bootloader::kStatusError;
    const int length = quint8(packet[6]);
    if (length < 1 || length > bootloader::kChunkSize ||
        packet.size() != 7 + length + bootloader::kCrcLength)
        return bootloader::kStatusError;
    // Low byte first: 00 80 00 08 is 0x08008000.
    const quint32 address = quint32(quint8(packet[2])) | quint32(quint8(packet[3])) << 8 |
                            quint32(quint8(packet[4])) << 16 | quint32(quint8(packet[5])) << 24;
    // The sum is made in 64 bits so that an address near the top of the range cannot wrap round to
    // a small one. kFlashEnd itself is outside: 16 bytes at 0x0805FFF0 just fit.
    if (address < bootloader::kFlashStart || quint64(address) + quint64(length) > kFlashEnd)
        return bootloader::kStatusInvalidSector;
    // Flash that is not erased cannot take a write; the image must come in order.
    if (!erased_ || address != nextAddress_)
        return bootloader::kStatusError;
    image_.append(packet.mid(7, length));
    nextAddress_ += quint32(length);
    return bootloader::kStatusOk;
}

QStringList Bootloader::execute(const QStringList& words)
{
    const QString& command = words[0];
    const auto arguments = [&](int n) { return words.size() == n + 1; };
    const auto usage = [&](const char* form) {
        return failure(QStringLiteral("usage: %1").arg(QLatin1String(form)));
    };

    if (command == QLatin1String("boot-fault")) {
        const auto form = "boot-fault erase STATUS|write STATUS [CHUNK]|silent [ANSWERED]|none";
        if (words.size() < 2)
            return usage(form);
        const QString& kind = words[1];
        BootFault fault;
        const auto badStatus = [&] {
            return failure(QStringLiteral("a status is a byte, 0 to 255, not '%1'").arg(words[2]));
        };
        if (kind == QLatin1String("none") && arguments(1)) {
            fault.kind = BootFault::Kind::None;
        } else if (kind == QLatin1String("silent") && (arguments(1) || arguments(2))) {
            fault.kind = BootFault::Kind::Silent;
            if (arguments(2) && !lineoptions::wholeNumber(words[2], 0, 1 << 20, &fault.answered))
                return failure(
                    QStringLiteral("silent takes a count of memory writes, not '%1'").arg(words[2]));
        } else if (kind == QLatin1String("erase") && arguments(2)) {
            if (!lineoptions::wholeNumber(words[2], 0, 255, &fault.status))
                return badStatus();
            fault.kind = BootFault::Kind::Erase;
        } else if (kind == QLatin1String("write") && (arguments(2) || arguments(3))) {
            if (!lineoptions::wholeNumber(words[2], 0, 255, &fault.status))
                return badStatus();
            if (arguments(3) && !lineoptions::wholeNumber(words[3], 1, 1 << 20, &fault.chunk))
                return failure(
                    QStringLiteral("a chunk is counted from 1, not '%1'").arg(words[3]));
            fault.kind = BootFault::Kind::Write;
        } else {
            return usage(form);
        }
        fault_ = fault;
        return {};
    }
    if (command == QLatin1String("boot-erase-time")) {
        int ms = 0;
        if (!arguments(1) || !lineoptions::wholeNumber(words[1], 0, 600000, &ms))
            return usage("boot-erase-time MS (0 to 600000)");
        eraseTime_ = std::chrono::milliseconds(ms);
        return {};
    }
    if (command == QLatin1String("boot-firmware")) {
        int version = 0;
        if (!arguments(1) || !lineoptions::wholeNumber(words[1], 0, 65535, &version))
            return usage("boot-firmware N (0 to 65535)");
        firmwareAfterReset_ = quint16(version);
        return {};
    }
    if (command == QLatin1String("boot-image")) {
        if (!arguments(1))
            return usage("boot-image PATH");
        QSaveFile file(words[1]);
        if (!file.open(QIODevice::WriteOnly) || file.write(image_) != image_.size() ||
            !file.commit())
            return failure(QStringLiteral("cannot write %1: %2").arg(words[1], file.errorString()));
        return {};
    }
    if (command == QLatin1String("boot-state")) {
        if (!arguments(0))
            return usage("boot-state");
        return {QStringLiteral("mode=%1").arg(active_ ? "bootloader" : "modbus"),
                QStringLiteral("erased=%1").arg(erased_ ? "yes" : "no"),
                QStringLiteral("application=%1").arg(applicationErased_ ? "erased" : "present"),
                QStringLiteral("received=%1").arg(image_.size()),
                QStringLiteral("writes=%1").arg(writesSeen_),
                QStringLiteral("resets=%1").arg(resets_),
                QStringLiteral("bad-packets=%1").arg(badPackets_)};
    }
    return failure(QStringLiteral("unknown command '%1'").arg(command));
}
