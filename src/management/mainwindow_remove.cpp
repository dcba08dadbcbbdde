#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "app/stackedWidget.h"
#include "configuration/instrumentSettings.h"
#include "errors/errorLog.h"
#include "link/commands_QORD.h"
#include "management/addDialog.h"
#include "records/QORD_Class.h"
#include "records/preferences.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>

namespace {

// Free space in pixels around a popup's content, which sits in column 1: the top space goes into
// column 0 and the bottom space into column 2, each with the side width.
constexpr int kPopupSide = 60;
constexpr int kPopupTop = 40;
constexpr int kPopupBottom = 34;

QLabel* centred(QLabel* label)
{
    // The label is handed back so that the call can stand inside addWidget.
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The wait cursor for as long as the GUI thread blocks, whatever way the block is left.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // Qt keeps override cursors on a stack, so each set needs exactly one restore; the destructor
    // of a copy would restore once too often.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Any state other than "connected" and "error", an empty one included, gets the gray icon.
QString stateIcon(const QString& instState)
{
    if (instState == QStringLiteral("connected"))
        return QStringLiteral("green_connected_icon.png");
    if (instState == QStringLiteral("error"))
        return QStringLiteral("red_error_icon.png");
    return QStringLiteral("gray_disconnected_icon.png");
}

// The radius of 18px is half the fixed height of 36px, which makes the ends of the button half
// circles. Both values go into one arg call, so %1 and %2 are filled in a single pass.
QString removeAndConnectStyle()
{
    return QStringLiteral("QPushButton { font-family: %1; font-size: 16px; font-weight: 600; "
                          "color: white; background-color: %2; border: none; "
                          "border-radius: 18px; min-height: 36px; max-height: 36px; "
                          "min-width: 200px; max-width: 300px; padding: 0px 16px; }"
                          "QPushButton:pressed { font-size: 14px; }")
        .arg(QLatin1String(kit::fontFamily), QLatin1String(kit::primaryBlue));
}

} // namespace

// Asks before removing and changes nothing itself: the Remove button calls removeInstrument with
// the index, counted from 0, that was passed in when the popup was built.
void MainWindow::removeInstrumentPopup(int index)
{
    guarded(Recording::ConsoleOnly, [&] {
        auto* grid = new gridLayout;
        grid->addItem(kit::fixedSpace(kPopupSide, kPopupTop), 0, 0);
        int row = 1;
        grid->addWidget(
            centred(kit::textLabel(
                QStringLiteral("Are you sure you want to remove this instrument?"), 24, 600)),
            row++, 1);
        grid->addItem(kit::fixedSpace(10, 20), row++, 1);
        grid->addWidget(centred(kit::textLabel(
                            QStringLiteral("This will delete this instrument's settings\n and "
                                           "remove it from the menu."),
                            14, 500)),
                        row++, 1);
        grid->addItem(kit::fixedSpace(10, 14), row++, 1);
        grid->addWidget(
            centred(kit::textLabel(QStringLiteral("Do not choose this option if you are only\n"
                                                  "intending to disconnect the instrument "
                                                  "temporarily."),
                                   14, 500)),
            row++, 1);
        grid->addItem(kit::fixedSpace(10, 30), row++, 1);

        auto* cancel = new ::button(QStringLiteral("Close"), QStringLiteral("white"));
        auto* remove = new ::button(QStringLiteral("Remove"), QStringLiteral("red"));
        // Kept as members so that removeInstrument can disable both buttons while it works and
        // enable them again afterwards.
        RIP_cancel_Btn = cancel;
        RIP_remove_Btn = remove;
        connect(cancel, &QPushButton::clicked, this, &MainWindow::RIPCancel);
        connect(remove, &QPushButton::clicked, this, [this, index] { removeInstrument(index); });
        grid->addLayout(new buttonLayout({cancel, remove}), row++, 1);
        grid->addItem(kit::fixedSpace(kPopupSide, kPopupBottom), row, 2);
        runPopup(fadedBackgroundScreen, RIP_Window, grid, QSize(desktopResWidth, desktopResHeight));
    });
}

void MainWindow::RIPCancel()
{
    closePopup(RIP_Window, fadedBackgroundScreen);
}

void MainWindow::removeInstrument(int index)
{
    const bool removed = guarded(Recording::Full, [&] {
        if (index < 0 || index >= int(arrayOfInstruments.size()))
            throw TesselError(kind::IndexError,
                              QStringLiteral("there is no instrument %1 to remove; %2 are "
                                             "registered")
                                  .arg(index + 1)
                                  .arg(arrayOfInstruments.size()));
        if (!removeAndConnectFlag) {
            if (RIP_cancel_Btn)
                RIP_cancel_Btn->setEnabled(false);
            if (RIP_remove_Btn)
                RIP_remove_Btn->setEnabled(false);
        }

        QORD* record = arrayOfInstruments[size_t(index)].get();
        {
            const WaitCursor busy;
            record->commThread->wait();
        }
        // A poll that ended just now may still be on its way to the screen; it is delivered
        // while its record and page exist, and nothing more comes from the worker.
        disconnect(record->commThread.get(), nullptr, this, nullptr);
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);

        instrumentPage* page = arrayOfInstPages.value(index);
        if (index == 0)
            readValueWidgetDict.clear(); // it points into the page that goes
        if (page) {
            stack2->removeWidget(page);
            stack2->numberOfWidgets -= 1;
            // Its remove button may be the one whose click is still being handled.
            page->deleteLater();
        }
        if (index < int(arrayOfInstPages.size()))
            arrayOfInstPages.removeAt(index);
        for (const auto& extension : extensions)
            extension->recordRemoved(*record);
        arrayOfInstruments.erase(arrayOfInstruments.begin() + index);
        instrumentList.removeAt(index);
        serialNoList.removeAt(index);
        numberOfInstruments -= 1;

        if (numberOfInstruments == 0)
            for (QWidget* curveRow : arrayOfLastMeasInstVarWgts.value(0))
                curveRow->hide();

        for (QLabel* label : std::as_const(arrayOfInstLbls))
            label->clear();
        for (QLabel* label : std::as_const(arrayOfMeasLabels))
            label->clear();
        for (QLabel* dot : std::as_const(arrayOfStatusDots))
            dot->setPixmap(QPixmap(kit::imagePath(QStringLiteral("blank.png"))));
        for (QPushButton* entry : std::as_const(arrayOfInstBtns))
            entry->setText(QStringLiteral("  "));

        for (int i = 0; i < int(arrayOfInstPages.size()) && i < 3; ++i)
            connectManagementControls(arrayOfInstPages[i], i);

        for (int i = 0; i < int(arrayOfInstruments.size()); ++i) {
            const QORD& remaining = *arrayOfInstruments[size_t(i)];
            if (QLabel* name = arrayOfInstLbls.value(i))
                name->setText(remaining.name);
            if (instrumentPage* p = arrayOfInstPages.value(i))
                p->CommStatus_LE->setText(remaining.instState);
            if (QLabel* dot = arrayOfStatusDots.value(i))
                dot->setPixmap(QPixmap(kit::imagePath(stateIcon(remaining.instState))));
            if (!menuCollapsed)
                if (QPushButton* entry = arrayOfInstBtns.value(i))
                    entry->setText(menuEntryText(remaining.name));
        }
        for (int i = numberOfInstruments; i < int(arrayOfInstWidgets.size()); ++i)
            arrayOfInstWidgets[i]->hide();

        for (const QList<QLabel*>* column :
             {&arrayOfTimestampLbls, &arrayOfGHILbls, &arrayOfDHILbls, &arrayOfDNILbls,
              &arrayOfTempLbls, &arrayOfHmdLbls, &arrayOfTiltLbls, &arrayOfRollLbls})
            if (QLabel* cell = column->value(index))
                cell->clear();

        preferences::instrumentList = instrumentList;
        preferences::serialNoList = serialNoList;
        instRemovedFlag = true;

        if (!removeAndConnectFlag) {
            closePopup(RIP_Window, fadedBackgroundScreen);
            if (RIP_cancel_Btn)
                RIP_cancel_Btn->setEnabled(true);
            if (RIP_remove_Btn)
                RIP_remove_Btn->setEnabled(true);
        } else {
            removeAndConnectFlag = false;
        }

        if (loggingToggle_CB)
            disconnect(loggingToggle_CB, nullptr, this, nullptr);
        setAddButtonAction();
        homePageInit();
        saveSettings();
    });
    // A popup whose buttons stay disabled could never be closed: after a failure the user must
    // still be able to leave it, and the log says what went wrong.
    if (!removed) {
        if (RIP_cancel_Btn)
            RIP_cancel_Btn->setEnabled(true);
        if (RIP_remove_Btn)
            RIP_remove_Btn->setEnabled(true);
    }
}

