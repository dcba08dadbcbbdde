#include "app/mainwindow.h"

#include "app/customWidgets.h"
#include "app/screenSizes.h"
#include "app/stackedWidget.h"
#include "app/version.h"
#include "configuration/instrumentSettings.h"
#include "errors/errorLog.h"
#include "extensions/builtInExtensions.h"
#include "graphs/graphControls.h"
#include "graphs/graphTimeConversionThread.h"
#include "link/autodetectThread.h"
#include "records/QORD_Class.h"
#include "records/directories.h"
#include "records/preferences.h"
#include "records/textFiles.h"
#include "station/dataFormatChangeThread.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLoggingCategory>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>

namespace {

// The ":/" prefix is a Qt resource path, so this copy can be read even when the program folder is
// missing or damaged.
const QString kBuiltInMainStyle = QStringLiteral(":/install/Style/mainwindow.stylesheet");

// The label is made without a parent, so the caller has to place it in a layout, whose widget then
// owns it. A picture that cannot be loaded gives a null pixmap and so an empty label, not a
// failure.
QLabel* pictureLabel(const QString& name, const QString& background = QStringLiteral("white"))
{
    auto* label = new QLabel;
    label->setPixmap(QPixmap(kit::imagePath(name)));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(
        QStringLiteral("QLabel { background-color: %1; border: none; }").arg(background));
    return label;
}

// Expands in both directions, with width and height as the preferred size only. The layout it is
// added to takes ownership.
QSpacerItem* growingSpace(int width, int height)
{
    return new QSpacerItem(width, height, QSizePolicy::Expanding, QSizePolicy::Expanding);
}

} // namespace

MainWindow::MainWindow(int width, int height, QWidget* parent)
    : QMainWindow(parent), desktopResWidth(width), desktopResHeight(height)
{
    addBuiltInExtensions();
    extensions = station::makeExtensions();
    programDir = programDirec();
    styleFilePath = programDir + QStringLiteral("/Style/mainwindow.stylesheet");
    imageDir = programDir + QStringLiteral("/Images");
    settingsFilepath = programDir + QStringLiteral("/Settings/settings.txt");
    errorLogFilepath = programDir + QStringLiteral("/errorLog.log");

    const ScreenSizes sizes = screenSizesForWidth(width);
    stand4SpacerSize = sizes.stand4SpacerSize;
    stand8SpacerSize = sizes.stand8SpacerSize;
    designColumnSize = sizes.designColumnSize;
    stand2PadSize = sizes.stand2PadSize;
    menuWidth = sizes.menuWidth;

    errorlog::setUp(errorLogFilepath);
    // Failures recorded at the full level anywhere on the GUI thread blink the header icon.
    setFullRecorder([this](const QString& text) {
        if (QThread::currentThread() == thread()) {
            errorCatch(text, true);
            return;
        }
        errorlog::console(text);
        errorlog::error(text);
        QMetaObject::invokeMethod(
            this,
            [this, text] {
                latestError = text;
                blinkingFlag = true;
            },
            Qt::QueuedConnection);
    });

    applyMainStyleSheet();

    contentMarginSize = 24;
    menuLook = menuLooks(menuWidth);

    listenThread = new ::listenThread(this);
    dataFormatChangeThread = new ::dataFormatChangeThread(this);
    graphTimeChangeThread = new graphTimeConversionThread(this);
    connect(graphTimeChangeThread, &graphTimeConversionThread::returnResponse, this,
            &MainWindow::timeChoiceChangeComplete);
    connect(graphTimeChangeThread, &graphTimeConversionThread::returnFailure, this,
            &MainWindow::timeChoiceChangeFailed);

    blankIcon_ = QIcon(kit::imagePath(QStringLiteral("/blank.png")));
    errorIcon_ = QIcon(kit::imagePath(QStringLiteral("/Error_Symbol.png")));

    initUI();
}

