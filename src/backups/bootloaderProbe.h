#pragma once

#include <QString>
#include <QThread>

// The question a silent instrument is asked: is its bootloader on the line instead? A unit whose
// firmware update was cut off after the erase has no application to start and waits there,
// deaf to Modbus. The version request at the bootloader's speed is harmless to a unit that runs
// its application: at that speed and without parity its Modbus receiver sees only noise.
namespace backups {

inline const QString kWaitingInBootloader = QStringLiteral(
    "The instrument is waiting in its bootloader (an interrupted firmware update?)");

struct BootloaderAnswer {
    bool answered = false;
    int version = -1;
    QString failure; // why the port could not be asked; empty when it was
};

// Blocking for at most a few seconds: call it from a worker, never from the GUI thread.
BootloaderAnswer askForBootloader(const QString& port);

// The question on a thread of its own, owned by the screen that asked: `answer` is there once
// finished() is emitted. Deleting it waits for the question's end, so a window closed meanwhile
// takes it along instead of leaving a thread behind.
class BootloaderQuestion : public QThread {
    Q_OBJECT
public:
    BootloaderQuestion(QString port, QObject* parent) : QThread(parent), port_(std::move(port)) {}
    ~BootloaderQuestion() override { wait(); }

    BootloaderAnswer answer;

protected:
    void run() override { answer = askForBootloader(port_); }

private:
    const QString port_;
};

} // namespace backups
