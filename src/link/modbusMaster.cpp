#include "link/modbusMaster.h"

#include "errors/errorLog.h"
#include "errors/logCategories.h"
#include "netlink/netSocket.h"
#include "netlink/netTimeouts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <modbus/modbus.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

constexpr int kMaxRegistersPerRead = MODBUS_MAX_READ_REGISTERS;

QString osErrorText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

QString exceptionName(int code)
{
    switch (code) {
    case MODBUS_EXCEPTION_ILLEGAL_FUNCTION:
        return QStringLiteral("illegal function");
    case MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS:
        return QStringLiteral("illegal data address");
    case MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE:
        return QStringLiteral("illegal data value");
    case MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE:
        return QStringLiteral("slave device failure");
    case MODBUS_EXCEPTION_ACKNOWLEDGE:
        return QStringLiteral("acknowledge");
    case MODBUS_EXCEPTION_SLAVE_OR_SERVER_BUSY:
        return QStringLiteral("slave device busy");
    case MODBUS_EXCEPTION_NEGATIVE_ACKNOWLEDGE:
        return QStringLiteral("negative acknowledge");
    case MODBUS_EXCEPTION_MEMORY_PARITY:
        return QStringLiteral("memory parity error");
    case MODBUS_EXCEPTION_GATEWAY_PATH:
        return QStringLiteral("gateway path unavailable");
    case MODBUS_EXCEPTION_GATEWAY_TARGET:
        return QStringLiteral("gateway target failed to respond");
    }
    return QStringLiteral("unknown exception");
}

QString searchLockDirectory()
{
    // The same search QSerialPort does, so that both agree on one lock file per port.
    const QStringList candidates = {
        QStringLiteral("/var/lock"),      QStringLiteral("/etc/locks"),
        QStringLiteral("/var/spool/locks"), QStringLiteral("/var/spool/uucp"),
        QStringLiteral("/tmp"),           QStringLiteral("/var/tmp"),
        QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock"),
        QStandardPaths::writableLocation(QStandardPaths::TempLocation),
    };
    for (const QString& dir : candidates) {
        const QFileInfo info(dir);
        if (info.isDir() && info.isReadable() && info.isWritable())
            return dir;
    }
    return QDir::tempPath();
}

// Searched once: the system's lock directory does not move while the program runs, and every
// transaction asks for it.
const QString& lockDirectory()
{
    static const QString directory = searchLockDirectory();
    return directory;
}

#ifdef Q_OS_UNIX
// A pseudo-terminal drops the parity bits and refuses a change of parity alone with EINVAL, so
// a line that a killed run left at our framing could never be set to it again. Setting it to
// another speed without parity first makes the wanted framing a real change once more.
bool setNeutralFraming(const QString& port, int wantedBaud)
{
    const QByteArray device = QFile::encodeName(port);
    const int fd = ::open(device.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    termios tio;
    bool set = ::tcgetattr(fd, &tio) == 0;
    if (set) {
        tio.c_cflag &= ~(PARENB | PARODD | CSTOPB | CSIZE);
        tio.c_cflag |= CS8 | CLOCAL | CREAD;
        // Any speed but the wanted one will do.
        const speed_t speed = wantedBaud == 9600 ? B19200 : B9600;
        set = ::cfsetspeed(&tio, speed) == 0 && ::tcsetattr(fd, TCSANOW, &tio) == 0;
    }
    ::close(fd);
    return set;
}
#endif

} // namespace

bool deniedByPermissions(const Failure& failure)
{
    return failure.kind == kind::PermissionError &&
           (failure.osError == EACCES || failure.osError == EPERM);
}

LinkFailure linkFailureOf(const Failure& failure)
{
    if (failure.isEmpty())
        return LinkFailure::None;
    if (failure.kind == kind::NameResolutionError)
        return LinkFailure::NameUnresolved;
    if (failure.kind == kind::ConnectionError) {
        switch (failure.osError) {
        case ECONNREFUSED:
            return LinkFailure::Refused;
        case ETIMEDOUT:
        case EHOSTUNREACH:
        case ENETUNREACH:
        case EHOSTDOWN:
        case ENETDOWN:
            return LinkFailure::Unreachable;
        default:
            return LinkFailure::ConnectionLost;
        }
    }
    if (failure.kind == kind::PermissionError)
        return LinkFailure::PortBusy;
    if (failure.osError == ENOENT || failure.osError == ENODEV || failure.osError == ENXIO)
        return LinkFailure::PortAbsent;
    if (failure.kind == kind::NoResponseError)
        return LinkFailure::NoAnswer;
    if (failure.kind == kind::InvalidResponseError)
        return LinkFailure::BadReplies;
    return LinkFailure::Other;
}

