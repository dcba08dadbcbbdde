#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "configuration/instrumentSettings.h"
#include "errors/errorLog.h"
#include "errors/logCategories.h"
#include "graphs/dashGraphFeed.h"
#include "graphs/data_vis_popupGraph.h"
#include "graphs/graphControls.h"
#include "graphs/graphTimeConversionThread.h"
#include "records/QORD_Class.h"
#include "records/preferences.h"
#include "station/dataFileOwner.h"

#include <QCursor>
#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

namespace {

// The picker: five 24 px squares wide, and at least as high as its buttons need.
constexpr int kPickerWidth = 120;
constexpr int kPickerHeight = 44;
constexpr int kPickerColumns = 4;
constexpr int kCurveSquareSize = 14;
constexpr int kPickerSquareSize = 24;
constexpr int kCurveRowTextPx = 14;
constexpr int kCurveRowTextWeight = 500;

QString graphFileOf(const QORD& instrument)
{
    return instrument.instrumentDataFolder() + QStringLiteral("graphFile.txt");
}

} // namespace

void MainWindow::updateDashGraph(QORD* instrument)
{
    guarded(Recording::Full, [&] {
        if (!instrument || !lastmeasImg)
            return;
        qsizetype position = -1;
        for (size_t i = 0; i < arrayOfInstruments.size(); ++i)
            if (arrayOfInstruments[i].get() == instrument)
                position = qsizetype(i);
        const instrumentPage* page = arrayOfInstPages.value(position);
        const QList<QWidget*> rowWidgets = arrayOfLastMeasInstVarWgts.value(0);
        const QLabel* measurement = arrayOfMeasLabels.value(0);
        if (!page || rowWidgets.size() < 3 || !measurement)
            throw TesselError(kind::ValueError,
                              QStringLiteral("the dashboard graph of %1 has no page, mode cell or "
                                             "curve rows to follow")
                                  .arg(instrument->name));

        CurveFlags rows{};
        for (size_t k = 0; k < rows.size(); ++k)
            rows[k] = !rowWidgets[qsizetype(k)]->isHidden();
        const QString pyr2Status =
            page->pyr2_connectionStatus_LE ? page->pyr2_connectionStatus_LE->text() : QString();
        const DashGraphFeed feed = feedDashGraph(
            *lastmeasImg, graphFileOf(*instrument), instrument->serialNo,
            dashGraphConditions(measurement->text(), instrument->model, pyr2Status), rows,
            visIconStatus);
        // The marks follow the entries whatever the rows do.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        constexpr qint64 kMarkedDays = 2; // the day shown and the one a window may reach into
        lastmeasImg->setMarks(graphMarks(
            station::timeMarks(extensions, *instrument, now.addDays(-kMarkedDays), now.addDays(1)),
            preferences::graphTime == QStringLiteral("Local"), now));
        if (feed.decision.rule == 0)
            return;
        for (size_t k = 0; k < rows.size(); ++k)
            rowWidgets[qsizetype(k)]->setVisible(feed.decision.rowsShown[k]);
    });
}

void MainWindow::connectGraphControls()
{
    // The rows act on whichever instrument is first when they are used.
    const auto first = [this]() -> QORD* {
        return arrayOfInstruments.empty() ? nullptr : arrayOfInstruments.front().get();
    };
    // Both view buttons call it, as the second call of a switch changes nothing.
    if (tenMin_RB)
        connect(tenMin_RB, &QRadioButton::toggled, this, [this] { timeWindowChange(); });
    if (allDay_RB)
        connect(allDay_RB, &QRadioButton::toggled, this, [this] { timeWindowChange(); });
    if (UTC_RB)
        connect(UTC_RB, &QRadioButton::toggled, this, [this] { graphTimeChoiceChange(); });
    if (clearGraph_Btn)
        connect(clearGraph_Btn, &QPushButton::clicked, this, [this] { clearGraph(); });
    const QList<QPushButton*> colours = arrayOfLastMeasInstColorBtns.value(0);
    const QList<QPushButton*> visibility = arrayOfLastMeasInstVisBtns.value(0);
    for (int i = 0; i < int(colours.size()); ++i) {
        QPushButton* colour = colours[i];
        connect(colour, &QPushButton::clicked, this,
                [this, first, i, colour] { colorPopup(first(), i, colour); });
    }
    for (int i = 0; i < int(visibility.size()); ++i)
        connect(visibility[i], &QPushButton::clicked, this,
                [this, first, i] { visChange(first(), i); });
}

void MainWindow::timeWindowChange()
{
    guarded(Recording::Full, [&] {
        if (!lastmeasImg || !tenMin_RB)
            return;
        if (tenMin_RB->isChecked()) {
            lastmeasImg->windowView = true;
            lastmeasImg->timeWindow = std::chrono::minutes(10);
        } else {
            lastmeasImg->windowView = false;
        }
        lastmeasImg->autoscale();
    });
}

