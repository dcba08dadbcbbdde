// The main window's logging preferences: which variables the data file holds, its folder and
// delimiter, and the dashboard's "Log Data" switch.
#include "app/mainwindow.h"
#include "configuration/instrumentSettings.h"
#include "configuration/writeLists.h"
#include "station/dataFiles.h"
#include "station/dataFormatChangeThread.h"
#include "errors/errorLog.h"
#include "errors/logCategories.h"
#include "link/QORD_Dicts.h"
#include "records/QORD_Class.h"
#include "records/preferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>

namespace {

constexpr int kTitleTop = 40;
constexpr int kPopupSide = 60;
constexpr int kTitleToBoxes = 30;
constexpr int kBoxesToButtons = 40;
constexpr int kPopupBottom = 40;
constexpr int kColumnGap = 40;

const QString kTabDelimited = QStringLiteral("tab delimited");

} // namespace

// Builds the popup anew for each opening, with the ticks taken from the record. Until save is
// clicked the record is untouched, so closing simply forgets the ticks.
void MainWindow::storedVariablesPopup()
{
    guarded(Recording::Logged, [&] {
        const QORD& record = firstRecord();
        auto* grid = new gridLayout;
        // This corner space and the one at row 6, column 4 form the popup's margins; the content
        // lies in columns 1 to 3 between them.
        grid->addItem(kit::fixedSpace(kPopupSide, kTitleTop), 0, 0);
        QLabel* title = kit::textLabel(QStringLiteral("Logging Variables"), 24, 600);
        title->setAlignment(Qt::AlignCenter);
        title->setObjectName(QStringLiteral("storedVariablesTitle"));
        grid->addWidget(title, 1, 1, 1, 3);
        grid->addItem(kit::fixedSpace(0, kTitleToBoxes), 2, 1);

        auto* boxes = new gridLayout;
        const QStringList& options = record.storedVariableOptions;
        const int firstColumn = storedVariablesFirstColumn(int(options.size()));
        // The boxes are appended in the order of the options, and storedVariables_save pairs the
        // two lists by index. Sorting or skipping boxes here would save the wrong names.
        arrayOfSVCBs.clear();
        for (int i = 0; i < int(options.size()); ++i) {
            auto* box = new SVcheckbox(options[i]);
            box->setChecked(record.loggingVariables.contains(options[i]));
            const bool left = i < firstColumn;
            // Fills the left column first, then the right one from the top; column 1 between them
            // is the gap. If firstColumn is 4, option 3 goes to row 3 on the left and option 4 to
            // row 0 on the right.
            boxes->addWidget(box, left ? i : i - firstColumn, left ? 0 : 2);
            arrayOfSVCBs.append(box);
        }
        boxes->addItem(kit::fixedSpace(kColumnGap, 0), 0, 1);
        grid->addLayout(boxes, 3, 1, 1, 3);
        grid->addItem(kit::fixedSpace(0, kBoxesToButtons), 4, 1);

        auto* close = new button(QStringLiteral("Close"), QStringLiteral("white"));
        auto* save = new button(QStringLiteral("Save"), QStringLiteral("blue"));
        close->setObjectName(QStringLiteral("storedVariablesClose"));
        save->setObjectName(QStringLiteral("storedVariablesSave"));
        connect(close, &QPushButton::clicked, this, &MainWindow::storedVariables_close);
        connect(save, &QPushButton::clicked, this, &MainWindow::storedVariables_save);
        grid->addLayout(new buttonLayout({close, save}), 5, 1, 1, 3);
        grid->addItem(kit::fixedSpace(kPopupSide, kPopupBottom), 6, 4);

        runPopup(fadedBackgroundScreen, storedVariablesDlg, grid,
                 QSize(desktopResWidth, desktopResHeight));
        // The save action reads the boxes while the popup runs, so the list is emptied after
        // runPopup and not before. It then holds no pointers to boxes of a popup that is over.
        arrayOfSVCBs.clear();
    });
}

void MainWindow::storedVariables_close()
{
    guarded(Recording::Logged, [&] { closePopup(storedVariablesDlg, fadedBackgroundScreen); });
}