// The add button leads here while an instrument is registered. Close changes nothing; the other
// button starts removeAndConnect.
void MainWindow::removeAndAddPopup()
{
    guarded(Recording::ConsoleOnly, [&] {
        auto* grid = new gridLayout;
        grid->addItem(kit::fixedSpace(kPopupSide, kPopupTop), 0, 0);
        int row = 1;
        grid->addWidget(centred(kit::textLabel(QStringLiteral("Add New Instrument"), 28, 600)),
                        row++, 1);
        grid->addItem(kit::fixedSpace(10, 24), row++, 1);
        const QString blue = QString::fromLatin1(kit::primaryBlue);
        for (const QString& line : {QStringLiteral("Remove the current instrument"),
                                    QStringLiteral("and connect to a new one?"), QString()})
            grid->addWidget(centred(kit::textLabel(line, 20, 600, blue)), row++, 1);
        grid->addItem(kit::fixedSpace(10, 20), row++, 1);

        auto* close = new ::button(QStringLiteral("Close"), QStringLiteral("white"));
        auto* removeConnect = new QPushButton(QStringLiteral("Remove and Connect"));
        // This is a plain QPushButton and not a ::button, so it gets its style sheet and cursor
        // here.
        removeConnect->setObjectName(QStringLiteral("removeAndConnect_Btn"));
        removeConnect->setStyleSheet(removeAndConnectStyle());
        removeConnect->setCursor(Qt::PointingHandCursor);
        connect(close, &QPushButton::clicked, this, &MainWindow::instLimitPopup_close);
        connect(removeConnect, &QPushButton::clicked, this, &MainWindow::removeAndConnect);
        grid->addLayout(new buttonLayout({close, removeConnect}), row++, 1);
        grid->addItem(kit::fixedSpace(kPopupSide, kPopupBottom), row, 2);
        runPopup(fadedBackgroundScreen, instLimitPopup_Window, grid,
                 QSize(desktopResWidth, desktopResHeight));
    });
}

void MainWindow::instLimitPopup_close()
{
    closePopup(instLimitPopup_Window, fadedBackgroundScreen);
}

void MainWindow::removeAndConnect()
{
    guarded(Recording::Full, [&] {
        instLimitPopup_close();
        removeAndConnectFlag = true;
        // removeInstrument returns nothing and catches its own failures, so the lines below run
        // either way and the count tells whether the instrument went.
        removeInstrument(0);
        // A removal that failed before its end leaves the flag set; the next one must ask.
        removeAndConnectFlag = false;
        // The add dialog is for a program without an instrument; one that could not be removed
        // stays the only one.
        if (numberOfInstruments == 0)
            addInstrumentPopup();
    });
}
