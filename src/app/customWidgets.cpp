#include "app/customWidgets.h"

#include "errors/errorLog.h"
#include "errors/logCategories.h"
#include "link/serialLine.h"
#include "netlink/netAddress.h"
#include "records/directories.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPicture>
#include <QResource>
#include <QScreen>
#include <QSet>
#include <QSpacerItem>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

// Makes a QString of a plain char constant so that it fits the multi-value arg() calls; font
// family names go through it too.
QString colour(const char* name)
{
    return QString::fromLatin1(name);
}

// Every kit push button moves its label down a pixel while it is held.
QString pressedLook(const QString& selector)
{
    // The content box grows 15 pixels upwards and 17 downwards, so its centre, and with it a
    // centred label, moves (17 - 15) / 2 = 1 pixel down. Equal values would show no movement.
    return QStringLiteral("%1:pressed { padding-top: -15px; padding-bottom: -17px; }")
        .arg(selector);
}

// Paths starting with ":/" are Qt resources inside the program itself, so they can be read even
// when the program folder is incomplete.
const QString kBuiltInImages = QStringLiteral(":/install/Images/");
const QString kBuiltInPopupStyle = QStringLiteral(":/install/Style/popup.stylesheet");

// Twice the 18px border radius in the round buttons' style sheets, which makes their ends half
// circles; change the two together.
constexpr int kRoundButtonHeight = 36;
constexpr int kToolButtonWidth = 34;

} // namespace

