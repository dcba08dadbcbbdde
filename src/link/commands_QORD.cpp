#include "link/commands_QORD.h"

#include "errors/errorLog.h"
#include "link/modbusMaster.h"
#include "netlink/netAddress.h"

#include <QDateTime>
#include <QMetaMethod>

#include <cmath>
#include <utility>

namespace {

// The texts name their port, so one source serves whatever port the record names.
const QString kPollSource = QStringLiteral("poll");

// Access denied and not found are what a busy or absent port looks like: expected, not logged.
bool isPortDeniedOrAbsent(LinkFailure failure)
{
    return failure == LinkFailure::PortBusy || failure == LinkFailure::PortAbsent;
}

bool isConnectionFailure(LinkFailure failure)
{
    return failure == LinkFailure::Refused || failure == LinkFailure::Unreachable ||
           failure == LinkFailure::ConnectionLost || failure == LinkFailure::NameUnresolved;
}

} // namespace

commThread::commThread(RegisterMap& map, QObject* parent)
    : QThread(parent), registerDictionary(&map)
{
    resetValues();
    // A list handed over during a run is written by the run that follows it at once.
    connect(this, &QThread::finished, this, [this] {
        if (writeHandedOver() && !isRunning() && !resultUnread())
            start();
    });
}

commThread::~commThread()
{
    wait();
}

void commThread::resetValues()
{
    for (const QString& name : registerDictionary->names())
        readValuesDict.insert(name, kNA);
}

void commThread::startWrite(const WriteList& list)
{
    wait();
    writeArray = list;
    writeFlag = true;
    skipFlag = true;
    start();
}

void commThread::handOverWrite(const WriteList& list)
{
    QMutexLocker lock(&handOverLock_);
    if (isRunning() || resultUnread()) {
        handedOver_ = list;
        return;
    }
    handedOver_.reset();
    writeArray = list;
    writeFlag = true;
    skipFlag = true;
    lock.unlock();
    start();
}

void commThread::handOverWriteAfter(const WriteList& list)
{
    {
        QMutexLocker lock(&handOverLock_);
        if (isRunning() && handedOver_) {
            handedOver_->append(list);
            return;
        }
    }
    handOverWrite(list);
}

void commThread::resultRead()
{
    if (!resultUnread_.exchange(false))
        return;
    if (writeHandedOver() && !isRunning())
        start();
}

void commThread::tellResult(void (commThread::*signal)())
{
    if (isSignalConnected(QMetaMethod::fromSignal(signal)))
        resultUnread_ = true;
    (this->*signal)();
}

bool commThread::writeHandedOver() const
{
    QMutexLocker lock(&handOverLock_);
    return handedOver_.has_value();
}

void commThread::handOverReach(const Reach& reach)
{
    QMutexLocker lock(&handOverLock_);
    // Only the GUI starts runs, and it is here: a worker not running now cannot start meanwhile.
    if (isRunning()) {
        reachHandedOver_ = reach;
        return;
    }
    reachHandedOver_.reset();
    takeReach(reach);
}

void commThread::takeReach(const Reach& reach)
{
    if (reach.comport != comport)
        reconnect_.reset();
    comport = reach.comport;
    model = reach.model;
    if (reach.registerDictionary)
        registerDictionary = reach.registerDictionary;
    static_cast<LineSettings&>(*this) = reach.line;
    otherLine = reach.otherLine;
}

void commThread::takeHandOver()
{
    QMutexLocker lock(&handOverLock_);
    if (reachHandedOver_)
        takeReach(*std::exchange(reachHandedOver_, std::nullopt));
    if (!handedOver_)
        return;
    writeArray = *std::exchange(handedOver_, std::nullopt);
    writeFlag = true;
    skipFlag = true;
}

void commThread::run()
{
    takeHandOver();
    if (writeFlag)
        writePath();
    else if (!skipFlag)
        pollPath();
}

Failure commThread::pollAt(const LineSettings& line)
{
    return failureOf([&] {
        ModbusMaster master(comport, line);
        const QList<quint16> image = master.readRegisters(registerDictionary->imageLength());
        const ValueTable decoded = decodeImage(image, *registerDictionary);
        for (auto it = decoded.cbegin(); it != decoded.cend(); ++it)
            readValuesDict.insert(it.key(), it.value());
        master.close();
    });
}

