// Draws a sample screen built from the widget kit, the installed style sheets and pictures, at a
// given screen size, so that the look can be judged without an instrument:
//   tessel-kitsheet OUT.png WIDTHxHEIGHT
// The sample holds the side menu, the header and a settings section with every kind of row;
// OUT-popup.png shows the same screen with a popup over its veil, OUT-welcome.png the welcome
// screen with its pictures.
#include "app/customWidgets.h"
#include "app/stackedWidget.h"
#include "records/directories.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QPainter>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSpacerItem>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

namespace {

// A file that cannot be opened gives an empty string, so the sheet is then drawn without that
// style instead of stopping.
QString builtInText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A height of 0 keeps the picture's own size. The label has no parent yet; the layout it is added
// to hands it to the widget that layout serves.
QLabel* picture(const QString& name, int height = 0)
{
    auto* label = new QLabel;
    QPixmap pixmap(kit::imagePath(name));
    if (height > 0)
        pixmap = pixmap.scaledToHeight(height, Qt::SmoothTransformation);
    label->setPixmap(pixmap);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Without the flags the spacer keeps exactly its size; each flag lets it take up spare room in
// that direction. The layout that receives it owns it.
QSpacerItem* gap(int w, int h, bool growsWide = false, bool growsTall = false)
{
    return new QSpacerItem(w, h, growsWide ? QSizePolicy::Expanding : QSizePolicy::Fixed,
                           growsTall ? QSizePolicy::Expanding : QSizePolicy::Fixed);
}

// Builds the side menu as one column of buttons that do nothing when clicked. The given width is
// fixed, so spare window width goes to the page beside it.
QWidget* menu(int width)
{
    auto* widget = new QWidget;
    widget->setObjectName(QStringLiteral("menu"));
    // The #menu selector keeps the colour on this widget; a bare rule would also reach the buttons
    // inside it. The cards and panels below are named for the same reason.
    widget->setStyleSheet(QStringLiteral("#menu { background-color: #0055A3; }"));
    widget->setFixedWidth(width);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 5, 0, 0);
    layout->setSpacing(0);
    const QString entry = QStringLiteral(
        "QPushButton { color: white; font-size: 16px; font-weight: 400; text-align: left; "
        "border: none; background-color: %1; min-height: 36px; padding-left: 20px; }");
    // Returns the button so that a caller can alter it afterwards, as the logo does with its
    // height and the last entry with its colour.
    auto add = [&](const QString& text, const QString& icon, bool selected, QSize iconSize) {
        auto* b = new QPushButton(text);
        b->setIcon(QIcon(kit::imagePath(icon)));
        b->setIconSize(iconSize);
        // The extra rule has to come after the entry text: with equal selectors the later one
        // wins, so its left border replaces the "border: none" before it.
        b->setStyleSheet(
            entry.arg(selected ? QStringLiteral("#0081E3") : QStringLiteral("#0055A3")) +
            (selected ? QStringLiteral("QPushButton { border-left: 4px solid white; }")
                      : QString()));
        b->setFixedHeight(48);
        layout->addWidget(b);
        return b;
    };
    add(QString(), QStringLiteral("LOGO-ORVANEwhite.png"), false, QSize(65, 25))
        ->setFixedHeight(55);
    layout->addItem(gap(10, 40));
    add(QStringLiteral("  Dashboard"), QStringLiteral("sharp-dashboard-24px.png"), false,
        QSize(24, 24));
    add(QStringLiteral("  VQ-27SRPlus+"), QStringLiteral("sharp-settings-24px.png"), true,
        QSize(24, 24));
    add(QStringLiteral("  Add New System"), QStringLiteral("addInstWhite.png"), false,
        QSize(24, 24));
    // The one spacer here that grows downwards; it pushes the entries after it to the bottom of
    // the menu.
    layout->addItem(gap(10, 100, false, true));
    add(QStringLiteral("  Contact"), QStringLiteral("baseline-contact_support-24px.png"), false,
        QSize(24, 24));
    auto* hide = add(QStringLiteral("  Hide Menu"), QStringLiteral("baseline-expand_more-1.png"),
                     false, QSize(16, 16));
    // setStyleSheet replaces what add() had set, so the whole entry text is filled in again with
    // the other colour.
    hide->setStyleSheet(entry.arg(QStringLiteral("#004C8D")));
    return widget;
}

// The contents sit in the middle one of three rows, while the two pictures on the right span all
// three. The 18 pixel spacers in the first and last row give the header height above and below the
// text.
QWidget* header(int designColumn)
{
    auto* box = new QGroupBox;
    // The widget takes ownership of the effect, so nothing here deletes it.
    box->setGraphicsEffect(new shadow(5, 0, 2));
    auto* grid = new gridLayout(box);
    grid->addItem(gap(designColumn / 2, 18), 0, 0);
    auto* clock = new QLabel(QStringLiteral("UTC Time:   07/14/2025 11:42:07"));
    clock->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600;"));
    grid->addWidget(clock, 1, 1);
    grid->addItem(gap(30, 10), 1, 2);
    auto* notice = new QPushButton(QStringLiteral("Software Update Available!"));
    notice->setStyleSheet(QStringLiteral("color: #F05461; font-weight: 600;"));
    grid->addWidget(notice, 1, 3);
    // This growing column takes the spare width and so holds the clock and notice to the left and
    // the pictures to the right.
    grid->addItem(gap(10, 10, true), 1, 4);
    auto* error = new QPushButton;
    error->setIcon(QIcon(kit::imagePath(QStringLiteral("Error_Symbol.png"))));
    error->setIconSize(QSize(24, 24));
    grid->addWidget(error, 0, 5, 3, 1);
    grid->addWidget(picture(QStringLiteral("tesselToolbarLarge.png")), 0, 6, 3, 1);
    grid->addItem(gap(designColumn, 18), 2, 7);
    return box;
}

// Lays out a card on a ten-column grid: 0 and 9 are side margins, 1 to 3 the left half, 4 the
// growing space between, 5 to 7 the right half and 8 the collapse buttons. Row numbers are written
// out, so inserting a row means renumbering those after it.
QWidget* settingsSection(int designColumn)
{
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("card"));
    card->setStyleSheet(QStringLiteral("#card { background-color: white; }"));
    card->setGraphicsEffect(new shadow(30, 0, 5));
    auto* grid = new gridLayout(card);
    grid->addItem(gap(designColumn, 10), 0, 0);
    grid->addWidget(
        new settingsCategoryLabel(QStringLiteral("COMMUNICATION"), QStringLiteral("25px;")), 0, 1,
        1, 7);
    grid->addWidget(new collapseButton, 0, 8);
    grid->addItem(gap(designColumn, 10), 0, 9);
    grid->addItem(gap(10, 40), 1, 1);