MainWindow::~MainWindow()
{
    // The recorder captures this, so it is removed before anything is torn down; a failure
    // recorded later must not reach a window that is half gone.
    setFullRecorder(nullptr);
    if (set_UTC_Time_Timer)
        set_UTC_Time_Timer->stop();
    // The screens go before the records they show; pages not placed in a stack yet have no
    // parent to take them along.
    for (instrumentPage* page : std::as_const(arrayOfInstPages))
        if (page && !page->parent())
            delete page;
    // Pages that do have a parent were left alone above; the list is emptied so that no pointer to
    // a deleted page remains.
    arrayOfInstPages.clear();
    // takeCentralWidget hands ownership to the caller, so the screens can be deleted here while
    // the records still exist. Left to the base class, they would go only after the members,
    // records included.
    delete takeCentralWidget();
    // Destroying a QThread that is still running ends the whole program, so each probe is told to
    // stop and then waited for. The wait blocks until its run is over.
    for (autodetectThread* probe : std::as_const(arrayOfAutodetectThreads)) {
        probe->stop();
        probe->wait();
    }
    arrayOfInstruments.clear();
}

void MainWindow::applyMainStyleSheet()
{
    // Without its sheet the window would be unreadable, so the copy built into the program
    // stands in and the log says which file is wrong.
    QString sheet;
    const bool installed =
        guarded(Recording::Logged, [&] { sheet = textfile::readText(styleFilePath); });
    if (!installed) {
        // The result is not checked: if this read fails too, the failure is logged and the sheet
        // set below is whatever was read, normally empty.
        guarded(Recording::Logged, [&] { sheet = textfile::readText(kBuiltInMainStyle); });
        errorlog::console(QStringLiteral("The main window uses its built-in style sheet"));
    }
    setStyleSheet(sheet);
}

void MainWindow::errorCatch(const QString& errorText, bool logIt)
{
    latestError = errorText;
    errorlog::console(errorText);
    if (logIt)
        errorlog::error(errorText);
    blinkingFlag = true;
}

void MainWindow::initUI()
{
    guarded(Recording::Logged, [&] {
        setContentsMargins(0, 0, 0, 0);
        stack1 = new initStackedWidget;
        setWindowTitle(QStringLiteral("Tessel - ") + kSoftwareVersion);
        const QIcon appIcon(kit::imagePath(QStringLiteral("/tesselToolbarIcon.png")));
        setWindowIcon(appIcon);
        trayIcon = new QSystemTrayIcon(appIcon, this);
        trayIcon->setToolTip(QStringLiteral("Tessel"));
        // Desktops without a tray (and test runs) would only print a warning.
        if (QSystemTrayIcon::isSystemTrayAvailable())
            trayIcon->show();

        // timeCount is a reference to the field in cadence, so this sets the starting count of the
        // logging decision itself.
        timeCount = PollCadence::kInitialCount;
        baudrates = {QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"),
                     QStringLiteral("57600"), QStringLiteral("115200")};
        parities = {QStringLiteral("NONE"), QStringLiteral("EVEN"), QStringLiteral("ODD")};
        stopbits = {QStringLiteral("1"), QStringLiteral("2")};
        // Both maps get the same six keys, one per editable setting, so that each setting starts
        // as not being edited and with its timer at 0.
        for (const char* key :
             {"NODE_ID", "baudrate", "parity", "stopbits", "pyr1_node_addr", "pyr2_node_addr"}) {
            editingFlagsDict.insert(QString::fromLatin1(key), false);
            editingTimersDict.insert(QString::fromLatin1(key), 0);
        }
        abortAutodetectTimer = new QTimer(this);
        colorArray.clear();
        colorHashArray.clear();
        colorIconArray.clear();
        // The three lists are filled in step: one index gives the same palette entry as a colour,
        // as its text and as its icon.
        for (const PaletteEntry& entry : curvePalette()) {
            colorArray.append(QColor(entry.hash));
            colorHashArray.append(entry.hash);
            colorIconArray.append(entry.smallSquare);
        }
        graphingVariables = {QStringLiteral("timestamp"), QStringLiteral("GHI"),
                             QStringLiteral("DNI"), QStringLiteral("DHI")};
        errorlog::setUp(errorLogFilepath);
    });

    // Each part stands on its own: settings that cannot be read leave the program without
    // saved instruments, but the welcome screen still comes up.
    guarded(Recording::Logged, [&] { loadSavedInstruments(); });
    guarded(Recording::Logged, [&] { buildWelcomeScreen(); });
}