void MainWindow::setGraphTimeTitle(const QString& title)
{
    if (!lastmeasImg)
        return;
    for (QString& t : lastmeasImg->p_xTitleArray)
        t = title;
    lastmeasImg->rawlabels[0] = title;
    lastmeasImg->xAxesTitle = title;
    lastmeasImg->update();
}

void MainWindow::graphTimeChoiceChange()
{
    guarded(Recording::Full, [&] {
        if (!local_RB || !lastmeasImg)
            return;
        // Stored at once: the next graph line is written in the new time base, and the file's
        // turn taken below puts that line behind the conversion.
        saveSettings();
        const QString title = local_RB->isChecked() ? kLocalTimeTitle : kUtcTimeTitle;
        setGraphTimeTitle(title);
        if (arrayOfInstruments.empty())
            return;
        const int shift =
            graphTimeShiftSecs(title, int(QDateTime::currentDateTime().offsetFromUtc()));
        if (lastmeasImg->lastMeasTime)
            lastmeasImg->lastMeasTime = lastmeasImg->lastMeasTime->addSecs(shift);
        // Converted also before the first sample since start: the file may hold the lines of
        // an earlier run, in the time base that was stored until now.
        startGraphTimeConversion(title, false, 0);
    });
}

void MainWindow::startGraphTimeConversion(const QString& choice, bool undo, int firstShiftedLine)
{
    graphTimeConversionThread* worker = graphTimeChangeThread;
    const QORD& instrument = *arrayOfInstruments.front();
    // The switches are off while a conversion runs; a switch made in code waits for the last.
    worker->wait();
    worker->choice = choice;
    worker->graphFilepath = graphFileOf(instrument);
    worker->backupDataFilePath = instrument.instrumentDataFolder() + QStringLiteral("backup.txt");
    worker->undo = undo;
    worker->firstShiftedLine = firstShiftedLine;
    worker->turn = DataFileOwner::instance().reserve(worker->graphFilepath);
    // The graph's texts, for the worker's read of the rewritten file to share.
    worker->known = lastmeasImg ? GraphFileColumns{lastmeasImg->timeArray, lastmeasImg->GHI_Array,
                                                   lastmeasImg->DNI_Array, lastmeasImg->DHI_Array}
                                : GraphFileColumns();
    setCursor(Qt::WaitCursor);
    for (QRadioButton* rb : {UTC_RB, local_RB})
        if (rb)
            rb->setEnabled(false);
    worker->start();
}

void MainWindow::timeChoiceChangeComplete()
{
    // The worker read the file as it rewrote it: the graph takes that read rather than reading
    // a day's file again here, and reads only what was appended since.
    graphTimeConversionThread* worker = graphTimeChangeThread;
    if (lastmeasImg && worker && worker->rewrittenRead) {
        lastmeasImg->takeGraphFile(worker->graphFilepath, std::move(*worker->rewrittenRead));
        worker->rewrittenRead.reset();
    }
    if (!arrayOfInstruments.empty())
        updateDashGraph(arrayOfInstruments.front().get());
    unsetCursor();
    for (QRadioButton* rb : {UTC_RB, local_RB})
        if (rb)
            rb->setEnabled(true);
}

void MainWindow::timeChoiceChangeFailed()
{
    guarded(Recording::Full, [&] {
        graphTimeConversionThread* worker = graphTimeChangeThread;
        errorCatch(worker->message);
        if (worker->undo || !local_RB || !UTC_RB || arrayOfInstruments.empty()) {
            // Putting back the lines of the failed switch failed as well: what is left is logged.
            timeChoiceChangeComplete();
            return;
        }
        // The axis must not claim a time base the file does not have: the switch goes back.
        const QString failedChoice = worker->choice;
        {
            const QSignalBlocker utc(UTC_RB);
            const QSignalBlocker local(local_RB);
            if (failedChoice == kLocalTimeTitle)
                UTC_RB->setChecked(true);
            else
                local_RB->setChecked(true);
        }
        saveSettings();
        const QString title = local_RB->isChecked() ? kLocalTimeTitle : kUtcTimeTitle;
        setGraphTimeTitle(title);
        const int shift =
            graphTimeShiftSecs(title, int(QDateTime::currentDateTime().offsetFromUtc()));
        if (lastmeasImg && lastmeasImg->lastMeasTime)
            lastmeasImg->lastMeasTime = lastmeasImg->lastMeasTime->addSecs(shift);
        // Graph lines written while the conversion ran are in the abandoned time base; they
        // follow the lines the file had, and are moved back.
        startGraphTimeConversion(title, true, worker->dataLines);
    });
}

