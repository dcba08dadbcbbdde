#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "app/stackedWidget.h"
#include "management/dialogBootloader.h"
#include "errors/errorLog.h"
#include "link/autodetectThread.h"
#include "management/addDialog.h"
#include "management/connectRules.h"
#include "netlink/netAddress.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>

namespace {

// Every screen of the dialog has the size of the largest, so switching screens never resizes
// the dialog under the user's pointer.
constexpr int kDialogMinWidth = 760;
constexpr int kDialogMinHeight = 470;
constexpr int kSideMargin = 50;
constexpr int kTopMargin = 36;
constexpr int kBottomMargin = 30;
constexpr int kChoiceGap = 80;
// The node list of the manual add offers 1 to 99, both ends included.
constexpr int kNodeAddresses = 99;

// One screen: a centred column between fixed margins, its buttons at the bottom.
class ScreenColumn {
public:
    explicit ScreenColumn(const QString& objectName)
        : widget_(kit::panel(objectName, QStringLiteral("white"), QStringLiteral("border: none;"))),
          grid_(nullptr)
    {
        grid_ = new gridLayout(widget_);
        // One spacer serves two margins: its width makes column 0 the left margin and its height
        // makes row 0 the top margin. Content goes into column 1, which takes all the spare width.
        grid_->addItem(kit::fixedSpace(kSideMargin, kTopMargin), row_++, 0);
        grid_->setColumnStretch(1, 1);
    }
    void add(QWidget* widget, Qt::Alignment alignment = Qt::AlignHCenter)
    {
        grid_->addWidget(widget, row_++, 1, alignment);
    }
    void gap(int height) { grid_->addItem(kit::fixedSpace(10, height), row_++, 1); }
    // Stretches share the spare height between them. finish() puts one above the buttons, so a
    // screen that also calls stretch() before its content gets that content centred between the
    // top margin and the buttons, while a screen without it keeps its content at the top.
    void stretch()
    {
        grid_->addItem(new QSpacerItem(10, 10, QSizePolicy::Minimum, QSizePolicy::Expanding),
                       row_++, 1);
    }
    // Has to be the last call on a screen, since the buttons and the bottom margin take the rows
    // after everything added so far. The closing spacer sits in column 2, where its width also
    // makes the right margin. The returned panel outlives this helper, which holds plain pointers
    // and deletes nothing; the caller has to put it into a parent.
    QWidget* finish(const QList<QPushButton*>& buttons)
    {
        stretch();
        grid_->addLayout(new buttonLayout(buttons), row_++, 1);
        grid_->addItem(kit::fixedSpace(kSideMargin, kBottomMargin), row_++, 2);
        return widget_;
    }

private:
    QWidget* widget_;
    gridLayout* grid_;
    // The next free grid row. The constructor uses row 0 for the margin, so the first widget lands
    // in row 1, and each later item moves it on by one.
    int row_ = 0;
};

// A default QSize is not valid, so leaving out buttonSize makes the button 8 pixels larger than
// its icon each way: a 24 by 24 refresh icon gets a 32 by 32 button.
QPushButton* iconButton(const QString& picture, QSize iconSize, QSize buttonSize = {})
{
    auto* b = new QPushButton;
    b->setFlat(true);
    b->setIcon(QIcon(kit::imagePath(picture)));
    b->setIconSize(iconSize);
    b->setFixedSize(buttonSize.isValid() ? buttonSize : iconSize + QSize(8, 8));
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; background-color: white; }"));
    return b;
}

QLabel* picture(const QString& name)
{
    auto* label = new QLabel;
    label->setPixmap(QPixmap(kit::imagePath(name)));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("QLabel { background-color: white; border: none; }"));
    return label;
}

::button* closeButton(MainWindow& w)
{
    auto* close = new ::button(QStringLiteral("Close"), QStringLiteral("white"));
    // Close goes through cancelNewInstrument rather than just hiding the dialog, so that running
    // probes are told to stop and the pass ends with it.
    QObject::connect(close, &QPushButton::clicked, &w, &MainWindow::cancelNewInstrument);
    return close;
}