namespace kit {

// Returns a path in each case, even when no such picture exists, so callers need no check of their
// own but may end up with an empty icon.
QString imagePath(const QString& name)
{
    QString file = name;
    // Names may come with leading slashes: "/downArrow.png" and "downArrow.png" give the same
    // path, and the same entry in the set of reported names.
    while (file.startsWith(u'/'))
        file.remove(0, 1);
    // The installed picture wins over the built-in one, so a picture exchanged in the program
    // folder is picked up.
    const QString installed = programDirec() + QStringLiteral("/Images/") + file;
    if (QFileInfo::exists(installed))
        return installed;
    if (QFile::exists(kBuiltInImages + file)) {
        static QSet<QString> reported; // GUI thread only, like every kit widget
        // One log line per picture name and run; a screen with many buttons asks for the same
        // picture again and again.
        if (!reported.contains(file)) {
            reported.insert(file);
            qCInfo(lcApp) << "picture" << installed << "is missing; using the built-in copy";
        }
        return kBuiltInImages + file;
    }
    // Neither copy exists. The installed path is returned because it names the place where the
    // picture is expected.
    return installed;
}

// Reads the file again for each popup, so a changed style sheet shows in the next popup without a
// restart.
QString readPopupStyleSheet()
{
    const QString path = programDirec() + QStringLiteral("/Style/popup.stylesheet");
    QFile installed(path);
    if (installed.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString::fromUtf8(installed.readAll());

    // Keeps the failure to one record per run, although each popup tries the installed file again.
    static bool reported = false;
    if (!reported) {
        reported = true;
        // The two-value arg() fills both places in one pass, so a "%2" that happens to be in the
        // path is not taken for a place to fill.
        record(Recording::Logged,
               errorText(TesselError(
                   kind::FileNotFoundError,
                   QStringLiteral("%1 could not be read (%2); popups use the built-in look")
                       .arg(path, installed.errorString()))));
    }
    QFile builtIn(kBuiltInPopupStyle);
    if (builtIn.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString::fromUtf8(builtIn.readAll());
    // With an empty sheet a popup still opens, just without style rules of its own.
    return {};
}

// The spacer belongs to the caller until it is added to a layout, which then deletes it.
QSpacerItem* fixedSpace(int width, int height)
{
    return new QSpacerItem(width, height, QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The extra text goes last in the rule, so a declaration in it overrides an earlier one of the
// same property, such as the white background. It has to bring its own semicolons.
QString textStyle(int px, int weight, const QString& colourName, const QString& extra)
{
    return QStringLiteral("QLabel { font-family: %1; font-size: %2px; font-weight: %3; color: %4; "
                          "background-color: white; border: none; %5}")
        .arg(colour(fontFamily))
        .arg(px)
        .arg(weight)
        .arg(colourName, extra.isEmpty() ? QString() : extra + u' ');
}

QLabel* textLabel(const QString& text, int px, int weight, const QString& colourName,
                  const QString& extra)
{
    // Its style's white fills it, and a style sheet would leave Qt taking a plain label for
    // see-through: a changed text (the data quality's figures at every poll) repaints the label
    // alone rather than the card and page under it.
    auto* label = new liveLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(textStyle(px, weight, colourName, extra));
    label->setAutoFillBackground(true);
    return label;
}

// Replaces the widget's name and its whole style sheet, so rules set earlier are gone and each
// call must bring all that should apply. For instance the name "card", no colour and "border: 1px
// solid gray;" give "#card { border: 1px solid gray; }".
void makePanel(QWidget& widget, const QString& name, const QString& colourName,
               const QString& extra)
{
    // The rule selects by this name, which keeps it from spreading to the child widgets as a bare
    // declaration would.
    widget.setObjectName(name);
    // A plain QWidget subclass does not paint the background of its style sheet without this
    // attribute.
    widget.setAttribute(Qt::WA_StyledBackground);
    QString rule;
    if (!colourName.isEmpty())
        rule = QStringLiteral("background-color: %1; ").arg(colourName);
    if (!extra.isEmpty())
        rule += extra + u' ';
    widget.setStyleSheet(QStringLiteral("#%1 { %2}").arg(name, rule));
}

// Returned without a parent; whoever puts it into a layout or under a widget hands over its
// ownership.
QWidget* panel(const QString& name, const QString& colourName, const QString& extra)
{
    auto* widget = new QWidget;
    makePanel(*widget, name, colourName, extra);
    return widget;
}

// The prompt comes first, so the list is never empty and the ports found start at index 1.
QStringList portChoices()
{
    return QStringList{kSelectPort} + availablePortNames();
}

void setPortChoices(QComboBox& list)
{
    // A network address is no port the system lists: a refresh keeps the one chosen.
    const QString chosen = list.currentText();
    list.clear();
    list.addItems(portChoices());
    if (isNetAddress(chosen)) {
        list.addItem(chosen);
        list.setCurrentIndex(list.count() - 1);
    }
    for (int i = 0; i < list.count(); ++i)
        list.setItemData(i, Qt::AlignCenter, Qt::TextAlignmentRole);
}

} // namespace kit

int registerFonts()
{
    const QDir fonts(QStringLiteral(":/fonts"));
    int added = 0;
    for (const QString& file : fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files)) {
        // An uncompressed face is registered where it lies in the program: read from a file, each
        // face would be copied whole into memory, also the many never drawn.
        const QResource face(fonts.filePath(file));
        const int id = face.isValid() && face.compressionAlgorithm() == QResource::NoCompression
                           ? QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
                                 reinterpret_cast<const char*>(face.data()), face.size()))
                           : QFontDatabase::addApplicationFont(fonts.filePath(file));
        if (id >= 0)
            ++added;
        else
            errorlog::console(QStringLiteral("The font %1 could not be registered").arg(file));
    }
    if (QFontDatabase::hasFamily(QStringLiteral("Open Sans"))) {
        QFont font = QGuiApplication::font();
        font.setFamilies({QStringLiteral("Open Sans")});
        font.setStyleHint(QFont::SansSerif);
        QGuiApplication::setFont(font);
    } else {
        errorlog::console(QStringLiteral("Open Sans is not available; the screens fall back to the "
                                         "system's sans-serif font"));
    }
    return added;
}

headerLabel::headerLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setStyleSheet(QStringLiteral("QLabel { font-family: %1; font-size: 36px; font-weight: 600; "
                                 "color: black; background-color: %2; border: none; }")
                      .arg(colour(kit::fontFamily), colour(kit::pageBackground)));
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

settingsCategoryLabel::settingsCategoryLabel(const QString& text, const QString& paddingSize,
                                             QWidget* parent)
    : QLabel(text, parent)
{
    Q_UNUSED(paddingSize)
    setStyleSheet(QStringLiteral("QLabel { font-family: %1; font-size: 20px; font-weight: 600; "
                                 "color: %2; padding-top: 24px; padding-bottom: 24px; "
                                 "border: none; border-bottom: 1px solid %2; }")
                      .arg(colour(kit::fontFamily), colour(kit::primaryBlue)));
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

settingsSubCategoryLabel::settingsSubCategoryLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setStyleSheet(QStringLiteral("QLabel { font-family: %1; font-size: 24px; font-weight: 600; "
                                 "color: black; min-width: 350px; border: none; }")
                      .arg(colour(kit::fontFamily)));
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

instructionLabel::instructionLabel(const QString& text, const QString& colourName, QWidget* parent)
    : QLabel(text, parent)
{
    Q_UNUSED(colourName)
    setStyleSheet(QStringLiteral("QLabel { font-family: %1; font-size: 18px; font-weight: 600; "
                                 "color: %2; border: none; }")
                      .arg(colour(kit::fontFamily), colour(kit::primaryBlue)));
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// The label keeps its full text; shortening happens in painting. The widest value limits the width
// the label asks for, not the width a layout may give it.
elidingLabel::elidingLabel(const QString& text, int widest, QWidget* parent)
    : QLabel(text, parent), widest_(widest)
{
}

// The minimum width wins over the limit. With a text 400 wide and a limit of 250, a minimum of 100
// gives 250 and a minimum of 300 gives 300.
QSize elidingLabel::sizeHint() const
{
    const QSize whole = QLabel::sizeHint();
    return {qMax(minimumWidth(), qMin(whole.width(), widest_)), whole.height()};
}

// QLabel's own minimum is the width of the whole text, which would keep a layout from ever making
// the label narrow enough to shorten it.
QSize elidingLabel::minimumSizeHint() const
{
    const QSize least = QLabel::minimumSizeHint();
    return {qMax(minimumWidth(), qMin(least.width(), widest_)), least.height()};
}

QString elidingLabel::shownText() const
{
    return fontMetrics().elidedText(text(), elideMode_, contentsRect().width());
}

void elidingLabel::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    // QLabel's own painting is bypassed because it would draw the whole text, so the frame with
    // its style sheet border has to be drawn here.
    drawFrame(&painter);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), palette(), isEnabled(),
                          shownText(), foregroundRole());
}