void MainWindow::storedVariables_save()
{
    guarded(Recording::Logged, [&] {
        QORD& record = firstRecord();
        const QStringList before = record.loggingVariables;
        const QStringList& options = record.storedVariableOptions;
        QStringList ticked;
        for (qsizetype i = 0; i < options.size() && i < arrayOfSVCBs.size(); ++i)
            if (arrayOfSVCBs[i] && arrayOfSVCBs[i]->isChecked())
                ticked << options[i];
        record.loggingVariables = ticked;
        for (const auto& [name, read] :
             readFlagChanges(options, ticked, record.essentialMeasureList)) {
            // A column the program works out itself has no register to read.
            if (record.registerDictionary->contains(name))
                record.registerDictionary->setRead(name, read);
        }
        record.saveSettings();
        if (before != ticked)
            station::tell(extensions, record,
                          {station::StationEvent::Kind::LoggingVariablesChanged,
                           QStringLiteral("Logging variables: %1 → %2")
                               .arg(before.join(u' '), ticked.join(u' '))});
        if (instrumentPage* page = arrayOfInstPages.value(0); page && page->variables_LE)
            page->variables_LE->setText(storedVariablesText(ticked));
        closePopup(storedVariablesDlg, fadedBackgroundScreen);
        changedStoredVariables = true;
    });
}

void MainWindow::chooseDataFolder(QORD* record)
{
    guarded(Recording::Full, [&] {
        if (!record)
            throw TesselError(kind::ValueError, QStringLiteral("no record for a data folder"));
        const QString title = QStringLiteral("Choose Data Folder");
        const QString start = programDir + QStringLiteral("/Data");
        QString chosen = folderChooser ? folderChooser(title, start)
                                       : QFileDialog::getExistingDirectory(this, title, start);
        if (chosen.isEmpty())
            return;
        while (chosen.size() > 1 && chosen.endsWith(u'/'))
            chosen.chop(1);
        const QString today = dataFileOfDay(record->dataFilepath, QDate::currentDate());
        if (QFileInfo::exists(today))
            copyFileReplacing(today, chosen);
        for (qsizetype i = 0; i < arrayOfInstPages.size(); ++i)
            if (arrayOfInstPages[i] && arrayOfInstPages[i]->record == record &&
                arrayOfInstPages[i]->datafiles_saveto1_LE)
                arrayOfInstPages[i]->datafiles_saveto1_LE->setText(chosen);
        const QString before = record->dataFilepath;
        record->dataFilepath = chosen.endsWith(u'/') ? chosen : chosen + u'/';
        record->saveSettings();
        if (before != record->dataFilepath)
            station::tell(extensions, *record,
                          {station::StationEvent::Kind::DataFolderChanged,
                           QStringLiteral("Data folder: %1 → %2")
                               .arg(QDir::toNativeSeparators(before),
                                    QDir::toNativeSeparators(record->dataFilepath))});
        qCDebug(lcConfiguration) << "data folder now" << record->dataFilepath;
    });
}

void MainWindow::saveFormat()
{
    guarded(Recording::Full, [&] {
        QORD& record = firstRecord();
        const instrumentPage& page = firstPage();
        record.dataFormat = page.format_CB->currentText();
        const bool tabs = record.dataFormat == kTabDelimited;
        const QString from = tabs ? QStringLiteral(",") : QStringLiteral("\t");
        const QString to = tabs ? QStringLiteral("\t") : QStringLiteral(",");
        // The day the data file of the next logged sample is named by.
        const QString today = dataFileOfDay(record.dataFilepath, LogClock::now().today);
        record.saveSettings();
        dataFormatChangeThread->convert(today, from, to);
    });
}

void MainWindow::loggingToggleChanged()
{
    guarded(Recording::Logged, [&] {
        // A missing switch counts as off.
        preferences::loggingEnabled = loggingToggle_CB && loggingToggle_CB->isChecked();
        // An empty list is tested here instead of calling firstRecord, which would throw. The
        // window's own settings below are thus saved with no instrument registered as well.
        if (!arrayOfInstruments.empty())
            arrayOfInstruments.front()->saveSettings();
        saveSettings();
    });
}

void MainWindow::connectLoggingToggle()
{
    if (!loggingToggle_CB)
        return;
    // Drops the switch's connections to the window first. Repeated calls then do not stack up, and
    // a switch that was connected for one instrument is released when the number changes.
    disconnect(loggingToggle_CB, nullptr, this, nullptr);
    // With one instrument the switch is that instrument's; with none or two it means nothing.
    if (numberOfInstruments == 1)
        connect(loggingToggle_CB, &QCheckBox::stateChanged, this,
                &MainWindow::loggingToggleChanged);
}
