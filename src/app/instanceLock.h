#pragma once

#include <QDateTime>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;

// One running Tessel per program folder. Two copies on one folder would each poll and append
// every line to the same data files, so the second start must end before it writes anything.
//
// The lock is a QLockFile "tessel.lock" in the program folder, holding the holder's pid, program
// name and host; the kernel's lock on it goes with the process, and a lock whose process is gone
// (killed, crashed, a reboot since) is taken over. The holder also listens on a local socket
// named after the folder, so that a second start can ask it to bring its window forward.
class InstanceLock : public QObject {
    Q_OBJECT
public:
    enum class State {
        Held,          // this process holds the folder
        HeldElsewhere, // a live process holds it: holder() says which
        Unavailable    // no lock could be made (a folder that cannot be written): failure()
    };
    struct Holder {
        qint64 pid = 0;
        QString host;
        QString program; // the holder's program name: "tessel", or the service's
        QDateTime since; // when it took the lock, local time; invalid when unknown
    };

    // Takes the lock of `folder` (made when missing) at once, without waiting.
    explicit InstanceLock(const QString& folder, QObject* parent = nullptr);
    ~InstanceLock() override;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return state_; }
    const Holder& holder() const { return holder_; }
    const QString& failure() const { return failure_; }

    // HeldElsewhere: asks the holder to bring its window forward. False when it did not take the
    // request (an older copy, a hung one, or the socket could not be reached).
    bool askHolderToComeForward() const;

    static QString lockFilePath(const QString& folder);
    // The same for every process on this folder, different for every folder.
    static QString serverName(const QString& folder);

signals:
    // Held: another start on this folder asked for the window.
    void comeForwardRequested();

private:
    void listen();
    void readHolder();

    QString folder_;
    QLockFile lock_;
    State state_ = State::Unavailable;
    Holder holder_;
    QString failure_;
    std::unique_ptr<QLocalServer> server_;
};

// The program name the headless service locks a folder with.
inline const QString kStationProgram = QStringLiteral("tessel-station");

// What a second start says before it ends: whose the folder is and what to do.
QString alreadyRunningText(const QString& folder, const InstanceLock::Holder& holder,
                           bool broughtForward);

// What a start says that could not make the lock, and then runs without it.
QString noInstanceLockText(const QString& folder, const QString& failure);