QWidget* initialScreen(MainWindow& w)
{
    ScreenColumn screen(QStringLiteral("initialScreen"));
    screen.add(kit::textLabel(QStringLiteral("New Instrument:"), 24, 600));
    screen.stretch();

    // The two choices have a grid of their own, icons in row 0 and captions in row 1, so each
    // caption stays centred under its icon whatever its width.
    auto* choices = new QWidget;
    auto* grid = new gridLayout(choices);
    QPushButton* autodetect =
        iconButton(QStringLiteral("autodetect.png"), QSize(66, 50), QSize(96, 64));
    autodetect->setObjectName(QStringLiteral("initialAutodetect_Btn"));
    QPushButton* manual =
        iconButton(QStringLiteral("listIconBlue.png"), QSize(40, 30), QSize(96, 64));
    manual->setObjectName(QStringLiteral("initialManualAdd_Btn"));
    grid->addWidget(autodetect, 0, 0, Qt::AlignCenter);
    grid->addItem(kit::fixedSpace(kChoiceGap, 10), 0, 1);
    grid->addWidget(manual, 0, 2, Qt::AlignCenter);
    const QString blue = QString::fromLatin1(kit::primaryBlue);
    grid->addWidget(kit::textLabel(QStringLiteral("Autodetect"), 14, 600, blue), 1, 0,
                    Qt::AlignCenter);
    grid->addWidget(kit::textLabel(QStringLiteral("Manual Add"), 14, 600, blue), 1, 2,
                    Qt::AlignCenter);
    screen.add(choices);

    QObject::connect(autodetect, &QPushButton::clicked, &w, &MainWindow::autodetect);
    QObject::connect(manual, &QPushButton::clicked, &w,
                     [&w] { w.newInstPopupLayout->setManualAddScreen(); });
    return screen.finish({closeButton(w)});
}

// "Comport:", the port list and its refresh button, for the listen and the manual add.
QWidget* portRow(MainWindow& w, QPointer<QComboBox>& slot, const QString& name)
{
    auto* row = new QWidget;
    auto* grid = new gridLayout(row);
    MyQComboBox* ports = adddialog::portList();
    ports->setObjectName(name);
    // The slot is a QPointer, which turns null by itself when the list is destroyed with its
    // dialog. Code that reads a choice later tests it first.
    slot = ports;
    QPushButton* refresh = iconButton(QStringLiteral("refresh.png"), QSize(24, 24));
    refresh->setObjectName(name + QStringLiteral("_refresh"));
    refresh->setToolTip(QStringLiteral("Look for ports again"));
    grid->addWidget(kit::textLabel(QStringLiteral("Comport:"), 16, 600), 0, 0);
    grid->addItem(kit::fixedSpace(16, 10), 0, 1);
    grid->addWidget(ports, 0, 2);
    grid->addItem(kit::fixedSpace(8, 10), 0, 3);
    grid->addWidget(refresh, 0, 4);
    // The list is captured as a plain pointer; it shares this row with the button, so the two are
    // destroyed together.
    QObject::connect(refresh, &QPushButton::clicked, &w, [&w, ports] { w.refreshComports(ports); });
    return row;
}

QWidget* listenScreen(MainWindow& w)
{
    ScreenColumn screen(QStringLiteral("listenScreen"));
    QLabel* steps = kit::textLabel(QStringLiteral("1. Select comport\n2. Power cycle the QORD\n"
                                                  "3. Press connect within 10 seconds of power "
                                                  "cycle"),
                                   20, 500);
    steps->setAlignment(Qt::AlignCenter);
    screen.stretch();
    screen.add(steps);
    screen.gap(34);
    screen.add(portRow(w, w.newInstrumentComport_CB, QStringLiteral("newInstrumentComport_CB")));
    // A search that found only refused ports ends here.
    screen.gap(16);
    screen.add(adddialog::permissionAdviceLabel());

    auto* manual = new ::button(QStringLiteral("Manual Add"), QStringLiteral("green"));
    auto* connect = new ::button(QStringLiteral("Connect"), QStringLiteral("blue"));
    connect->setObjectName(QStringLiteral("listenConnect_Btn"));
    QObject::connect(manual, &QPushButton::clicked, &w,
                     [&w] { w.newInstPopupLayout->setManualAddScreen(); });
    // The port is read at the click, not when the screen is built, so a choice made after a
    // refresh counts. listenToSettings itself switches to the searching screen.
    QObject::connect(connect, &QPushButton::clicked, &w, [&w] {
        if (w.newInstrumentComport_CB)
            w.listenToSettings(w.newInstrumentComport_CB->currentText());
    });
    return screen.finish({closeButton(w), manual, connect});
}

