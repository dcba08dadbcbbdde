#pragma once

#include "errors/repeatedFailures.h"
#include "link/QORD_Dicts.h"
#include "station/contactState.h"
#include "station/extension.h"
#include "station/pollCadence.h"

#include <QDateTime>
#include <QString>
#include <functional>

class QORD;

namespace station {

// Whether a poll the screen shows as answered gets its line in the files: the tick asked for a
// logged poll, the poll did not fail, and its time stamp holds a time.
bool writesFileLine(bool loggingTick, const QString& timeStamp, bool pollFailed);

// The logging path of one instrument, from a decoded poll to the files and the extensions:
// when its polls start and which of them are logged, whether the instrument answers (told to
// the error log), the backup, graph and data files with the rebuild of the data file, and every
// extension. Nothing here touches a widget; the main window calls it from its poll handlers and
// shows what it returns, and a program without a window can do the same.
class StationPipeline {
public:
    StationPipeline();

    PollStarts starts;

    // A poll run ended at `now` on `port`, with `failure` (empty after a good poll), what
    // failed, and the values it left. `logging` is the decision in force; returns the one this
    // result takes: that of the tick that asked for the poll, and not a second time within one
    // second of the instrument's clock. Lost and regained contact go to the error log.
    bool pollEnded(const QString& port, const QString& failure, LinkFailure failureKind,
                   const ValueTable& values, bool logging, const QDateTime& now);
    // A tick's logging decision that never became a poll (replaced while the worker was busy).
    void loggingPollDropped() { contact_.loggingPollDropped(); }
    // The clock's tick for this instrument, with its logging decision: true when its poll is to
    // start now. A tick that finds the worker busy (`workerBusy`: a run under way or a result
    // not read yet) is kept for the worker's end, and a kept logging poll it replaces counts as
    // dropped. `startsPoll`: the run the worker would do is a poll (no write or skip pending).
    bool tick(bool workerBusy, bool logging, bool startsPoll)
    {
        const PollStarts::TickOutcome outcome = starts.tick(workerBusy, logging, startsPoll);
        if (outcome.droppedLogging)
            loggingPollDropped();
        return outcome.startNow;
    }
    bool contactLost() const { return contact_.lost(); }

    struct Files {
        bool graphTimeLocal = false;
        // Set while the data file's columns wait for a rebuild; cleared by the rebuild.
        bool* changedStoredVariables = nullptr;
        // Between the graph file and the data file: the graph's redraw.
        std::function<void()> afterGraphFile;
    };
    struct Outcome {
        bool graphRestarted = false; // the graph file was started afresh for a new day
        // The last failure of the files this poll met, and whether the log got it now (it is
        // logged once while it lasts).
        QString failure;
        bool newFailure = false;
    };
    // A poll the screen has shown: the extensions see it, and a logged one (sample.logged) gets
    // its line in the backup, graph and data files, then goes to every extension. A file that
    // cannot be written costs that file the line, nothing else. Contact lost or back since the
    // last call is told to the extensions first, with the time it happened.
    Outcome polled(LoggedSample& sample, const Files& files, const Extensions& extensions);

private:
    ContactState contact_;
    // Contact lost or back, told by pollEnded, for the extensions at the next polled().
    QList<StationEvent> contactEvents_;
    // The instrument time of the last poll that was to be logged: two polls inside one second
    // of the instrument (a kept tick's poll right after the one before) log it once.
    QString lastLoggedStamp_;
    RepeatedFailures filesFailures_;
};

} // namespace station
