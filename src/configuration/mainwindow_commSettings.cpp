// The main window's changes of what the instrument itself holds: its line settings, the
// pyranometers' node addresses, the sensor system's sensitivity and the second pyranometer; and
// the one hand-over by which every configuration change reaches the poll worker.
#include "app/mainwindow.h"
#include "configuration/checkLooks.h"
#include "configuration/instrumentSettings.h"
#include "configuration/writeLists.h"
#include "dashboard/dashboardTexts.h"
#include "errors/errorLog.h"
#include "errors/logCategories.h"
#include "link/commands_QORD.h"
#include "records/QORD_Class.h"
#include "records/lineChange.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

// Null entries are skipped, so a caller can list a control that the page at hand does not have.
void showEditor(std::initializer_list<QWidget*> widgets, bool shown)
{
    for (QWidget* w : widgets)
        if (w)
            w->setVisible(shown);
}

// Marks the name labels of the settings being edited. Null labels are skipped, as in showEditor.
void setEditingLook(std::initializer_list<varLabel*> names, bool editing)
{
    for (varLabel* name : names)
        if (name)
            name->setEditing(editing);
}

} // namespace

// Throws rather than return a null record. The callers in this file reach it inside a guarded
// step, so the exception ends the whole step before anything that follows it is changed.
QORD& MainWindow::firstRecord() const
{
    if (arrayOfInstruments.empty() || !arrayOfInstruments.front())
        throw TesselError(kind::IndexError, QStringLiteral("no instrument is registered"));
    return *arrayOfInstruments.front();
}

// QList::value gives a null page for an empty list instead of asserting, so no page and a null
// page end in the same error.
instrumentPage& MainWindow::firstPage() const
{
    instrumentPage* page = arrayOfInstPages.value(0);
    if (!page)
        throw TesselError(kind::IndexError, QStringLiteral("no instrument page"));
    return *page;
}

// Has no guard of its own: when no record is registered, the exception leaves through the caller's
// step and the lines after the hand-over do not run. Callers rely on this to keep their own state
// unchanged when nothing could be handed over.
void MainWindow::handOverWrite(const WriteList& list)
{
    commThread& worker = *firstRecord().commThread;
    qCDebug(lcConfiguration) << "write handed over:" << list.size() << "pairs, worker running"
                             << worker.isRunning();
    worker.handOverWrite(list);
}

// The guarded form of handOverWrite, for a caller that has a finished write list and no guarded
// step around it.
void MainWindow::writeRegister(const WriteList& list)
{
    guarded(Recording::Full, [&] { handOverWrite(list); });
}

// A toggle, not an "open" call: the edit button, the discard button and the end of a save all come
// through here. With the flag at false a call sets it to true, hides the edit button and the five
// readings, and shows save, discard and the lists; the next call reverses all of it.
void MainWindow::editCommSettings()
{
    guarded(Recording::Full, [&] {
        instrumentPage& page = firstPage();
        // Flipped after firstPage, so a missing page throws before the flag can get out of step
        // with what is on screen.
        editingCommsFlag = !editingCommsFlag;
        const bool open = editingCommsFlag;
        if (page.editCommSetting_Btn)
            page.editCommSetting_Btn->setVisible(!open);
        showEditor({page.saveCommSetting_Btn, page.discardCommSetting_Btn}, open);
        setEditingLook({page.comportName_Lbl, page.MODBUSName_Lbl, page.BaudrateName_Lbl,
                        page.ParityName_Lbl, page.stopBitsName_Lbl},
                       open);
        showEditor({page.comportReading_Lbl, page.MODBUSReading_Lbl, page.BaudrateReading_Lbl,
                    page.ParityReading_Lbl, page.stopBitsReading_Lbl},
                   !open);
        showEditor({page.comport_CB, page.refreshBtn, page.MODBUS_CB, page.Baudrate_CB,
                    page.Parity_CB, page.stopBits_CB},
                   open);
    });
}

