#pragma once

// What the poll benchmarks share: the ideal wire time of a 90-register poll, and the timing of
// one worker run and of one run of a reference program.

#include "link/commands_QORD.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStringList>

namespace pollbench {

constexpr int kRegisters = 90;
constexpr int kRequestChars = 8;                // slave, function, address, count, CRC
constexpr int kReplyChars = 5 + 2 * kRegisters; // slave, function, byte count, data, CRC
constexpr double kTurnaroundChars = 3.5;        // the silent interval that ends a frame
constexpr int kBitsPerChar = 11;                // 8 data bits, even parity, one stop bit

inline double idealMs(int baud)
{
    return (kRequestChars + kTurnaroundChars + kReplyChars) * kBitsPerChar * 1000.0 / baud;
}

// A worker run minus its fixed pause after the poll: the transaction as the app performs it,
// opening and closing the port (or connection) included. -1 when the poll failed.
inline double workerPollMs(commThread& worker)
{
    QEventLoop loop;
    QObject::connect(&worker, &commThread::returnResponse, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    QElapsedTimer timer;
    timer.start();
    worker.start();
    loop.exec();
    worker.wait();
    if (worker.tries != 0)
        return -1;
    return timer.nsecsElapsed() / 1e6 - commThread::kPollPauseMs;
}

// One run of a program, start to exit; -1 when it failed.
inline double programMs(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e6;
}

} // namespace pollbench