bool elidingLabel::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QLabel::event(event);
    // Only a value that does not fit needs its whole text shown; a tooltip of the label's own
    // follows it.
    QString tip = shownText() != text() ? text() : QString();
    if (!toolTip().isEmpty())
        tip = tip.isEmpty() ? toolTip() : tip + u'\n' + toolTip();
    if (!tip.isEmpty())
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, this);
    else
        QToolTip::hideText();
    return true;
}

// A limit of 0 reduces the requested width to the minimum width, here the 200px of the style
// sheet, so a long reading cannot widen its column.
readingLabel::readingLabel(const QString& text, QWidget* parent) : elidingLabel(text, 0, parent)
{
    setStyleSheet(QStringLiteral("QLabel { font-family: %1; font-size: 14px; color: black; "
                                 "border: none; border-bottom: 1px solid %2; min-width: 200px; }")
                      .arg(colour(kit::fontFamily), colour(kit::grey)));
    setAlignment(Qt::AlignCenter);
}

varLabel::varLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setEditing(false);
}

// While editing, the underline turns white instead of going away: its pixel stays part of the
// height, so the text does not jump.
void varLabel::setEditing(bool editing)
{
    editing_ = editing;
    setStyleSheet(
        QStringLiteral("QLabel { font-family: %1; font-size: 14px; color: black; "
                       "min-height: 42px; border: none; border-bottom: 1px solid %2; }")
            .arg(colour(kit::fontFamily), editing ? QStringLiteral("white") : colour(kit::grey)));
}

// Names are matched exactly, and anything else goes into the sheet as a colour of its own, such as
// "#808080". Note that "green" selects kit::lightBlue; the kit's green belongs to greenButton.
QString button::styleFor(const QString& colourName)
{
    QString background;
    QString text = QStringLiteral("white");
    QString border = QStringLiteral("none");
    if (colourName == u"blue") {
        background = colour(kit::primaryBlue);
    } else if (colourName == u"green") {
        background = colour(kit::lightBlue);
    } else if (colourName == u"red") {
        background = colour(kit::red);
    } else if (colourName == u"white") {
        background = QStringLiteral("white");
        text = colour(kit::primaryBlue);
        border = QStringLiteral("1px solid ") + colour(kit::primaryBlue);
    } else {
        background = colourName;
    }
    return QStringLiteral("QPushButton { font-family: %1; font-size: 16px; font-weight: 600; "
                          "color: %2; background-color: %3; border: %4; border-radius: 18px; "
                          "min-width: 120px; max-width: 152px; padding: 0px; }")
               .arg(colour(kit::fontFamily), text, background, border) +
           pressedLook(QStringLiteral("QPushButton"));
}

button::button(const QString& text, const QString& colourName, QWidget* parent)
    : QPushButton(text, parent)
{
    setStyleSheet(styleFor(colourName));
    setFixedHeight(kRoundButtonHeight);
    setCursor(Qt::PointingHandCursor);
}

bool button::event(QEvent* event)
{
    const bool handled = QPushButton::event(event);
    // A sheet above the button (the popups' gives push buttons a smaller minimum height) is
    // applied when the button is polished and would let a tight layout squeeze it, and a
    // squeezed button loses its rounded ends.
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
        setFixedHeight(kRoundButtonHeight);
    return handled;
}

namespace {

// Enabled, the button is 170 to 172 wide; disabled, it may shrink to 120 and turns grey whatever
// background was passed.
QString greenButtonStyle(const char* background)
{
    return QStringLiteral("QPushButton { font-family: %1; font-size: 16px; font-weight: 600; "
                          "color: white; background-color: %2; border: none; "
                          "border-radius: 18px; min-width: 170px; max-width: 172px; "
                          "padding: 0px; }"
                          "QPushButton:disabled { color: white; background-color: %3; "
                          "min-width: 120px; }")
               .arg(colour(kit::fontFamily), colour(background), colour(kit::grey)) +
           pressedLook(QStringLiteral("QPushButton"));
}

} // namespace

greenButton::greenButton(const QString& startText_, const QString& stopText_, QWidget* parent)
    : QPushButton(parent), startText(startText_), stopText(stopText_)
{
    setFixedHeight(kRoundButtonHeight);
    setCursor(Qt::PointingHandCursor);
    // Sets the first text and look, so it has to follow the initialisation of both texts.
    setToStart();
}

void greenButton::setToStart()
{
    // The flag is true while the stop text is shown. It is set before the look, because
    // changeEvent chooses the colour by it.
    stopped_ = false;
    setText(startText);
    setStyleSheet(greenButtonStyle(kit::green));
}