void MainWindow::saveCommSettings()
{
    guarded(Recording::Full, [&] {
        instrumentPage& page = firstPage();
        QORD& record = firstRecord();
        const CommChoices chosen{page.MODBUS_CB->currentText().toInt(),
                                 page.Baudrate_CB->currentText().toInt(),
                                 page.Parity_CB->currentText(), page.stopBits_CB->currentText()};

        if (page.CommStatus_LE && page.CommStatus_LE->text() == dashtext::kDisconnected) {
            // Nothing answers: the choices are how the instrument is to be reached from now on.
            const QString port = page.comport_CB->currentText();
            record.comport = port == kSelectPort ? QStringLiteral("None") : port;
            record.node = chosen.node;
            record.baudrate = chosen.baudrate;
            record.parity = parityFromText(chosen.parity);
            record.stopbits = chosen.stopbits == u"2" ? StopBits::Two : StopBits::One;
            page.showLinkKind();
            afterWorkerRun(record, [this] {
                if (!arrayOfInstruments.empty())
                    arrayOfInstruments.front()->saveSettings();
            });
        } else {
            const LineSettings held{record.baudrate, record.parity, record.stopbits, record.node};
            const CommChanges c = commChanges(held, chosen);
            const auto mark = [&](bool changed, const char* key, QLabel* reading) {
                if (!changed)
                    return;
                editingFlagsDict.insert(QString::fromLatin1(key), true);
                if (reading)
                    reading->setText(dashtext::kUpdating);
            };
            mark(c.node, "NODE_ID", page.MODBUSReading_Lbl);
            mark(c.baudrate, "baudrate", page.BaudrateReading_Lbl);
            mark(c.parity, "parity", page.ParityReading_Lbl);
            mark(c.stopbits, "stopbits", page.stopBitsReading_Lbl);
            if (c.any()) {
                // The hand-over itself keeps every poll away until the write is done.
                changingCommsFlag = true;
                setCursor(Qt::WaitCursor);
                changeCommSettings(&record, c.changes, c.values);
            }
        }
        if (editingCommsFlag)
            editCommSettings();
    });
}

void MainWindow::changeCommSettings(QORD* record, const QStringList& changes,
                                    const QList<int>& values)
{
    guarded(Recording::Full, [&] {
        if (!record)
            throw TesselError(kind::ValueError, QStringLiteral("no record to change"));
        instrumentPage& page = firstPage();
        LineSettings chosen;
        chosen.baudrate = page.Baudrate_CB->currentText().toInt();
        chosen.parity = parityFromText(page.Parity_CB->currentText());
        chosen.stopbits = page.stopBits_CB->currentText() == u"2" ? StopBits::Two : StopBits::One;
        chosen.node = page.MODBUS_CB->currentText().toInt();
        handOverLineChange(*record, chosen, commChangeWriteList(changes, values));
        if (editingCommsFlag)
            editCommSettings();
    });
}

void MainWindow::handOverLineChange(QORD& record, const LineSettings& chosen,
                                    const WriteList& list)
{
    const LineSettings held = record.lineSettings();
    const bool lineChanges = chosen != held;
    // On disk before the write goes out: whatever ends the program between the write and the
    // save after it, the next start knows both sets and finds the instrument at one.
    if (lineChanges) {
        record.otherLine = OtherLine{OtherLine::Role::New, chosen};
        record.saveRecordFile();
    }
    // Written at the settings the instrument has now; the record takes the new ones, and hands
    // them to the worker when the write is reported.
    handOverWrite(list);
    record.setLineSettings(chosen);
    if (lineChanges)
        record.otherLine = OtherLine{OtherLine::Role::Previous, held};
}

// "GHI" selects the first pyranometer's controls and any other text the second's. The two have
// separate flags, so both editors can be open at once. Like editCommSettings this toggles, and it
// serves edit, discard and save alike.
void MainWindow::editNodeAddress(const QString& nodeType)
{
    guarded(Recording::Full, [&] {
        instrumentPage& page = firstPage();
        const bool ghi = nodeType == u"GHI";
        // A reference, so that the flip below changes the window's member and not a local copy.
        bool& flag = ghi ? editingGHINodeFlag : editingEXTNodeFlag;
        flag = !flag;
        const bool open = flag;
        if (QWidget* edit = ghi ? page.GHI_Node_Btn : page.pyr2_Node_Btn)
            edit->setVisible(!open);
        if (ghi)
            showEditor({page.save_GHI_Node_Btn, page.discard_GHI_Node_Btn, page.GHI_Node_CB},
                       open);
        else
            showEditor({page.save_pyr2_Node_Btn, page.discard_pyr2_Node_Btn, page.pyr2_Node_CB},
                       open);
        if (QWidget* reading = ghi ? page.GHI_NodeReading_Lbl : page.pyr2_NodeReading_Lbl)
            reading->setVisible(!open);
        setEditingLook({ghi ? page.GHI_NodeName_Lbl : page.pyr2_NodeName_Lbl}, open);
    });
}

