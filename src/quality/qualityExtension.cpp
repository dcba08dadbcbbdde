#include "quality/qualityExtension.h"

#include "app/customWidgets.h"
#include "errors/errorLog.h"
#include "quality/qcFile.h"
#include "quality/qualityMonitor.h"
#include "quality/qualityPanel.h"
#include "records/QORD_Class.h"
#include "station/dataFiles.h"

#include <QDateTime>
#include <QLabel>
#include <utility>

namespace quality {

QJsonObject outcomeFlags(const Results& results)
{
    QJsonObject flags;
    for (int t = 0; t < kTestCount; ++t) {
        const Outcome outcome = results[t].outcome;
        flags.insert(testColumn(Test(t)), outcome == Outcome::NotTested
                                              ? QJsonValue(QJsonValue::Null)
                                              : QJsonValue(outcomeCode(outcome)));
    }
    return flags;
}

QualityExtension::QualityExtension() : desk_(std::make_unique<QualityDesk>()) {}

QualityExtension::~QualityExtension() = default;

QWidget* QualityExtension::buildScreenPart(ScreenPart part, QWidget* parent)
{
    if (part == ScreenPart::UnderGraph) {
        panel_ = new qualityPanel(parent);
        panel_->setObjectName(QStringLiteral("qualityPanel"));
        return panel_;
    }
    // One line that never asks for height: a wrapped label would make the whole main screen
    // height-for-width, and the scroll area around it would then grow the page past the window.
    // A warning longer than the header is cut at its end and shown whole in the tooltip.
    auto* line = new elidingLabel({}, 0, parent);
    line->setObjectName(QStringLiteral("qualityWarning"));
    line->setElideMode(Qt::ElideRight);
    line->setStyleSheet(kit::textStyle(14, 600, QString::fromLatin1(kit::red)));
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    line->hide();
    warning_ = line;
    return line;
}

void QualityExtension::polled(station::LoggedSample& sample)
{
    checked_ = nullptr;
    found_.reset();
    QORD& instrument = sample.record;
    // A failed poll the worker still hides carries the previous poll's values: checking them
    // again would count a sample twice and age the clock comparison.
    if (sample.kind != station::LoggedSample::Kind::Good) {
        if (sample.shown && sample.kind == station::LoggedSample::Kind::Lost) {
            if (panel_)
                panel_->clear();
            if (warning_)
                warning_->hide();
        }
        return;
    }
    const QDateTime& computerTime = sample.computerTime;
    const QDate today = computerTime.date();
    QualityMonitor& monitor = desk_->monitorFor(instrument.instrumentDataFolder());
    const QString qcPath = qcFilePath(instrument.dataFilepath, today);
    if (sample.logged && sample.loggingEnabled) {
        // The user chose another data folder since the last sample: today's rows go along,
        // tried once, so a folder that refuses them is one line in the log and not one a poll.
        const QString previous = std::exchange(monitor.qcFolder(), instrument.dataFilepath);
        if (!previous.isEmpty() && previous != instrument.dataFilepath)
            guarded(Recording::Full,
                    [&] { carryQcFile(previous, instrument.dataFilepath, today); });
    }
    // A restart, or the day's first sample: today's counts so far are in today's file.
    if (sample.logged)
        monitor.resumeDay(qcPath, today);
    const PollQuality q =
        monitor.poll(sample.values, computerTime.toMSecsSinceEpoch(), today, sample.logged);
    if (q.tested)
        sample.findings.insert(QStringLiteral("quality"), outcomeFlags(q.results));
    checked_ = &instrument;
    found_ = std::make_unique<PollQuality>(q);

    if (!sample.shown)
        return;
    if (panel_ && sample.logged) {
        panel_->showSample(q, dniDerived(instrument.model));
        panel_->showShares(monitor.shares());
    }
    if (warning_) {
        QStringList warnings;
        for (const QString& w : {clockWarning(q.clockOffset), positionWarning(q.position)})
            if (!w.isEmpty())
                warnings.append(w);
        warning_->setText(warnings.join(QStringLiteral("   ·   ")));
        warning_->setVisible(!warnings.isEmpty());
    }
}

void QualityExtension::sampleLogged(const station::LoggedSample& sample)
{
    // One line for every line the data file got, written after it.
    if (!sample.loggingEnabled || checked_ != &sample.record || !found_)
        return;
    const PollQuality& q = *found_;
    const QString delimiter = sample.record.dataFormat == QStringLiteral("tab delimited")
                                  ? QStringLiteral("\t")
                                  : QStringLiteral(",");
    appendQcLine(qcFilePath(sample.record.dataFilepath, q.day), q.day, delimiter, q);
}

} // namespace quality