QWidget* manualAddScreen(MainWindow& w)
{
    ScreenColumn screen(QStringLiteral("manualAddScreen"));
    screen.add(
        kit::textLabel(QStringLiteral("Input the comm settings and press connect."), 20, 500));
    screen.gap(26);

    auto* rows = new QWidget;
    auto* grid = new gridLayout(rows);
    grid->setVerticalSpacing(10);
    int row = 0;
    // The lists share one column, so they line up whatever a port's name makes the first one.
    const auto addRow = [&](const QString& name, QWidget* field) {
        grid->addWidget(kit::textLabel(name, 16, 600), row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addItem(kit::fixedSpace(24, 10), row, 1);
        grid->addWidget(field, row, 2);
        ++row;
    };

    MyQComboBox* ports = adddialog::portList();
    ports->setObjectName(QStringLiteral("manualAddComport_CB"));
    w.manualAddComport_CB = ports;
    QPushButton* refresh = iconButton(QStringLiteral("refresh.png"), QSize(24, 24));
    refresh->setObjectName(QStringLiteral("manualAddComport_CB_refresh"));
    refresh->setToolTip(QStringLiteral("Look for ports again"));
    QObject::connect(refresh, &QPushButton::clicked, &w, [&w, ports] { w.refreshComports(ports); });
    grid->addItem(kit::fixedSpace(8, 10), row, 3);
    grid->addWidget(refresh, row, 4);
    addRow(QStringLiteral("Comport:"), ports);

    // An instrument behind a serial device server or a Modbus TCP gateway: its address stands
    // in for the port when given.
    auto* address = new QLineEdit;
    address->setObjectName(QStringLiteral("manualAddAddress_LE"));
    address->setPlaceholderText(QStringLiteral("tcp://HOST:PORT or modbus-tcp://HOST:PORT"));
    address->setToolTip(QStringLiteral(
        "Leave empty for the serial port above.\n"
        "tcp://HOST:PORT: RTU frames through a serial device server (e.g. ser2net).\n"
        "modbus-tcp://HOST:PORT: a Modbus TCP gateway; the node is its unit id, and baud rate, "
        "parity and stop bits are set on the gateway.\n"
        "HOST is a name, an IPv4 address or an IPv6 address in brackets."));
    address->setMinimumWidth(320);
    addRow(QStringLiteral("Or network address:"), address);
    auto* addressProblem = kit::textLabel(QString(), 14, 400, QString::fromLatin1(kit::red));
    addressProblem->setObjectName(QStringLiteral("manualAddAddress_Lbl"));
    addressProblem->setWordWrap(true);
    addressProblem->hide();
    grid->addWidget(addressProblem, row++, 0, 1, 5);

    QStringList nodes;
    for (int n = 1; n <= kNodeAddresses; ++n)
        nodes.append(QString::number(n));
    struct Choice {
        const char* name;
        QPointer<QComboBox>* slot;
        QStringList items;
        const char* objectName;
    };
    for (const Choice& c :
         {Choice{"Baudrate:", &w.manualAddBaudrate_CB, w.baudrates, "manualAddBaudrate_CB"},
          Choice{"Parity:", &w.manualAddParity_CB, w.parities, "manualAddParity_CB"},
          Choice{"Stopbits:", &w.manualAddStopbits_CB, w.stopbits, "manualAddStopbits_CB"},
          Choice{"Node:", &w.manualAddNode_CB, nodes, "manualAddNode_CB"}}) {
        MyQComboBox* list = adddialog::choiceList(c.items);
        list->setObjectName(QString::fromLatin1(c.objectName));
        *c.slot = list;
        addRow(QString::fromLatin1(c.name), list);
    }
    screen.add(rows);

    auto* autodetect = new ::button(QStringLiteral("Autodetect"), QStringLiteral("green"));
    auto* connect = new ::button(QStringLiteral("Connect"), QStringLiteral("blue"));
    connect->setObjectName(QStringLiteral("manualConnect_Btn"));
    QObject::connect(autodetect, &QPushButton::clicked, &w, &MainWindow::autodetect);
    QObject::connect(connect, &QPushButton::clicked, &w, [&w, address, addressProblem] {
        const auto current = [](const QPointer<QComboBox>& list) {
            return list ? list->currentText() : QString();
        };
        QString port = current(w.manualAddComport_CB);
        const QString typed = address->text().trimmed();
        addressProblem->hide();
        if (!typed.isEmpty()) {
            QString why;
            const auto parsed = parseNetAddress(typed, &why);
            if (!parsed) {
                // Nothing is probed: the user corrects the address first.
                addressProblem->setText(why);
                addressProblem->show();
                return;
            }
            port = parsed->text();
        }
        w.connectToInstrument(QString(), port, current(w.manualAddBaudrate_CB),
                              current(w.manualAddParity_CB), current(w.manualAddStopbits_CB),
                              current(w.manualAddNode_CB));
    });
    return screen.finish({closeButton(w), autodetect, connect});
}

QWidget* noInstrumentsScreen(MainWindow& w)
{
    ScreenColumn screen(QStringLiteral("noInstrumentsScreen"));
    screen.stretch();
    screen.add(picture(QStringLiteral("autodetect.png")));
    screen.gap(24);
    screen.add(kit::textLabel(QStringLiteral("No Instruments were detected."), 18, 600,
                              QString::fromLatin1(kit::red)));
    screen.gap(12);
    screen.add(adddialog::permissionAdviceLabel());
    auto* autodetect = new ::button(QStringLiteral("Autodetect"), QStringLiteral("green"));
    auto* manual = new ::button(QStringLiteral("Manually Add"), QStringLiteral("blue"));
    QObject::connect(autodetect, &QPushButton::clicked, &w, &MainWindow::autodetect);
    QObject::connect(manual, &QPushButton::clicked, &w,
                     [&w] { w.newInstPopupLayout->setManualAddScreen(); });
    return screen.finish({closeButton(w), autodetect, manual});
}

// Close is the only button here, so while a search runs the user can end it but cannot start a
// second one from this screen.
QWidget* searchingScreen(MainWindow& w)
{
    ScreenColumn screen(QStringLiteral("searchingScreen"));
    screen.add(kit::textLabel(QStringLiteral("Searching For Instruments:"), 24, 600));
    screen.stretch();
    screen.add(picture(QStringLiteral("autodetect.png")));
    screen.gap(20);
    screen.add(kit::textLabel(QStringLiteral("Detecting..."), 14, 600));
    return screen.finish({closeButton(w)});
}

} // namespace

