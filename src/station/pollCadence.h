#pragma once

#include <QString>
#include <deque>
#include <optional>

// The clock tick's decision whether the next poll result is logged (written to the files and
// drawn): every poll, except one in kLoggingPeriod while the band rotates (RSB) and always for
// the direct and diffuse model, and at once after a mode change.
class PollCadence {
public:
    static constexpr int kLoggingPeriod = 15;
    // With the count starting here the third tick after start-up logs first.
    static constexpr int kInitialCount = 12;

    int timeCount = kInitialCount;
    bool modeChangeFlag = false;
    bool DNI_update = false;

    // Once per tick, before the instruments are visited.
    void beginTick() { ++timeCount; }
    // Once per instrument, with its measurement label's text and the first instrument's model.
    void decide(const QString& measurementLabel, const QString& firstModel);
    // Once per tick, after the instruments.
    void endTick();
};

// When one instrument's polls start, and which logging decision each poll's result takes. A tick
// that finds the worker busy (a slow reply, a poll without answer, a write) is kept, and its poll
// starts the moment the worker is free; a later tick while one is kept replaces it. A result takes
// the decision of the tick that asked for its poll, not that of a tick that came meanwhile.
class PollStarts {
public:
    // Results that can be outstanding: one poll running and one kept.
    static constexpr int kMaxOutstanding = 2;

    struct TickOutcome {
        bool startNow = false;
        // A kept tick that wanted its poll logged was replaced: that logging poll never happens.
        bool droppedLogging = false;
    };
    // At a tick with its logging decision. `startsPoll`: the run the worker would do is a poll
    // (no write or skip pending), so that a result will follow.
    TickOutcome tick(bool workerRunning, bool logging, bool startsPoll);
    // The worker's run ended. True: start the kept poll now (the caller then calls started()).
    bool workerFree();
    // A kept poll was started by workerFree's caller.
    void started(bool startsPoll);
    // A poll result arrived: the decision of its tick, or nullopt for a poll that was not started
    // here (the main screen's first poll).
    std::optional<bool> takeResult();
    // Nothing may start (polling is held off): a kept tick is forgotten.
    void forgetKept() { kept_.reset(); }
    bool hasKept() const { return kept_.has_value(); }

private:
    std::optional<bool> kept_;
    std::deque<bool> running_; // decisions of started polls whose results are still to come
};
