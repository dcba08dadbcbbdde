#include "app/pollCadence.h"

#include "link/QORD_Dicts.h"

void PollCadence::decide(const QString& measurementLabel, const QString& firstModel)
{
    if (modeChangeFlag) {
        DNI_update = true;
        timeCount = 0;
        modeChangeFlag = false;
    } else if (measurementLabel.contains(QStringLiteral("RSB")) || firstModel == kModelVQ38) {
        DNI_update = timeCount >= kLoggingPeriod;
    } else {
        DNI_update = true;
    }
}

void PollCadence::endTick()
{
    // Resetting in decide instead would hide the full count from instruments visited later in the
    // same tick.
    if (timeCount >= kLoggingPeriod)
        timeCount = 0;
}
