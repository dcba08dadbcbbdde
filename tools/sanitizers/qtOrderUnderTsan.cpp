// Linked into every program of a ThreadSanitizer build.
//
// Qt orders a worker's run before what the GUI thread does with its outcome in three ways: the
// queued signal or queued call whose slot reads it, QThread::wait(), and isRunning() or
// isFinished() once they say the run is over. All three go through QMutex inside libQt6Core,
// which on Linux is a bare futex that ThreadSanitizer does not see (Debian's Qt is not built
// with it), so every such read was reported as a race with the worker's write.
//
// Here that order is told to ThreadSanitizer at one sync point: every signal emission (a run's
// last one is QThread::finished) and every call our code queues with invokeMethod releases it;
// every event delivered, a wait() that returned true and an isRunning() or isFinished() that
// says the run is over acquire it. That is coarser than Qt's own order, one point for all
// objects: a read that comes after some emission of the writing thread counts as ordered after
// what that thread did before it. A race with the other order (the GUI reads, the worker writes
// later without a lock, as the clock tick and the poll worker's hand-over did) is still found.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <sanitizer/tsan_interface.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

// Qt's own hook for observing signal emissions (QtTest's -vs uses it); not in a public header.
struct QSignalSpyCallbackSet {
    using BeginCallback = void (*)(QObject* caller, int signalOrMethodIndex, void** argv);
    using EndCallback = void (*)(QObject* caller, int signalOrMethodIndex);
    BeginCallback signal_begin_callback;
    BeginCallback slot_begin_callback;
    EndCallback signal_end_callback;
    EndCallback slot_end_callback;
};
void qt_register_signal_spy_callbacks(QSignalSpyCallbackSet* callbackSet);

namespace {

char orderPoint;

void released()
{
    __tsan_release(&orderPoint);
}

void acquired()
{
    __tsan_acquire(&orderPoint);
}

template <typename Fn>
Fn qtCore(const char* symbol)
{
    auto* f = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, symbol));
    if (!f) {
        std::fprintf(stderr, "%s not found in Qt\n", symbol);
        std::abort();
    }
    return f;
}

void signalEmitted(QObject*, int, void**)
{
    released();
}

bool eventDelivered(void**)
{
    acquired();
    return false; // the event is delivered as usual
}

QSignalSpyCallbackSet callbacks = {signalEmitted, nullptr, nullptr, nullptr};

[[maybe_unused]] const bool installed = [] {
    qt_register_signal_spy_callbacks(&callbacks);
    QInternal::registerCallback(QInternal::EventNotifyCallback, eventDelivered);
    return true;
}();

} // namespace

// Our code's calls reach these first; each calls Qt's own.

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot,
                                   Qt::ConnectionType type, void* ret)
{
    using Fn = bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*);
    static const Fn qt = qtCore<Fn>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    released();
    return qt(object, slot, type, ret);
}

bool QThread::wait(QDeadlineTimer deadline)
{
    using Fn = bool (*)(QThread*, QDeadlineTimer);
    static const Fn qt = qtCore<Fn>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool ended = qt(this, deadline);
    if (ended)
        acquired();
    return ended;
}

bool QThread::isRunning() const
{
    using Fn = bool (*)(const QThread*);
    static const Fn qt = qtCore<Fn>("_ZNK7QThread9isRunningEv");
    const bool running = qt(this);
    if (!running)
        acquired();
    return running;
}

bool QThread::isFinished() const
{
    using Fn = bool (*)(const QThread*);
    static const Fn qt = qtCore<Fn>("_ZNK7QThread10isFinishedEv");
    const bool finished = qt(this);
    if (finished)
        acquired();
    return finished;
}
