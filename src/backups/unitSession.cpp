#include "backups/unitSession.h"

#include "errors/errorLog.h"
#include "link/commands_QORD.h"

namespace backups {

UnitSession::UnitSession(QString port, RegisterMap& map, const LineSettings& line)
    : port_(std::move(port)), map_(&map), line_(line)
{
}

QString UnitSession::poll()
{
    commThread worker(*map_);
    worker.comport = port_;
    worker.model = map_->model();
    static_cast<LineSettings&>(worker) = line_;
    worker.start();
    worker.wait();
    if (worker.pollFailure.isEmpty())
        values_ = worker.readValuesDict;
    lastFailure_ = worker.pollFailureKind;
    return worker.pollFailure;
}

QString UnitSession::pollUntilAnswer(int tries)
{
    QString failure;
    for (int i = 0; i < tries; ++i) {
        failure = poll();
        if (failure.isEmpty())
            break;
    }
    return failure;
}

QString UnitSession::write(const WriteList& list)
{
    commThread worker(*map_);
    worker.comport = port_;
    worker.model = map_->model();
    static_cast<LineSettings&>(worker) = line_;
    worker.startWrite(list);
    worker.wait();
    if (!worker.errorFlag)
        return {};
    if (!worker.latestError.isEmpty())
        return worker.latestError;
    // A busy or absent port leaves no text of its own in the worker.
    return QStringLiteral("could not open port %1").arg(port_);
}

QStringList UnitSession::restore(const SettingsBackup& backup, const QList<Difference>& diffs,
                                 const std::function<void(const QString&)>& say)
{
    QStringList changed;
    for (const Difference& d : diffs)
        changed << d.name;
    const RestorePlan plan = restorePlan(backup, changed, line_);
    const QString failure = write(plan.writes);
    if (!failure.isEmpty())
        throw TesselError(kind::ValueError,
                          QStringLiteral("The settings could not be written: %1").arg(failure));
    if (plan.newLine) {
        say(QStringLiteral("The unit now answers at %1 baud, node %2")
                .arg(plan.newLine->baudrate)
                .arg(plan.newLine->node));
        moveTo(*plan.newLine);
    }
    const QString readBack = pollUntilAnswer(kPollsAfterLineChange);
    if (!readBack.isEmpty())
        throw TesselError(kind::ValueError,
                          QStringLiteral("The settings were written but not read back: %1")
                              .arg(readBack));
    return settingsNotTaken(backup, changed, values_);
}

} // namespace backups
