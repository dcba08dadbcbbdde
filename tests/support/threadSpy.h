#pragma once

#include <QList>
#include <QObject>
#include <QTestEventLoop>
#include <QVariant>

// A QSignalSpy for the signals of a worker thread. QSignalSpy records a signal on the thread
// that emits it, without a lock, while the test reads it on its own thread: for a worker's
// signals that is a data race. This one records on the test's thread (a queued connection), so
// an emission counts once the test's event loop has run: wait for it (wait(), QTRY_*) or let
// the loop run after the worker ended. Emissions are counted; their arguments are not kept.
class ThreadSpy : public QObject, public QList<QVariantList> {
public:
    template <typename Sender, typename Signal>
    ThreadSpy(const Sender* sender, Signal signal)
    {
        connect(
            sender, signal, this,
            [this] {
                append(QVariantList());
                if (waiting_)
                    loop_.exitLoop();
            },
            Qt::QueuedConnection);
    }

    // True when the signal came (again) within the time, as QSignalSpy::wait.
    bool wait(int timeoutMs = 5000)
    {
        const qsizetype before = size();
        waiting_ = true;
        loop_.enterLoopMSecs(timeoutMs);
        waiting_ = false;
        return size() > before;
    }

private:
    QTestEventLoop loop_;
    bool waiting_ = false;
};