void MainWindow::addInstrumentPopup()
{
    guarded(Recording::Full, [&] {
        // One dialog at a time: a second opening would strand the first one's probes' answers.
        if (addInstrument_Window && addInstrument_Window->isVisible()) {
            addInstrument_Window->raise();
            return;
        }
        resultsIndexSelected = 0;
        // The card host is made at the first opening and kept for later ones, while the stack and
        // its screens are built anew each time.
        if (!resultsCardHost_)
            resultsCardHost_ = std::make_unique<windowResultCards>(*this);

        auto* stack = new newInstStackedWidget;
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setMinimumSize(kDialogMinWidth, kDialogMinHeight);
        newInstPopupLayout = stack;
        // The order of these calls gives each screen its index and has to match AddScreen: the
        // initial screen is 0, the results screen 3 and the searching screen 5. A new screen needs
        // its place in both.
        stack->addWidget(initialScreen(*this));
        stack->addWidget(listenScreen(*this));
        stack->addWidget(manualAddScreen(*this));
        stack->addWidget(adddialog::buildResultsScreen(*this));
        stack->addWidget(noInstrumentsScreen(*this));
        stack->addWidget(searchingScreen(*this));
        stack->setInitialScreen();

        auto* grid = new gridLayout;
        grid->addWidget(stack, 0, 0);
        runPopup(fadedBackgroundScreen, addInstrument_Window, grid,
                 QSize(desktopResWidth, desktopResHeight));
    });
}

void MainWindow::cancelNewInstrument()
{
    guarded(Recording::Full, [&] {
        // The probes are told to stop but not waited for, so closing the dialog does not hang on a
        // slow port. They stay in the list, and the next autodetect waits for them and deletes
        // them in settleProbes. A listen under way is not stopped here; listenToSettingsResult
        // copes with the closed dialog itself.
        for (autodetectThread* probe : std::as_const(arrayOfAutodetectThreads))
            probe->stop();
        // The pass of a closed dialog is over; its late answers have nothing to fill.
        ++autodetectPass;
        // Left running, the timer would later report a time-out for a search the user has already
        // closed.
        if (abortAutodetectTimer)
            abortAutodetectTimer->stop();
        closePopup(addInstrument_Window, fadedBackgroundScreen);
        cancelScreenChange = true;
    });
}

