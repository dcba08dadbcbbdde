#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QScrollArea>
#include <QSize>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

class QSpacerItem;
class QWheelEvent;

// The look every screen shares.
namespace kit {

inline constexpr char menuBlue[] = "#0055A3";
inline constexpr char primaryBlue[] = "#0081E3";
inline constexpr char lightBlue[] = "#26C1FF"; // the button colour callers name "green"
inline constexpr char green[] = "#33B278";
inline constexpr char red[] = "#F05461";
inline constexpr char grey[] = "#B0B2B2";
inline constexpr char pageBackground[] = "#EEEEEE";
inline constexpr char filler[] = "#DEDEDE";
inline constexpr char veilColour[] = "#8CBFD6";
inline constexpr char shadowColour[] = "#AAAAAA";
inline constexpr char selectedCardColour[] = "#009ADC";
inline constexpr char fontFamily[] = "'Open Sans', sans-serif";

inline constexpr double kVeilOpacity = 0.6;
// The veil leaves the height of a task bar free, so that a maximised veil and a plain one cover
// the same working area.
inline constexpr int kTaskBarHeight = 48;
// A popup keeps this much of the veil around it, so that it never touches the screen's edge.
inline constexpr int kPopupScreenMargin = 24;

// A picture of the program folder's "Images", by file name (a leading "/" is allowed, as the
// callers' picture lists carry one). A picture missing there is taken from the copy built into
// the program, so a deleted file costs no icon.
QString imagePath(const QString& name);

// "popup.stylesheet" of the program folder, read afresh; when it cannot be read, the copy built
// into the program, and the failure goes to the log once.
QString readPopupStyleSheet();

// A gap of exactly this size: the screens' spacing is made of explicit spacers.
QSpacerItem* fixedSpace(int width, int height);

// The style sheet of plain text in the kit's font: px and weight, in colour, borderless, on white
// (popups and cards are white). extra goes into the same rule (a padding, a rule below, another
// background).
QString textStyle(int px, int weight, const QString& colour = QStringLiteral("black"),
                  const QString& extra = {});
// A label in that style. Its text is plain: names and messages from files or an instrument are
// never read as markup.
QLabel* textLabel(const QString& text, int px, int weight,
                  const QString& colour = QStringLiteral("black"), const QString& extra = {});

// A plain widget that paints its own background. The rule is by objectName, so the colour fills
// the panel and not every widget inside it; an empty colour paints none (a panel that is only
// framed). extra goes into the rule (a border, a rule below).
QWidget* panel(const QString& name, const QString& colour, const QString& extra = {});
// The same for a widget that exists already (a page that is its own panel).
void makePanel(QWidget& widget, const QString& name, const QString& colour,
               const QString& extra = {});

// The choices of every port list: "- Select -", then every port the system lists now.
QStringList portChoices();
// Fills list with portChoices() afresh, each centred as in every list of the kit.
void setPortChoices(QComboBox& list);

} // namespace kit

// Registers the Open Sans faces built into the program and makes Open Sans the application's
// default family, so that text outside any style sheet (tooltips, the tray menu) matches the
// screens. Call once, after the application object exists. Returns the number of faces added.
int registerFonts();

class headerLabel : public QLabel {
    Q_OBJECT
public:
    explicit headerLabel(const QString& text, QWidget* parent = nullptr);
};

class settingsCategoryLabel : public QLabel {
    Q_OBJECT
public:
    // The padding size is the screen's standard padding; the title looks the same at every width.
    settingsCategoryLabel(const QString& text, const QString& paddingSize,
                          QWidget* parent = nullptr);
};

class settingsSubCategoryLabel : public QLabel {
    Q_OBJECT
public:
    explicit settingsSubCategoryLabel(const QString& text, QWidget* parent = nullptr);
};

class instructionLabel : public QLabel {
    Q_OBJECT
public:
    // Guide instructions are always drawn in the primary blue; the colour is accepted so that
    // callers naming one still build.
    explicit instructionLabel(const QString& text, const QString& colour = QStringLiteral("black"),
                              QWidget* parent = nullptr);
};

