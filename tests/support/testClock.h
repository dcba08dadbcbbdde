#pragma once

#include "station/dataFiles.h"

#include <QDateTime>

// The computer's clock as the logging poll reads it, held where the test puts it until the test
// moves it, the way a computer's clock can jump. The real clock is back when this goes, whatever
// way the test ends.
class TestClock {
public:
    explicit TestClock(const QDateTime& at) : at_(at)
    {
        LogClock::setSource([this] { return at_; });
    }
    ~TestClock() { LogClock::setSource({}); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

    void set(const QDateTime& at) { at_ = at; }

private:
    QDateTime at_;
};