bool commThread::tryOtherLineAfter(LinkFailure failure) const
{
    if (!otherLine || otherLineTried_ || tries < kHiddenFailures)
        return false;
    // Wrong line settings look like silence or like garbage; a busy or absent port does not
    // depend on them.
    return failure == LinkFailure::NoAnswer || failure == LinkFailure::BadReplies;
}

void commThread::pollPath()
{
    errorFlag = false;
    otherLineOutcome = OtherLineOutcome::NotTried;
    const bool network = isNetAddress(comport);
    Failure failure = network ? reconnect_.waiting() : Failure{};
    if (failure.isEmpty()) {
        failure = pollAt(*this);
        if (network)
            noteConnection(failure);
    }
    if (!failure.isEmpty() && tryOtherLineAfter(linkFailureOf(failure))) {
        otherLineTried_ = true;
        if (pollAt(*otherLine).isEmpty()) {
            otherLineOutcome = OtherLineOutcome::Answered;
            const LineSettings unanswered = *this;
            static_cast<LineSettings&>(*this) = *otherLine;
            otherLine = unanswered;
            failure = {};
        } else {
            otherLineOutcome = OtherLineOutcome::NoAnswer;
        }
    }
    if (failure.isEmpty()) {
        tries = 0;
        otherLineTried_ = false;
    }
    pollFailure = failure.text;
    pollFailureKind = linkFailureOf(failure);
    const QDateTime now = QDateTime::currentDateTime();
    if (!failure.isEmpty()) {
        errorFlag = true;
        if (!isPortDeniedOrAbsent(pollFailureKind)) {
            latestError = failure.text;
            if (pollFailureKind != LinkFailure::NoAnswer)
                repeatedFailures_.failed(kPollSource, failure.text, now);
        }
    } else {
        repeatedFailures_.clear(kPollSource, now);
    }
    msleep(kPollPauseMs);
    if (errorFlag) {
        ++tries;
        if (tries > kHiddenFailures) {
            for (int i = 0; i < registerDictionary->size(); ++i)
                if (registerDictionary->isRead(i))
                    readValuesDict.insert(registerDictionary->at(i).name, kNA);
        } else {
            errorFlag = false;
        }
    }
    // Values read before a change was handed over would show the old settings as if they were
    // the new ones; the write that follows is what the screen waits for. Where the instrument
    // answered is told all the same, so that the record follows the worker.
    if (writeHandedOver() && otherLineOutcome != OtherLineOutcome::Answered)
        return;
    tellResult(&commThread::returnResponse);
}

void commThread::noteConnection(const Failure& failure)
{
    if (isConnectionFailure(linkFailureOf(failure)))
        reconnect_.failed(failure);
    else
        reconnect_.reset();
}

void commThread::writePath()
{
    errorFlag = false;
    const Failure failure = failureOf([&] {
        // The whole list is checked before the port is touched, so a list with a name the map
        // lacks or a value that does not fit writes nothing at all.
        QList<const RegisterRow*> rows;
        for (const auto& [name, value] : std::as_const(writeArray)) {
            const RegisterRow& row = registerDictionary->row(name);
            if (row.type == RegisterType::Word16 && value != std::trunc(value))
                throw TesselError(
                    kind::ValueError,
                    QStringLiteral("%1 takes a whole number, not %2").arg(name).arg(value));
            rows.append(&row);
        }
        ModbusMaster master(comport, *this);
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const RegisterRow& row = *rows[i];
            if (row.type == RegisterType::Word16)
                master.writeRegister(row.address, int(writeArray[i].second), row.signedValue);
            else
                master.writeFloat(row.address, float(writeArray[i].second));
        }
        master.close();
    });
    if (isNetAddress(comport))
        noteConnection(failure);
    if (failure.isEmpty()) {
        msleep(kWriteSettleMs);
        tellResult(&commThread::writeResponse);
        return;
    }
    errorFlag = true;
    // A busy or absent port: no signal, and writeFlag stays set so the next run tries again.
    const LinkFailure what = linkFailureOf(failure);
    if (isPortDeniedOrAbsent(what))
        return;
    latestError = failure.text;
    if (what != LinkFailure::NoAnswer)
        record(Recording::Logged, failure.text);
    detailedResponse = QStringLiteral("Failed to write register");
    tellResult(&commThread::writeResponse);
}