void MainWindow::loadSavedInstruments()
{
    instrumentList.clear();
    serialNoList.clear();
    numberOfInstruments = 0;
    arrayOfInstruments.clear();
    arrayOfInstPages.clear();
    addingCheckpoint.clear();

    preferences::init();
    const SavedInstruments saved =
        pairedInstruments(preferences::instrumentList, preferences::serialNoList);
    if (saved.mismatch)
        record(Recording::Logged,
               errorText(TesselError(
                   kind::ValueError,
                   QStringLiteral("%1 lists %2 instruments but %3 serial numbers; only the "
                                  "first %4 are loaded")
                       .arg(settingsFilepath)
                       .arg(preferences::instrumentList.size())
                       .arg(preferences::serialNoList.size())
                       .arg(saved.names.size()))));
    instrumentList = saved.names;
    serialNoList = saved.serialNumbers;
    numberOfInstruments = int(instrumentList.size());

    for (int i = 0; i < numberOfInstruments; ++i) {
        arrayOfInstruments.push_back(std::make_unique<QORD>(instrumentList[i], serialNoList[i]));
        QORD* record = arrayOfInstruments.back().get();
        if (record->loadSettings()) {
            // The record has logged why; starting without any saved instrument is the one
            // state the rest of the program knows how to recover from.
            dropSavedInstruments();
            return;
        }
        for (const auto& extension : extensions)
            extension->recordLoaded(*record, record->extensionSettings());
        auto* page = new instrumentPage(record, stand2PadSize, stand4SpacerSize, designColumnSize,
                                        &extensions);
        arrayOfInstPages.append(page);
        if (i == 0) {
            page->showSavedLineSettings();
            makeInstpageSignalConnections(record);
        }
    }
}

// Brings every list back to the state of a start without saved instruments. Only the window's
// members change; the lists held in preferences are not touched here.
void MainWindow::dropSavedInstruments()
{
    instrumentList.clear();
    serialNoList.clear();
    numberOfInstruments = 0;
    // Pages already built show records that are going away.
    qDeleteAll(arrayOfInstPages);
    arrayOfInstPages.clear();
    arrayOfInstruments.clear();
}

