#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "dashboard/dashboardTexts.h"
#include "dashboard/dataFiles.h"
#include "errors/errorLog.h"
#include "link/commands_QORD.h"
#include "quality/qcFile.h"
#include "quality/qualityMonitor.h"
#include "quality/qualityPanel.h"
#include "records/QORD_Class.h"
#include "records/preferences.h"

#include <QDateTime>
#include <QLabel>

#include <utility>

QWidget* MainWindow::buildQualityPanel()
{
    qualityPanel_ = new qualityPanel;
    return qualityPanel_;
}

QWidget* MainWindow::buildQualityWarningLine()
{
    // One line that never asks for height: a wrapped label would make the whole main screen
    // height-for-width, and the scroll area around it would then grow the page past the window.
    // A warning longer than the header is cut at its end and shown whole in the tooltip.
    auto* line = new elidingLabel;
    line->setElideMode(Qt::ElideRight);
    line->setStyleSheet(kit::textStyle(14, 600, QString::fromLatin1(kit::red)));
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    qualityWarning_Lbl = line;
    qualityWarning_Lbl->hide();
    return qualityWarning_Lbl;
}

std::optional<quality::PollQuality> MainWindow::qualityCheck(QORD& instrument,
                                                            const DashboardView& view)
{
    std::optional<quality::PollQuality> found;
    guarded(Recording::Full, [&] {
        const bool first =
            !arrayOfInstruments.empty() && arrayOfInstruments.front().get() == &instrument;
        const commThread& worker = *instrument.commThread;
        // A failed poll the worker still hides carries the previous poll's values: checking them
        // again would count a sample twice and age the clock comparison.
        if (view.branch != DashboardView::Branch::Good || worker.tries > 0) {
            if (first && view.branch == DashboardView::Branch::Lost) {
                if (qualityPanel_)
                    qualityPanel_->clear();
                if (qualityWarning_Lbl)
                    qualityWarning_Lbl->hide();
            }
            return;
        }
        if (!qualityDesk_)
            qualityDesk_ = std::make_shared<quality::QualityDesk>();
        const QDateTime computerTime = LogClock::localNow();
        const LogClock clock{computerTime.date(), computerTime.offsetFromUtc()};
        quality::QualityMonitor& monitor =
            qualityDesk_->monitorFor(instrument.instrumentDataFolder());
        const QString qcPath = quality::qcFilePath(instrument.dataFilepath, clock.today);
        if (view.logPoll && preferences::loggingEnabled) {
            // The user chose another data folder since the last sample: today's rows go along,
            // tried once, so a folder that refuses them is one line in the log and not one a poll.
            const QString previous = std::exchange(monitor.qcFolder(), instrument.dataFilepath);
            if (!previous.isEmpty() && previous != instrument.dataFilepath)
                guarded(Recording::Full, [&] {
                    quality::carryQcFile(previous, instrument.dataFilepath, clock.today);
                });
        }
        // A restart, or the day's first sample: today's counts so far are in today's file.
        if (view.logPoll)
            monitor.resumeDay(qcPath, clock.today);
        const quality::PollQuality q = monitor.poll(
            worker.readValuesDict, computerTime.toMSecsSinceEpoch(), clock.today, view.logPoll);
        found = q;

        if (first) {
            if (qualityPanel_ && view.logPoll) {
                qualityPanel_->showSample(q, quality::dniDerived(instrument.model));
                qualityPanel_->showShares(monitor.shares());
            }
            if (qualityWarning_Lbl) {
                QStringList warnings;
                for (const QString& w :
                     {quality::clockWarning(q.clockOffset), quality::positionWarning(q.position)})
                    if (!w.isEmpty())
                        warnings.append(w);
                qualityWarning_Lbl->setText(warnings.join(QStringLiteral("   ·   ")));
                qualityWarning_Lbl->setVisible(!warnings.isEmpty());
            }
        }
    });
    return found;
}

void MainWindow::appendQualityLine(const QORD& instrument, const DashboardView& view,
                                   const quality::PollQuality& q)
{
    // One line for every line the data file got, written after it.
    if (!view.logPoll || !preferences::loggingEnabled)
        return;
    guarded(Recording::Full, [&] {
        const QString delimiter = instrument.dataFormat == QStringLiteral("tab delimited")
                                      ? QStringLiteral("\t")
                                      : QStringLiteral(",");
        quality::appendQcLine(quality::qcFilePath(instrument.dataFilepath, q.day), q.day,
                              delimiter, q);
    });
}
