// The main window's manual GPS: a custom date, UTC time and position given to the instrument
// ("SET") and taken back ("STOP").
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

// The ranges SET tests each part against once more.
constexpr double kLatitudeLimit = 90;
constexpr double kLongitudeLimit = 180;
constexpr double kMonthMax = 12;
constexpr double kDayMax = 31;
constexpr double kYearMax = 9999;
constexpr double kHourMax = 23;
constexpr double kMinuteMax = 59;

// Returned as plain widgets so that labels and fields can go through the same visibility loop.
// Entries can be null on a page without these controls.
QList<QWidget*> manualGpsReadings(const instrumentPage& page)
{
    return {page.manGPS_date_Reading_Lbl, page.manGPS_time_Reading_Lbl,
            page.manGPS_lat_Reading_Lbl, page.manGPS_long_Reading_Lbl};
}

QList<QWidget*> manualGpsFields(const instrumentPage& page)
{
    return {page.dateInput_LE, page.timeInput_LE, page.latitudeInput_LE, page.longitudeInput_LE};
}

// Readings and input fields take turns: true shows the values as labels, false shows the fields
// for typing.
void showReadings(const instrumentPage& page, bool readings)
{
    for (QWidget* w : manualGpsReadings(page))
        if (w)
            w->setVisible(readings);
    for (QWidget* w : manualGpsFields(page))
        if (w)
            w->setVisible(!readings);
}

// Reports a page without the fields as an error before beginManualGPS has tested or handed over
// anything.
QString fieldText(const QLineEdit* field)
{
    if (!field)
        throw TesselError(kind::ValueError, QStringLiteral("this page has no manual GPS fields"));
    return field->text();
}

} // namespace

// The shared end of the four input checks: it colours the field, stores the result in the caller's
// flag and then updates the button. The flag is a reference to a window member, so it must be set
// before manualGPSSetBtnEnable, which reads all four.
void MainWindow::checkManualGpsField(QLineEdit* field, bool valid, bool& errorFlag)
{
    guarded(Recording::Full, [&] {
        if (!field)
            throw TesselError(kind::ValueError, QStringLiteral("no manual GPS field to check"));
        field->setStyleSheet(checkedFieldStyle(valid));
        errorFlag = !valid;
        manualGPSSetBtnEnable();
    });
}

// A missing page or field is passed on as null, so the error arises inside the guard of
// checkManualGpsField. The short-circuit keeps the text from being read in that case.
void MainWindow::dateInputCheck()
{
    instrumentPage* page = arrayOfInstPages.value(0);
    QLineEdit* field = page ? page->dateInput_LE : nullptr;
    checkManualGpsField(field, field && manualGpsDateValid(field->text()), dateInputError);
}

void MainWindow::timeInputCheck()
{
    instrumentPage* page = arrayOfInstPages.value(0);
    QLineEdit* field = page ? page->timeInput_LE : nullptr;
    checkManualGpsField(field, field && manualGpsTimeValid(field->text()), timeInputError);
}

void MainWindow::latitudeInputCheck()
{
    instrumentPage* page = arrayOfInstPages.value(0);
    QLineEdit* field = page ? page->latitudeInput_LE : nullptr;
    checkManualGpsField(field, field && manualGpsLatitudeValid(field->text()), latitudeError);
}

void MainWindow::longitudeInputCheck()
{
    instrumentPage* page = arrayOfInstPages.value(0);
    QLineEdit* field = page ? page->longitudeInput_LE : nullptr;
    checkManualGpsField(field, field && manualGpsLongitudeValid(field->text()), longitudeError);
}

// One field in error is enough to disable the button. Correcting it clears its flag but does not
// enable the button here.
void MainWindow::manualGPSSetBtnEnable()
{
    instrumentPage* page = arrayOfInstPages.value(0);
    if (!page || !page->beginManualGPS_Btn)
        return;
    // Enabling again is the next good poll's part.
    if ((dateInputError || timeInputError || latitudeError || longitudeError) &&
        page->beginManualGPS_Btn->isEnabled())
        page->beginManualGPS_Btn->setEnabled(false);
}

