// The settings page's configuration controls, wired to the main window's operations.
#include "app/mainwindow.h"
#include "configuration/instrumentSettings.h"
#include "records/QORD_Class.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

namespace {

// Wiring a page again (a record saved anew) must not run an action twice per click.
template <class Sender, class Signal, class Slot>
void wire(MainWindow* w, Sender* sender, Signal signal, Slot slot)
{
    // Pages differ in the controls they have, so a missing one is passed over and not treated as
    // an error.
    if (!sender)
        return;
    // Removes all of the window's connections to this signal, not just those made here. A signal
    // can therefore have one action on the window through wire: a second call for the same signal
    // replaces the first.
    QObject::disconnect(sender, signal, w, nullptr);
    // The window is named as context so that the disconnect above can find the lambda, which could
    // not be looked up by itself.
    QObject::connect(sender, signal, w, std::move(slot));
}

} // namespace

void MainWindow::connectConfigurationControls(instrumentPage* page)
{
    if (!page)
        return;
    // Captured by value in the data folder action below. A page that is given another record has
    // to be wired again.
    QORD* record = page->record;

    wire(this, page->editCommSetting_Btn, &QPushButton::clicked, [this] { editCommSettings(); });
    // Discard calls the same toggle as edit, which closes the editor because it is open at that
    // moment.
    wire(this, page->discardCommSetting_Btn, &QPushButton::clicked,
         [this] { editCommSettings(); });
    wire(this, page->saveCommSetting_Btn, &QPushButton::clicked, [this] { saveCommSettings(); });
    wire(this, page->GHI_Node_Btn, &QPushButton::clicked,
         [this] { editNodeAddress(QStringLiteral("GHI")); });
    wire(this, page->discard_GHI_Node_Btn, &QPushButton::clicked,
         [this] { editNodeAddress(QStringLiteral("GHI")); });
    wire(this, page->save_GHI_Node_Btn, &QPushButton::clicked,
         [this] { changeNodeAddress(QStringLiteral("GHI")); });
    wire(this, page->pyr2_Node_Btn, &QPushButton::clicked,
         [this] { editNodeAddress(QStringLiteral("EXT")); });
    wire(this, page->discard_pyr2_Node_Btn, &QPushButton::clicked,
         [this] { editNodeAddress(QStringLiteral("EXT")); });
    wire(this, page->save_pyr2_Node_Btn, &QPushButton::clicked,
         [this] { changeNodeAddress(QStringLiteral("EXT")); });

    wire(this, page->variables_Btn, &QPushButton::clicked, [this] { storedVariablesPopup(); });
    // This action passes the page's own record on, while the communication and format actions work
    // on the first record.
    wire(this, page->saveToBtn1, &QPushButton::clicked,
         [this, record] { chooseDataFolder(record); });
    // Also fires when code changes the selection, so filling the box after this point would run
    // saveFormat.
    wire(this, page->format_CB, &QComboBox::currentIndexChanged, [this] { saveFormat(); });
    connectProcedureControls(page);

    // A sensor system's page gets the sensitivity controls and ends here; the mode, manual GPS and
    // second pyranometer controls below belong to the other pages.
    if (page->isSensorSystem()) {
        wire(this, page->sensitivity_Btn, &QPushButton::clicked, [this] { editSensitivity(); });
        wire(this, page->discardSensitivity_Btn, &QPushButton::clicked,
             [this] { editSensitivity(); });
        wire(this, page->saveSensitivity_Btn, &QPushButton::clicked,
             [this] { changeSensitivity(); });
        return;
    }
    wire(this, page->beginMode_Btn, &QPushButton::clicked, [this] { beginMode(); });
    // toggled fires both when the button is selected and when it is deselected, so the angle is
    // checked again either way.
    wire(this, page->mode_manual_RB, &QRadioButton::toggled, [this] { manualAngleCheck(); });
    wire(this, page->mode_manualAngle_LE, &QLineEdit::textChanged,
         [this] { manualAngleCheck(); });
    wire(this, page->mode_BAoffset_LE, &QLineEdit::textChanged, [this] { checkOffsetAngle(); });
    wire(this, page->dateInput_LE, &QLineEdit::textChanged, [this] { dateInputCheck(); });
    wire(this, page->timeInput_LE, &QLineEdit::textChanged, [this] { timeInputCheck(); });
    wire(this, page->latitudeInput_LE, &QLineEdit::textChanged, [this] { latitudeInputCheck(); });
    wire(this, page->longitudeInput_LE, &QLineEdit::textChanged,
         [this] { longitudeInputCheck(); });
    wire(this, page->pyr2EnabledToggle_CB, &QCheckBox::stateChanged, [this] { enablePyr2(); });
    // The button's click is connected in there, to start or to stop. Passing its present form
    // keeps a button that shows "STOP" as it is when the page is wired again.
    setManualGpsButtonForm(*page, page->beginManualGPS_Btn &&
                                      page->beginManualGPS_Btn->showsStop());
}
