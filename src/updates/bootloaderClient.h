#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

class PortLock;

class QSerialPort;

// The host side of the instrument's bootloader on one serial port, for one flashing run: each
// step sends its packet as one block and reads the answer with a time-out. Created and used by
// one thread; the port closes with close() or the destructor, so an early return never leaves
// it open.
class BootloaderClient {
public:
    static constexpr int kBaudRate = 115200;
    // Longest wait for an answer to a command other than the erase status.
    static constexpr int kReadTimeoutMs = 2000;
    // The status comes when the erase has ended; a full application erase of this flash takes up
    // to about 10 s, so this leaves a margin above it.
    static constexpr int kEraseStatusTimeoutMs = 15000;
    // Longest wait for a packet to leave the port's buffer.
    static constexpr int kWriteTimeoutMs = 2000;

    // A step's outcome. `message` is the text the run reports now; an empty one leaves the last.
    struct Step {
        bool ok = true;
        QString message;
    };

    explicit BootloaderClient(QString portName);
    ~BootloaderClient();
    BootloaderClient(const BootloaderClient&) = delete;
    BootloaderClient& operator=(const BootloaderClient&) = delete;

    // 115200 baud, 8 data bits, no parity, one stop bit. The port's lock is taken first and kept
    // until close(), so that no other program's poll talks into the bootloader's session.
    bool open(QString* error);
    void close();
    bool isOpen() const;
    void discardInput();

    Step getVersion();
    int version() const { return version_; }
    Step eraseFlash();
    // The memory write in two halves, so that the run can report its progress in between.
    Step sendMemoryWrite(quint32 address, const QByteArray& data);
    Step memoryWriteStatus();
    Step reset();

    // What the last failure of the port was, for the console.
    const QString& lastPortError() const { return portError_; }

private:
    // The packet as one block; a serial failure gets one more try on a freshly opened port.
    bool send(const QByteArray& packet);
    bool writeBlock(const QByteArray& packet);
    // Up to n bytes, fewer when the time-out passes first.
    QByteArray read(qsizetype n, int timeoutMs);

    void closePort();

    QString portName_;
    std::unique_ptr<PortLock> lock_;
    std::unique_ptr<QSerialPort> port_;
    QString portError_;
    int version_ = -1;
    // Once the bootloader has answered a memory write, silence after a later one is a failure.
    bool writesAnswered_ = false;
};