// Tests all the input first, then hands over the write, and changes the page last. Bad input
// therefore leaves the button and the fields as they were, apart from their colours.
void MainWindow::beginManualGPS()
{
    guarded(Recording::Full, [&] {
        instrumentPage& page = firstPage();
        const commThread& worker = *firstRecord().commThread;
        // Read before the hand-over, so it tells about the worker's previous run and not the one
        // that will carry this write.
        const bool lastRunFailed = worker.errorFlag;

        const QString date = fieldText(page.dateInput_LE);
        const QString time = fieldText(page.timeInput_LE);
        bool inError = page.floatTestSettings(kLatitudeLimit, -kLatitudeLimit,
                                              page.latitudeInput_LE);
        // Combined with |= and not ||, which would skip the test, and with it the colouring, once
        // an earlier one had failed. The date and time tests below do the same.
        inError |= page.floatTestSettings(kLongitudeLimit, -kLongitudeLimit,
                                          page.longitudeInput_LE);
        // The separators divide the texts. In "06/15/2024" the slashes are at 2 and 5, so the
        // month is tested from 0, the day from 3 and the year from 6; in "14:30" the colon is at 2
        // and the minutes start at 3.
        const int firstSlash = int(date.indexOf(u'/'));
        const int lastSlash = int(date.lastIndexOf(u'/'));
        const int colon = int(time.indexOf(u':'));
        // indexOf gives -1 when nothing is found, which would make the ranges below meaningless.
        // One test per text is enough to catch a missing slash or colon.
        if (firstSlash < 0 || colon < 0)
            throw TesselError(kind::ValueError,
                              QStringLiteral("The date \"%1\" or the time \"%2\" lacks its "
                                             "separator")
                                  .arg(date, time));
        // Each test colours the field; a date or time with any part in error keeps the error
        // look, whichever part was tested last.
        bool dateInError = page.floatTestSettings(kMonthMax, 0, page.dateInput_LE, 0, firstSlash);
        dateInError |= page.floatTestSettings(kDayMax, 1, page.dateInput_LE, firstSlash + 1,
                                              lastSlash);
        dateInError |= page.floatTestSettings(kYearMax, 0, page.dateInput_LE, lastSlash + 1);
        bool timeInError = page.floatTestSettings(kHourMax, 0, page.timeInput_LE, 0, colon);
        timeInError |= page.floatTestSettings(kMinuteMax, 0, page.timeInput_LE, colon + 1);
        // A later part that passes would otherwise leave its good look on the field. With
        // "13/15/2024" the month fails, the day and year pass, and this line restores the error
        // look.
        if (dateInError)
            page.dateInput_LE->setStyleSheet(errorFieldStyle(instrumentPage::kFieldMaxWidth));
        if (timeInError)
            page.timeInput_LE->setStyleSheet(errorFieldStyle(instrumentPage::kFieldMaxWidth));
        if (inError || dateInError || timeInError)
            return;

        const ManualGpsValues values = manualGpsValues(date, time, page.latitudeInput_LE->text(),
                                                       page.longitudeInput_LE->text());
        // The current mode goes into the write list together with the date, time and position.
        handOverWrite(manualGpsWriteList(values, mode));
        // This reports the earlier failure but does not stop the start: the write is already
        // handed over, and the page still changes below.
        if (lastRunFailed)
            errorPopup(QStringLiteral("There was an error starting manual GPS mode."));

        setManualGpsButtonForm(page, true);
        // Selects the button of the mode that was sent along, so the page agrees with the write
        // list. Other modes leave the selection alone.
        if (mode == u"RSB" && page.mode_RSB_RB)
            page.mode_RSB_RB->setChecked(true);
        else if (mode == u"TSB" && page.mode_TSB_RB)
            page.mode_TSB_RB->setChecked(true);
        if (page.currentTimeLocation_LE)
            page.currentTimeLocation_LE->setText(dashtext::kUpdating);
        // The list holds plain widgets, so each is cast back to a label to set its text. A null
        // entry casts to null and is skipped.
        for (QWidget* w : manualGpsReadings(page))
            if (auto* label = qobject_cast<QLabel*>(w))
                label->setText(dashtext::kUpdating);
        showReadings(page, true);
        // The start button has just become the stop button. Disabling it along with mode and
        // calibration keeps a quick second click from sending a stop right behind the start. The
        // casts give the three buttons one common type for the list.
        for (QWidget* b : {static_cast<QWidget*>(page.beginMode_Btn),
                           static_cast<QWidget*>(page.beginCalibration_Btn),
                           static_cast<QWidget*>(page.beginManualGPS_Btn)})
            if (b)
                b->setEnabled(false);
        startingManualGPS = true;
    });
}

// The counterpart of beginManualGPS. It needs no input, so the button goes back to its start form
// before the stop list is handed over.
void MainWindow::stopManualGPSMode()
{
    guarded(Recording::Logged, [&] {
        instrumentPage& page = firstPage();
        setManualGpsButtonForm(page, false);
        // The count starts from zero for each stop, so nothing is carried over from an earlier
        // one.
        changeManualToStopCount = 0;
        handOverWrite(manualGpsStopWriteList());
        showReadings(page, false);
    });
}

// Changes the button's look, its click action and the visible half of the manual GPS controls
// together, so they cannot disagree. It sends nothing to the instrument, which lets the page
// wiring call it just to restore the present form.
void MainWindow::setManualGpsButtonForm(instrumentPage& page, bool stop)
{
    greenButton* btn = page.beginManualGPS_Btn;
    // Without the button the readings and fields are not switched either.
    if (!btn)
        return;
    // One connection at a time: a click does what the button says.
    disconnect(btn, &QPushButton::clicked, this, nullptr);
    if (stop) {
        btn->setToStop();
        connect(btn, &QPushButton::clicked, this, &MainWindow::stopManualGPSMode);
    } else {
        btn->setToStart();
        connect(btn, &QPushButton::clicked, this, &MainWindow::beginManualGPS);
    }
    // The stop form goes with the readings, since values are in use then; the start form goes with
    // the fields for new input.
    showReadings(page, stop);
}
