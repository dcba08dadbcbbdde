#pragma once

#include <QString>

// What the service tells its manager: ready once the instruments poll, alive at every tick, and
// stopping. Without a manager (NOTIFY_SOCKET unset, a start by hand) each call does nothing.
namespace servicenotify {

// True when a manager listens.
bool managed();
void ready(const QString& status);
void alive();
void stopping();
void status(const QString& text);
// Half the watchdog period the manager asks for, in ms; 0 without a watchdog.
int watchdogIntervalMs();

} // namespace servicenotify