// Lays out two white halves with a narrow separator between them, puts them in stack1 and makes
// that, inside a scroll area, the central widget. The button stays disabled until its click is
// connected at the end.
void MainWindow::buildWelcomeScreen()
{
    QWidget* outer = kit::panel(QStringLiteral("welcomeScreen"), QString::fromLatin1(kit::menuBlue),
                                QStringLiteral("border: none;"));
    auto* grid = new gridLayout(outer);

    const auto whitePanel = [](const QString& name) {
        return kit::panel(name, QStringLiteral("white"), QStringLiteral("border: none;"));
    };

    // Each panel is one centred column of pictures between growing spaces, so it sits in the
    // middle of its half at any window size.
    QWidget* left = whitePanel(QStringLiteral("welcomeLeft"));
    auto* leftGrid = new gridLayout(left);
    // This spacer and the one at row 8, column 2 sit in opposite corners. Together they make the
    // outer rows and columns grow, which keeps the pictures in column 1 centred both ways.
    leftGrid->addItem(growingSpace(40, 40), 0, 0);
    leftGrid->addWidget(pictureLabel(QStringLiteral("/TESSEL.png")), 1, 1);
    leftGrid->addItem(kit::fixedSpace(10, 80), 2, 1);
    leftGrid->addWidget(pictureLabel(QStringLiteral("/compatible1.png")), 3, 1);
    leftGrid->addItem(kit::fixedSpace(10, 10), 4, 1);
    leftGrid->addWidget(pictureLabel(QStringLiteral("/compatible2.png")), 5, 1);
    leftGrid->addItem(kit::fixedSpace(10, 10), 6, 1);
    leftGrid->addWidget(pictureLabel(QStringLiteral("/iconsVQ.png")), 7, 1);
    leftGrid->addItem(growingSpace(40, 40), 8, 2);

    QWidget* separator = whitePanel(QStringLiteral("welcomeSeparator"));
    auto* separatorGrid = new gridLayout(separator);
    separatorGrid->addItem(kit::fixedSpace(4, 50), 0, 0);
    separatorGrid->addWidget(pictureLabel(QStringLiteral("/GradientLine.png")), 1, 0);
    separatorGrid->addItem(kit::fixedSpace(4, 50), 2, 0);

    QWidget* right = whitePanel(QStringLiteral("welcomeRight"));
    auto* rightGrid = new gridLayout(right);
    rightGrid->addItem(growingSpace(80, 40), 0, 0);
    rightGrid->addItem(kit::fixedSpace(10, 100), 1, 1);
    rightGrid->addWidget(pictureLabel(QStringLiteral("/welcomePic.png")), 2, 1);
    rightGrid->addItem(kit::fixedSpace(10, 40), 3, 1);
    rightGrid->addWidget(pictureLabel(QStringLiteral("/descriptionWelcome.png")), 4, 1);
    rightGrid->addItem(kit::fixedSpace(10, stand8SpacerSize), 5, 1);

    connect_Btn = new QPushButton(QStringLiteral("CONNECT"));
    connect_Btn->setEnabled(false);
    connect_Btn->setCursor(Qt::PointingHandCursor);
    connect_Btn->setDefault(true);
    connect_Btn->setAutoDefault(true);
    connect_Btn->setMinimumWidth(185);
    connect_Btn->setFixedHeight(48);
    // The radius of 24px is half the fixed height of 48, which gives the button fully rounded
    // ends; change one and the other has to follow.
    connect_Btn->setStyleSheet(
        QStringLiteral("QPushButton { font-family: %1; font-size: 18px; font-weight: 500; "
                       "color: white; background-color: %2; border: none; border-radius: 24px; "
                       "min-width: 185px; padding: 0px 16px; }"
                       "QPushButton:hover { background-color: #0073CC; }"
                       "QPushButton:pressed { padding-top: 2px; }"
                       "QPushButton:disabled { background-color: %3; }")
            .arg(QLatin1String(kit::fontFamily), QLatin1String(kit::primaryBlue),
                 QLatin1String(kit::grey)));
    rightGrid->addWidget(connect_Btn, 6, 1, Qt::AlignCenter);
    rightGrid->addItem(new QSpacerItem(10, 30, QSizePolicy::Fixed, QSizePolicy::Minimum), 7, 1);
    rightGrid->addWidget(pictureLabel(QStringLiteral("/PoweredByORVANE.png")), 8, 1);
    rightGrid->addItem(growingSpace(40, 50), 9, 2);

    grid->addWidget(left, 0, 0);
    grid->addWidget(separator, 0, 1);
    grid->addWidget(right, 0, 2);
    // The halves get equal stretch and the separator none, so extra width goes to the two sides
    // and the line stays narrow.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);

    // initUI makes the stack in an earlier guarded part; if that part failed before reaching it,
    // the welcome screen still needs one.
    if (!stack1)
        stack1 = new initStackedWidget;
    stack1->addWidget(outer);
    stack1->setLogin();
    scrollWidget = new scrollArea(stack1);
    // The window now owns the scroll area and the screens in it, until the destructor takes them
    // back to delete them before the records.
    setCentralWidget(scrollWidget);

    connect(connect_Btn, &QPushButton::clicked, this, &MainWindow::mainScreenInit);
    connect_Btn->setEnabled(true);
    connect_Btn->setFocus();
}
