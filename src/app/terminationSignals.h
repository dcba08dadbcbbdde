#pragma once

#include <QObject>
#include <QString>
#include <memory>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (a service manager's stop, Ctrl+C, a closed terminal or a logout)
// turned into a Qt signal on the thread that made the object, so that the program ends through
// its ordinary close instead of being cut off wherever it stands: in a poll, between a file's
// write and its close, holding the program folder's lock.
//
// The handler only writes the signal's number into a pipe; a socket notifier reads it on the
// owner's thread, where anything may be done. One object per process: the handlers are the
// process's, and the earlier dispositions come back when it goes.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // False when the signals keep their earlier handling; failure() says why.
    bool isListening() const { return listening_; }
    const QString& failure() const { return failure_; }

    // The signals handled, in the order of the table in the .cpp.
    static const QList<int>& handledSignals();
    // "SIGTERM" and the like, for the console line of a stop.
    static QString signalName(int signalNumber);

signals:
    // Once per signal delivered; a burst may come as fewer when the pipe was full, never as none.
    void received(int signalNumber);

private:
    void drain();

    int readFd_ = -1;
    int writeFd_ = -1;
    bool listening_ = false;
    QString failure_;
    std::unique_ptr<QSocketNotifier> notifier_;
};