QString serialPortLockFilePath(const QString& port)
{
    // Locked by the device a link points to, so that two names of one port share a lock.
    QString device = QFileInfo(port).canonicalFilePath();
    // The canonical path is empty when the port does not exist as a file, and then the given name
    // serves.
    if (device.isEmpty())
        device = port;
    if (device.startsWith(QStringLiteral("/dev/")))
        device = device.mid(5);
    // A lock name must be a single file name: "/dev/pts/3" becomes "pts/3" above and "LCK..pts_3"
    // in the end.
    device.replace(u'/', u'_');
    return lockDirectory() + QStringLiteral("/LCK..") + device;
}

ModbusMaster::ModbusMaster(QString port, int slave) : port_(std::move(port)), slave_(slave) {}

ModbusMaster::ModbusMaster(QString port, const LineSettings& line)
    : ModbusMaster(std::move(port), line.node)
{
    setLine(line.baudrate, line.parity, line.stopbits);
}

ModbusMaster::~ModbusMaster()
{
    close();
}

void ModbusMaster::setLine(int baudrate, Parity parity, StopBits stopbits, double readTimeoutSeconds)
{
    baudrate_ = baudrate;
    parity_ = parity;
    stopbits_ = stopbits;
    readTimeoutSeconds_ = readTimeoutSeconds;
}

void ModbusMaster::setSlave(int slave)
{
    slave_ = slave;
    if (ctx_)
        modbus_set_slave(ctx_, slave_);
}

void ModbusMaster::open()
{
    if (ctx_)
        return;
    if (isNetAddress(port_)) {
        openNetwork();
        return;
    }
    const QString prefix = QStringLiteral("could not open port '%1': ").arg(port_);
#ifdef Q_OS_UNIX
    if (!QFileInfo::exists(port_))
        throw TesselError(kind::SerialException,
                          prefix + kind::FileNotFoundError +
                              QStringLiteral("(2, '%1')").arg(osErrorText(ENOENT)),
                          ENOENT);
#endif
    if (slave_ < 0 || slave_ > 247)
        throw TesselError(kind::ValueError,
                          QStringLiteral("slave address %1 is out of range").arg(slave_));

    // The lock comes before the port is touched, so that a second opener never changes the line
    // settings of the program that holds the port.
    auto lock = std::make_unique<PortLock>(serialPortLockFilePath(port_));
    qint64 holder = 0;
    const PortLock::Result locking = lock->tryLock(&holder);
    if (locking == PortLock::Result::Unavailable)
        qCDebug(lcLink) << "no lock file for" << port_ << "at" << lock->path();
    if (locking == PortLock::Result::Held) {
        const QString who = holder > 0 ? QStringLiteral("process %1").arg(holder)
                                       : QStringLiteral("lock file %1").arg(lock->path());
        throw TesselError(kind::PermissionError,
                          prefix + kind::PermissionError +
                              QStringLiteral("(%1, 'the port is in use by another program (%2)')")
                                  .arg(EBUSY)
                                  .arg(who),
                          EBUSY);
    }

    modbus_t* ctx = modbus_new_rtu(port_.toLocal8Bit().constData(), baudrate_, parityLetter(parity_),
                                   8, int(stopbits_));
    if (!ctx)
        throw TesselError(kind::ValueError,
                          prefix +
                              QStringLiteral("invalid line settings (%1)").arg(osErrorText(errno)));
    modbus_set_slave(ctx, slave_);
    const double whole = std::floor(readTimeoutSeconds_);
    modbus_set_response_timeout(ctx, uint32_t(whole), uint32_t((readTimeoutSeconds_ - whole) * 1e6));
    modbus_set_byte_timeout(ctx, 0, uint32_t(kByteTimeoutMs) * 1000);
    int connected = modbus_connect(ctx);
#ifdef Q_OS_UNIX
    if (connected == -1 && errno == EINVAL) {
        // Only we may touch the line now: the lock is ours, or no one's.
        const bool reset = setNeutralFraming(port_, baudrate_);
        qCInfo(lcLink) << port_ << "refused its framing;"
                         << (reset ? "set to a neutral one first, trying again"
                                   : "no neutral one could be set either, trying again");
        connected = modbus_connect(ctx);
    }
#endif
    if (connected == -1) {
        const int err = errno;
        modbus_free(ctx);
        if (err == EACCES || err == EPERM || err == EBUSY)
            throw TesselError(kind::PermissionError,
                              prefix + kind::PermissionError +
                                  QStringLiteral("(%1, '%2')").arg(err).arg(osErrorText(err)),
                              err);
        if (err == ENOENT || err == ENODEV || err == ENXIO)
            throw TesselError(kind::SerialException,
                              prefix + kind::FileNotFoundError +
                                  QStringLiteral("(%1, '%2')").arg(err).arg(osErrorText(err)),
                              err);
        throw TesselError(kind::SerialException,
                          prefix + kind::OSError +
                              QStringLiteral("(%1, '%2')").arg(err).arg(osErrorText(err)),
                          err);
    }
    fd_ = modbus_get_socket(ctx);
#ifdef Q_OS_UNIX
    // Keeps other (non-privileged) openers out while this run talks on the line.
    if (fd_ >= 0 && ::ioctl(fd_, TIOCEXCL) == -1)
        qCDebug(lcLink) << "TIOCEXCL failed on" << port_ << osErrorText(errno);
#endif
    ctx_ = ctx;
    lock_ = std::move(lock);
}