// A value that may be longer than its cell (a folder, a port's device path). It asks for the
// width of its text up to widest and never for less than its minimum width (widest 0: its
// minimum width only, the layout gives the rest). What does not fit is shown with its middle
// (or another part, setElideMode) elided and whole in the tooltip; text() stays whole for
// whoever reads it back.
class elidingLabel : public QLabel {
    Q_OBJECT
public:
    explicit elidingLabel(const QString& text = {}, int widest = 0, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void setElideMode(Qt::TextElideMode mode) { elideMode_ = mode; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString shownText() const;
    int widest_;
    Qt::TextElideMode elideMode_ = Qt::ElideMiddle;
};

// A reading on an instrument page: centred over a grey rule, elided when it is too long.
class readingLabel : public elidingLabel {
    Q_OBJECT
public:
    explicit readingLabel(const QString& text, QWidget* parent = nullptr);
};

class varLabel : public QLabel {
    Q_OBJECT
public:
    explicit varLabel(const QString& text, QWidget* parent = nullptr);
    // While its row is edited the underline turns white, which on the white page hides it.
    void setEditing(bool editing);
    bool isEditing() const { return editing_; }

private:
    bool editing_ = false;
};

class button : public QPushButton {
    Q_OBJECT
public:
    // colour: "blue", "green" (a light blue), "red", "white" (outlined) or any style-sheet colour.
    button(const QString& text, const QString& colour, QWidget* parent = nullptr);
    static QString styleFor(const QString& colour);

protected:
    bool event(QEvent* event) override;
};

class greenButton : public QPushButton {
    Q_OBJECT
public:
    // Buttons that never stop pass an empty stop text.
    greenButton(const QString& startText, const QString& stopText, QWidget* parent = nullptr);
    void setToStart();
    void setToStop();
    bool showsStop() const { return stopped_; }

    QString startText;
    QString stopText;

protected:
    void changeEvent(QEvent* event) override;

private:
    bool stopped_ = false;
};

class toolButton : public QPushButton {
    Q_OBJECT
public:
    // size "small" gives a 20 px icon, anything else 24 px.
    toolButton(const QString& iconFile, const QString& toolTip, const QString& size,
               QWidget* parent = nullptr);
};

class collapseButton : public QPushButton {
    Q_OBJECT
public:
    explicit collapseButton(QWidget* parent = nullptr);
    // Flips the arrow; hiding the section's rows is the caller's part.
    void change();

    bool collapsed = false;
};

class colorButton : public QPushButton {
    Q_OBJECT
public:
    explicit colorButton(const QString& iconFile, QWidget* parent = nullptr);
};

// A list that shows its text centred and cannot be typed into, and that the mouse wheel changes
// only once the user has chosen it (click or Tab), so scrolling past never alters a setting.
class MyQComboBox : public QComboBox {
    Q_OBJECT
public:
    // An unfocused wheel turn goes to scrollWidget; without one it is dropped.
    explicit MyQComboBox(QWidget* scrollWidget = nullptr, QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> scrollWidget_;
};

// The translucent veil under every popup.
class fadedBackgroundScreen : public QMainWindow {
    Q_OBJECT
public:
    fadedBackgroundScreen(int screenWidth, int screenHeight, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// The frameless modal dialog of every popup. Escape is swallowed: a popup is left through its
// own buttons only.
class popupWindow : public QDialog {
    Q_OBJECT
public:
    explicit popupWindow(QLayout* layout, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Spacing and margins 0: every gap on a screen is an explicit spacer.
class gridLayout : public QGridLayout {
    Q_OBJECT
public:
    explicit gridLayout(QWidget* parent = nullptr);
};

// Scrolls by wheel and keyboard only; no scroll bars.
class scrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit scrollArea(QWidget* widget, QWidget* parent = nullptr);

protected:
    // Tab brings the next field into view; focus that only moves on because the focused widget
    // was hidden or disabled leaves the content where the user scrolled it.
    bool focusNextPrevChild(bool next) override;
};

class shadow : public QGraphicsDropShadowEffect {
    Q_OBJECT
public:
    shadow(qreal blurRadius, qreal xOffset, qreal yOffset, QObject* parent = nullptr);
};

// The kit's shadow under a card whose contents change while it is shown (the header's clock,
// the dashboard's Status card). A graphics effect renders its whole widget off-screen and blurs
// it again whenever any child repaints; this one is a sibling stacked under the card that
// paints a shadow rendered once per card size, so a changing reading repaints only itself.
// It follows the card's geometry and visibility and goes with it.
class shadowCaster : public QWidget {
    Q_OBJECT
public:
    shadowCaster(QWidget* card, qreal blurRadius, qreal xOffset, qreal yOffset);
    // The image it paints, for a card of this size; the card's own rectangle lies at margin().
    QImage render(QSize cardSize) const;
    int margin() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    QPointer<QWidget> card_;
    qreal blurRadius_;
    QPointF offset_;
    // The picture's four sides around the card's rectangle, which the picture holds plain white:
    // a whole picture of a screen-wide card would be megabytes of white kept for the program's
    // life.
    struct Side {
        QPoint at;
        QImage image;
    };
    std::array<Side, 4> sides_;
    QSize cachedFor_;
};

// The place in a layout of a label whose text changes at every poll or tick (a reading, the
// clock). A label's new text makes the layouts of every widget above it run again, the whole
// window's at the top, even when the new text is as wide as the old; held here, the label fills
// this widget and the layouts above run only when the label's size hints change. The label
// keeps its own size limits and policy, which this widget takes over once, as it is made.
class labelSlot : public QWidget {
    Q_OBJECT
public:
    explicit labelSlot(QLabel* label, QWidget* parent = nullptr);
    QLabel* label() const { return label_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The layouts above learn of a change of the label's hints, and only then.
    void followHints();

    // All that the hints of a label of one plain line come from: its text's extent in its font
    // and its own settings. Equal extents mean equal hints, and the extent lays the text out
    // once, where the label's own hints lay it out three times over.
    struct LineExtent {
        QSize text;
        QFont font;
        QMargins contents;
        int margin = 0;
        int indent = 0;
        int frameWidth = 0;
        int alignment = 0;
        QSize minimum;
        QSizePolicy policy;
        bool operator==(const LineExtent&) const = default;
    };
    // None for a label whose hints depend on more (rich text, word wrap, a picture, a buddy).
    static std::optional<LineExtent> lineExtentOf(const QLabel& label);

    QLabel* label_;
    QSize hint_;
    QSize minimumHint_;
    std::optional<LineExtent> extent_;
};

// A label whose text changes at every poll or tick, over a style sheet whose background covers
// it whole (a reading in a table cell, the clock). A style sheet's background is painted as if
// it might let what lies under the label show, so every widget under it, up to the window, is
// painted again for each new text; this one paints that background itself and is taken for what
// it is, opaque: a new text repaints the label alone, in the same pixels.
class liveLabel : public QLabel {
    Q_OBJECT
public:
    explicit liveLabel(const QString& text = {}, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// One row of buttons, centred, with exactly kButtonGap between neighbours.
class buttonLayout : public gridLayout {
    Q_OBJECT
public:
    static constexpr int kButtonGap = 50;
    explicit buttonLayout(const QList<QPushButton*>& buttons, QWidget* parent = nullptr);
};

class SVcheckbox : public QCheckBox {
    Q_OBJECT
public:
    explicit SVcheckbox(const QString& text, QWidget* parent = nullptr);
};

// The owner of the autodetect result cards (the main window): which card is selected, and the
// framed inner widget of each card (inst<N>_widget_inner).
class resultsCardHost {
public:
    virtual ~resultsCardHost() = default;
    virtual void setResultsIndexSelected(int instIndex) = 0;
    virtual QWidget* resultCardInner(int instIndex) const = 0; // instIndex 1 to 4
};

inline constexpr int kResultCards = 4;

// Makes card instIndex the selected one: the host's selection and the four frames' borders.
void selectResultCard(resultsCardHost& host, int instIndex);

// One autodetect result card; a click on it selects it.
class results_widget : public QWidget {
    Q_OBJECT
public:
    results_widget(resultsCardHost* host, int instIndex, QWidget* parent = nullptr);
    int instIndex() const { return instIndex_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    resultsCardHost* host_;
    int instIndex_;
};

// The popup pattern. The caller has built the popup's content on a gridLayout; runPopup shows a
// veil over the screen, keeps it in veilSlot (the main window's one veil attribute), and runs a
// popupWindow holding the layout modally, kept in dialogSlot for the popup's own handlers. It
// returns when the dialog has closed. screen is the desktop's size; an empty size takes the
// primary screen's.
int runPopup(QPointer<fadedBackgroundScreen>& veilSlot, QPointer<popupWindow>& dialogSlot,
             QLayout* layout, QSize screen = {});
// Where a popup may lie on a desktop of this size: the veil's area less the kit's margin.
QRect popupArea(QSize screen);
// Centres the dialog in popupArea; a dialog taller or wider than the area gets the area's size
// and its content scrolls inside it, with scroll bars shown as needed.
void fitPopupToScreen(popupWindow& dialog, QSize screen);
// The close half, for a popup's own handlers: the dialog, then the veil the slot holds now.
void closePopup(QPointer<popupWindow>& dialogSlot, QPointer<fadedBackgroundScreen>& veilSlot);

// The pieces every popup of the kit's look is made of.
namespace kit {

inline constexpr int kPopupCornerWidth = 150;
inline constexpr int kPopupCornerHeight = 50;

// A line of a popup: a text label of a fixed height, vertically centred, named for the tests.
QLabel* popupLine(const QString& text, int px, int weight, int height, Qt::Alignment align,
                  const QString& name);
// A popup's button, named, running onClick when pressed (none: a button that only shows).
button* popupButton(const QString& text, const QString& colour, const QString& name,
                    std::function<void()> onClick);
// The corners round a popup's content column: openPopupGrid returns the first free row,
// closePopupGrid takes the row after the last one used.
int openPopupGrid(gridLayout* grid);
void closePopupGrid(gridLayout* grid, int row);

} // namespace kit
