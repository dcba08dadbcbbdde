#pragma once

#include "errors/errorLog.h"
#include "errors/repeatedFailures.h"
#include "link/QORD_Dicts.h"
#include "link/linkFailure.h"
#include "link/serialLine.h"
#include "netlink/reconnectBackoff.h"

#include <QList>
#include <QMutex>
#include <QPair>
#include <QThread>
#include <QVariantList>
#include <atomic>
#include <optional>

// (register name, value): whole numbers, except the float of a "32_float" register.
using WriteList = QList<QPair<QString, double>>;

// The poll and write worker of one instrument. One run writes writeArray (writeFlag), does
// nothing (skipFlag alone), or polls the whole register image into readValuesDict. The GUI
// sets the fields only while no run is under way and reads them in the slots of the signals;
// the line settings (baudrate, parity, stopbits, node) are fields like the others. The record
// changes where the instrument is reached through handOverReach, which a run under way never
// sees: its port and line stay as they were when it began.
class commThread : public QThread, public LineSettings {
    Q_OBJECT
public:
    // A poll's pause after its transaction, success or not, so the line rests between polls.
    static constexpr int kPollPauseMs = 100;
    // The instrument applies written values after the last write; the worker holds off polls.
    static constexpr int kWriteSettleMs = 1000;
    // Failed polls in a row that stay hidden from the GUI before the instrument shows as lost.
    static constexpr int kHiddenFailures = 2;

    explicit commThread(RegisterMap& registerDictionary, QObject* parent = nullptr);
    ~commThread() override;

    QString comport = QStringLiteral("None");
    QString model;
    RegisterMap* registerDictionary;

    ValueTable readValuesDict;
    // Set by the GUI and by a run taking a handed-over list, read by the GUI's clock tick while
    // a run may be under way: atomic, so either thread may read or write them at any time.
    std::atomic<bool> writeFlag = false;
    std::atomic<bool> skipFlag = false;
    WriteList writeArray;
    int tries = 0;
    // Written by a run; the GUI reads it in the slots of the signals and also at any moment (a
    // mode or position change asks what the last run left), hence atomic.
    std::atomic<bool> errorFlag = false;
    QString detailedResponse;
    QVariantList response;
    QString latestError;
    // The failure text of the last poll, whatever its kind; empty after a good poll.
    QString pollFailure;
    // What that failure was; the GUI tells lost and regained contact from it.
    LinkFailure pollFailureKind = LinkFailure::None;
    // Set by the record while a change of the line settings is unconfirmed: where the
    // instrument may be instead. When the polls lose contact without a valid answer, the run
    // that tells the loss tries this set once; another try waits for the next spell.
    std::optional<LineSettings> otherLine;
    enum class OtherLineOutcome { NotTried, Answered, NoAnswer };
    // Of the last poll run, read in the poll slot. After Answered the worker's own line settings
    // are the ones that answered and otherLine holds those that did not, so that the runs after
    // it reach the instrument before the record has caught up; that poll's signal always comes.
    OtherLineOutcome otherLineOutcome = OtherLineOutcome::NotTried;

    // The write request: waits for a run under way, then starts a write run of `list`.
    void startWrite(const WriteList& list);
    // The write request that never blocks the caller. Idle, the worker starts a write run of
    // `list` at once. During a run the list waits and the next run takes it at its start, so
    // no poll runs between the hand-over and the write: that next run is started as soon as
    // the present one ends, and a poll under way when the list came keeps its result to
    // itself (it was read before the change). A later hand-over replaces a waiting one.
    void handOverWrite(const WriteList& list);
    // The same, except that a list still waiting is kept and `list` goes after it: for steps
    // of one procedure, each of which must reach the instrument (a mode set, then set back).
    void handOverWriteAfter(const WriteList& list);
    // A list handed over and not yet taken by a run.
    bool writeHandedOver() const;

    // A run told its result (returnResponse or writeResponse) to a listener that has not read
    // it yet. Until then the fields belong to the GUI's slot, so no run may start: the clock
    // tick keeps its poll, and a list handed over waits like one handed over during a run.
    bool resultUnread() const { return resultUnread_.load(); }
    // The slot has read the result. A list handed over meanwhile is written at once.
    void resultRead();

    // Where and how the instrument is reached, as the record has it.
    struct Reach {
        QString comport;
        QString model;
        RegisterMap* registerDictionary = nullptr;
        LineSettings line;
        std::optional<LineSettings> otherLine;
    };
    // Idle, the worker's fields take `reach` at once; during a run it waits under the hand-over
    // lock and the next run takes it at its start (a later hand-over replaces a waiting one).
    void handOverReach(const Reach& reach);
    // Every map row "N/A", as at construction (the map may have been replaced).
    void resetValues();

signals:
    void returnResponse();
    void writeResponse();

protected:
    void run() override;

private:
    void takeHandOver();
    void pollPath();
    // One transaction of the whole image at `line`, decoded into readValuesDict; the failure
    // text, or empty.
    Failure pollAt(const LineSettings& line);
    bool tryOtherLineAfter(LinkFailure failure) const;
    bool otherLineTried_ = false; // in the present spell of failed polls; runs only
    // Failures that come back at every poll are logged once and then summarised. Used by runs
    // only, which never overlap.
    RepeatedFailures repeatedFailures_;
    void writePath();
    // A network link that failed to connect is left alone for a while (runs only).
    ReconnectBackoff reconnect_;
    void noteConnection(const Failure& failure);

    void takeReach(const Reach& reach);

    // Set only when the signal has a listener: a worker nobody listens to would wait for good.
    void tellResult(void (commThread::*signal)());
    std::atomic<bool> resultUnread_ = false;

    mutable QMutex handOverLock_;
    std::optional<WriteList> handedOver_;
    std::optional<Reach> reachHandedOver_;
};