void ModbusMaster::openNetwork()
{
    QString why;
    const auto address = parseNetAddress(port_, &why);
    if (!address)
        throw TesselError(kind::ValueError, why);
    if (slave_ < 0 || slave_ > 247)
        throw TesselError(kind::ValueError,
                          QStringLiteral("slave address %1 is out of range").arg(slave_));
    // The context is made first: a socket is never left without an owner.
    const QByteArray host = address->host.toUtf8();
    modbus_t* ctx =
        address->kind == NetAddress::Kind::ModbusTcp
            ? modbus_new_tcp_pi(host.constData(), QByteArray::number(address->port).constData())
            // The line settings go nowhere: the device server sets its own line.
            : modbus_new_rtu(host.constData(), baudrate_, parityLetter(parity_), 8, int(stopbits_));
    if (!ctx)
        throw TesselError(kind::ValueError,
                          connectFailurePrefix(*address) +
                              QStringLiteral("no Modbus context (%1)").arg(osErrorText(errno)));
    int fd = -1;
    try {
        fd = connectTcp(*address, net::kConnectTimeoutMs);
    } catch (...) {
        modbus_free(ctx);
        throw;
    }
    modbus_set_socket(ctx, fd);
    modbus_set_slave(ctx, slave_);
    // A caller's longer time-out stands; a shorter one would give up on a reply still on its way.
    const double response = std::max(readTimeoutSeconds_, net::kResponseTimeoutMs / 1000.0);
    const double whole = std::floor(response);
    modbus_set_response_timeout(ctx, uint32_t(whole), uint32_t((response - whole) * 1e6));
    modbus_set_byte_timeout(ctx, 0, uint32_t(net::kByteTimeoutMs) * 1000);
    ctx_ = ctx;
    fd_ = fd;
    net_ = address;
}

void ModbusMaster::flushInput()
{
    if (net_)
        discardPending(fd_, *net_);
    else
        modbus_flush(ctx_);
}

void ModbusMaster::close()
{
    if (ctx_) {
#ifdef Q_OS_UNIX
        if (fd_ >= 0 && !net_)
            ::ioctl(fd_, TIOCNXCL);
#endif
        modbus_close(ctx_);
        modbus_free(ctx_);
        ctx_ = nullptr;
        fd_ = -1;
        net_.reset();
    }
    lock_.reset();
}