void MainWindow::changeNodeAddress(const QString& nodeType)
{
    guarded(Recording::Full, [&] {
        instrumentPage& page = firstPage();
        const QString reg = nodeAddressRegister(nodeType);
        const bool ghi = nodeType == u"GHI";
        QComboBox* list = ghi ? page.GHI_Node_CB : page.pyr2_Node_CB;
        QLabel* reading = ghi ? page.GHI_NodeReading_Lbl : page.pyr2_NodeReading_Lbl;
        // Both texts are taken before the reading is replaced below. Read afterwards, the shown
        // text would be the updating message and the comparison with the chosen address would tell
        // nothing.
        const QString chosen = list->currentText();
        const QString shown = reading->text();
        reading->setText(dashtext::kUpdating);
        // Closes the editor if it is open; without the test the toggle would open it for a caller
        // that never had it open.
        if (ghi ? editingGHINodeFlag : editingEXTNodeFlag)
            editNodeAddress(nodeType);
        // The flag and the updating text are set even if the address is the one already shown. In
        // that case the write alone is left out.
        editingFlagsDict.insert(reg, true);
        if (chosen != shown) {
            list->setStyleSheet(QString());
            handOverWrite(nodeAddressWriteList(nodeType, chosen.toInt()));
        }
    });
}

// Toggles the sensitivity editor: the field with its save and discard buttons takes the place of
// the reading and the edit button, or gives it back.
void MainWindow::editSensitivity()
{
    guarded(Recording::Full, [&] {
        instrumentPage& page = firstPage();
        editingSensitivityFlag = !editingSensitivityFlag;
        const bool open = editingSensitivityFlag;
        if (page.sensitivity_Btn)
            page.sensitivity_Btn->setVisible(!open);
        showEditor({page.saveSensitivity_Btn, page.discardSensitivity_Btn, page.sensitivity_LE},
                   open);
        if (page.sensitivityReading_Lbl)
            page.sensitivityReading_Lbl->setVisible(!open);
        setEditingLook({page.sensitivityName_Lbl}, open);
    });
}

// Goes from cheap tests to the write: the controls must exist, a reading must be there, both texts
// must be numbers, the numbers must differ, and the typed one must lie in range.
void MainWindow::changeSensitivity()
{
    guarded(Recording::Full, [&] {
        instrumentPage& page = firstPage();
        if (!page.sensitivityReading_Lbl || !page.sensitivity_LE)
            throw TesselError(kind::ValueError, QStringLiteral("this page has no sensitivity"));
        const QString shownText = page.sensitivityReading_Lbl->text();
        if (shownText.isEmpty())
            return; // nothing read yet to compare with
        bool typedOk = false;
        bool shownOk = false;
        const double typed = page.sensitivity_LE->text().toDouble(&typedOk);
        const double shown = shownText.toDouble(&shownOk);
        if (!typedOk || !shownOk)
            throw TesselError(kind::ValueError,
                              QStringLiteral("The sensitivity \"%1\" or the one shown \"%2\" is "
                                             "not a number")
                                  .arg(page.sensitivity_LE->text(), shownText));
        // Compares numbers, not texts: "10.50" typed over a shown "10.5" is the same value and
        // causes no write. The editor stays open.
        if (typed == shown)
            return;
        page.sensitivityReading_Lbl->setText(dashtext::kUpdating);
        // Both limits are themselves allowed. A value outside them gets the error look and is not
        // handed over, and the editor stays open so that it can be corrected.
        if (typed >= kSensitivityMin && typed <= kSensitivityMax) {
            // Clears the error look that an earlier rejected value may have left on the field.
            page.sensitivity_LE->setStyleSheet(
                plainFieldStyle(instrumentPage::kSensitivityFieldWidth));
            handOverWrite(sensitivityWriteList(typed));
            editSensitivity();
        } else {
            page.sensitivity_LE->setStyleSheet(
                checkedFieldStyle(false, instrumentPage::kSensitivityFieldWidth));
        }
    });
}

