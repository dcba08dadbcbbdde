// A 256 KiB firmware image flashed by the worker through tessel-sim paced at its real wire time,
// against the ideal (the wire time of every request and answer, plus the erase), and next to the
// timing of a flasher that waits a fixed 10 s for the erase, writes one byte at a time and
// closes and reopens the port around every chunk, measured the same way.

#include "link/QORD_Dicts.h"
#include "link/modbusMaster.h"
#include "support/benchFigures.h"
#include "support/simProcess.h"
#include "support/testHome.h"
#include "updates/bootloaderClient.h"
#include "updates/bootloaderPackets.h"
#include "updates/firmwareUpdate.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

namespace {

constexpr qsizetype kImageSize = 256 * 1024;
constexpr qsizetype kQuickImageSize = 4 * 1024;
constexpr int kEraseMs = 2000;
constexpr int kQuickEraseMs = 100;
constexpr double kRatioLimit = 1.10;
// Modbus at 19200 baud, 8E1: 11 bits a character; a write and its echo are 8 bytes each.
constexpr int kModbusBaud = 19200;
constexpr double kModbusCharBits = 11;
constexpr double kModbusWriteChars = 8 + 3.5 + 8;
// The bootloader's line, 8N1.
constexpr double kBootCharBits = 10;
// The fixed waits of the byte-by-byte flasher.
constexpr int kFixedEraseWaitMs = 10000;
constexpr int kFixedPauseMs = 1000;

double idealMs(qsizetype size, int eraseMs)
{
    double bootChars = 6 + 3;     // get version and its answer
    bootChars += 8 + 2 + 1;       // erase, its acknowledgement and status
    for (const bootloader::Chunk& c : bootloader::chunksOf(size))
        bootChars += 11 + c.length + 3;
    bootChars += 6;               // reset
    const double modbus = 2 * kModbusWriteChars * kModbusCharBits / kModbusBaud;
    return (modbus + bootChars * kBootCharBits / BootloaderClient::kBaudRate) * 1000.0 + eraseMs;
}

void pointAt(firmwareUpdateThread& worker, const SimProcess& sim, const QString& image)
{
    worker.comport = sim.link();
    worker.registerDict = &VQ27RegisterDictionary();
    worker.updateFile = image;
}

double oursMs(const SimProcess& sim, const QString& image)
{
    firmwareUpdateThread worker;
    pointAt(worker, sim, image);
    QElapsedTimer timer;
    timer.start();
    worker.start();
    worker.wait();
    return worker.errorFlag ? -1 : timer.nsecsElapsed() / 1e6;
}

// The same bytes on the wire, with the timing the unhurried flasher has.
class ByteByByteFlasher {
public:
    explicit ByteByByteFlasher(QString port) { port_.setPortName(port); }

    bool open()
    {
        port_.setBaudRate(BootloaderClient::kBaudRate);
        return port_.open(QIODevice::ReadWrite);
    }
    bool send(const QByteArray& packet)
    {
        if (!port_.isOpen() && !open())
            return false;
        for (char byte : packet) {
            if (port_.write(&byte, 1) != 1 || !port_.waitForBytesWritten(2000))
                return false;
        }
        return true;
    }
    QByteArray read(qsizetype n)
    {
        QDeadlineTimer deadline(BootloaderClient::kReadTimeoutMs);
        while (port_.bytesAvailable() < n && !deadline.hasExpired())
            port_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        return port_.read(n);
    }
    void closeAndDiscard()
    {
        port_.clear(QSerialPort::Input);
        port_.close();
    }

    bool flash(const QByteArray& image)
    {
        if (!open())
            return false;
        QThread::msleep(kFixedPauseMs);
        if (!send(bootloader::getVersionPacket()) || read(3).size() != 3)
            return false;
        port_.clear(QSerialPort::Input);
        QThread::msleep(kFixedPauseMs);
        if (!send(bootloader::flashErasePacket()) || read(2).size() != 2)
            return false;
        QThread::msleep(kFixedEraseWaitMs);
        if (read(1) != QByteArray(1, '\0'))
            return false;
        port_.clear(QSerialPort::Input);
        QThread::msleep(kFixedPauseMs);
        for (const bootloader::Chunk& c : bootloader::chunksOf(image.size())) {
            if (!send(bootloader::memoryWritePacket(c.address, image.mid(c.offset, c.length))) ||
                read(3).size() != 3)
                return false;
            closeAndDiscard();
        }
        const bool reset = send(bootloader::resetPacket());
        QThread::msleep(firmwareUpdateThread::kSettleMs);
        closeAndDiscard();
        return reset;
    }

private:
    QSerialPort port_;
};

double byteByByteMs(const SimProcess& sim, const QByteArray& image)
{
    QElapsedTimer timer;
    timer.start();
    {
        ModbusMaster master(sim.link(), 1);
        master.setLine(kModbusBaud, Parity::Even, StopBits::One);
        const RegisterMap& map = VQ27RegisterDictionary();
        master.writeRegister(map.row("resetAll").address, firmwareUpdateThread::kResetAllBootloader,
                             false);
        master.writeRegister(map.row("update").address, 1, false);
    }
    ByteByByteFlasher flasher(sim.link());
    return flasher.flash(image) ? timer.nsecsElapsed() / 1e6 : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool quick = bench::quickMode(argc, argv);
    TestHome home;
    QTemporaryDir dir;
    const qsizetype size = quick ? kQuickImageSize : kImageSize;
    const int eraseMs = quick ? kQuickEraseMs : kEraseMs;
    const int rounds = quick ? 1 : 3;

    QByteArray image(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        image[i] = char((i * 131 + 7) & 0xFF);
    const QString imagePath = dir.filePath("image.bin");
    QFile file(imagePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != size)
        return 1;
    file.close();

    SimProcess sim({.wireTime = true});
    if (!sim.start() ||
        !sim.command(QStringLiteral("boot-erase-time %1").arg(eraseMs)).isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(sim.error()));
        return 1;
    }
    QList<double> ours;
    for (int i = 0; i < rounds; ++i) {
        const double ms = oursMs(sim, imagePath);
        if (ms < 0) {
            std::fprintf(stderr, "flashing failed\n");
            return 1;
        }
        ours.append(ms);
    }
    const double ideal = idealMs(size, eraseMs);
    const QString tag = QStringLiteral("flash %1 KiB").arg(size / 1024);
    bench::info(tag + " ideal", ideal / 1000, "s");
    bench::info(tag + " ours", bench::median(ours) / 1000, "s");
    const bool ok = bench::report(tag + " ours/ideal", bench::median(ours) / ideal, "", "<=",
                                  kRatioLimit);
    if (!quick) {
        const double slow = byteByByteMs(sim, image);
        if (slow < 0) {
            std::fprintf(stderr, "the byte-by-byte flasher failed\n");
            return 1;
        }
        bench::info(tag + " byte by byte, fixed waits", slow / 1000, "s");
        bench::info(tag + " byte by byte/ideal", slow / ideal, "");
    }
    // The quick run under ctest only proves the benchmark works; figures are for bench/run.
    return quick || ok ? 0 : 1;
}