    auto* left = new settingsSubCategoryLabel(QStringLiteral("VQ-27SRPlus+ Communication"));
    grid->addWidget(left, 2, 1, 1, 2);
    auto* tools = new QHBoxLayout;
    tools->setSpacing(4);
    tools->addWidget(new toolButton(QStringLiteral("edit.png"), QStringLiteral("edit"),
                                    QStringLiteral("medium")));
    tools->addWidget(new toolButton(QStringLiteral("checkSave.png"), QStringLiteral("save"),
                                    QStringLiteral("medium")));
    tools->addWidget(new toolButton(QStringLiteral("xClose.png"), QStringLiteral("discard"),
                                    QStringLiteral("medium")));
    // The stretch takes the rest of the cell, so the tool buttons stay together at its left.
    tools->addStretch();
    grid->addLayout(tools, 2, 3);
    grid->addItem(gap(40, 10, true), 2, 4);
    grid->addWidget(new settingsSubCategoryLabel(QStringLiteral("VQ-27SRPlus+ Model Information")),
                    2, 5, 1, 3);

    // The four lists are read with one index and the loop runs to the length of this one. They
    // must keep the same length, or a shorter one is read past its end.
    const QStringList names = {QStringLiteral("COM Port:"), QStringLiteral("Node Address:"),
                               QStringLiteral("Baudrate:"), QStringLiteral("Parity:"),
                               QStringLiteral("Comm Status:")};
    const QStringList values = {QStringLiteral("/dev/ttyUSB0"), QStringLiteral("1"),
                                QStringLiteral("19200"), QStringLiteral("Even"),
                                QStringLiteral("Connected")};
    const QStringList rightNames = {QStringLiteral("Serial No:"),
                                    QStringLiteral("Firmware Version:"),
                                    QStringLiteral("GPS Satellites:"), QStringLiteral("Lat,Long:"),
                                    QStringLiteral("Solar Elevation:")};
    const QStringList rightValues = {QStringLiteral("27104"), QStringLiteral("1.4.2"),
                                     QStringLiteral("9"), QStringLiteral("35.6812, 139.7671"),
                                     QStringLiteral("41.27")};
    for (int i = 0; i < names.size(); ++i) {
        // Five entries fill rows 3 to 7. A sixth would land on the spacer in row 8 and a seventh
        // on the heading in row 9.
        const int row = 3 + i;
        grid->addWidget(new varLabel(names[i]), row, 1);
        // Index 2 is the baud rate, shown as a drop-down list instead of a reading. values[2] is
        // therefore not displayed; the choice shown comes from index 1 of the list, 19200.
        if (i == 2) {
            auto* combo = new MyQComboBox;
            combo->addItems(
                {QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400")});
            combo->setCurrentIndex(1);
            grid->addWidget(combo, row, 2);
        } else {
            grid->addWidget(new readingLabel(values[i]), row, 2);
        }
        if (i == 0)
            grid->addWidget(new toolButton(QStringLiteral("refresh.png"), QStringLiteral("refresh"),
                                           QStringLiteral("medium")),
                            row, 3);
        grid->addWidget(new varLabel(rightNames[i]), row, 5);
        grid->addWidget(new readingLabel(rightValues[i]), row, 6);
    }
    grid->addItem(gap(10, 40), 8, 1);

    grid->addWidget(
        new settingsCategoryLabel(QStringLiteral("MEASUREMENT MODE"), QStringLiteral("25px;")), 9,
        1, 1, 7);
    grid->addWidget(new collapseButton, 9, 8);
    grid->addItem(gap(10, 30), 10, 1);
    // Once this layout joins the grid the three radio buttons share the card as parent, which is
    // what makes Qt allow one choice among them.
    auto* modes = new QHBoxLayout;
    modes->setSpacing(30);
    auto* rsb = new QRadioButton(QStringLiteral("RSB Mode"));
    rsb->setChecked(true);
    modes->addWidget(rsb);
    modes->addWidget(new QRadioButton(QStringLiteral("TSB Mode")));
    modes->addWidget(new QRadioButton(QStringLiteral("Manual Mode")));
    modes->addStretch();
    grid->addLayout(modes, 11, 1, 1, 2);
    grid->addWidget(new varLabel(QStringLiteral("Band Angle Offset:")), 11, 5);
    auto* offset = new QLineEdit(QStringLiteral("10"));
    offset->setAlignment(Qt::AlignCenter);
    offset->setMaximumWidth(172);
    grid->addWidget(offset, 11, 6);
    grid->addItem(gap(10, 20), 12, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(20);
    // Three green buttons show three states side by side: as created, switched to stop, and
    // disabled.
    buttons->addWidget(new greenButton(QStringLiteral("SET"), QString()));
    auto* stop = new greenButton(QStringLiteral("SET"), QStringLiteral("STOP"));
    stop->setToStop();
    buttons->addWidget(stop);
    auto* off = new greenButton(QStringLiteral("BEGIN"), QString());
    off->setEnabled(false);
    buttons->addWidget(off);
    buttons->addSpacing(30);
    auto* logging = new QCheckBox(QStringLiteral("Log Data"));
    logging->setChecked(true);
    buttons->addWidget(logging);
    buttons->addWidget(new QCheckBox(QStringLiteral("Pyranometer 2")));
    buttons->addStretch();
    grid->addLayout(buttons, 13, 1, 1, 7);
    grid->addItem(gap(10, 30), 14, 1);
    auto* stored = new QHBoxLayout;
    stored->setSpacing(10);
    for (const char* name : {"GHI", "DNI", "DHI", "Temperature"}) {
        auto* box = new SVcheckbox(QString::fromLatin1(name));
        // Decided by the first letter, so Temperature starts unchecked and the others checked,
        // which shows both looks. Another name beginning with T would be unchecked too.
        box->setChecked(name[0] != 'T');
        stored->addWidget(box);
    }
    stored->addStretch();
    grid->addLayout(stored, 15, 1, 1, 7);
    grid->addItem(gap(10, 48), 16, 1);
    return card;
}

// The welcome screen as the start-up builds it: logo and instrument family on the left, the
// picture, the description and CONNECT on the right, a gradient line between them.
QWidget* welcomeScreen(int stand8Spacer)
{
    auto* outer = new QWidget;
    outer->setObjectName(QStringLiteral("welcome"));
    outer->setStyleSheet(QStringLiteral("#welcome { background-color: #0055A3; border: none; }"));
    auto* row = new gridLayout(outer);

    auto* left = new QWidget;
    left->setObjectName(QStringLiteral("left"));
    left->setStyleSheet(QStringLiteral("#left { background-color: white; border: none; }"));
    auto* l = new gridLayout(left);
    // This spacer and the one in the opposite corner grow both ways, so the pictures stay in the
    // middle of the panel at any window size. The right panel uses the same pair.
    l->addItem(gap(40, 40, true, true), 0, 0);
    l->addWidget(picture(QStringLiteral("TESSEL.png")), 1, 1, 1, 3);
    l->addItem(gap(10, 80), 2, 1);
    l->addWidget(picture(QStringLiteral("compatible1.png")), 3, 1, 1, 3);
    l->addItem(gap(10, 10), 4, 1);
    l->addWidget(picture(QStringLiteral("compatible2.png")), 5, 1, 1, 3);
    l->addItem(gap(10, 10), 6, 1);
    l->addWidget(picture(QStringLiteral("iconsVQ.png")), 7, 1, 1, 3);
    l->addItem(gap(40, 40, true, true), 8, 4);

    // The white background continues that of the panels on both sides; without it the blue of the
    // outer widget would show around the line. The padding keeps the line clear of the top and
    // bottom edges.
    auto* line = picture(QStringLiteral("GradientLine.png"));
    line->setStyleSheet(QStringLiteral("background-color: white; border: none; "
                                       "padding-top: 50px; padding-bottom: 50px;"));

    auto* right = new QWidget;
    right->setObjectName(QStringLiteral("right"));
    right->setStyleSheet(QStringLiteral("#right { background-color: white; border: none; }"));
    auto* r = new gridLayout(right);
    r->addItem(gap(80, 40, true, true), 0, 0);
    r->addItem(gap(10, 100), 1, 1);
    r->addWidget(picture(QStringLiteral("welcomePic.png")), 2, 1, 1, 3);
    r->addItem(gap(10, 40), 3, 1);
    r->addWidget(picture(QStringLiteral("descriptionWelcome.png")), 4, 1, 1, 3);
    // The one distance on this screen that the caller varies with the window width.
    r->addItem(gap(10, stand8Spacer), 5, 1);
    auto* connect = new QPushButton(QStringLiteral("CONNECT"));
    connect->setCursor(Qt::PointingHandCursor);
    connect->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #0081E3; color: white; font-size: 18px; "
        "font-weight: 500; min-width: 185px; min-height: 48px; border-radius: 24px; }"));
    r->addWidget(connect, 6, 2);
    // Made directly because gap() offers a fixed or an expanding size only: this one may grow but
    // never falls below 30 pixels.
    r->addItem(new QSpacerItem(10, 30, QSizePolicy::Fixed, QSizePolicy::MinimumExpanding), 7, 1);
    r->addWidget(picture(QStringLiteral("PoweredByORVANE.png")), 8, 1, 1, 3);
    r->addItem(gap(40, 50, true, true), 9, 4);

    row->addWidget(left, 0, 0);
    row->addWidget(line, 0, 1);
    row->addWidget(right, 0, 2);
    return outer;
}

// Shared by the drawn popup and the live one. The buttons are handed back through the references
// and are not connected here, since the live popup needs them to close it and the drawn one does
// not. The layout has no parent, so the caller must install it on a widget, which then also
// becomes the parent of the labels and buttons.
gridLayout* samplePopupLayout(QPushButton*& close, QPushButton*& next)
{
    auto* grid = new gridLayout;
    // The 150 pixel spacers in the first and last cell act as the left and right margins around
    // the middle column.
    grid->addItem(gap(150, 40), 0, 0);
    grid->addWidget(picture(QStringLiteral("important_Banner.png")), 1, 1);
    grid->addItem(gap(10, 30), 2, 1);
    auto* question = new QLabel(QStringLiteral(
        "You are changing a critical setting.\nAre you sure you would like to proceed?"));
    question->setAlignment(Qt::AlignCenter);
    question->setStyleSheet(QStringLiteral("color: #0081E3; font-size: 20px; font-weight: 600;"));
    grid->addWidget(question, 3, 1);
    grid->addItem(gap(10, 30), 4, 1);
    close = new button(QStringLiteral("Close"), QStringLiteral("white"));
    next = new button(QStringLiteral("Next"), QStringLiteral("blue"));
    grid->addLayout(new buttonLayout({close, next}), 5, 1);
    grid->addItem(gap(150, 40), 6, 2);
    return grid;
}

// Returns a widget without a parent, so the caller has to delete it.
QWidget* samplePopup()
{
    QPushButton* close = nullptr;
    QPushButton* next = nullptr;
    auto* dialog = new QWidget;
    // Must match the #popup selector that replaces QDialog in the style sheet below, or the popup
    // loses its look.
    dialog->setObjectName(QStringLiteral("popup"));
    dialog->setLayout(samplePopupLayout(close, next));
    // A popupWindow is a top-level dialog; here its look is drawn inside the sample.
    dialog->setStyleSheet(
        kit::readPopupStyleSheet().replace(QStringLiteral("QDialog"), QStringLiteral("#popup")));
    // Asks Qt to paint the background given in the style sheet for this plain widget.
    dialog->setAttribute(Qt::WA_StyledBackground);
    return dialog;
}

} // namespace