void greenButton::setToStop()
{
    stopped_ = true;
    setText(stopText);
    setStyleSheet(greenButtonStyle(kit::red));
}

// Applying a style sheet sends another change event into this method. Reacting to EnabledChange
// alone keeps it from calling itself without end.
void greenButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    // The disabled look is narrower; a style sheet's size is only taken up again when the sheet
    // is applied anew.
    if (event->type() == QEvent::EnabledChange)
        setStyleSheet(greenButtonStyle(stopped_ ? kit::red : kit::green));
}

toolButton::toolButton(const QString& iconFile, const QString& toolTip, const QString& size,
                       QWidget* parent)
    : QPushButton(parent)
{
    setIcon(QIcon(kit::imagePath(iconFile)));
    // Anything but exactly "small" gives the 24 pixel icon.
    const int side = size == u"small" ? 20 : 24;
    setIconSize(QSize(side, side));
    if (!toolTip.isEmpty())
        setToolTip(toolTip);
    setFixedWidth(kToolButtonWidth);
    setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 0px; "
                                 "padding-top: 7px; background-color: transparent; }") +
                  pressedLook(QStringLiteral("QPushButton")));
    setCursor(Qt::PointingHandCursor);
}

collapseButton::collapseButton(QWidget* parent) : QPushButton(parent)
{
    setIcon(QIcon(kit::imagePath(QStringLiteral("downArrow.png"))));
    setIconSize(QSize(24, 24));
    setStyleSheet(QStringLiteral("QPushButton { background-color: white; border: none; "
                                 "border-bottom: 1px solid %1; padding-top: 28px; "
                                 "padding-bottom: 27px; }")
                      .arg(colour(kit::primaryBlue)) +
                  pressedLook(QStringLiteral("QPushButton")));
    setCursor(Qt::PointingHandCursor);
}

// Flips the flag and the arrow and nothing else; showing or hiding the section is up to the code
// that handles the click.
void collapseButton::change()
{
    collapsed = !collapsed;
    setIcon(QIcon(kit::imagePath(collapsed ? QStringLiteral("rightArrow.png")
                                           : QStringLiteral("downArrow.png"))));
}

colorButton::colorButton(const QString& iconFile, QWidget* parent) : QPushButton(parent)
{
    setIcon(QIcon(kit::imagePath(iconFile)));
    setIconSize(QSize(24, 24));
    setStyleSheet(QStringLiteral("QPushButton { border: none; padding-bottom: 2px; margin: 0px; "
                                 "max-width: 20px; background-color: transparent; }") +
                  pressedLook(QStringLiteral("QPushButton")));
    setCursor(Qt::PointingHandCursor);
}

MyQComboBox::MyQComboBox(QWidget* scrollWidget, QWidget* parent)
    : QComboBox(parent), scrollWidget_(scrollWidget)
{
    // A list that is not editable has no line edit to centre its text with, and lineEdit() is null
    // until this call, so it must come first.
    setEditable(true);
    lineEdit()->setReadOnly(true);
    lineEdit()->setAlignment(Qt::AlignCenter);
    // A read-only text cannot take a click for itself, so a click on it opens the list, as on
    // any list that cannot be typed into.
    lineEdit()->installEventFilter(this);
    // Leaves out focus by wheel, the combo box default. Otherwise turning the wheel over the list
    // would focus it, and wheelEvent would then change the value.
    setFocusPolicy(Qt::StrongFocus);
}

bool MyQComboBox::eventFilter(QObject* watched, QEvent* event)
{
    // Left presses on an enabled list are taken over; other events go on to the line edit as
    // usual.
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && isEnabled()) {
        // The press is kept from the line edit below, so the focus it would bring is set here;
        // wheelEvent depends on it.
        setFocus(Qt::MouseFocusReason);
        // Opened as by a press on the arrow: that path keeps the click's own release, which
        // reaches the open list, from closing it again at once.
        QStyleOptionComboBox option;
        // The style works out the arrow's place from this option, so it must be filled with the
        // list's present size and state first.
        initStyleOption(&option);
        const QPoint arrow =
            style()
                ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this)
                .center();
        const auto* press = static_cast<QMouseEvent*>(event);
        QMouseEvent onArrow(QEvent::MouseButtonPress, arrow, mapToGlobal(arrow), Qt::LeftButton,
                            press->buttons(), press->modifiers());
        QComboBox::mousePressEvent(&onArrow);
        // Stops the press here; the line edit must not handle the same click a second time.
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}

// The wheel changes the value once the list has the focus. Before that it scrolls the page, so a
// user scrolling past does not alter a setting unnoticed.
void MyQComboBox::wheelEvent(QWheelEvent* event)
{
    if (hasFocus()) {
        QComboBox::wheelEvent(event);
        return;
    }
    if (scrollWidget_) {
        // A scroll area takes the wheel through its viewport.
        QWidget* target = scrollWidget_;
        if (auto* area = qobject_cast<QAbstractScrollArea*>(target))
            target = area->viewport();
        QCoreApplication::sendEvent(target, event);
    }
    // Accepted even if the target ignored it: otherwise Qt would offer it to the parents as well
    // and the page could scroll twice. Without a scroll widget the wheel simply does nothing.
    event->accept();
}

