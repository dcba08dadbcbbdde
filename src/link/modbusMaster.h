#pragma once

#include "errors/errorLog.h"
#include "link/linkFailure.h"
#include "link/portLock.h"
#include "link/serialLine.h"
#include "netlink/netAddress.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

struct _modbus;

// A Modbus RTU master on one serial port, or on a network address (see netAddress.h: RTU
// frames over TCP, or Modbus TCP), for one worker run. The port opens on the first
// transaction and closes with close() or the destructor, so an early return or a throw never
// leaves it open. Every failure is a TesselError whose kind and message carry the words callers
// classify by: NoResponseError / "No communication with the instrument", PermissionError,
// SerialException / "could not open port", SerialTimeoutException, InvalidResponseError; on a
// network link also ConnectionError and NameResolutionError. A network link connects on the
// first transaction with the network's longer time-outs (netTimeouts.h); name lookups and
// connects block the calling thread, so a master is used on worker threads only.
class ModbusMaster {
public:
    // How long a read waits for the first byte of the reply.
    static constexpr double kDefaultReadTimeoutSeconds = 1.0;
    // How long a started reply may pause between two bytes before the read gives up on it.
    static constexpr int kByteTimeoutMs = 500;
    // The longest one read at the default time-out takes: no first byte for the whole response
    // time-out, or a reply that dribbles in up to the byte time-out after it.
    static constexpr int kWorstReadMs = int(kDefaultReadTimeoutSeconds * 1000) + kByteTimeoutMs;

    ModbusMaster(QString port, int slave);
    // Slave `line.node` at the line's settings.
    ModbusMaster(QString port, const LineSettings& line);
    ~ModbusMaster();
    ModbusMaster(const ModbusMaster&) = delete;
    ModbusMaster& operator=(const ModbusMaster&) = delete;

    // Takes effect from the next opening of the port.
    void setLine(int baudrate, Parity parity, StopBits stopbits,
                 double readTimeoutSeconds = kDefaultReadTimeoutSeconds);
    void setSlave(int slave);

    quint16 readRegister(int address);
    // count consecutive registers from address 0, index = address.
    QList<quint16> readRegisters(int count);
    // A signed value goes out as its 16-bit two's complement.
    void writeRegister(int address, int value, bool isSigned);
    // Two registers, the low-order word of the IEEE 754 single first, each word high byte first.
    void writeFloat(int address, float value);

    void close();
    bool isOpen() const { return ctx_ != nullptr; }
    const QString& port() const { return port_; }

private:
    void open();
    void openNetwork();
    void flushInput();
    [[noreturn]] void failTransaction(int err, const QString& what);

    QString port_;
    int slave_;
    int baudrate_ = 19200;
    Parity parity_ = Parity::Even;
    StopBits stopbits_ = StopBits::One;
    double readTimeoutSeconds_ = kDefaultReadTimeoutSeconds;
    _modbus* ctx_ = nullptr;
    int fd_ = -1;
    std::unique_ptr<PortLock> lock_;
    std::optional<NetAddress> net_; // set while a network link is open
};

// The lock file QSerialPort uses for a port.
QString serialPortLockFilePath(const QString& port);

// True for an open that the system refused for want of rights on the device (not for a port
// that another program holds): on Linux, a user outside the 'dialout' group.
bool deniedByPermissions(const Failure& failure);
LinkFailure linkFailureOf(const Failure& failure);
