#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "app/stackedWidget.h"
#include "configuration/instrumentSettings.h"
#include "errors/errorLog.h"
#include "graphs/dashGraphFeed.h"
#include "graphs/data_vis_popupGraph.h"
#include "link/autodetectThread.h"
#include "records/QORD_Class.h"
#include "records/preferences.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

namespace {

constexpr int kClockPeriodMs = 1000;
constexpr int kMenuEntryHeight = 48;
constexpr int kLogoEntryHeight = 55;
constexpr int kMenuSideSpace = 20;
constexpr int kTableRowHeight = 42;
constexpr int kOptionRowHeight = 42;
constexpr int kCurveIconSize = 14;
// Grid columns of the status table: 11 data columns at the even positions 0 to 20 and 10 fillers
// between them. A new data column needs 2 more here, or the filler after the old last column is
// left out.
constexpr int kTableColumns = 21;

const QString kYAxisTitle = QStringLiteral("Irradiance (W/m²)");

// The spacer has no owner until the caller passes it to a layout's addItem(), which takes it over.
QSpacerItem* growingWidth(int width = 0, int height = 0)
{
    return new QSpacerItem(width, height, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

QSpacerItem* growingHeight(int width = 0, int height = 0)
{
    return new QSpacerItem(width, height, QSizePolicy::Minimum, QSizePolicy::Expanding);
}

QString sectionTitleStyle(int topPadding, int bottomPadding)
{
    // The two strings fill %1 and %2 in one pass; each later arg() then takes the lowest marker
    // left, so the top padding must come before the bottom one.
    return QStringLiteral("QLabel { font-family: %1; font-size: 18px; font-weight: 600; "
                          "color: black; background-color: white; border: none; "
                          "border-bottom: 2px solid %2; padding-top: %3px; "
                          "padding-bottom: %4px; }")
        .arg(QLatin1String(kit::fontFamily), QLatin1String(kit::primaryBlue))
        .arg(topPadding)
        .arg(bottomPadding);
}

// The extra declarations go last inside the braces, so they win over an earlier declaration of the
// same property. They have to be complete, each ending in a semicolon.
QString tableHeaderStyle(const QString& extra = {})
{
    return QStringLiteral("QLabel { font-family: %1; font-size: 13px; font-weight: 600; "
                          "color: #333333; background-color: %2; border: none; %3 }")
        .arg(QLatin1String(kit::fontFamily), QLatin1String(kit::filler), extra);
}

QString tableCellStyle(const QString& extra = {})
{
    return QStringLiteral("QLabel { font-family: %1; font-size: 14px; color: black; "
                          "background-color: white; border: none; "
                          "border-bottom: 1px solid #EEEEEE; %2 }")
        .arg(QLatin1String(kit::fontFamily), extra);
}

} // namespace

void MainWindow::mainScreenInit()
{
    guarded(Recording::Full, [&] {
        if (stack2)
            return; // built once; a second press of CONNECT changes nothing
        if (connect_Btn)
            connect_Btn->setEnabled(false);

        stack2 = new mainStackedWidget;
        stack2->setContentsMargins(0, 0, 0, 0);

        auto* mainWidget = new QWidget;
        mainWidget->setContentsMargins(0, 0, 0, 0);
        auto* mainGrid = new gridLayout(mainWidget);
        mainGrid->addWidget(buildMenu(), 0, 0, 3, 1);
        mainGrid->addWidget(buildHeader(), 0, 1);
        mainGrid->addItem(kit::fixedSpace(5, 5), 1, 1);
        mainScreenWidget = new scrollArea(stack2);
        mainGrid->addWidget(mainScreenWidget, 2, 1);
        mainGrid->setColumnStretch(1, 1);
        mainGrid->setRowStretch(2, 1);

        // The welcome screen goes; the CONNECT press that got us here is still being delivered.
        if (scrollWidget) {
            QWidget* welcome = scrollWidget->takeWidget();
            scrollWidget->setWidget(mainWidget);
            if (welcome)
                welcome->deleteLater();
        } else {
            scrollWidget = new scrollArea(mainWidget);
            setCentralWidget(scrollWidget);
        }
        stack1 = nullptr;
        connect_Btn = nullptr;

        homePageWidget = buildDashboard();
        homeScrollWidget = new scrollArea(homePageWidget);
        // On a small screen (1366x768) the Status card does not fit below the header: the bar
        // shows that there is more and how much.
        homeScrollWidget->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        stack2->addWidget(homeScrollWidget);
        stack2->numberOfWidgets += 1;
        homePageInit();
        setAddButtonAction();

        if (!arrayOfInstruments.empty()) {
            makeReadWidgetDict(arrayOfInstruments.front().get(), arrayOfInstPages.value(0));
            // Every page that was built gets its place, so that each menu entry leads to one.
            for (instrumentPage* page : std::as_const(arrayOfInstPages)) {
                stack2->addWidget(page);
                stack2->numberOfWidgets += 1;
            }
            startupAutoFlag = false;
            for (const auto& instrument : arrayOfInstruments)
                if (!instrument->commThread->isRunning() &&
                    !instrument->commThread->resultUnread() && !skipFlag)
                    instrument->commThread->start();
            startupUpdateChecks();
        } else {
            // The first tick starts looking for instruments.
            startupAutoFlag = true;
            // Opened from the event loop, so that the main screen is in place behind the modal
            // dialog and this build is not held open for as long as the dialog runs.
            // The update checks follow once the dialog has closed.
            QTimer::singleShot(0, this, [this] {
                addInstrumentPopup();
                startupUpdateChecks();
            });
        }
    });
}

// Creates one menu line and hands back both parts: the button and its container are written to the
// caller's pointers, and the container is also returned so that it can go straight into a layout.
// The styles come later, from setMenuLooks().
QWidget* MainWindow::makeMenuEntry(QPushButton*& btn, QWidget*& container, const QString& text,
                                   const QString& icon, QSize iconSize, int height)
{
    container = new QWidget;
    // The style selector in setEntryLook() matches this property, so the container's background
    // rule applies to the container and not to the button inside it.
    container->setProperty(kMenuEntryProperty, true);
    container->setAttribute(Qt::WA_StyledBackground);
    container->setFixedHeight(height);
    auto* grid = new gridLayout(container);
    btn = new QPushButton(text);
    btn->setIcon(QIcon(kit::imagePath(icon)));
    // A default QSize() is invalid (-1 by -1) and means that the button keeps its standard icon
    // size. The Hide Menu entry uses this.
    if (iconSize.isValid())
        btn->setIconSize(iconSize);
    btn->setCursor(Qt::PointingHandCursor);
    btn->setFocusPolicy(Qt::NoFocus);
    grid->addItem(kit::fixedSpace(kMenuSideSpace, height), 0, 0);
    grid->addWidget(btn, 0, 1, Qt::AlignLeft | Qt::AlignVCenter);
    // The right side gives way first when the collapsed menu is narrower than both sides.
    grid->addItem(
        new QSpacerItem(kMenuSideSpace, height, QSizePolicy::Preferred, QSizePolicy::Fixed), 0, 2);
    return container;
}

// Builds the menu entries from top to bottom, with row counting the grid rows. Both instrument
// entries are created whatever the number of instruments, so the other methods can use their
// pointers without a check; only their visibility depends on it.
QWidget* MainWindow::buildMenu()
{
    menuWidget = kit::panel(QStringLiteral("menuWidget"), QString::fromLatin1(kit::menuBlue),
                            QStringLiteral("padding: 0px; margin: 0px;"));
    auto* grid = new gridLayout(menuWidget);
    int row = 0;
    grid->addItem(kit::fixedSpace(5, 5), row++, 0);
    grid->addWidget(makeMenuEntry(menulineBtn, menulineBtnWidget, {},
                                  QStringLiteral("LOGO-ORVANEwhite.png"), QSize(65, 25),
                                  kLogoEntryHeight),
                    row++, 0);
    // In the open menu this entry is just the logo and has no click handler, so the hand cursor
    // set by makeMenuEntry() is taken back. collapseMenu() turns it into a button.
    menulineBtn->setCursor(Qt::ArrowCursor);
    grid->addItem(kit::fixedSpace(5, 40), row++, 0);

    grid->addWidget(
        makeMenuEntry(homeBtn, homeBtnWidget, menuEntryText(QStringLiteral("Dashboard")),
                      QStringLiteral("sharp-dashboard-24px.png"), QSize(24, 24), kMenuEntryHeight),
        row++, 0);
    // value() gives an empty string when the list is shorter, so this also works with no
    // instrument registered.
    const QString firstName = instrumentList.value(0);
    const QString secondName = instrumentList.value(1);
    grid->addWidget(makeMenuEntry(inst1Btn, inst1BtnWidget, menuEntryText(firstName),
                                  QStringLiteral("branch_down.png"), QSize(24, 24),
                                  kMenuEntryHeight),
                    row++, 0);
    grid->addWidget(makeMenuEntry(inst2Btn, inst2BtnWidget, menuEntryText(secondName),
                                  QStringLiteral("branch_down.png"), QSize(24, 24),
                                  kMenuEntryHeight),
                    row++, 0);
    // Position i in these lists belongs to instrument i, whose page number is i + 1.
    arrayOfInstBtns = {inst1Btn, inst2Btn};
    arrayOfInstWidgets = {inst1BtnWidget, inst2BtnWidget};
    // With one instrument the first entry shows and the second stays hidden; with none both are
    // hidden.
    inst1BtnWidget->setVisible(numberOfInstruments >= 1);
    inst2BtnWidget->setVisible(numberOfInstruments >= 2);

    grid->addWidget(makeMenuEntry(addInstBtn, addInstBtnWidget, addEntryText(numberOfInstruments),
                                  QStringLiteral("addInstWhite.png"), QSize(24, 24),
                                  kMenuEntryHeight),
                    row++, 0);
    // The tall expanding spacer takes up the free height and so pushes the Contact and Hide Menu
    // entries to the bottom.
    grid->addItem(new QSpacerItem(5, 1000, QSizePolicy::Minimum, QSizePolicy::Expanding), row++, 0);
    grid->addWidget(makeMenuEntry(helpCenterBtn, helpCenterBtnWidget,
                                  menuEntryText(QStringLiteral("Contact")),
                                  QStringLiteral("baseline-contact_support-24px.png"),
                                  QSize(24, 24), kMenuEntryHeight),
                    row++, 0);
    grid->addWidget(
        makeMenuEntry(hideMenuBtn, hideMenuBtnWidget, menuEntryText(QStringLiteral("Hide Menu")),
                      QStringLiteral("baseline-expand_more-1.png"), QSize(), kMenuEntryHeight),
        row++, 0);

    connect(homeBtn, &QPushButton::clicked, this, &MainWindow::homePageInit);
    // Page numbers start at 1 here because index 0 of the stack is the dashboard.
    connect(inst1Btn, &QPushButton::clicked, this, [this] { instPageInit(1); });
    connect(inst2Btn, &QPushButton::clicked, this, [this] { instPageInit(2); });
    connect(hideMenuBtn, &QPushButton::clicked, this, &MainWindow::collapseMenu);
    connect(helpCenterBtn, &QPushButton::clicked, this, &MainWindow::contactPopup);

    setMenuLooks();
    return menuWidget;
}

// The null check matters while the menu is being built: with hideMenuBtn still null, a null
// argument would otherwise count as a match.
bool MainWindow::isHideMenu(const QPushButton* btn) const
{
    return btn && btn == hideMenuBtn;
}

// Picks one of four styles for the button and one of four for the container, from menuCollapsed
// and selected. A selected entry in the collapsed menu, for example, gets menuBtnSelStyleClps and
// menuWgtSelStyleClps. The Hide Menu entry then has its own background worked into both. Either
// pointer may be null.
void MainWindow::setEntryLook(QPushButton* btn, QWidget* container, bool selected)
{
    QString btnLook = menuCollapsed ? (selected ? menuBtnSelStyleClps : menuBtnsStyleClps)
                                    : (selected ? menuBtnSelStyle : menuBtnsStyle);
    QString wgtLook = menuCollapsed ? (selected ? menuWgtSelStyleClps : menuWgtStyleClps)
                                    : (selected ? menuWgtSelStyle : menuWgtStyle);
    if (isHideMenu(btn)) {
        btnLook = withHideMenuBackground(btnLook, QStringLiteral("QPushButton"));
        wgtLook = withHideMenuBackground(
            wgtLook, QStringLiteral("QWidget[%1=\"true\"]").arg(QLatin1String(kMenuEntryProperty)));
    }
    if (btn)
        btn->setStyleSheet(btnLook);
    if (container)
        container->setStyleSheet(wgtLook);
}

// Applies the styles to the whole menu again from btnSelected and menuCollapsed. Needed after a
// change of menuCollapsed, since a style sheet already set does not follow the flag. The logo,
// add, contact and hide entries are passed as not selected.
void MainWindow::setMenuLooks()
{
    setEntryLook(menulineBtn, menulineBtnWidget, false);
    setEntryLook(homeBtn, homeBtnWidget, btnSelected == QStringLiteral("Home"));
    setEntryLook(inst1Btn, inst1BtnWidget, btnSelected == QStringLiteral("Inst1"));
    setEntryLook(inst2Btn, inst2BtnWidget, btnSelected == QStringLiteral("Inst2"));
    setEntryLook(addInstBtn, addInstBtnWidget, false);
    setEntryLook(helpCenterBtn, helpCenterBtnWidget, false);
    setEntryLook(hideMenuBtn, hideMenuBtnWidget, false);
}

QGroupBox* MainWindow::buildHeader()
{
    headerWidget = new QGroupBox;
    headerWidget->setStyleSheet(
        QStringLiteral("QGroupBox { background-color: white; border: none; margin: 0px; }"));
    new shadowCaster(headerWidget, 5, 0, 2);
    auto* grid = new gridLayout(headerWidget);

    grid->addItem(kit::fixedSpace(designColumnSize / 2, 18), 0, 0);
    utcTimeLbl = new liveLabel(preferences::timeDisplay == QStringLiteral("UTC")
                                ? QStringLiteral("UTC Time:")
                                : QStringLiteral("Local Time:"));
    // The time shows at once rather than a second later; the tick keeps the base the text names.
    utcTimeLbl->setText(clockText(utcTimeLbl->text(), QDateTime::currentDateTime()));
    // White as the header under it, and covering it, so the tick repaints the clock alone.
    utcTimeLbl->setStyleSheet(QStringLiteral("QLabel { font-family: %1; font-size: 16px; "
                                             "font-weight: 600; color: black; "
                                             "background-color: white; }")
                                  .arg(QLatin1String(kit::fontFamily)));
    utcTimeLbl->setAutoFillBackground(true);
    utcTimeLbl->setMinimumWidth(190);
    grid->addWidget(new labelSlot(utcTimeLbl), 1, 1);
    grid->addItem(kit::fixedSpace(30, 10), 1, 2);

    updateHeader_Lbl = new QPushButton;
    updateHeader_Lbl->setFlat(true);
    updateHeader_Lbl->setEnabled(false);
    updateHeader_Lbl->setMaximumWidth(500);
    updateHeader_Lbl->setIconSize(QSize(24, 24));
    updateHeader_Lbl->setCursor(Qt::PointingHandCursor);
    updateHeader_Lbl->setStyleSheet(
        QStringLiteral("QPushButton { font-family: %1; font-size: 14px; font-weight: 600; "
                       "color: %2; background-color: white; border: none; text-align: left; }")
            .arg(QLatin1String(kit::fontFamily), QLatin1String(kit::red)));
    grid->addWidget(updateHeader_Lbl, 1, 3);
    grid->addItem(growingWidth(), 1, 4);
    if (QWidget* line = buildScreenParts(station::Extension::ScreenPart::HeaderLine))
        grid->addWidget(line, 2, 1, 1, 4);

    errorNotification = new QPushButton;
    errorNotification->setFlat(true);
    errorNotification->setIcon(blankIcon_);
    errorNotification->setIconSize(QSize(24, 24));
    errorNotification->setCursor(Qt::PointingHandCursor);
    errorNotification->setToolTip(QStringLiteral("Error log"));
    errorNotification->setStyleSheet(
        QStringLiteral("QPushButton { background-color: white; border: none; padding: 6px; }"));
    grid->addWidget(errorNotification, 0, 5, 3, 1, Qt::AlignVCenter);
    connect(errorNotification, &QPushButton::clicked, this, &MainWindow::openErrorNotifications);
    grid->addItem(kit::fixedSpace(12, 10), 1, 6);

    headerStatusLBL = new QLabel;
    headerStatusLBL->setPixmap(QPixmap(kit::imagePath(QStringLiteral("tesselToolbarLarge.png"))));
    headerStatusLBL->setAlignment(Qt::AlignCenter);
    grid->addWidget(headerStatusLBL, 0, 7, 3, 1);
    grid->addItem(kit::fixedSpace(designColumnSize, 18), 2, 8);

    set_UTC_Time_Timer = new QTimer(this);
    set_UTC_Time_Timer->setInterval(kClockPeriodMs);
    connect(set_UTC_Time_Timer, &QTimer::timeout, this, &MainWindow::set_UTC_TimeChange);
    set_UTC_Time_Timer->start();
    return headerWidget;
}

// Lays out the dashboard page: a title and below it the Status card with the table and the latest
// measurement. Calling it fills the cell lists and creates the graph and its controls as a side
// effect.
QWidget* MainWindow::buildDashboard()
{
    QWidget* page =
        kit::panel(QStringLiteral("homePage"), QString::fromLatin1(kit::pageBackground));
    auto* grid = new gridLayout(page);
    grid->addItem(kit::fixedSpace(designColumnSize, 21), 0, 0);
    grid->addWidget(new headerLabel(QStringLiteral("Overview")), 1, 1);
    grid->addItem(growingWidth(), 1, 2);
    grid->addItem(kit::fixedSpace(10, 22), 2, 1);
    grid->addItem(kit::fixedSpace(designColumnSize, 10), 3, 0);

    auto* status = new QGroupBox;
    status->setStyleSheet(
        QStringLiteral("QGroupBox { background-color: white; border: none; margin: 0px; }"));
    new shadowCaster(status, 30, 0, 5);
    auto* statusGrid = new gridLayout(status);
    statusGrid->setContentsMargins(contentMarginSize, 15, contentMarginSize, 0);
    auto* title = new QLabel(QStringLiteral("Status"));
    title->setStyleSheet(sectionTitleStyle(0, 6));
    statusGrid->addWidget(title, 0, 0);
    statusGrid->addItem(kit::fixedSpace(10, 12), 1, 0);
    statusGrid->addWidget(buildStatusTable(), 2, 0);
    statusGrid->addWidget(buildLatestMeasurement(), 3, 0);
    // Spare height goes to the measurement area with the graph, while the table keeps its fixed
    // row height.
    statusGrid->setRowStretch(3, 1);

    grid->addWidget(status, 3, 1, 1, 2);
    grid->addItem(kit::fixedSpace(designColumnSize, 48), 4, 3);
    grid->setRowStretch(3, 1);
    grid->setColumnStretch(2, 1);
    return page;
}

QWidget* MainWindow::buildStatusTable()
{
    QWidget* table = kit::panel(QStringLiteral("statusTable"), QStringLiteral("white"));
    auto* grid = new gridLayout(table);

    const bool registered = numberOfInstruments > 0;
    const QString na = registered ? kNA : QString();
    struct Column {
        const char* title;
        QList<QLabel*>* cells;
        QString initial;
    };
    const QList<Column> columns = {
        {"INSTRUMENT", &arrayOfInstLbls, instrumentList.value(0)},
        {"STATUS", &arrayOfStatusDots, {}},
        {"Timestamp", &arrayOfTimestampLbls, na},
        {"GHI (W/m²)", &arrayOfGHILbls, na},
        {"DNI (W/m²)", &arrayOfDNILbls, na},
        {"DHI (W/m²)", &arrayOfDHILbls, na},
        {"TEMP (C°)", &arrayOfTempLbls, na},
        {"HUMIDITY (%)", &arrayOfHmdLbls, na},
        {"TILT", &arrayOfTiltLbls, na},
        {"ROLL", &arrayOfRollLbls, na},
        {"MEASUREMENT MODE", &arrayOfMeasLabels, {}},
    };
    for (int i = 0; i < int(columns.size()); ++i) {
        const int column = 2 * i;
        auto* header = new QLabel(QString::fromUtf8(columns[i].title));
        header->setFixedHeight(kTableRowHeight);
        header->setAlignment(Qt::AlignCenter);
        header->setStyleSheet(tableHeaderStyle());
        // The readings change at every poll; the instrument's name and its dot seldom do.
        const bool reading = i > 0 && columns[i].cells != &arrayOfStatusDots;
        // A reading's white covers it: a new one repaints the cell alone, not the card, its
        // shadow and the page under it.
        auto* cell = reading ? new liveLabel(columns[i].initial) : new QLabel(columns[i].initial);
        cell->setFixedHeight(kTableRowHeight);
        cell->setAutoFillBackground(true);
        cell->setAlignment(Qt::AlignCenter);
        cell->setStyleSheet(tableCellStyle());
        if (i == 0) {
            header->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            header->setStyleSheet(tableHeaderStyle(QStringLiteral("padding-left: 10px;")));
            header->setMinimumWidth(70);
            cell->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            cell->setStyleSheet(tableCellStyle(QStringLiteral("padding-left: 10px;")));
        } else if (columns[i].cells == &arrayOfStatusDots) {
            header->setMinimumWidth(50);
            if (registered)
                cell->setPixmap(
                    QPixmap(kit::imagePath(QStringLiteral("gray_disconnected_icon.png"))));
        } else if (columns[i].cells == &arrayOfMeasLabels) {
            header->setMinimumSize(200, 40);
        }
        grid->addWidget(header, 0, column);
        grid->addWidget(reading ? new labelSlot(cell) : static_cast<QWidget*>(cell), 1, column);
        columns[i].cells->clear();
        columns[i].cells->append(cell);
        if (column + 1 < kTableColumns) {
            auto* filler = new QLabel;
            filler->setFixedHeight(kTableRowHeight);
            filler->setStyleSheet(tableHeaderStyle());
            filler->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            grid->addWidget(filler, 0, column + 1);
            auto* cellFiller = new QLabel;
            cellFiller->setFixedHeight(kTableRowHeight);
            cellFiller->setStyleSheet(tableCellStyle());
            grid->addWidget(cellFiller, 1, column + 1);
            grid->setColumnStretch(column + 1, 1);
        }
    }
    statGBInst1MeasLbl = arrayOfMeasLabels.value(0);
    return table;
}

// Puts a title and its controls on one line. Making the controls children of this row also matters
// for radio buttons: Qt makes those with the same parent exclusive, so each row forms a choice of
// its own.
QWidget* MainWindow::optionRow(const QString& title, const QList<QWidget*>& controls)
{
    QWidget* row = kit::panel(
        QStringLiteral("optionRow"), QStringLiteral("white"),
        QStringLiteral("border: none; border-bottom: 1px solid %1;").arg(QLatin1String(kit::grey)));
    row->setFixedHeight(kOptionRowHeight);
    auto* grid = new gridLayout(row);
    auto* label = new QLabel(title);
    label->setStyleSheet(QStringLiteral("QLabel { font-family: %1; font-size: 14px; "
                                        "font-weight: 600; color: black; }")
                             .arg(QLatin1String(kit::fontFamily)));
    label->setMinimumWidth(70);
    grid->addWidget(label, 0, 0);
    // With two controls the first goes to column 1, the gap to 2, the second to 3 and the growing
    // spacer to 4, which keeps everything to the left.
    int column = 1;
    for (qsizetype i = 0; i < controls.size(); ++i) {
        if (i > 0)
            grid->addItem(kit::fixedSpace(10, 10), 0, column++);
        grid->addWidget(controls[i], 0, column++);
    }
    grid->addItem(growingWidth(), 0, column);
    return row;
}

// Builds the panel beside the graph: view and time choices, the logging box, one line per curve
// and the clear button. The widgets are kept in members because connectLoggingToggle() and
// connectGraphControls() take no arguments.
QWidget* MainWindow::buildGraphControls()
{
    QWidget* controls = kit::panel(QStringLiteral("graphControls"), QStringLiteral("white"));
    controls->setMinimumWidth(240);
    auto* grid = new gridLayout(controls);
    int row = 0;
    grid->addItem(kit::fixedSpace(10, 60), row++, 0);

    tenMin_RB = new QRadioButton(QStringLiteral("10 min"));
    allDay_RB = new QRadioButton(QStringLiteral("All Day"));
    tenMin_RB->setChecked(true);
    grid->addWidget(optionRow(QStringLiteral("View:"), {tenMin_RB, allDay_RB}), row++, 0);

    UTC_RB = new QRadioButton(QStringLiteral("UTC"));
    local_RB = new QRadioButton(QStringLiteral("Local"));
    // Any stored value other than "Local" selects UTC, so one of the two buttons is checked in
    // every case.
    if (preferences::graphTime == QStringLiteral("Local"))
        local_RB->setChecked(true);
    else
        UTC_RB->setChecked(true);
    grid->addWidget(optionRow(QStringLiteral("Time:"), {UTC_RB, local_RB}), row++, 0);

    loggingToggle_CB = new QCheckBox;
    loggingToggle_CB->setMaximumWidth(58);
    loggingToggle_CB->setCursor(Qt::PointingHandCursor);
    loggingToggle_CB->setToolTip(QStringLiteral("Write the daily data file"));
    // The stored choice is shown only with exactly one instrument; with none or two the box stays
    // unchecked.
    if (numberOfInstruments == 1)
        loggingToggle_CB->setChecked(preferences::loggingEnabled);
    grid->addWidget(optionRow(QStringLiteral("Log Data"), {loggingToggle_CB}), row++, 0);
    // Connected after the initial state is set, so that setChecked() above does not already act as
    // a click by the user.
    connectLoggingToggle();
    grid->addItem(growingHeight(10, 10), row++, 0);

    const QStringList names = {QStringLiteral("GHI"), QStringLiteral("DNI"), QStringLiteral("DHI")};
    // The outer lists have one slot per instrument. The loop below fills slot 0 with three entries
    // in the order GHI, DNI, DHI; slot 1 stays empty here. Position i means the same curve in all
    // four lists.
    arrayOfLastMeasInstVarLbls = {{}, {}};
    arrayOfLastMeasInstColorBtns = {{}, {}};
    arrayOfLastMeasInstVisBtns = {{}, {}};
    arrayOfLastMeasInstVarWgts = {{}, {}};
    for (int i = 0; i < int(names.size()); ++i) {
        QWidget* curveRow = kit::panel(QStringLiteral("curveRow"), QStringLiteral("white"));
        curveRow->setFixedHeight(34);
        auto* rowGrid = new gridLayout(curveRow);
        auto* name = new QLabel(names[i]);
        name->setStyleSheet(kit::textStyle(14, 500, colorHashArray.value(i)));
        name->setMinimumWidth(40);
        auto* colour = new QPushButton;
        // Object names count from 1, so i = 0 gives lastmeasInst1_var1_colorBtn.
        colour->setObjectName(QStringLiteral("lastmeasInst1_var%1_colorBtn").arg(i + 1));
        colour->setIcon(QIcon(kit::imagePath(colorIconArray.value(i))));
        colour->setIconSize(QSize(kCurveIconSize, kCurveIconSize));
        colour->setFlat(true);
        colour->setMaximumWidth(kCurveIconSize);
        colour->setCursor(Qt::PointingHandCursor);
        auto* visibility = new QPushButton;
        // The button starts unchecked together with the visOnBlue.png icon, so unchecked is the
        // state that goes with that icon.
        visibility->setCheckable(true);
        visibility->setIcon(QIcon(kit::imagePath(QStringLiteral("visOnBlue.png"))));
        visibility->setIconSize(QSize(kCurveIconSize, kCurveIconSize));
        visibility->setFlat(true);
        visibility->setCursor(Qt::PointingHandCursor);
        rowGrid->addWidget(name, 0, 0);
        rowGrid->addItem(kit::fixedSpace(5, 5), 0, 1);
        rowGrid->addWidget(colour, 0, 2);
        rowGrid->addItem(kit::fixedSpace(5, 5), 0, 3);
        rowGrid->addWidget(visibility, 0, 4);
        rowGrid->addItem(growingWidth(), 0, 5);
        // The line starts hidden but already has its place in the grid, so showing it needs no
        // change to the layout.
        curveRow->hide();
        grid->addWidget(curveRow, row++, 0);
        arrayOfLastMeasInstVarLbls[0].append(name);
        arrayOfLastMeasInstColorBtns[0].append(colour);
        arrayOfLastMeasInstVisBtns[0].append(visibility);
        arrayOfLastMeasInstVarWgts[0].append(curveRow);
    }
    grid->addItem(growingHeight(10, 10), row++, 0);
    clearGraph_Btn = new ::button(QStringLiteral("Clear Graph"), QStringLiteral("white"));
    grid->addWidget(clearGraph_Btn, row++, 0, Qt::AlignLeft);
    grid->addItem(kit::fixedSpace(10, 50), row++, 0);
    return controls;
}

// Creates the graph for the day from 0:00:00 to 23:59:59. With an instrument, its curves are set
// up from graphFile.txt in its data folder; without one the graph stays empty.
void MainWindow::makeDashboardGraph()
{
    using namespace std::chrono_literals;
    const QString xTitle = xAxisTitleFor(preferences::graphTime);
    // The literal 5h is converted to whole seconds, 18000, before it is passed on.
    lastmeasImg = new popupGraph(QString(), xTitle, kYAxisTitle, QTime(0, 0, 0), QTime(23, 59, 59),
                                 0, 1000, std::chrono::seconds(5h), 200, {}, {}, {}, {}, {}, {},
                                 desktopResWidth, desktopResHeight);
    lastmeasImg->xAxesTitleBuffer = 5;
    lastmeasImg->p_xBufferL = 80;
    lastmeasImg->legendOn = false;
    lastmeasImg->setMinimumHeight(300);
    lastmeasImg->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    if (!arrayOfInstruments.empty()) {
        const QORD& first = *arrayOfInstruments.front();
        setInstrumentCurves(*lastmeasImg, first.serialNo,
                            first.instrumentDataFolder() + QStringLiteral("graphFile.txt"),
                            preferences::graphTime, colorArray);
    }
    // Comes last, so that curves set just above can count towards the scale.
    lastmeasImg->autoscale();
}

QWidget* MainWindow::buildLatestMeasurement()
{
    QWidget* area = kit::panel(QStringLiteral("latestMeasurement"), QStringLiteral("white"));
    auto* grid = new gridLayout(area);
    auto* title = new QLabel(QStringLiteral("Latest Measurement"));
    title->setStyleSheet(sectionTitleStyle(20, 6));
    grid->addWidget(title, 0, 0, 1, 6);
    if (QWidget* parts = buildScreenParts(station::Extension::ScreenPart::UnderGraph))
        grid->addWidget(parts, 1, 0, 1, 6);
    makeDashboardGraph();
    grid->addWidget(lastmeasImg, 2, 0, 2, 4);
    grid->addItem(kit::fixedSpace(20, 10), 2, 4);
    grid->addWidget(buildGraphControls(), 2, 5, 2, 1);
    connectGraphControls();
    grid->addItem(kit::fixedSpace(10, 24), 4, 0);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(2, 1);
    return area;
}

// Switches the stack to a page and lets that page alone set the size. Index 0 is the dashboard, 1
// and up are the instrument pages. For an index without a page widget() gives null and the current
// page stays.
void MainWindow::showPage(int index, bool instrumentPageShown)
{
    QWidget* next = stack2->widget(index);
    if (!next)
        return;
    // Pages that are not shown must not hold the stack at their size.
    for (int i = 0; i < stack2->count(); ++i)
        if (stack2->widget(i) != next)
            stack2->widget(i)->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // The new page is ignored for sizing as well until it is current, so the switch itself does
    // not force its size on the window. Then it may expand and takes on its preferred size.
    next->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    stack2->setCurrentIndex(index);
    next->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    next->adjustSize();
    if (instrumentPageShown)
        stack2->adjustSize();
}

// Shows the dashboard and marks its menu entry. Besides the Dashboard button, mainScreenInit()
// calls it for the first display.
void MainWindow::homePageInit()
{
    guarded(Recording::Full, [&] {
        if (!stack2)
            return; // no main screen yet
        instRemovedFlag = false;
        btnSelected = QStringLiteral("Home");
        // A cancelled add dialog asked to stay where the user was.
        if (cancelScreenChange) {
            // The request holds for one call: it is used up here, before any entry is restyled or
            // the page is changed, and the next call switches as usual.
            cancelScreenChange = false;
            return;
        }
        setEntryLook(homeBtn, homeBtnWidget, true);
        setEntryLook(inst1Btn, inst1BtnWidget, false);
        setEntryLook(inst2Btn, inst2BtnWidget, false);
        homeBtn->setIcon(QIcon(kit::imagePath(QStringLiteral("sharp-dashboard-24px.png"))));
        // The button list always has two entries, while the instrument list may be shorter than
        // numberOfInstruments says, so the loop respects all three limits. An instrument without a
        // menu icon keeps the icon its button has.
        for (int i = 0; i < numberOfInstruments && i < int(arrayOfInstBtns.size()); ++i)
            if (i < int(arrayOfInstruments.size()) && !arrayOfInstruments[i]->menuIcon.isNull())
                arrayOfInstBtns[i]->setIcon(arrayOfInstruments[i]->menuIcon);
        showPage(0, false);
    });
}

// Shows the page of an instrument, with index counting from 1. For index 2 that is button 1 and
// instrument 1 in the lists, but page 2 of the stack, since the dashboard is page 0.
void MainWindow::instPageInit(int index)
{
    guarded(Recording::Full, [&] {
        if (!stack2)
            return; // no main screen yet
        // Refuses 0, which would be the dashboard, and anything above the two menu buttons, so
        // index - 1 below is a valid position in the button list.
        if (index < 1 || index > int(arrayOfInstBtns.size()))
            return;
        setEntryLook(homeBtn, homeBtnWidget, false);
        // All instrument buttons first get their normal icon back, and the chosen one then gets
        // its lite icon. In the reverse order this loop would overwrite the lite icon again.
        for (int i = 0; i < numberOfInstruments && i < int(arrayOfInstBtns.size()); ++i)
            if (i < int(arrayOfInstruments.size()) && !arrayOfInstruments[i]->menuIcon.isNull())
                arrayOfInstBtns[i]->setIcon(arrayOfInstruments[i]->menuIcon);
        if (index - 1 < int(arrayOfInstruments.size()) &&
            !arrayOfInstruments[index - 1]->menuIcon_lite.isNull())
            arrayOfInstBtns[index - 1]->setIcon(arrayOfInstruments[index - 1]->menuIcon_lite);
        // The two-way choice is enough because the check above lets only 1 and 2 through.
        // setMenuLooks() compares against these exact strings.
        btnSelected = index == 1 ? QStringLiteral("Inst1") : QStringLiteral("Inst2");
        setEntryLook(inst1Btn, inst1BtnWidget, index == 1);
        setEntryLook(inst2Btn, inst2BtnWidget, index == 2);
        showPage(index, true);
    });
}

// Reduces the menu to icons. The texts move to the tool tips, the styles change to the collapsed
// set, and both the logo entry and the Hide Menu entry now open the menu again.
void MainWindow::collapseMenu()
{
    try {
        if (!stack2)
            return;
        menuCollapsed = true;
        // Without their texts the entries say what they are when pointed at.
        for (QPushButton* entry :
             {menulineBtn, homeBtn, helpCenterBtn, inst1Btn, inst2Btn, addInstBtn, hideMenuBtn}) {
            // The tool tip must be taken before the text is cleared on the next line. trimmed()
            // removes blanks around the menu text.
            entry->setToolTip(entry->text().trimmed());
            entry->setText(QString());
        }
        // These two overwrite what the loop set: the logo entry had no text to show, and the other
        // now does the opposite of its old text.
        hideMenuBtn->setToolTip(QStringLiteral("Show Menu"));
        menulineBtn->setToolTip(QStringLiteral("Show Menu"));
        hideMenuBtn->setIcon(
            QIcon(kit::imagePath(QStringLiteral("baseline-expand_more-24px.png"))));
        hideMenuBtn->setIconSize(QSize(24, 24));
        menulineBtn->setIcon(QIcon(kit::imagePath(QStringLiteral("menuLines.png"))));
        menulineBtn->setIconSize(QSize(24, 24));
        // Has to follow menuCollapsed = true, because the styles are chosen from that flag.
        setMenuLooks();
        // Passing nullptr as the slot removes all connections from this click to the window. If
        // collapseMenu() stayed connected, one press would run it together with expandMenu(), and
        // repeated use would pile up connections.
        disconnect(hideMenuBtn, &QPushButton::clicked, this, nullptr);
        disconnect(menulineBtn, &QPushButton::clicked, this, nullptr);
        connect(hideMenuBtn, &QPushButton::clicked, this, &MainWindow::expandMenu);
        connect(menulineBtn, &QPushButton::clicked, this, &MainWindow::expandMenu);
        menulineBtn->setCursor(Qt::PointingHandCursor);
    } catch (...) {
        // A half-collapsed menu still works; there is nothing the user could do about it.
    }
}

// Undoes collapseMenu(). The texts are not read back from the tool tips but made anew from the
// instrument list and count, so a change made while the menu was collapsed shows up correctly.
void MainWindow::expandMenu()
{
    guarded(Recording::Full, [&] {
        if (!stack2)
            return; // no main screen yet
        menuCollapsed = false;
        for (QPushButton* entry :
             {menulineBtn, homeBtn, helpCenterBtn, inst1Btn, inst2Btn, addInstBtn, hideMenuBtn})
            entry->setToolTip(QString());
        // The logo needs its wide size again, 65 by 25, after the 24 by 24 menu lines.
        menulineBtn->setIcon(QIcon(kit::imagePath(QStringLiteral("LOGO-ORVANEwhite.png"))));
        menulineBtn->setIconSize(QSize(65, 25));
        // Nothing is connected in its place: in the open menu the logo is not a button, and the
        // arrow cursor shows this.
        disconnect(menulineBtn, &QPushButton::clicked, this, nullptr);
        menulineBtn->setCursor(Qt::ArrowCursor);
        homeBtn->setText(menuEntryText(QStringLiteral("Dashboard")));
        helpCenterBtn->setText(menuEntryText(QStringLiteral("Contact")));
        hideMenuBtn->setText(menuEntryText(QStringLiteral("Hide Menu")));
        // Only entries with an instrument get their text back, limited by the two buttons there
        // are.
        for (int i = 0; i < numberOfInstruments && i < int(arrayOfInstBtns.size()); ++i)
            arrayOfInstBtns[i]->setText(menuEntryText(instrumentList.value(i)));
        addInstBtn->setText(addEntryText(numberOfInstruments));
        setMenuLooks();
        hideMenuBtn->setIcon(QIcon(kit::imagePath(QStringLiteral("baseline-expand_more-1.png"))));
        // An explicit size is needed here, since collapsing set 24 by 24 and the button does not
        // return to its standard size by itself.
        hideMenuBtn->setIconSize(QSize(16, 16));
        // Swaps the handler back, removing expandMenu() first so that the next press only
        // collapses.
        disconnect(hideMenuBtn, &QPushButton::clicked, this, nullptr);
        connect(hideMenuBtn, &QPushButton::clicked, this, &MainWindow::collapseMenu);
    });
}

// Watches for a mouse release outside the two info boxes of the first instrument page. The return
// inside the lambda leaves just the lambda, so the base class still gets the event when there is
// no page.
void MainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    guarded(Recording::Full, [&] {
        instrumentPage* page = arrayOfInstPages.value(0);
        if (!page)
            return;
        const QPoint global = event->globalPosition().toPoint();
        const auto outside = [&](QWidget* box) {
            // rect() is in the box's own coordinates, starting at 0,0, so the global point has to
            // be mapped into the box before the test. This works wherever the box sits in the
            // window.
            return !box->rect().contains(box->mapFromGlobal(global));
        };
        // The Showing flag is tested first, so that the call is made for an open box alone and a
        // release elsewhere has no effect while it is closed.
        if (page->modeInfo_Showing && page->modeInfoWidget && outside(page->modeInfoWidget))
            page->showModeInfoWindow();
        if (page->RSB_edgeAngleInfo_Showing && page->edgeAngleInfoWidget &&
            outside(page->edgeAngleInfoWidget))
            page->showEdgeAngleExplanation();
    });
    QMainWindow::mouseReleaseEvent(event);
}

// Stops the clock, waits for the running threads, closes the error popup and accepts the event.
// The clock must go first, since its tick is what starts new polls.
void MainWindow::closeEvent(QCloseEvent* event)
{
    // Each step on its own: a window that cannot close cleanly must still close.
    try {
        if (set_UTC_Time_Timer)
            set_UTC_Time_Timer->stop();
    } catch (...) {
    }
    try {
        // The run under way finishes on its own; with the clock stopped no new one starts.
        if (!arrayOfInstruments.empty())
            arrayOfInstruments.front()->commThread->wait();
    } catch (...) {
    }
    try {
        // A running search is told to stop before it is waited for, as without that the wait would
        // last for the whole search. Null entries and finished threads are passed over. as_const
        // keeps the loop from detaching the shared list.
        for (autodetectThread* probe : std::as_const(arrayOfAutodetectThreads)) {
            if (probe && probe->isRunning()) {
                probe->stop();
                probe->wait();
            }
        }
    } catch (...) {
    }
    try {
        // A modal error popup left open would otherwise outlive the window it belongs to.
        errorPopup_close({});
    } catch (...) {
    }
    // Reached whichever of the steps above threw, since each has its own catch.
    event->accept();
}

QWidget* MainWindow::buildScreenParts(station::Extension::ScreenPart part)
{
    QList<QWidget*> parts;
    for (const auto& extension : extensions)
        if (QWidget* built = extension->buildScreenPart(part, nullptr))
            parts.append(built);
    if (parts.size() <= 1)
        return parts.value(0);
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (QWidget* built : std::as_const(parts))
        column->addWidget(built);
    return box;
}