fadedBackgroundScreen::fadedBackgroundScreen(int screenWidth, int screenHeight, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::FramelessWindowHint | Qt::Tool)
{
    // Closing deletes the veil, so pointers to it must be guarded ones, as in runPopup.
    setAttribute(Qt::WA_DeleteOnClose);
    setGeometry(0, 0, screenWidth, screenHeight - kit::kTaskBarHeight);
    setStyleSheet(
        QStringLiteral("QMainWindow { background-color: %1; }").arg(colour(kit::veilColour)));
    // Opacity covers the whole window with all it contains, which is why the popup is a window of
    // its own and not a child drawn on the veil.
    setWindowOpacity(kit::kVeilOpacity);
}

void fadedBackgroundScreen::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

popupWindow::popupWindow(QLayout* layout, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::FramelessWindowHint | Qt::Tool)
{
    // exec() honours this by deleting the dialog before it returns, so nothing may be read from
    // the dialog afterwards except exec()'s result.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    setStyleSheet(kit::readPopupStyleSheet());
    // The dialog takes over the layout and becomes the parent of the widgets on it.
    setLayout(layout);
}

// QDialog would reject the dialog on Escape. Swallowing the key leaves closing to the popup's own
// buttons and their handlers.
void popupWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

gridLayout::gridLayout(QWidget* parent) : QGridLayout(parent)
{
    setSpacing(0);
    setContentsMargins(0, 0, 0, 0);
}

// Both bars are hidden, yet the wheel still scrolls. The area takes ownership of the widget.
scrollArea::scrollArea(QWidget* widget, QWidget* parent) : QScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContentsMargins(0, 0, 0, 0);
    setFrameShape(QFrame::NoFrame);
    // Stretches the widget to the width of the area; with no horizontal bar there is no visible
    // way to reach a part that sticks out.
    setWidgetResizable(true);
    setWidget(widget);
}

bool scrollArea::focusNextPrevChild(bool next)
{
    // Qt hands the focus on when the focused widget is hidden or disabled: an edit button that
    // hides itself behind its editor, SET greyed out while the instrument takes the values. A
    // scroll area then scrolls to whichever widget comes next in the tab chain, often a section
    // further down, and the page jumps away from the row the user works on.
    const QWidget* had = window()->focusWidget();
    const bool handedOn = had && (!had->isVisible() || !had->isEnabled());
    if (handedOn)
        return QWidget::focusNextPrevChild(next);
    return QScrollArea::focusNextPrevChild(next);
}

shadow::shadow(qreal blurRadius, qreal xOffset, qreal yOffset, QObject* parent)
    : QGraphicsDropShadowEffect(parent)
{
    setBlurRadius(blurRadius);
    setOffset(xOffset, yOffset);
    setColor(QColor(colour(kit::shadowColour)));
}

// A sibling of the card, because a child could not paint outside the card's edges. The card must
// not be null; it may still be without a parent.
shadowCaster::shadowCaster(QWidget* card, qreal blurRadius, qreal xOffset, qreal yOffset)
    : QWidget(card->parentWidget()), card_(card), blurRadius_(blurRadius), offset_(xOffset, yOffset)
{
    // The shadow reaches over its neighbours by its margin, so clicks there have to pass through
    // to them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    card->installEventFilter(this);
    // The page, not the card, is the shadow's parent, so the card's end would otherwise leave an
    // orphaned shadow behind.
    connect(card, &QObject::destroyed, this, &QObject::deleteLater);
    follow();
}

// Takes the larger offset for all four sides, so the shadow fits whichever way it falls: a blur of
// 10 with offset (3, -4) gives 10 + 4 = 14.
int shadowCaster::margin() const
{
    return int(std::ceil(blurRadius_ + std::max(std::abs(offset_.x()), std::abs(offset_.y()))));
}

