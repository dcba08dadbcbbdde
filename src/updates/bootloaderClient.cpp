#include "updates/bootloaderClient.h"

#include "errors/logCategories.h"
#include "link/modbusMaster.h"
#include "link/portLock.h"
#include "updates/bootloaderPackets.h"

#include <QDeadlineTimer>
#include <QSerialPort>


namespace {

const QString kCommandWriteError = QStringLiteral("Command Write Error");

BootloaderClient::Step failed(const QString& message)
{
    return {false, message};
}

} // namespace

BootloaderClient::BootloaderClient(QString portName) : portName_(std::move(portName)) {}

BootloaderClient::~BootloaderClient()
{
    close();
}

bool BootloaderClient::open(QString* error)
{
    closePort();
    if (!lock_) {
        auto lock = std::make_unique<PortLock>(serialPortLockFilePath(portName_));
        qint64 holder = 0;
        if (lock->tryLock(&holder) == PortLock::Result::Held) {
            portError_ = QStringLiteral("could not open port %1: the port is in use by another "
                                        "program (%2)")
                             .arg(portName_,
                                  holder > 0 ? QStringLiteral("process %1").arg(holder)
                                             : QStringLiteral("lock file %1").arg(lock->path()));
            if (error)
                *error = portError_;
            return false;
        }
        lock_ = std::move(lock);
    }
    port_ = std::make_unique<QSerialPort>();
    port_->setPortName(portName_);
    port_->setBaudRate(kBaudRate);
    port_->setDataBits(QSerialPort::Data8);
    port_->setParity(QSerialPort::NoParity);
    port_->setStopBits(QSerialPort::OneStop);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    if (!port_->open(QIODevice::ReadWrite)) {
        portError_ = QStringLiteral("could not open port %1: %2").arg(portName_, port_->errorString());
        if (error)
            *error = portError_;
        port_.reset();
        return false;
    }
    return true;
}

void BootloaderClient::close()
{
    closePort();
    lock_.reset();
}

void BootloaderClient::closePort()
{
    if (port_ && port_->isOpen())
        port_->close();
    port_.reset();
}

bool BootloaderClient::isOpen() const
{
    return port_ && port_->isOpen();
}

void BootloaderClient::discardInput()
{
    if (!isOpen())
        return;
    port_->clear(QSerialPort::Input);
    port_->readAll();
}

bool BootloaderClient::writeBlock(const QByteArray& packet)
{
    if (!isOpen())
        return false;
    // A read that timed out leaves its error standing; only this write's own failure counts.
    port_->clearError();
    if (port_->write(packet) != packet.size()) {
        portError_ = port_->errorString();
        return false;
    }
    QDeadlineTimer deadline(kWriteTimeoutMs);
    while (port_->bytesToWrite() > 0) {
        if (!port_->waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())))) {
            portError_ = port_->errorString();
            return false;
        }
    }
    return port_->error() == QSerialPort::NoError;
}

bool BootloaderClient::send(const QByteArray& packet)
{
    if (writeBlock(packet))
        return true;
    qCWarning(lcUpdates) << "write failed on" << portName_ << ":" << portError_ << "- reopening";
    if (!open(nullptr))
        return false;
    return writeBlock(packet);
}

QByteArray BootloaderClient::read(qsizetype n, int timeoutMs)
{
    if (!isOpen())
        return {};
    port_->clearError();
    QDeadlineTimer deadline(timeoutMs);
    while (port_->bytesAvailable() < n && !deadline.hasExpired()) {
        if (!port_->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            // A lost line fails at once; waiting out the time-out would only delay the report.
            if (port_->error() != QSerialPort::NoError && port_->error() != QSerialPort::TimeoutError) {
                portError_ = port_->errorString();
                break;
            }
        }
    }
    return port_->read(n);
}

BootloaderClient::Step BootloaderClient::getVersion()
{
    if (!send(bootloader::getVersionPacket()))
        return failed(kCommandWriteError);
    const QByteArray answer = read(2, kReadTimeoutMs);
    if (answer.isEmpty())
        return failed(QStringLiteral("Read Error"));
    if (quint8(answer[0]) != bootloader::kAck)
        return {};
    const QByteArray version = read(1, kReadTimeoutMs);
    version_ = version.isEmpty() ? -1 : quint8(version[0]);
    return {true, QStringLiteral("Initiating update")};
}

BootloaderClient::Step BootloaderClient::eraseFlash()
{
    if (!send(bootloader::flashErasePacket()))
        return failed(kCommandWriteError);
    const QByteArray answer = read(2, kReadTimeoutMs);
    // Without an acknowledgement the run goes on: the memory writes' own status tells whether
    // the flash took them.
    if (answer.size() < 2 || quint8(answer[0]) != bootloader::kAck)
        return {};
    const QByteArray status = read(quint8(answer[1]), kEraseStatusTimeoutMs);
    if (status.isEmpty())
        return {};
    const int code = quint8(status[0]);
    return {code == bootloader::kStatusOk, bootloader::eraseStatusMessage(code)};
}

BootloaderClient::Step BootloaderClient::sendMemoryWrite(quint32 address, const QByteArray& data)
{
    if (!send(bootloader::memoryWritePacket(address, data)))
        return failed(kCommandWriteError);
    return {};
}

BootloaderClient::Step BootloaderClient::memoryWriteStatus()
{
    const QByteArray answer = read(2, kReadTimeoutMs);
    if (answer.isEmpty()) {
        // A bootloader that never answers memory writes is tolerated; one that stops answering
        // half-way has not taken the rest of the image.
        if (writesAnswered_)
            return failed(bootloader::writeStatusMessage(bootloader::kStatusTimeout));
        return {};
    }
    if (quint8(answer[0]) != bootloader::kAck)
        return {};
    writesAnswered_ = true;
    const QByteArray status = answer.size() < 2 ? QByteArray() : read(quint8(answer[1]), kReadTimeoutMs);
    if (status.isEmpty())
        return failed({});
    const int code = quint8(status[0]);
    if (code != bootloader::kStatusOk)
        return failed(bootloader::writeStatusMessage(code));
    return {};
}

BootloaderClient::Step BootloaderClient::reset()
{
    if (!send(bootloader::resetPacket()))
        return failed(kCommandWriteError);
    return {};
}
