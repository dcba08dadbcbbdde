#include "serviceNotify.h"

#include <systemd/sd-daemon.h>

#include <QByteArray>

namespace servicenotify {

namespace {

void tell(const QByteArray& text)
{
    // 0 unset, not managed: fine. A failure to reach the manager's socket costs only the note.
    (void)sd_notify(0, text.constData());
}

} // namespace

bool managed()
{
    return !qEnvironmentVariableIsEmpty("NOTIFY_SOCKET");
}

void ready(const QString& status)
{
    tell("READY=1\nSTATUS=" + status.toUtf8());
}

void alive()
{
    tell("WATCHDOG=1");
}

void stopping()
{
    tell("STOPPING=1");
}

void status(const QString& text)
{
    tell("STATUS=" + text.toUtf8());
}

int watchdogIntervalMs()
{
    uint64_t usec = 0;
    if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0)
        return 0;
    return int(usec / 2000);
}

} // namespace servicenotify