// Prepares a temporary installation and builds the sample window. With --live it then opens a real
// popup over that window and runs until it is closed; otherwise it grabs the window and writes
// three pictures. Returns 2 for wrong usage and 1 when the temporary folder or a picture cannot be
// made.
int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // A program folder of its own, installed as at a first start: the sheet shows what a new
    // installation shows and never touches a user's folder.
    QTemporaryDir home;
    // Stops before TESSEL_HOME is set from a folder that was not created.
    if (!home.isValid())
        return 1;
    // Has to precede the install and the lookups of pictures and style sheets further down, so
    // that they use the temporary folder. That folder is deleted when main returns.
    qputenv("TESSEL_HOME", home.path().toLocal8Bit());
    installProgramData();
    registerFonts();
    const bool live = argc == 2 && QString::fromLocal8Bit(argv[1]) == QStringLiteral("--live");
    // With any other number of arguments an empty string is matched and fails. The pattern covers
    // the whole argument: 1366x768 is accepted, "1366X768" and "1366 x 768" are not.
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$"))
            .match(argc == 3 ? QString::fromLocal8Bit(argv[2]) : QString());
    if (!live && (argc != 3 || !size.hasMatch())) {
        std::fprintf(stderr, "usage: tessel-kitsheet OUT.png WIDTHxHEIGHT | --live\n");
        return 2;
    }
    const QSize screen = QGuiApplication::primaryScreen()->size();
    // The captured numbers are read without --live only, where the check above has made sure that
    // they exist.
    const int width = live ? screen.width() : size.captured(1).toInt();
    const int height = live ? screen.height() : size.captured(2).toInt();
    const bool wide = width >= 1600;
    // The side margin grows in steps with the width: 1280 gives 50, 1440 gives 56, 1600 gives 62
    // and 1920 gives 70.
    const int designColumn = width >= 1920 ? 70 : width >= 1600 ? 62 : width >= 1366 ? 56 : 50;

    QMainWindow window;
    // Read from the program folder, so it depends on the install above having put the file there.
    window.setStyleSheet(
        builtInText(programDirec() + QStringLiteral("/Style/mainwindow.stylesheet")));
    auto* central = new QWidget;
    auto* grid = new gridLayout(central);
    // The menu spans the three rows that the header, a 5 pixel gap and the page fill beside it.
    grid->addWidget(menu(wide ? 200 : 180), 0, 0, 3, 1);
    grid->addWidget(header(designColumn), 0, 1);
    grid->addItem(gap(10, 5), 1, 1);

    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("page"));
    page->setStyleSheet(QStringLiteral("#page { background-color: #EEEEEE; }"));
    auto* pageGrid = new gridLayout(page);
    pageGrid->addItem(gap(designColumn, 21), 0, 0);
    pageGrid->addWidget(new headerLabel(QStringLiteral("VQ-27SRPlus+")), 1, 1);
    pageGrid->addItem(gap(10, 22), 2, 1);
    pageGrid->addWidget(settingsSection(designColumn), 3, 1);
    // This row grows, so on a tall window the spare height goes below the card instead of
    // stretching it.
    pageGrid->addItem(gap(designColumn, 48, false, true), 4, 2);
    auto* stack = new mainStackedWidget;
    stack->addWidget(page);
    grid->addWidget(new scrollArea(stack), 2, 1);
    // The window takes ownership of the whole tree of widgets here, so nothing in it is deleted by
    // hand.
    window.setCentralWidget(central);
    window.setWindowTitle(QStringLiteral("Tessel widget kit"));

    if (live) {
        // The real popup pattern over the sample screen; Close or Next ends it, Escape does not.
        QPointer<fadedBackgroundScreen> veil;
        // Both pointers are declared outside the timer callback because the button handlers still
        // use them after it has returned. They stay alive as long as exec() runs in this block,
        // and a QPointer turns null when its object is destroyed.
        QPointer<popupWindow> dialog;
        window.showMaximized();
        // The timer fires only once exec() is running, which gives the maximised window half a
        // second to appear before the popup opens over it.
        QTimer::singleShot(500, &window, [&] {
            QPushButton* close = nullptr;
            QPushButton* next = nullptr;
            gridLayout* layout = samplePopupLayout(close, next);
            // Connected before the popup is run. The handlers hold dialog and veil by reference,
            // so a click works with what these point to at that moment, not with the null values
            // they start with.
            QObject::connect(close, &QPushButton::clicked, [&] { closePopup(dialog, veil); });
            QObject::connect(next, &QPushButton::clicked, [&] { closePopup(dialog, veil); });
            runPopup(veil, dialog, layout, screen);
        });
        return app.exec();
    }

    window.resize(width, height);
    window.show();
    // Lets Qt handle the pending show and layout events, so that the grab below finds the widgets
    // in their final places.
    QApplication::processEvents();

    const QImage shot = window.grab().toImage();
    // The same screen with a popup over its veil, centred as a popup opens.
    QImage veiled = shot;
    {
        // The copy shares its pixels with shot until the first drawing call separates them, so the
        // plain screen stays clean. The surrounding block ends the painter before the picture is
        // saved.
        QPainter painter(&veiled);
        painter.setOpacity(kit::kVeilOpacity);
        // The veil stops short of the bottom by the height of the task bar, while the popup below
        // is centred on the full height.
        painter.fillRect(QRect(0, 0, width, height - kit::kTaskBarHeight),
                         QColor(QString::fromLatin1(kit::veilColour)));
        // Back to full opacity, or the popup would be drawn as see-through as the veil.
        painter.setOpacity(1.0);
        QWidget* popup = samplePopup();
        // The popup is never shown, so it has to be given its size before that is used for
        // centring: one 600 wide on a 1920 screen starts at 660.
        popup->adjustSize();
        painter.drawPixmap((width - popup->width()) / 2, (height - popup->height()) / 2,
                           popup->grab());
        // Nothing owns the popup, and the grabbed pixmap has already been drawn.
        delete popup;
    }
    // A second window, because the welcome screen takes the place of the menu, header and page
    // together. It borrows the style sheet of the first to look alike.
    QMainWindow start;
    start.setStyleSheet(window.styleSheet());
    // The width steps of 1920 and 1600 are the ones used for the side margin: 1366 gives 48, 1600
    // gives 50.
    start.setCentralWidget(new scrollArea(welcomeScreen(width >= 1920   ? 55
                                                        : width >= 1600 ? 50
                                                                        : 48)));
    start.resize(width, height);
    start.show();
    // Needed once more, as this window has just been shown and is not laid out yet.
    QApplication::processEvents();
    const QImage welcome = start.grab().toImage();

    const QString out = QString::fromLocal8Bit(argv[1]);
    QString base = out;
    // "kit.png" leads to "kit-popup.png" and "kit-welcome.png". The test is case-sensitive, so
    // "kit.PNG" keeps its ending and gives "kit.PNG-popup.png".
    if (base.endsWith(QStringLiteral(".png")))
        base.chop(4);
    // The saves run in order and stop at the first failure; pictures already written stay on disk.
    if (!shot.save(out) || !veiled.save(base + QStringLiteral("-popup.png")) ||
        !welcome.save(base + QStringLiteral("-welcome.png"))) {
        std::fprintf(stderr, "tessel-kitsheet: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %dx%d\n", argv[1], width, height);
    return 0;
}
