#pragma once

#include <QString>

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
