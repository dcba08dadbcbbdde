/*
 * Builds the results screen of the add-instrument dialog and carries the search's answers,
 * refusals and time-out to the main window. buildResultsScreen leaves pointers to the arrows, the
 * pages and the parts of each card in MainWindow, and clearCard and resultCardInner reach the
 * cards through them later. Cards are numbered from 1 while the autodetectCards array counts from
 * 0. A card is taken when its instrument has a value, whatever its labels show. answerTo ties each
 * probe to the pass that started it, so answers are checked against the window's current pass
 * before they count.
 */
#include "management/addDialog.h"

#include "app/mainwindow.h"
#include "app/stackedWidget.h"
#include "errors/errorLog.h"
#include "link/autodetectThread.h"
#include "management/connectRules.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>

namespace adddialog {

namespace {

// Room for "/dev/ttyUSB10" and a little more; the dialog keeps its size for longer names.
constexpr int kPortChars = 18;

constexpr int kCardGap = 30;
constexpr int kArrowIconSize = 30;
constexpr int kArrowWidth = 40;
constexpr int kCardPictureWidth = 260;
constexpr int kCardPictureHeight = 180;
// A card's value is cut in the middle beyond this width (a long port path); Save still
// registers the whole of it.
constexpr int kCardValueMaxWidth = 220;

QString arrowStyle()
{
    return QStringLiteral("QPushButton { background-color: white; border: none; "
                          "border-radius: 0px; min-width: 24px; min-height: 0px; padding: 0px; }");
}

// Starts disabled, since the cards of a new dialog are all empty and there is nothing to page to
// yet.
QPushButton* arrowButton(const QString& picture, const QString& objectName)
{
    auto* arrow = new QPushButton;
    arrow->setObjectName(objectName);
    arrow->setStyleSheet(arrowStyle());
    arrow->setFixedWidth(kArrowWidth);
    arrow->setCursor(Qt::PointingHandCursor);
    setArrow(arrow, false, picture);
    return arrow;
}

QLabel* cardText(const QString& text)
{
    return kit::textLabel(text, 14, 400);
}

// Card N: the picture on top and the four rows of name and value inside the framed inner widget.
results_widget* makeCard(MainWindow& w, int card)
{
    // A reference, so the pointers set below land in the window's own entry: card 3 fills
    // autodetectCards[2].
    MainWindow::ResultCardWidgets& c = w.autodetectCards[size_t(card - 1)];
    // A new dialog's cards start free, whatever the last dialog's held.
    c.instrument.reset();
    // The card gets a plain pointer to the window's host, so the host has to exist before this
    // screen is built.
    auto* outer = new results_widget(w.resultsCardHost_.get(), card);
    outer->setObjectName(QStringLiteral("autodetect_inst%1_Widget").arg(card));
    auto* outerGrid = new gridLayout(outer);

    QWidget* inner = kit::panel(QStringLiteral("inst%1_widget_inner").arg(card), {},
                                QStringLiteral("border: 1px solid gray;"));
    outerGrid->addWidget(inner, 0, 0);
    auto* grid = new gridLayout(inner);
    grid->setContentsMargins(14, 10, 14, 14);

    auto* picture = new QLabel;
    picture->setObjectName(QStringLiteral("autodetect_inst%1_Img").arg(card));
    picture->setFixedSize(kCardPictureWidth, kCardPictureHeight);
    picture->setAlignment(Qt::AlignCenter);
    picture->setStyleSheet(QStringLiteral("QLabel { background-color: white; border: none; }"));
    picture->setPixmap(QPixmap(kit::imagePath(QStringLiteral("blank.png"))));
    grid->addWidget(picture, 0, 0, 1, 2, Qt::AlignHCenter);
    grid->addItem(kit::fixedSpace(10, 8), 1, 0);

    // Each caption goes with the address of the window's pointer that will hold its value label.
    // names runs parallel to this list, so both must keep the same length and order. For card 2
    // and i = 1 the label becomes autodetect_inst2_SN_LE.
    const QList<std::pair<QString, QPointer<QLabel>*>> rows = {
        {QStringLiteral("Model: "), &c.model_LE},
        {QStringLiteral("Serial #: "), &c.SN_LE},
        {QStringLiteral("Firmware Version: "), &c.FV_LE},
        {QStringLiteral("Comport: "), &c.comport_LE}};
    const QStringList names = {QStringLiteral("model_LE"), QStringLiteral("SN_LE"),
                               QStringLiteral("FV_LE"), QStringLiteral("comport_LE")};
    for (int i = 0; i < int(rows.size()); ++i) {
        auto* value = new elidingLabel(QString(), kCardValueMaxWidth);
        // Plain text keeps Qt from reading markup into a value that comes from an instrument or a
        // port name.
        value->setTextFormat(Qt::PlainText);
        value->setStyleSheet(kit::textStyle(14, 400));
        value->setObjectName(QStringLiteral("autodetect_inst%1_%2").arg(card).arg(names[i]));
        value->setMinimumWidth(110);
        // Grid rows 0 and 1 hold the picture and the gap below it, so the four values take rows 2
        // to 5.
        grid->addWidget(cardText(rows[i].first), 2 + i, 0, Qt::AlignLeft);
        grid->addWidget(value, 2 + i, 1, Qt::AlignLeft);
        *rows[i].second = value;
    }
    grid->setColumnStretch(1, 1);

    c.Img = picture;
    c.widget_inner = inner;
    c.Widget = outer;
    return outer;
}

// Puts firstCard and the card after it side by side: 1 gives page 1 with cards 1 and 2, 3 gives
// page 2 with cards 3 and 4. The expanding spacers in the outer columns keep the pair centred.
QWidget* cardPage(MainWindow& w, int firstCard)
{
    QWidget* page = kit::panel(QStringLiteral("resultsPage%1").arg(firstCard == 1 ? 1 : 2),
                               QStringLiteral("white"));
    auto* grid = new gridLayout(page);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 0);
    grid->addWidget(makeCard(w, firstCard), 0, 1, Qt::AlignTop);
    grid->addItem(kit::fixedSpace(kCardGap, 10), 0, 2);
    grid->addWidget(makeCard(w, firstCard + 1), 0, 3, Qt::AlignTop);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 4);
    return page;
}

} // namespace