void MainWindow::colorPopup(QORD* instrument, int index, QWidget* widget)
{
    Q_UNUSED(widget);
    guarded(Recording::Full, [&] {
        if (!instrument)
            return;
        if (colorPopupWindow)
            colorPopupWindow->close();
        auto* window = new QWidget(this, Qt::Popup | Qt::FramelessWindowHint);
        window->setObjectName(QStringLiteral("colorPopupWindow"));
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setFocusPolicy(Qt::StrongFocus);
        auto* outer = new gridLayout(window);
        QWidget* content =
            kit::panel(QStringLiteral("colorPopupContent"), QStringLiteral("white"),
                       QStringLiteral("border: none;"));
        outer->addWidget(content, 0, 0);
        auto* grid = new gridLayout(content);
        const QList<PaletteEntry>& palette = curvePalette();
        for (int k = 0; k < int(palette.size()); ++k) {
            auto* square = new colorButton(palette[k].largeSquare);
            square->setObjectName(QStringLiteral("colorPopupColor%1").arg(k + 1));
            square->setIconSize(QSize(kPickerSquareSize, kPickerSquareSize));
            square->setToolTip(palette[k].hash);
            connect(square, &QPushButton::clicked, this,
                    [this, instrument, index, k] { curveColorChange(instrument, index, k); });
            grid->addWidget(square, k / kPickerColumns, k % kPickerColumns);
        }
        window->setMinimumWidth(kPickerWidth);
        window->resize(kPickerWidth, std::max(kPickerHeight, window->sizeHint().height()));
        window->move(QCursor::pos());
        colorPopupWindow = window;
        window->show();
        window->setFocus();
    });
}

void MainWindow::curveColorChange(QORD* instrument, int index, int colorIndex)
{
    guarded(Recording::Full, [&] {
        if (!instrument || !lastmeasImg)
            return;
        const QList<PaletteEntry>& palette = curvePalette();
        if (colorIndex < 0 || colorIndex >= palette.size())
            throw TesselError(kind::IndexError,
                              QStringLiteral("no palette colour %1").arg(colorIndex));
        const int curve = firstCurveOf(*lastmeasImg, instrument->serialNo) + index;
        QLabel* label = arrayOfLastMeasInstVarLbls.value(0).value(index);
        QPushButton* square = arrayOfLastMeasInstColorBtns.value(0).value(index);
        if (!label || !square || curve >= lastmeasImg->p_legendColor.size())
            throw TesselError(kind::IndexError,
                              QStringLiteral("the graph has no curve row %1").arg(index));
        label->setStyleSheet(
            kit::textStyle(kCurveRowTextPx, kCurveRowTextWeight, colorHashArray.value(colorIndex)));
        square->setIcon(QIcon(kit::imagePath(colorIconArray.value(colorIndex))));
        square->setIconSize(QSize(kCurveSquareSize, kCurveSquareSize));
        lastmeasImg->p_legendColor[curve] = colorArray.value(colorIndex);
        lastmeasImg->autoscale();
    });
    // Closed also when the change failed: the picker must not stay over the dashboard.
    if (colorPopupWindow)
        colorPopupWindow->close();
}

void MainWindow::visChange(QORD* instrument, int index)
{
    guarded(Recording::Full, [&] {
        if (!instrument || !lastmeasImg)
            return;
        const int curve = firstCurveOf(*lastmeasImg, instrument->serialNo) + index;
        QPushButton* button = arrayOfLastMeasInstVisBtns.value(0).value(index);
        if (!button || index < 0 || index >= visIconStatus.size() ||
            curve >= lastmeasImg->lineVisabilityArray.size())
            throw TesselError(kind::IndexError,
                              QStringLiteral("the graph has no curve row %1").arg(index));
        const bool show = !lastmeasImg->lineVisabilityArray[curve];
        lastmeasImg->lineVisabilityArray[curve] = show;
        button->setIcon(QIcon(
            kit::imagePath(show ? QStringLiteral("visOnBlue.png") : QStringLiteral("visOffGray.png"))));
        visIconStatus[index] = show;
        lastmeasImg->autoscale();
    });
}

void MainWindow::clearGraph()
{
    guarded(Recording::Full, [&] {
        if (numberOfInstruments == 1 && !arrayOfInstruments.empty()) {
            // Through the file's owner: a deletion during a conversion waits for it rather than
            // being undone by its rewrite.
            const QString path = graphFileOf(*arrayOfInstruments.front());
            qCDebug(lcGraphs) << "clearing the graph, deleting" << path;
            DataFileOwner::instance().remove(path);
        }
        if (!lastmeasImg)
            return;
        lastmeasImg->p_graphx = {QStringList(), QStringList(), QStringList()};
        lastmeasImg->p_graphy = {QStringList(), QStringList(), QStringList()};
        lastmeasImg->autoscale();
    });
}
