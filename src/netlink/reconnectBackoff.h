#pragma once

#include "errors/errorLog.h"

#include <QElapsedTimer>

// The poll worker's pause before it connects again to a network link that failed: a connection
// that was refused, reset or timed out, or a name that does not resolve. While it waits, polls
// report the failure that started it without touching the network.
class ReconnectBackoff {
public:
    // The failure to report instead of connecting now, or an empty one when it is time to try.
    Failure waiting() const;
    // A connection failed: the next try waits, twice as long as the last wait.
    void failed(const Failure& failure);
    // A connection worked, or the link changed: the next failure starts from the first delay.
    void reset();
    int delayMs() const { return delayMs_; }

private:
    Failure last_;
    int delayMs_ = 0;
    QElapsedTimer since_;
};