MyQComboBox* choiceList(const QStringList& items)
{
    auto* list = new MyQComboBox;
    list->addItems(items);
    // The alignment is stored on each item, so an item added after this loop needs its own.
    for (int i = 0; i < list->count(); ++i)
        list->setItemData(i, Qt::AlignCenter, Qt::TextAlignmentRole);
    list->setMinimumWidth(220);
    list->setMinimumHeight(32);
    return list;
}

MyQComboBox* portList()
{
    MyQComboBox* list = choiceList(kit::portChoices());
    list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    list->setMinimumContentsLength(kPortChars);
    // Only the open list is widened to its longest entry; the closed field keeps the width set by
    // kPortChars. The entries must already be in the list here, as the width is measured from
    // them.
    list->view()->setMinimumWidth(list->view()->sizeHintForColumn(0) + 24);
    return list;
}

QWidget* buildResultsScreen(MainWindow& w)
{
    QWidget* screen = kit::panel(QStringLiteral("resultsScreen"), QStringLiteral("white"));
    auto* grid = new gridLayout(screen);
    grid->addItem(kit::fixedSpace(30, 36), 0, 0);
    grid->addWidget(kit::textLabel(QStringLiteral("Select Instrument:"), 24, 600), 1, 1,
                    Qt::AlignHCenter);
    grid->addItem(kit::fixedSpace(10, 24), 2, 1);

    auto* row = new QWidget;
    auto* rowGrid = new gridLayout(row);
    w.autodetect_leftArrowBtn = arrowButton(QStringLiteral("arrowLeft_disabled.png"),
                                            QStringLiteral("autodetect_leftArrowBtn"));
    w.autodetect_rightArrowBtn = arrowButton(QStringLiteral("arrowRight_disabled.png"),
                                             QStringLiteral("autodetect_rightArrowBtn"));
    auto* cards = new autodetectResultsWidget;
    cards->setContentsMargins(0, 0, 0, 0);
    w.resultsWidget = cards;
    // cardForAnswer fills the lowest free card first, so cards 1 and 2 belong on the first page
    // and 3 and 4 on the second.
    cards->addWidget(cardPage(w, 1));
    cards->addWidget(cardPage(w, 3));
    cards->setScreen1();
    rowGrid->addWidget(w.autodetect_leftArrowBtn, 0, 0, Qt::AlignVCenter);
    rowGrid->addItem(kit::fixedSpace(10, 10), 0, 1);
    rowGrid->addWidget(cards, 0, 2);
    rowGrid->addItem(kit::fixedSpace(10, 10), 0, 3);
    rowGrid->addWidget(w.autodetect_rightArrowBtn, 0, 4, Qt::AlignVCenter);
    rowGrid->setColumnStretch(2, 1);
    grid->addWidget(row, 3, 1);
    grid->addItem(new QSpacerItem(10, 10, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 1);

    auto* close = new ::button(QStringLiteral("Close"), QStringLiteral("white"));
    auto* save = new ::button(QStringLiteral("Save"), QStringLiteral("blue"));
    save->setObjectName(QStringLiteral("resultsSave_Btn"));
    // Qt drops these connections when the button or the window is destroyed, so building the
    // screen again for a new dialog leaves no old button wired to the window.
    QObject::connect(close, &QPushButton::clicked, &w, &MainWindow::cancelNewInstrument);
    QObject::connect(save, &QPushButton::clicked, &w, &MainWindow::saveAutodetectInstruments);
    QObject::connect(w.autodetect_leftArrowBtn, &QPushButton::clicked, &w,
                     &MainWindow::autodetect_scrollLeft);
    QObject::connect(w.autodetect_rightArrowBtn, &QPushButton::clicked, &w,
                     &MainWindow::autodetect_scrollRight);
    grid->addItem(kit::fixedSpace(10, 20), 5, 1);
    grid->addLayout(new buttonLayout({close, save}), 6, 1);
    grid->addItem(kit::fixedSpace(30, 30), 7, 2);
    grid->setColumnStretch(1, 1);
    return screen;
}

// The picture is not derived from enabled: the caller must pass the one that matches, such as the
// "_disabled" picture with false. A null arrow is ignored.
void setArrow(QPushButton* arrow, bool enabled, const QString& picture)
{
    if (!arrow)
        return;
    arrow->setEnabled(enabled);
    arrow->setIcon(QIcon(kit::imagePath(picture)));
    arrow->setIconSize(QSize(kArrowIconSize, kArrowIconSize));
}

// The object name is what reportPermissionDenied searches by, so a label made without it would
// stay hidden. Several screens can each have their own label under the same name.
QLabel* permissionAdviceLabel()
{
    QLabel* advice = kit::textLabel(QString(), 14, 600, QString::fromLatin1(kit::red));
    advice->setObjectName(kPermissionAdviceName);
    advice->setAlignment(Qt::AlignCenter);
    advice->setWordWrap(true);
    advice->hide();
    return advice;
}

void reportPermissionDenied(MainWindow& window, const QString& port)
{
    // Passing both values in one arg() call keeps a '%' followed by a digit in the first text from
    // being taken for a placeholder of the second.
    const QString line = QStringLiteral("%1 (%2)").arg(kPermissionAdvice, port);
    // Logged before the dialog is looked at, so the refusal is on record even when no dialog is
    // open. The port appears twice in the entry, once as the port that failed to open and once at
    // the end of the advice.
    record(Recording::Logged,
           errorText(TesselError(kind::PermissionError,
                                 QStringLiteral("could not open port %1: %2").arg(port, line))));
    if (!window.newInstPopupLayout)
        return;
    // The search goes through nested children too, so every screen's label gets the text. A second
    // refused port replaces the first in the labels, while the log keeps both.
    for (QLabel* advice : window.newInstPopupLayout->findChildren<QLabel*>(kPermissionAdviceName)) {
        advice->setText(line);
        advice->show();
    }
}

void answerTo(MainWindow& window, autodetectThread* probe, const QStringList& ports, int pass)
{
    // The port list and the pass number are copied as they are now, but the window is held by
    // reference and must outlive the probe.
    QObject::connect(probe, &autodetectThread::notBusy, probe, [&window, probe, ports, pass] {
        // With pass 2 captured and the window already at 3, the answer ends here and neither the
        // advice nor a card changes.
        if (pass != window.autodetectPass)
            return;
        // A refused port gets its advice as an extra: the result handler below still runs and sees
        // it as a failed probe through errorFlag.
        if (probe->errorFlag && probe->permissionDenied)
            reportPermissionDenied(window, probe->comport);
        window.autoDetectResult(probe->comport, ports, probe->serialNo, probe->firmwareVersion,
                                probe->sensorModel, probe->errorFlag, probe->detailedResponse);
    });
}

void armAbortTimer(MainWindow& window)
{
    QTimer* timer = window.abortAutodetectTimer;
    if (!timer)
        return;
    // The timer can be armed more than once. Without UniqueConnection each arming would add a
    // connection, and one time-out would then call abortAutodetect several times. Qt supports this
    // check for member functions, not for lambdas, so the slot must stay a member.
    QObject::connect(timer, &QTimer::timeout, &window, &MainWindow::abortAutodetect,
                     Qt::UniqueConnection);
    timer->setSingleShot(true);
    // Starting a running timer restarts it, so a new arming gets the full time rather than what
    // was left.
    timer->start(kAbortAutodetectMs);
}

// card must be 1 to 4. The widgets may be gone with their dialog, so each pointer is tested before
// use.
void clearCard(MainWindow& window, int card)
{
    MainWindow::ResultCardWidgets& c = window.autodetectCards[size_t(card - 1)];
    for (QLabel* value : {c.model_LE.data(), c.SN_LE.data(), c.FV_LE.data(), c.comport_LE.data()})
        if (value)
            value->clear();
    if (c.Img)
        c.Img->setPixmap(QPixmap(kit::imagePath(QStringLiteral("blank.png"))));
    // Done whether or not the widgets still exist, because this alone makes the card free for
    // cardFilled.
    c.instrument.reset();
}

bool cardFilled(const MainWindow& window, int card)
{
    return window.autodetectCards[size_t(card - 1)].instrument.has_value();
}

} // namespace adddialog

void windowResultCards::setResultsIndexSelected(int instIndex)
{
    window_.resultsIndexSelected = instIndex;
}

QWidget* windowResultCards::resultCardInner(int instIndex) const
{
    // Numbers outside 1 to kResultCards give null, and so can a card that has not been built, so
    // the caller has to test the result.
    if (instIndex < 1 || instIndex > kResultCards)
        return nullptr;
    return window_.autodetectCards[size_t(instIndex - 1)].widget_inner;
}