void MainWindow::refreshComports(QComboBox* comboBox)
{
    guarded(Recording::Full, [&] {
        if (!comboBox)
            return;
        kit::setPortChoices(*comboBox);
    });
}

void MainWindow::connectToInstrument(const QString& name, const QString& port,
                                     const QString& baudrate, const QString& parity,
                                     const QString& stopbits, const QString& node)
{
    Q_UNUSED(name)
    guarded(Recording::Full, [&] {
        // Has to be set before an answer arrives: it decides which screen follows a search that
        // found nothing and which settings Save registers with.
        addingCheckpoint = kCheckpointManual;
        const LineSettings line = manualLineSettings(baudrate, parity, stopbits, node);
        auto* probe = new autodetectThread(this);
        probe->comport = port;
        // The cast assigns just the LineSettings part of the probe, leaving its port and its
        // thread state as they are.
        static_cast<LineSettings&>(*probe) = line;
        // The list is how cancelling, the abort and settleProbes find the probe later.
        arrayOfAutodetectThreads.append(probe);
        comportsChecked = 0;
        const int pass = ++autodetectPass;
        // The answer is connected before the thread starts, so a quick one cannot be missed. The
        // port list has one entry, so the first answer already completes the pass.
        adddialog::answerTo(*this, probe, {port}, pass);
        adddialog::armAbortTimer(*this);
        probe->start();
    });
}

void MainWindow::listenToSettings(const QString& port)
{
    guarded(Recording::Full, [&] {
        // This runs at every listen. Without the unique connection a second listen would have each
        // result handled twice, using up two tries per attempt.
        connect(listenThread, &::listenThread::notBusy, this, &MainWindow::listenToSettingsResult,
                Qt::UniqueConnection);
        // listenComport is the port wanted now, while listenThread->comport is the port the
        // current attempt uses. They differ when the user picks another port during a listen,
        // until the next attempt copies it over.
        listenComport = port;
        listenTries = 0;
        // A listen still under way takes the new port at its next attempt; its fields are its
        // own while it runs.
        if (!listenThread->isRunning()) {
            listenThread->comport = port;
            listenThread->start();
        }
        if (newInstPopupLayout)
            newInstPopupLayout->setDetectingScreen();
    });
}

void MainWindow::listenToSettingsResult()
{
    guarded(Recording::Full, [&] {
        const QString port = listenThread->comport;
        bool failed = listenThread->errorFlag;
        std::optional<ListenSettings> settings;
        if (!failed) {
            QString why;
            settings = listenSettings(listenThread->nodeResponse, listenThread->paritySB,
                                      listenThread->baudrateResponse, &why);
            if (!settings) {
                failed = true;
                errorlog::console(QStringLiteral("The QORD on %1 answered the listen, but %2; it "
                                                 "cannot be registered without them, so the "
                                                 "listen goes on")
                                      .arg(port, why));
            }
        }
        if (failed) {
            if (listenTries < kListenRetries) {
                ++listenTries;
                listenThread->wait();
                listenThread->comport = listenComport;
                listenThread->start();
                return;
            }
            if (listenThread->permissionDenied)
                adddialog::reportPermissionDenied(*this, port);
            if (newInstPopupLayout)
                newInstPopupLayout->noInstrumentsDetectedScreen();
            // No Modbus answer at all: perhaps a unit left in its bootloader.
            if (!listenThread->permissionDenied)
                adddialog::askPortForBootloader(*this, port);
            return;
        }
        if (!newInstPopupLayout) {
            errorlog::console(QStringLiteral("The listen found QORD %1 on %2 after the add dialog "
                                             "was closed; open Add System to connect it")
                                  .arg(listenThread->serialNumber, port));
            return;
        }
        addingCheckpoint = kCheckpointListen;
        listen_Node = settings->node;
        listen_Baudrate = settings->baudrate;
        listen_Parity = settings->parity;
        listen_Stopbits = settings->stopbits;
        // The listen is a pass of its own with one port; counts of an earlier pass must not
        // keep it from ending.
        comportsChecked = 0;
        ++autodetectPass;
        autoDetectResult(port, {port}, listenThread->serialNumber, listenThread->firmwareVersion,
                         listenThread->modelResponse, false, QString());
    });
}
