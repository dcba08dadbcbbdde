// The main window's measurement-mode change: the two angle fields' checks and SET.
#include "app/mainwindow.h"
#include "configuration/checkLooks.h"
#include "configuration/instrumentSettings.h"
#include "configuration/writeLists.h"
#include "dashboard/dashboardTexts.h"
#include "errors/errorLog.h"
#include "link/commands_QORD.h"
#include "records/QORD_Class.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace {

// The offset's range at SET; 0 passes as well.
constexpr double kOffsetMax = 15;
constexpr double kOffsetMin = 5;

// A null button counts as not ticked, so callers can ask about a control the page lacks.
bool checked(const QRadioButton* b)
{
    return b && b->isChecked();
}

} // namespace

void MainWindow::checkOffsetAngle()
{
    guarded(Recording::Full, [&] {
        // Dropped before the early return, so an unticked mode or a missing field leaves the flag
        // false instead of a stale true.
        offsetAngleValid = false;
        instrumentPage& page = firstPage();
        if (!checked(page.mode_RSB_RB) || !page.mode_BAoffset_LE)
            return;
        const bool valid = offsetAngleTextValid(page.mode_BAoffset_LE->text());
        page.mode_BAoffset_LE->setStyleSheet(
            checkedFieldStyle(valid, instrumentPage::kModeFieldWidth));
        offsetAngleValid = valid;
        if (page.beginMode_Btn)
            page.beginMode_Btn->setEnabled(valid);
    });
}

// Takes the same steps as checkOffsetAngle for the Manual mode: both drive the same button, and
// the ticked mode decides which of them may.
void MainWindow::manualAngleCheck()
{
    guarded(Recording::Full, [&] {
        manualAngleValid = false;
        instrumentPage& page = firstPage();
        if (!checked(page.mode_manual_RB) || !page.mode_manualAngle_LE)
            return;
        const bool valid = manualAngleTextValid(page.mode_manualAngle_LE->text());
        page.mode_manualAngle_LE->setStyleSheet(
            checkedFieldStyle(valid, instrumentPage::kModeFieldWidth));
        manualAngleValid = valid;
        if (page.beginMode_Btn)
            page.beginMode_Btn->setEnabled(valid);
    });
}

void MainWindow::beginMode()
{
    guarded(Recording::Full, [&] {
        instrumentPage& page = firstPage();
        const commThread& worker = *firstRecord().commThread;
        // What the last run left: a failed write, or an instrument that stopped answering.
        const bool lastRunFailed = worker.errorFlag;

        ChosenMode chosen = ChosenMode::None;
        if (checked(page.mode_RSB_RB))
            chosen = ChosenMode::RSB;
        else if (checked(page.mode_TSB_RB))
            chosen = ChosenMode::TSB;
        else if (checked(page.mode_manual_RB))
            chosen = ChosenMode::Manual;

        // The && stops here for TSB and Manual, so a bad text left in the offset field does not
        // hold them up.
        const bool offsetInError =
            chosen == ChosenMode::RSB &&
            page.floatTestSettings(kOffsetMax, kOffsetMin, page.mode_BAoffset_LE);
        if (!offsetInError) {
            // Built whole before the hand-over: a text that is not a whole number writes nothing.
            const WriteList list =
                modeWriteList(chosen, page.mode_BAoffset_LE ? page.mode_BAoffset_LE->text() : "",
                              page.mode_manualAngle_LE ? page.mode_manualAngle_LE->text() : "");
            // With no mode ticked the list is empty: nothing is handed over and the displays keep
            // their texts.
            if (!list.isEmpty()) {
                handOverWrite(list);
                modeChangeFlag = true;
                // GoodPoll::modeDisplay compares the current mode text with kUpdating to hold back
                // the reading for two polls, so both places must use the same constant.
                if (page.currentMode_LE)
                    page.currentMode_LE->setText(dashtext::kUpdating);
                if (statGBInst1MeasLbl)
                    statGBInst1MeasLbl->setText(dashtext::kUpdating);
            }
        }
        // Told after the new list is handed over, so an earlier failure does not stop this run; a
        // field text that throws above skips the popup.
        if (lastRunFailed)
            errorPopup(QStringLiteral("There was an error writing to the QORD"));
    });
}