void ModbusMaster::failTransaction(int err, const QString& what)
{
    const QString context = QStringLiteral(" (%1, port %2, slave %3)").arg(what, port_).arg(slave_);
    if (net_) {
        const NetAddress address = *net_;
        // The stream may hold half a reply now; the next transaction starts on a new connection.
        if (err != ETIMEDOUT && !(err > MODBUS_ENOBASE && err <= EMBXGTAR))
            close();
        switch (err) {
        case ECONNRESET:
        case EPIPE:
        case ECONNABORTED:
        case ENOTCONN:
        case ESHUTDOWN:
            throw TesselError(kind::ConnectionError,
                              lostConnectionPrefix(address) + kind::ConnectionError +
                                  QStringLiteral("(%1, '%2')").arg(err).arg(osErrorText(err)) +
                                  context,
                              err);
        default:
            break;
        }
    }
    if (err == ETIMEDOUT)
        throw TesselError(kind::NoResponseError,
                          QStringLiteral("No communication with the instrument (no answer)") +
                              context);
    if (err > MODBUS_ENOBASE && err <= EMBXGTAR) {
        const int code = err - MODBUS_ENOBASE;
        throw TesselError(
            kind::InvalidResponseError,
            QStringLiteral("exception reply %1: %2").arg(code).arg(exceptionName(code)) + context);
    }
    switch (err) {
    case EMBBADCRC:
        throw TesselError(kind::InvalidResponseError,
                          QStringLiteral("invalid CRC in the reply") + context);
    case EMBBADDATA:
        throw TesselError(
            kind::InvalidResponseError,
            QStringLiteral("invalid reply: wrong function code, byte count or length") + context);
    case EMBBADEXC:
    case EMBUNKEXC:
        throw TesselError(kind::InvalidResponseError,
                          QStringLiteral("invalid exception reply") + context);
    case EMBMDATA:
        throw TesselError(kind::InvalidResponseError,
                          QStringLiteral("too many data in the reply") + context);
    case EMBBADSLAVE:
        throw TesselError(kind::InvalidResponseError,
                          QStringLiteral("reply from another slave address") + context);
    case EAGAIN:
        throw TesselError(kind::SerialTimeoutException, QStringLiteral("Write timeout") + context);
    default:
        break;
    }
    throw TesselError(kind::SerialException,
                      (isNetAddress(port_) ? QStringLiteral("network link failed: %1")
                                           : QStringLiteral("serial line failed: %1"))
                              .arg(osErrorText(err)) +
                          context);
}

quint16 ModbusMaster::readRegister(int address)
{
    open();
    flushInput();
    uint16_t value = 0;
    if (modbus_read_registers(ctx_, address, 1, &value) != 1)
        failTransaction(errno, QStringLiteral("reading register %1").arg(address));
    return value;
}

QList<quint16> ModbusMaster::readRegisters(int count)
{
    if (count < 1 || count > kMaxRegistersPerRead)
        throw TesselError(kind::ValueError,
                          QStringLiteral("cannot read %1 registers in one transaction").arg(count));
    open();
    flushInput();
    QList<quint16> values(count);
    if (modbus_read_registers(ctx_, 0, count, values.data()) != count)
        failTransaction(errno, QStringLiteral("reading %1 registers").arg(count));
    return values;
}

void ModbusMaster::writeRegister(int address, int value, bool isSigned)
{
    const bool fits = isSigned ? (value >= -32768 && value <= 32767) : (value >= 0 && value <= 65535);
    if (!fits)
        throw TesselError(kind::ValueError,
                          QStringLiteral("%1 does not fit the %2 register %3")
                              .arg(value)
                              .arg(isSigned ? QStringLiteral("signed") : QStringLiteral("unsigned"))
                              .arg(address));
    open();
    flushInput();
    if (modbus_write_register(ctx_, address, uint16_t(value & 0xFFFF)) != 1)
        failTransaction(errno, QStringLiteral("writing register %1").arg(address));
}

void ModbusMaster::writeFloat(int address, float value)
{
    quint32 bits;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    const uint16_t words[2] = {uint16_t(bits & 0xFFFF), uint16_t(bits >> 16)};
    open();
    flushInput();
    if (modbus_write_registers(ctx_, address, 2, words) != 2)
        failTransaction(errno, QStringLiteral("writing a float to register %1").arg(address));
}