// For a card of 200x100 and a margin of 14 the picture is 228x128. The white rectangle in its
// middle does not show, as the card lies on top.
QImage shadowCaster::render(QSize cardSize) const
{
    const int m = margin();
    QImage image(cardSize + QSize(2 * m, 2 * m), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The kit's own effect on a white rectangle of the card's size, drawn once: the very look
    // the effect gives the card itself.
    QGraphicsScene scene;
    QGraphicsRectItem* rect =
        scene.addRect(QRectF(QPointF(0, 0), QSizeF(cardSize)), Qt::NoPen, QBrush(Qt::white));
    // The scene owns the rectangle and the rectangle owns the effect, so both go when the scene
    // does.
    rect->setGraphicsEffect(new shadow(blurRadius_, offset_.x(), offset_.y()));
    QPainter painter(&image);
    // The source starts at (-m, -m) and has the size of the picture, so the drawing is not scaled
    // and the card's corner lands at (m, m).
    scene.render(&painter, QRectF(image.rect()), QRectF(-m, -m, image.width(), image.height()));
    return image;
}

// Brings parent, place, visibility and stacking in line with the card. The parent comes first:
// geometry is relative to it, setParent() hides the widget, and stackUnder() needs a common
// parent. All calls act on the shadow, so they do not set off the card's filter again.
void shadowCaster::follow()
{
    if (!card_)
        return;
    // A card is often built before it goes into its page's layout; the shadow joins it there.
    if (parentWidget() != card_->parentWidget())
        setParent(card_->parentWidget());
    // Shown without a parent, the shadow would become a window of its own.
    if (!parentWidget()) {
        hide();
        return;
    }
    const int m = margin();
    // With a margin of 14, a card at (20, 30) sized 200x100 gets a shadow at (6, 16) sized
    // 228x128.
    setGeometry(card_->geometry().adjusted(-m, -m, m, m));
    // Asks whether the card would show once its page does. isVisible() would be false for a page
    // not yet on screen and hide the shadow with it.
    setVisible(card_->isVisibleTo(parentWidget()));
    stackUnder(card_);
}

bool shadowCaster::eventFilter(QObject* watched, QEvent* event)
{
    // These events cover what follow() depends on. They are watched and not consumed, so the card
    // still handles them.
    if (watched == card_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
        case QEvent::ParentChange:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void shadowCaster::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    if (!card_)
        return;
    const QSize card = card_->size();
    const int m = margin();
    if (cachedFor_ != card) {
        const QImage picture = render(card);
        const int right = m + card.width();
        const int bottom = m + card.height();
        const QRect parts[] = {{0, 0, picture.width(), m},
                               {0, bottom, picture.width(), picture.height() - bottom},
                               {0, m, m, card.height()},
                               {right, m, picture.width() - right, card.height()}};
        for (std::size_t i = 0; i < sides_.size(); ++i)
            sides_[i] = {parts[i].topLeft(), picture.copy(parts[i])};
        cachedFor_ = card;
    }
    QPainter painter(this);
    for (const Side& side : sides_)
        painter.drawImage(side.at, side.image);
    painter.fillRect(QRect(QPoint(m, m), card), Qt::white);
}

labelSlot::labelSlot(QLabel* label, QWidget* parent)
    : QWidget(parent), label_(label), hint_(label->sizeHint()),
      minimumHint_(label->minimumSizeHint()), extent_(lineExtentOf(*label))
{
    setSizePolicy(label->sizePolicy());
    setMinimumSize(label->minimumSize());
    setMaximumSize(label->maximumSize());
    label->setParent(this);
    label->setGeometry(rect());
}

QSize labelSlot::sizeHint() const
{
    return label_->sizeHint();
}

QSize labelSlot::minimumSizeHint() const
{
    return label_->minimumSizeHint();
}

std::optional<labelSlot::LineExtent> labelSlot::lineExtentOf(const QLabel& label)
{
    label.ensurePolished();
    const QString text = label.text();
    const bool plain = label.textFormat() == Qt::PlainText ||
                       (label.textFormat() == Qt::AutoText && !Qt::mightBeRichText(text));
    constexpr auto kSelectable = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
    // The cases in which a label lays its text out as a document, wraps it or shows no text.
    if (!plain || label.wordWrap() || label.buddy() || label.focusPolicy() != Qt::NoFocus ||
        (label.textInteractionFlags() & kSelectable) || !label.pixmap().isNull() ||
        !label.picture().isNull() || label.movie())
        return std::nullopt;
    // The label measures without centring, whose halving could round a pixel either way.
    const int flags = int(label.alignment() & ~(Qt::AlignVCenter | Qt::AlignHCenter));
    constexpr int kRoom = 2000;
    LineExtent e;
    e.text = label.fontMetrics().boundingRect(0, 0, kRoom, kRoom, flags, text).size();
    e.font = label.font();
    e.contents = label.contentsMargins();
    e.margin = label.margin();
    e.indent = label.indent();
    e.frameWidth = label.frameWidth();
    e.alignment = int(label.alignment());
    e.minimum = label.minimumSize();
    e.policy = label.sizePolicy();
    return e;
}

void labelSlot::followHints()
{
    std::optional<LineExtent> extent = lineExtentOf(*label_);
    if (extent && extent == extent_)
        return;
    extent_ = std::move(extent);
    const QSize hint = label_->sizeHint();
    const QSize minimumHint = label_->minimumSizeHint();
    if (hint == hint_ && minimumHint == minimumHint_)
        return;
    hint_ = hint;
    minimumHint_ = minimumHint;
    updateGeometry();
}

bool labelSlot::event(QEvent* event)
{
    switch (event->type()) {
    // The label asks for a new layout with this: it has no layout to ask but its holder.
    case QEvent::LayoutRequest:
    // A hidden page's label changes without asking; the page is laid out as it shows.
    case QEvent::Show:
        followHints();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void labelSlot::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    label_->setGeometry(rect());
}

liveLabel::liveLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool liveLabel::event(QEvent* event)
{
    const bool handled = QLabel::event(event);
    // A style sheet takes the attribute back as it polishes the label.
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
        setAttribute(Qt::WA_OpaquePaintEvent);
    return handled;
}

void liveLabel::paintEvent(QPaintEvent* event)
{
    {
        // What Qt paints under a widget that is not opaque: its fill, then its style sheet's
        // background and border.
        QPainter painter(this);
        if (autoFillBackground())
            painter.fillRect(rect(), palette().brush(backgroundRole()));
        QStyleOption option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    }
    QLabel::paintEvent(event);
}

// Equal stretching spacers at both ends keep the buttons centred. Two buttons take columns 1 and
// 3, with the gap in 2 and the spacers in 0 and 4; an empty list leaves the two spacers alone.
buttonLayout::buttonLayout(const QList<QPushButton*>& buttons, QWidget* parent) : gridLayout(parent)
{
    guarded(Recording::ConsoleOnly, [&] {
        int column = 0;
        addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, column++);
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            if (i > 0)
                addItem(new QSpacerItem(kButtonGap, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 0,
                        column++);
            addWidget(buttons[i], 0, column++);
        }
        addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, column++);
    });
}

SVcheckbox::SVcheckbox(const QString& text, QWidget* parent) : QCheckBox(text, parent)
{
    // The picture paths are quoted so that a program folder with spaces in its name still works.
    setStyleSheet(
        QStringLiteral("QCheckBox { font-family: %1; font-size: 14px; color: black; "
                       "background-color: white; min-width: 150px; spacing: 0px; "
                       "margin-bottom: 2px; }"
                       "QCheckBox::indicator { width: 18px; height: 18px; padding-right: 10px; }"
                       "QCheckBox::indicator:unchecked { image: url(\"%2\"); }"
                       "QCheckBox::indicator:checked { image: url(\"%3\"); }")
            .arg(colour(kit::fontFamily), kit::imagePath(QStringLiteral("SVCB_Unchecked.png")),
                 kit::imagePath(QStringLiteral("SVCB_Checked.png"))));
    setCursor(Qt::PointingHandCursor);
}

// Cards count from 1. All of them are restyled, so the former selection loses its frame; an index
// that matches no card, such as 0, leaves none framed.
void selectResultCard(resultsCardHost& host, int instIndex)
{
    host.setResultsIndexSelected(instIndex);
    for (int card = 1; card <= kResultCards; ++card) {
        // The host may return null for a card it does not have; the others are still updated.
        QWidget* inner = host.resultCardInner(card);
        if (!inner)
            continue;
        // The border is set by name, so that it frames the card and not each label inside it.
        const QString name = inner->objectName().isEmpty()
                                 ? QStringLiteral("inst%1_widget_inner").arg(card)
                                 : inner->objectName();
        const QString border = card == instIndex
                                   ? QStringLiteral("3px solid ") + colour(kit::selectedCardColour)
                                   : QStringLiteral("1px solid gray");
        // Replaces the card's whole style sheet, so any other rule set on this inner widget is
        // lost with each selection.
        kit::makePanel(*inner, name, {}, QStringLiteral("border: %1;").arg(border));
    }
}

results_widget::results_widget(resultsCardHost* host, int instIndex, QWidget* parent)
    : QWidget(parent), host_(host), instIndex_(instIndex)
{
    setCursor(Qt::PointingHandCursor);
}

void results_widget::mouseReleaseEvent(QMouseEvent* event)
{
    if (host_ && event->button() == Qt::LeftButton)
        selectResultCard(*host_, instIndex_);
    QWidget::mouseReleaseEvent(event);
}

// The space above the task bar, less a margin on all sides. If the bar were 40 high and the margin
// 20, a 1920x1080 screen would leave 1880x1000 starting at (20, 20).
QRect popupArea(QSize screen)
{
    return QRect(QPoint(0, 0), QSize(screen.width(), screen.height() - kit::kTaskBarHeight))
        .adjusted(kit::kPopupScreenMargin, kit::kPopupScreenMargin, -kit::kPopupScreenMargin,
                  -kit::kPopupScreenMargin);
}

// Sizes and centres the dialog before it is shown. If the screen is too small to leave any area,
// the dialog keeps its own size and place.
void fitPopupToScreen(popupWindow& dialog, QSize screen)
{
    const QRect area = popupArea(screen);
    if (area.isEmpty())
        return;
    // Applies the style sheet now; the size hints would otherwise be measured with the wrong fonts
    // and paddings.
    dialog.ensurePolished();
    QSize wanted = dialog.sizeHint().expandedTo(dialog.minimumSizeHint());
    if (wanted.height() > area.height() || wanted.width() > area.width()) {
        // The content moves into a scroll area that fills the dialog; the layout and every
        // widget on it stay as the caller built them, so its handlers still find them.
        QLayout* content = dialog.layout();
        auto* inner = new QWidget;
        inner->setObjectName(QStringLiteral("popupContent"));
        inner->setLayout(content); // takes the layout and its widgets off the dialog
        auto* scroller = new QScrollArea;
        scroller->setObjectName(QStringLiteral("popupScrollArea"));
        scroller->setFrameShape(QFrame::NoFrame);
        scroller->setWidgetResizable(true);
        scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroller->setStyleSheet(QStringLiteral("#popupScrollArea, #popupScrollArea > QWidget, "
                                               "#popupContent { background: transparent; }"));
        scroller->setWidget(inner);
        // A widget accepts a single layout, so this works because the old one has already moved to
        // the inner widget.
        auto* frame = new QVBoxLayout(&dialog);
        frame->setContentsMargins(0, 0, 0, 0);
        frame->addWidget(scroller);
        const int bar = dialog.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller);
        // Measured again in the new surroundings, since the earlier size was that of the dialog
        // and not of the content alone.
        const QSize inside = inner->sizeHint().expandedTo(inner->minimumSizeHint());
        // With an area of 1880x1000, a bar of 16 and content of 600x1400, tall is true and wide is
        // false, as 616 fits. The dialog wants 616x1400 and is cut to 616x1000 below.
        const bool tall = inside.height() > area.height();
        const bool wide = inside.width() + (tall ? bar : 0) > area.width();
        // A bar only where the content does not fit: the dialog is made wide enough for the
        // vertical bar beside the content, so a tall popup needs no sideways scrolling.
        scroller->setHorizontalScrollBarPolicy(wide ? Qt::ScrollBarAsNeeded
                                                    : Qt::ScrollBarAlwaysOff);
        wanted = QSize(inside.width() + (tall ? bar : 0) + 2 * scroller->frameWidth(),
                       inside.height() + (wide ? bar : 0) + 2 * scroller->frameWidth());
        // A minimum size left from the full content would keep the dialog from shrinking to the
        // area.
        dialog.setMinimumSize(0, 0);
    }
    const QSize size = wanted.boundedTo(area.size());
    dialog.resize(size);
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(area.center());
    dialog.move(placed.topLeft());
}