// Runs on the check box's stateChanged signal, which Qt also emits when code sets the box.
void MainWindow::enablePyr2()
{
    guarded(Recording::Full, [&] {
        // One set flag absorbs one such signal. Without it, showing the instrument's state would
        // send that same state back as a write.
        if (changingPyr2Check) {
            changingPyr2Check = false; // the dashboard showed the instrument's own state
            return;
        }
        instrumentPage& page = firstPage();
        if (page.pyr2_connectionStatus_LE)
            page.pyr2_connectionStatus_LE->setText(dashtext::kUpdating);
        updatePyr2StatFlag = true;
        // The write goes out for a record whose name contains "27S", and it carries the state the
        // box has now.
        const QORD& record = firstRecord();
        if (record.name.contains(QStringLiteral("27S")) && page.pyr2EnabledToggle_CB)
            handOverWrite(pyr2EnableWriteList(page.pyr2EnabledToggle_CB->isChecked()));
    });
}

void MainWindow::lineSettingsPolled(QORD* instrument)
{
    guarded(Recording::Logged, [&] {
        commThread* worker = instrument->commThread.get();
        if (!worker->pollFailure.isEmpty())
            return;
        const LineSettings polled = *worker;
        // A unit answers at the listen settings for a while after power-up, whatever it is set
        // to; only the settings it reports as its own confirm where it stays.
        const bool confirmed = linechange::reportedLine(worker->readValuesDict) == polled;
        // Saved between runs, as every hand-over of line settings is; the record is looked up
        // again then, since it may be gone by the time the run ends.
        const auto saveWhenIdle = [this, worker, instrument] {
            afterWorkerRun(*instrument, [this, worker] {
                for (const auto& r : arrayOfInstruments)
                    if (r && r->commThread.get() == worker)
                        r->saveSettings();
            });
        };
        if (worker->otherLineOutcome == commThread::OtherLineOutcome::Answered) {
            // The worker polls where the instrument answered already; the record follows and
            // keeps the set that did not answer until the unit confirms.
            OtherLine answered{OtherLine::Role::Previous, polled};
            if (instrument->otherLine && instrument->otherLine->line == polled)
                answered.role = instrument->otherLine->role;
            const LineSettings unanswered = worker->otherLine.value_or(instrument->lineSettings());
            record(Recording::Logged,
                   linechange::answeredText(instrument->comport, unanswered, answered));
            instrument->setLineSettings(polled);
            instrument->otherLine =
                OtherLine{answered.role == OtherLine::Role::Previous ? OtherLine::Role::New
                                                                     : OtherLine::Role::Previous,
                          unanswered};
            if (confirmed)
                instrument->otherLine.reset();
            saveWhenIdle();
            return;
        }
        // A change on its way, or settings stored but not yet handed over, are not confirmed by
        // a poll at others.
        if (!instrument->otherLine || !confirmed || changingCommsFlag || worker->writeFlag ||
            worker->writeHandedOver() || polled != instrument->lineSettings())
            return;
        instrument->otherLine.reset();
        saveWhenIdle();
    });
}

// Runs the step at once if the record's worker is idle, otherwise when its present run ends. A
// caller cannot assume that the step has run when this returns.
void MainWindow::afterWorkerRun(QORD& record, std::function<void()> step)
{
    commThread* worker = record.commThread.get();
    if (!worker->isRunning()) {
        step();
        return;
    }
    // The run reads the line settings as it opens the port; they change between runs only. A
    // run the clock started meanwhile puts the step off once more.
    ++stepsAfterRun[worker];
    // The main window is the context object, so the slot runs in its thread, queued behind other
    // events. That delay is why another run can have begun by then. The single-shot connection
    // drops itself after firing, so later runs do not repeat the step.
    connect(
        worker, &QThread::finished, this,
        [this, worker, step = std::move(step)]() mutable {
            // Takes this step off the count of those waiting for the worker. With two waiting, the
            // first slot leaves 1 and the second reaches 0 and removes the entry.
            if (--stepsAfterRun[worker] <= 0)
                stepsAfterRun.erase(worker);
            guarded(Recording::Full, [&] {
                // The record is found again by its worker, since it may be gone by now; the
                // pointer is compared here, not followed. If no record matches, the step is
                // dropped.
                for (const auto& r : arrayOfInstruments)
                    if (r && r->commThread.get() == worker)
                        afterWorkerRun(*r, std::move(step));
            });
        },
        Qt::SingleShotConnection);
}
