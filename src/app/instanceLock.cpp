#include "app/instanceLock.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QThread>

Q_LOGGING_CATEGORY(lcInstance, "tessel.app.instance")

namespace {

// The holder writes its details right after creating the file; a start that finds the file in
// that instant waits this long for them before it names no process.
constexpr int kHolderDetailsWaitMs = 1000;
constexpr int kHolderDetailsPollMs = 10;
// The running copy answers on its own GUI thread; one that takes longer is busy or hung, and
// raising its window would not work either.
constexpr int kComeForwardTimeoutMs = 1000;

const QString kLockFileName = QStringLiteral("tessel.lock");

} // namespace

InstanceLock::InstanceLock(const QString& folder, QObject* parent)
    : QObject(parent), folder_(QDir::cleanPath(folder)), lock_(lockFilePath(folder_))
{
    // The lock lasts for the whole run; only a dead holder makes it stale, never its age.
    lock_.setStaleLockTime(0);
    if (!QDir().mkpath(folder_)) {
        failure_ = QStringLiteral("the folder cannot be created");
        return;
    }
    if (lock_.tryLock(0)) {
        state_ = State::Held;
        listen();
        return;
    }
    switch (lock_.error()) {
    case QLockFile::LockFailedError:
        state_ = State::HeldElsewhere;
        readHolder();
        break;
    case QLockFile::PermissionError:
        failure_ = QStringLiteral("no permission to create %1 there").arg(kLockFileName);
        break;
    default:
        failure_ = QStringLiteral("%1 could not be created there").arg(kLockFileName);
        break;
    }
}

InstanceLock::~InstanceLock() = default;

QString InstanceLock::lockFilePath(const QString& folder)
{
    return QDir::cleanPath(folder) + u'/' + kLockFileName;
}

QString InstanceLock::serverName(const QString& folder)
{
    // A path is too long for a socket name and holds separators; its hash is neither.
    const QByteArray key = QDir::cleanPath(QFileInfo(folder).absoluteFilePath()).toUtf8();
    return QStringLiteral("tessel-") +
           QString::fromLatin1(
               QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
}

void InstanceLock::listen()
{
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = serverName(folder_);
    // Holding the lock, any socket of this name was left by a copy that died.
    QLocalServer::removeServer(name);
    if (!server_->listen(name)) {
        // Only the bringing forward is lost; the folder is still guarded by the lock.
        qCWarning(lcInstance, "cannot listen on %s: %s", qPrintable(name),
                  qPrintable(server_->errorString()));
        server_.reset();
        return;
    }
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromServer();
            emit comeForwardRequested();
        }
    });
}

void InstanceLock::readHolder()
{
    const QDeadlineTimer deadline(kHolderDetailsWaitMs);
    while (!lock_.getLockInfo(&holder_.pid, &holder_.host, &holder_.program) &&
           !deadline.hasExpired())
        QThread::msleep(kHolderDetailsPollMs);
    const QFileInfo info(lockFilePath(folder_));
    if (info.exists())
        holder_.since = info.lastModified();
}

bool InstanceLock::askHolderToComeForward() const
{
    if (state_ != State::HeldElsewhere)
        return false;
    QLocalSocket socket;
    socket.connectToServer(serverName(folder_));
    if (!socket.waitForConnected(kComeForwardTimeoutMs))
        return false;
    // The holder raises its window on the connection itself and then closes it.
    const bool answered = socket.state() == QLocalSocket::UnconnectedState ||
                          socket.waitForDisconnected(kComeForwardTimeoutMs);
    return answered;
}

QString alreadyRunningText(const QString& folder, const InstanceLock::Holder& holder,
                           bool broughtForward)
{
    QString who = holder.pid > 0 ? QStringLiteral("process %1").arg(holder.pid)
                                 : QStringLiteral("another process");
    if (!holder.host.isEmpty())
        who += QStringLiteral(" on %1").arg(holder.host);
    if (holder.since.isValid())
        who += QStringLiteral(", running since %1")
                   .arg(holder.since.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    if (holder.program == kStationProgram)
        return QStringLiteral("The station service tessel-station (%1) is logging on the program "
                              "folder %2.\nOnly one program may use a program folder, or every "
                              "line would be written twice; this copy ends.\nTo use the window "
                              "instead, stop the service first: systemctl stop tessel-station")
            .arg(who, QDir::toNativeSeparators(folder));
    QString text = QStringLiteral("Tessel is already running on the program folder %1 (%2).\n"
                                  "Only one copy may use a program folder, or every line would be "
                                  "written twice; this copy ends.")
                       .arg(QDir::toNativeSeparators(folder), who);
    if (broughtForward)
        text += QStringLiteral("\nThe running copy has been brought forward.");
    else
        text += QStringLiteral("\nIf no Tessel window is open, end that process and start again.");
    return text;
}

QString noInstanceLockText(const QString& folder, const QString& failure)
{
    return QStringLiteral("Tessel cannot lock the program folder %1 (%2); it starts without "
                          "the lock, so nothing stops a second copy on that folder.")
        .arg(QDir::toNativeSeparators(folder), failure);
}