// Blocks until the popup is closed and returns the dialog's result code. The dialog takes over the
// layout, so the caller must not delete it or use its widgets afterwards.
int runPopup(QPointer<fadedBackgroundScreen>& veilSlot, QPointer<popupWindow>& dialogSlot,
             QLayout* layout, QSize screen)
{
    if (screen.isEmpty() && QGuiApplication::primaryScreen())
        screen = QGuiApplication::primaryScreen()->size();

    // A popup may open over another one (an error popup over a guide); the slot gets the outer
    // veil back afterwards, so that the outer popup's close handler still finds its own veil.
    const QPointer<fadedBackgroundScreen> outerVeil = veilSlot;
    // Guarded, because a handler may close and thereby delete the veil while exec() is still
    // running.
    const QPointer<fadedBackgroundScreen> veil =
        new fadedBackgroundScreen(screen.width(), screen.height());
    veilSlot = veil;
    // Shown before the dialog, so that the dialog opens on top of it.
    veil->showMaximized();

    QPointer<popupWindow> dialog;
    try {
        dialog = new popupWindow(layout);
    } catch (...) {
        // A veil without its popup would cover the whole program.
        veil->close();
        veilSlot = outerVeil;
        throw;
    }
    // Filled before exec(), since the popup's buttons close it through this slot while exec()
    // runs.
    dialogSlot = dialog;
    fitPopupToScreen(*dialog, screen);
    const int result = dialog->exec();

    // A handler using closePopup has closed the veil already; a dialog that ended by itself leaves
    // that to this line.
    if (veil && veil->isVisible())
        veil->close();
    // The slot is given back if it is empty or still holds this popup's veil. Another veil put
    // there in the meantime is left alone.
    if (!veilSlot || veilSlot == veil)
        veilSlot = outerVeil;
    return result;
}

