#include "station/pollCadence.h"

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
    if (timeCount >= kLoggingPeriod)
        timeCount = 0;
}

PollStarts::TickOutcome PollStarts::tick(bool workerRunning, bool logging, bool startsPoll)
{
    TickOutcome outcome;
    if (!workerRunning) {
        // This tick's own poll takes the turn a kept one was waiting for.
        outcome.droppedLogging = kept_.value_or(false);
        kept_.reset();
        outcome.startNow = true;
        if (startsPoll) {
            running_.push_back(logging);
            while (int(running_.size()) > kMaxOutstanding)
                running_.pop_front();
        }
        return outcome;
    }
    outcome.droppedLogging = kept_.value_or(false);
    kept_ = logging;
    return outcome;
}

bool PollStarts::workerFree()
{
    return kept_.has_value();
}

void PollStarts::started(bool startsPoll)
{
    if (!kept_)
        return;
    if (startsPoll) {
        running_.push_back(*kept_);
        while (int(running_.size()) > kMaxOutstanding)
            running_.pop_front();
    }
    kept_.reset();
}

std::optional<bool> PollStarts::takeResult()
{
    if (running_.empty())
        return std::nullopt;
    const bool logging = running_.front();
    running_.pop_front();
    return logging;
}