// Closing the dialog makes exec() return, but not before the calling handler is done, so the slot
// still holds this popup's veil on the next step. Empty slots are skipped, which makes a second
// call harmless.
void closePopup(QPointer<popupWindow>& dialogSlot, QPointer<fadedBackgroundScreen>& veilSlot)
{
    if (dialogSlot)
        dialogSlot->close();
    if (veilSlot)
        veilSlot->close();
}

namespace kit {

QLabel* popupLine(const QString& text, int px, int weight, int height, Qt::Alignment align,
                  const QString& name)
{
    QLabel* label = textLabel(text, px, weight);
    label->setFixedHeight(height);
    label->setAlignment(align | Qt::AlignVCenter);
    label->setObjectName(name);
    return label;
}

button* popupButton(const QString& text, const QString& colour, const QString& name,
                    std::function<void()> onClick)
{
    auto* b = new button(text, colour);
    b->setObjectName(name);
    if (onClick)
        QObject::connect(b, &QPushButton::clicked, b, [f = std::move(onClick)] { f(); });
    return b;
}

int openPopupGrid(gridLayout* grid)
{
    grid->addItem(fixedSpace(kPopupCornerWidth, kPopupCornerHeight), 0, 0);
    return 1;
}

void closePopupGrid(gridLayout* grid, int row)
{
    grid->addItem(fixedSpace(kPopupCornerWidth, kPopupCornerHeight), row, 2);
}

} // namespace kit
