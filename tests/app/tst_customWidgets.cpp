#include "app/customWidgets.h"
#include "errors/errorLog.h"
#include "link/serialLine.h"
#include "records/directories.h"
#include "support/savedInstruments.h"
#include "support/screens.h"
#include "support/testHome.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtTest>
#include <array>
#include <functional>

namespace {

// Compares red, green and blue separately and ignores alpha. With the default tolerance of 6, a
// grey of 128 matches 134 but not 135; callers pass a larger tolerance where smoothing blends the
// colour with its neighbour.
bool near(const QColor& a, const QColor& b, int tolerance = 6)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// Builds one wheel notch towards the user over the middle of the target: an angle delta of -120 is
// one standard step, so a combo box that accepts it moves on by one entry. The event is only built
// here; the caller sends it.
QWheelEvent wheelDown(QWidget& target)
{
    const QPointF inside(target.width() / 2.0, target.height() / 2.0);
    return QWheelEvent(inside, target.mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
}

// The main window's part in result-card selection, with four plain frames as the cards' insides.
class cardHost : public resultsCardHost {
public:
    cardHost()
    {
        for (int i = 0; i < kResultCards; ++i) {
            // Cards are numbered from 1 while the arrays count from 0, so cards[2] is card 3. The
            // window is the parent and owns the cards; the arrays only point at them.
            cards[i] = new results_widget(this, i + 1, &window);
            auto* layout = new QVBoxLayout(cards[i]);
            // Without margins the inner frame fills its card, so a point inside the frame has the
            // same coordinates in both.
            layout->setContentsMargins(0, 0, 0, 0);
            inner[i] = new QWidget(cards[i]);
            inner[i]->setFixedSize(120, 80);
            layout->addWidget(inner[i]);
            // A step of 130 px for frames 120 px wide leaves 10 px between neighbours, so no card
            // covers another's border.
            cards[i]->move(i * 130, 0);
        }
        window.resize(kResultCards * 130, 90);
        window.setStyleSheet(QStringLiteral("background-color: white;"));
    }
    void setResultsIndexSelected(int instIndex) override { selected = instIndex; }
    // Takes the 1-based card number without a range check, so callers must stay within 1 to
    // kResultCards.
    QWidget* resultCardInner(int instIndex) const override { return inner[instIndex - 1]; }

    QWidget window;
    std::array<results_widget*, kResultCards> cards{};
    std::array<QWidget*, kResultCards> inner{};
    // Zero is no card's number, so it stands for nothing selected yet.
    int selected = 0;
};

} // namespace

class tst_customWidgets : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void escapeIsSwallowedByPopups();
    void escapeClosesABareVeil();
    void innerPopupHandsTheVeilSlotBack();
    void popupFitsTheScreen_data();
    void popupFitsTheScreen();
    void shadowCasterFollowsItsCard();
    void labelSlotLaysOutForNewHintsOnly_data();
    void labelSlotLaysOutForNewHintsOnly();
    void liveLabelRepaintsItselfAlone_data();
    void liveLabelRepaintsItselfAlone();
    void popupStyleSheet_data();
    void popupStyleSheet();

    void comboWheelNeedsFocus_data();
    void comboWheelNeedsFocus();
    void comboWheelGoesToItsScrollWidget();
    void comboClickOnTextKeepsListOpen();
    void scrollFollowsTabOnly_data();
    void scrollFollowsTabOnly();

    void buttonLayoutSpacing_data();
    void buttonLayoutSpacing();

    void resultCardSelection();

    void instructionLabelIsAlwaysBlue_data();
    void instructionLabelIsAlwaysBlue();
    void buttonColours_data();
    void buttonColours();
    void greenButtonLooks_data();
    void greenButtonLooks();
    void collapseButtonSwapsArrows();

    void imagePath_data();
    void imagePath();
    void openSansIsRegistered();

    void elidingLabelWidth_data();
    void elidingLabelWidth();
    void elidingLabelToolTipOnlyWhenCut_data();
    void elidingLabelToolTipOnlyWhenCut();
    void panelPaintsItselfNotItsChildren();
    void refreshedPortListMatchesANewOne();

private:
    // Supplies the paths the tests change files under, and reads the error log back as lines.
    TestHome home_;
    // A failed check inside a modal popup would leave it open and the test waiting for ever.
    QTimer watchdog_;
};

void tst_customWidgets::initTestCase()
{
    watchdog_.setSingleShot(true);
    watchdog_.setInterval(10000);
    // Closing the leftover popups and veils ends their nested event loops, so a stuck test goes on
    // to its checks and fails there instead of hanging. Other top-level windows are left alone.
    connect(&watchdog_, &QTimer::timeout, this, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<popupWindow*>(w) || qobject_cast<fadedBackgroundScreen*>(w))
                w->close();
    });
    // A failed check in this slot makes Qt Test skip all the tests, so none of them runs on a
    // half-prepared home folder.
    QVERIFY(home_.isValid());
    setUpErrorLog();
    QVERIFY(installProgramData());
}

// The result of removing the log is ignored, since a test that logged nothing leaves no file to
// remove. A failure to renew the program folder, by contrast, keeps the test from running.
void tst_customWidgets::init()
{
    // Each test starts from a freshly installed folder, whatever the last one removed.
    QFile::remove(home_.filePath(QStringLiteral("errorLog.log")));
    QVERIFY(freshProgramFolder(home_));
    // Starting a running timer restarts it, so every data row gets the full 10 seconds and not
    // what the previous one left over.
    watchdog_.start();
}

// Sends Escape and then Return to an open popup: Escape must leave it open, and Return must close
// it through the default button. A failed QVERIFY inside the lambda leaves only the lambda, so
// what is seen there is stored and checked again after runPopup.
void tst_customWidgets::escapeIsSwallowedByPopups()
{
    QPointer<fadedBackgroundScreen> veilSlot;
    QPointer<popupWindow> dialogSlot;
    auto* layout = new gridLayout;
    auto* close = new button(QStringLiteral("Close"), QStringLiteral("white"));
    close->setDefault(true);
    layout->addWidget(close, 0, 0);
    connect(close, &QPushButton::clicked, this, [&] { closePopup(dialogSlot, veilSlot); });
    QSignalSpy clicks(close, &QPushButton::clicked);

    bool openAfterEscape = false;
    // closePopup may change veilSlot, so a second pointer watches the veil itself. An empty slot
    // alone would not show that the window was destroyed.
    QPointer<fadedBackgroundScreen> veilSeen;
    whenModal([&] {
        QVERIFY(dialogSlot && veilSlot);
        veilSeen = veilSlot;
        QVERIFY(veilSlot->isVisible());
        QCOMPARE(veilSlot->windowOpacity(), kit::kVeilOpacity);
        QTest::keyClick(dialogSlot, Qt::Key_Escape);
        // Lets a close that Escape may have queued take effect before visibility is read;
        // otherwise the popup could look open only because the event was still waiting.
        QCoreApplication::processEvents();
        openAfterEscape = dialogSlot && dialogSlot->isVisible();
        // Return still presses the default button, as in any dialog.
        QTest::keyClick(dialogSlot, Qt::Key_Return);
    });
    // This call blocks until the popup is closed, so the steps above had to be queued first.
    runPopup(veilSlot, dialogSlot, layout, QSize(1366, 768));

    QVERIFY(openAfterEscape);
    // Exactly one click shows that Return pressed the button and that Escape did not.
    QCOMPARE(clicks.count(), 1);
    // The windows may be deleted later from the event loop, so these checks wait for the pointers
    // to turn null instead of testing them once.
    QTRY_VERIFY(!dialogSlot);
    QTRY_VERIFY(!veilSeen);
    QVERIFY(!veilSlot);
}

void tst_customWidgets::escapeClosesABareVeil()
{
    // Nothing here deletes the veil. The QPointer turning null at the end is the proof that
    // closing it also destroys it.
    QPointer<fadedBackgroundScreen> veil = new fadedBackgroundScreen(1366, 768);
    QCOMPARE(veil->geometry(), QRect(0, 0, 1366, 768 - kit::kTaskBarHeight));
    veil->show();
    QVERIFY(QTest::qWaitForWindowExposed(veil));
    // Return goes first, while the veil is still there to show that it ignores other keys; after
    // Escape there would be nothing left to test.
    QTest::keyClick(veil, Qt::Key_Return);
    QVERIFY(veil->isVisible());
    QTest::keyClick(veil, Qt::Key_Escape);
    QTRY_VERIFY(!veil);
}

// An error popup over an open guide: closing the inner one must leave the guide's veil reachable,
// or the guide's own close handler cannot take its veil away and the program stays covered.
void tst_customWidgets::innerPopupHandsTheVeilSlotBack()
{
    QPointer<fadedBackgroundScreen> veilSlot;
    QPointer<popupWindow> outerDialog;
    QPointer<popupWindow> innerDialog;
    QPointer<fadedBackgroundScreen> outerVeil;
    QPointer<fadedBackgroundScreen> innerVeil;
    bool slotHeldOuterAgain = false;

    whenModal([&] {
        // Has to be saved before the inner popup opens, because runPopup then puts the inner veil
        // into the same slot.
        outerVeil = veilSlot;
        whenModal([&] {
            innerVeil = veilSlot;
            closePopup(innerDialog, veilSlot);
        });
        // Blocks inside the outer popup's own event loop until the step queued just above closes
        // the inner popup. The next line therefore sees the slot exactly as the inner popup left
        // it.
        runPopup(veilSlot, innerDialog, new gridLayout, QSize(800, 600));
        slotHeldOuterAgain = veilSlot == outerVeil && outerVeil && outerVeil->isVisible();
        closePopup(outerDialog, veilSlot);
    });
    runPopup(veilSlot, outerDialog, new gridLayout, QSize(800, 600));

    // Both veils are compared before the event loop runs again, since they are due to be deleted
    // and their pointers then turn null. Two null pointers would compare equal and say nothing
    // about whether the inner popup had a veil of its own.
    QVERIFY(innerVeil);
    QVERIFY(innerVeil != outerVeil);
    QVERIFY(slotHeldOuterAgain);
    QTRY_VERIFY(!outerVeil && !innerVeil);
}

// A popup is centred in the veil's area; one taller than that (five status flags on a 768 px
// screen) keeps inside it and scrolls, its handlers still finding their widgets.
void tst_customWidgets::popupFitsTheScreen_data()
{
    // The 900 px content appears on both screens to show that the screen decides: it is taller
    // than 768 and must scroll, but fits within 1080 and must not. At 1400 px even the large
    // screen is too low.
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<int>("contentHeight");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("short popup, small screen") << QSize(1366, 768) << 300 << false;
    QTest::newRow("tall popup, small screen") << QSize(1366, 768) << 900 << true;
    QTest::newRow("tall popup, large screen") << QSize(1920, 1080) << 900 << false;
    QTest::newRow("very tall popup, large screen") << QSize(1920, 1080) << 1400 << true;
}

void tst_customWidgets::popupFitsTheScreen()
{
    QFETCH(QSize, screen);
    QFETCH(int, contentHeight);
    QFETCH(bool, scrolls);
    QPointer<fadedBackgroundScreen> veilSlot;
    QPointer<popupWindow> dialogSlot;
    auto* layout = new gridLayout;
    auto* body = new QWidget;
    // A minimum size keeps the layout from squeezing the body, so the popup really asks for the
    // height given in the row.
    body->setMinimumSize(500, contentHeight);
    layout->addWidget(body, 0, 0);
    auto* close = new button(QStringLiteral("Close"), QStringLiteral("white"));
    close->setObjectName(QStringLiteral("fitClose"));
    layout->addWidget(close, 1, 0);
    connect(close, &QPushButton::clicked, this, [&] { closePopup(dialogSlot, veilSlot); });

    QRect placed;
    bool scrollerFound = false;
    bool barShown = false;
    // Starts at a value other than the expected one, so the check for AlwaysOff cannot pass unless
    // a scroll area was found and read.
    Qt::ScrollBarPolicy sideways = Qt::ScrollBarAsNeeded;
    bool closeReached = false;
    whenModal([&] {
        // Read while the popup is open, because closing it destroys the dialog and with it the
        // geometry.
        placed = dialogSlot->geometry();
        auto* scroller = dialogSlot->findChild<QScrollArea*>(QStringLiteral("popupScrollArea"));
        scrollerFound = scroller != nullptr;
        if (scroller) {
            // A visible bar is not enough: a maximum above zero means there is something to
            // scroll. Without a scroll area the flag stays false, which is what the short rows
            // expect.
            barShown = scroller->verticalScrollBar()->isVisible() &&
                       scroller->verticalScrollBar()->maximum() > 0;
            sideways = scroller->horizontalScrollBarPolicy();
            // The button lies below the tall body and starts out of sight, so it is scrolled into
            // view before the click.
            scroller->ensureWidgetVisible(close);
        }
        // Looks the button up by name from the dialog, as a handler would, to show that moving the
        // content into a scroll area keeps it within the dialog's tree.
        auto* found = dialogSlot->findChild<QPushButton*>(QStringLiteral("fitClose"));
        closeReached = found == close;
        QTest::mouseClick(close, Qt::LeftButton);
    });
    runPopup(veilSlot, dialogSlot, layout, screen);

    const QRect area = popupArea(screen);
    QVERIFY2(area.contains(placed), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                   .arg(placed.x())
                                                   .arg(placed.y())
                                                   .arg(placed.width())
                                                   .arg(placed.height())));
    // One pixel is allowed because an odd remainder cannot be split evenly: a 501 px popup in a
    // 1366 px area leaves 865 px, which is 432 on one side and 433 on the other.
    QVERIFY(qAbs(placed.center().x() - area.center().x()) <= 1);
    QVERIFY(qAbs(placed.center().y() - area.center().y()) <= 1);
    QCOMPARE(scrollerFound, scrolls);
    QCOMPARE(barShown, scrolls);
    if (scrolls) {
        // A popup that scrolls uses the full height of the area, so no more is hidden than
        // necessary.
        QCOMPARE(placed.height(), area.height());
        QCOMPARE(sideways, Qt::ScrollBarAlwaysOff);
    }
    QVERIFY(closeReached);
    QTRY_VERIFY(!dialogSlot && !veilSlot);
}

// The shadow under a card that repaints every second is painted from a picture made once per
// card size, beside the card, not by an effect on it.
void tst_customWidgets::shadowCasterFollowsItsCard()
{
    QWidget page;
    page.resize(800, 600);
    auto* card = kit::panel(QStringLiteral("card"), QStringLiteral("white"));
    auto* caster = new shadowCaster(card, 30, 0, 5);
    QVERIFY(!caster->parentWidget());
    card->setParent(&page);
    card->setGeometry(100, 100, 300, 200);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(caster->parentWidget(), &page);
    QVERIFY(!card->graphicsEffect());
    const int m = caster->margin();
    QTRY_COMPARE(caster->geometry(), card->geometry().adjusted(-m, -m, m, m));
    QVERIFY(caster->isVisible());
    // Stacked right under the card, so the card draws over it.
    const QObjectList order = page.children();
    QCOMPARE(order.indexOf(caster) + 1, order.indexOf(card));

    card->setGeometry(50, 60, 400, 250);
    QTRY_COMPARE(caster->geometry(), card->geometry().adjusted(-m, -m, m, m));
    card->hide();
    QVERIFY(!caster->isVisible());

    // The picture: the shadow's grey falls below the card and fades out towards the edge.
    const QImage picture = caster->render(QSize(400, 250));
    QCOMPARE(picture.size(), QSize(400 + 2 * m, 250 + 2 * m));
    const QColor below = picture.pixelColor(m + 200, m + 250 + 3);
    const QColor far = picture.pixelColor(m + 200, picture.height() - 1);
    QVERIFY2(below.alpha() > 0, qPrintable(QString::number(below.alpha())));
    QVERIFY(far.alpha() < below.alpha());
    QCOMPARE(picture.pixelColor(m + 200, m + 125), QColor(Qt::white));

    // What it paints is that picture, pixel for pixel, however it keeps it.
    card->show();
    QTRY_VERIFY(caster->isVisible());
    const QImage painted =
        caster->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(painted, picture.convertToFormat(QImage::Format_ARGB32_Premultiplied));

    delete card;
    QTRY_VERIFY(page.findChildren<shadowCaster*>().isEmpty());
}

// Notes whether a widget was asked to lay itself out again.
class LayoutRequests : public QObject {
public:
    explicit LayoutRequests(QWidget* watched) { watched->installEventFilter(this); }
    bool asked = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutRequest)
            asked = true;
        return QObject::eventFilter(watched, event);
    }
};

void tst_customWidgets::labelSlotLaysOutForNewHintsOnly_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("changedWhileHidden");
    QTest::addColumn<bool>("pageLaidOut");
    // The same characters in another order: a new reading as wide as the last.
    QTest::newRow("as wide") << "12:34:56" << "text" << "65:43:21" << false << false;
    QTest::newRow("wider") << "1" << "text" << "1023.4 W/m2" << false << true;
    QTest::newRow("narrower") << "1023.4 W/m2" << "text" << "1" << false << true;
    QTest::newRow("wider while the page is hidden")
        << "1" << "text" << "1023.4 W/m2" << true << true;
    // The text stays; what else the label's size comes from does not.
    QTest::newRow("a larger font") << "1023.4" << "font" << "" << false << true;
    QTest::newRow("a margin") << "1023.4" << "margin" << "" << false << true;
    QTest::newRow("an indent") << "1023.4" << "indent" << "" << false << true;
    QTest::newRow("rich text, wider") << "<b>1</b>" << "text" << "<b>1023.4 W/m2</b>" << false
                                      << true;
    QTest::newRow("two lines") << "1023.4" << "lines" << "1023.4\n1023.4" << false << true;
}

void tst_customWidgets::labelSlotLaysOutForNewHintsOnly()
{
    QFETCH(QString, before);
    QFETCH(QString, change);
    QFETCH(QString, after);
    QFETCH(bool, changedWhileHidden);
    QFETCH(bool, pageLaidOut);
    QWidget window;
    auto* windowLayout = new QVBoxLayout(&window);
    auto* page = new QWidget;
    windowLayout->addWidget(page);
    auto* row = new QHBoxLayout(page);
    auto* label = new QLabel(before);
    // A label of fixed height, but for the one whose lines change, which takes the height of
    // its text.
    const bool fixedHeight = change != QStringLiteral("lines");
    if (fixedHeight)
        label->setFixedHeight(change == QStringLiteral("text") ? 30 : 60);
    auto* slot = new labelSlot(label);
    row->addWidget(slot);
    row->addStretch(1);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE(slot->width(), label->sizeHint().width());
    QCOMPARE(label->parentWidget(), slot);
    const int height = slot->height();

    LayoutRequests requests(page);
    if (changedWhileHidden)
        page->hide();
    if (change == QStringLiteral("font")) {
        QFont larger = label->font();
        larger.setPointSizeF(larger.pointSizeF() * 2);
        label->setFont(larger);
    } else if (change == QStringLiteral("margin")) {
        label->setMargin(12);
    } else if (change == QStringLiteral("indent")) {
        label->setIndent(20);
    } else {
        label->setText(after);
    }
    QCoreApplication::processEvents();
    if (changedWhileHidden)
        page->show();
    // However it went, the label shows its whole text, filling its place.
    QTRY_COMPARE(slot->width(), label->sizeHint().width());
    QCOMPARE(label->geometry(), slot->rect());
    if (fixedHeight)
        QCOMPARE(slot->height(), height);
    else
        QTRY_COMPARE(slot->height(), label->sizeHint().height());
    QCOMPARE(requests.asked, pageLaidOut);
}

// Counts the paint events of the widgets it watches.
class Paints : public QObject {
public:
    explicit Paints(const QList<QWidget*>& watched)
    {
        for (QWidget* w : watched)
            w->installEventFilter(this);
    }
    QHash<QObject*, int> counts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++counts[watched];
        return QObject::eventFilter(watched, event);
    }
};

void tst_customWidgets::liveLabelRepaintsItselfAlone_data()
{
    QTest::addColumn<bool>("live");
    QTest::addColumn<QString>("sheet");
    QTest::addColumn<bool>("filled");
    const QString cell = kit::textStyle(14, 400, QStringLiteral("black"),
                                        QStringLiteral("border-bottom: 1px solid #EEEEEE; "
                                                       "padding-left: 10px;"));
    QTest::newRow("live, filled") << true << cell << true;
    QTest::newRow("live, its sheet's background only") << true << cell << false;
    // A plain label over the same sheet has the page painted under it for every new text.
    QTest::newRow("plain") << false << cell << true;
}

void tst_customWidgets::liveLabelRepaintsItselfAlone()
{
    QFETCH(bool, live);
    QFETCH(QString, sheet);
    QFETCH(bool, filled);
    QWidget window;
    auto* windowLayout = new QVBoxLayout(&window);
    QWidget* page = kit::panel(QStringLiteral("page"), QString::fromLatin1(kit::pageBackground));
    windowLayout->addWidget(page);
    auto* row = new QHBoxLayout(page);
    auto* label = live ? new liveLabel(QStringLiteral("921.3")) : new QLabel(QStringLiteral("921.3"));
    label->setFixedSize(120, 41);
    label->setAlignment(Qt::AlignCenter);
    label->setAutoFillBackground(filled);
    label->setStyleSheet(sheet);
    auto* slot = new labelSlot(label);
    row->addWidget(slot);
    // The same text in a plain label beside it, for the pixels.
    auto* plain = new QLabel(QStringLiteral("923.4"));
    plain->setFixedSize(120, 41);
    plain->setAlignment(Qt::AlignCenter);
    plain->setStyleSheet(sheet);
    row->addWidget(plain);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();

    Paints paints({&window, page, slot, label});
    label->setText(QStringLiteral("923.4"));
    QTRY_VERIFY(paints.counts.value(label) > 0);
    QCOMPARE(paints.counts.value(page) > 0, !live);
    QCOMPARE(paints.counts.value(&window) > 0, !live);
    QCOMPARE(paints.counts.value(slot) > 0, !live);
    const QImage drawn = window.grab(QRect(label->mapTo(&window, QPoint()), label->size())).toImage();
    const QImage expected =
        window.grab(QRect(plain->mapTo(&window, QPoint()), plain->size())).toImage();
    QCOMPARE(drawn, expected);
}

void tst_customWidgets::popupStyleSheet_data()
{
    QTest::addColumn<bool>("installed");
    QTest::newRow("the program folder's sheet") << true;
    QTest::newRow("sheet missing: built-in copy, logged") << false;
}

void tst_customWidgets::popupStyleSheet()
{
    QFETCH(bool, installed);
    const QString path = home_.filePath(QStringLiteral("Style/popup.stylesheet"));
    // A colour no real sheet is expected to use, so an equal text can only have come from the file
    // written here.
    const QString own = QStringLiteral("QDialog { background-color: #123456; }");
    if (installed) {
        QFile::remove(path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is closed at the end of this block, which flushes the text to disk before the
        // popup reads it.
        file.write(own.toUtf8());
    } else {
        // Checking the removal also proves that the sheet was installed at this path; a wrong path
        // would otherwise go unnoticed.
        QVERIFY(QFile::remove(path));
    }

    // The dialog is never shown, so the sheet must already be set when the constructor returns.
    auto* dialog = new popupWindow(new gridLayout);
    const QString sheet = dialog->styleSheet();
    delete dialog;

    if (installed) {
        QCOMPARE(sheet, own);
        // Reading the installed sheet is the normal case and must leave no trace in the log.
        QVERIFY(home_.errorLogLines().isEmpty());
        QFile::remove(path);
        return;
    }
    QFile builtIn(QStringLiteral(":/install/Style/popup.stylesheet"));
    QVERIFY(builtIn.open(QIODevice::ReadOnly));
    QCOMPARE(sheet, QString::fromUtf8(builtIn.readAll()));
    const QStringList log = home_.errorLogLines();
    QCOMPARE(log.size(), 1);
    QVERIFY(log[0].contains(QStringLiteral("popup.stylesheet")));
    // Once is enough to tell; the next popups say nothing more.
    delete new popupWindow(new gridLayout);
    QCOMPARE(home_.errorLogLines().size(), 1);
}

void tst_customWidgets::comboWheelNeedsFocus_data()
{
    // An empty focusBy leaves the focus on the line edit, so the wheel must not change the value.
    // One notch takes a focused combo box from index 0 to 1.
    QTest::addColumn<QString>("focusBy");
    QTest::addColumn<int>("indexAfterWheel");
    QTest::newRow("no focus") << QString() << 0;
    QTest::newRow("clicked") << QStringLiteral("click") << 1;
    QTest::newRow("tabbed to") << QStringLiteral("tab") << 1;
}

void tst_customWidgets::comboWheelNeedsFocus()
{
    QFETCH(QString, focusBy);
    QFETCH(int, indexAfterWheel);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Created before the combo box, which puts it first in the tab order: one Tab from here
    // reaches the combo box. It also holds the focus in the row where the combo box must not have
    // it.
    auto* before = new QLineEdit(&window);
    auto* combo = new MyQComboBox(nullptr, &window);
    combo->addItems({QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400")});
    layout->addWidget(before);
    layout->addWidget(combo);
    window.show();
    // Keyboard focus counts only in the active window, so hasFocus would be false in every row
    // without this and the wait below.
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    before->setFocus();
    QVERIFY(combo->lineEdit()->isReadOnly());

    if (focusBy == u"click") {
        QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
        QTRY_VERIFY(combo->view()->isVisible()); // a click on the text opens the list
        // The list is closed again so that the wheel meets a closed combo box, which keeps the
        // focus it got from the click.
        combo->hidePopup();
        QTRY_VERIFY(!combo->view()->isVisible());
    } else if (focusBy == u"tab") {
        QTest::keyClick(before, Qt::Key_Tab);
    }
    QCOMPARE(combo->hasFocus(), !focusBy.isEmpty());

    QWheelEvent wheel = wheelDown(*combo);
    QApplication::sendEvent(combo, &wheel);
    QCOMPARE(combo->currentIndex(), indexAfterWheel);
}

void tst_customWidgets::comboWheelGoesToItsScrollWidget()
{
    auto* content = new QWidget;
    // Content of 2000 px in an area 200 px high guarantees a scroll range, without which the bar
    // could not move off zero.
    content->setMinimumHeight(2000);
    scrollArea area(content);
    area.resize(300, 200);
    auto* combo = new MyQComboBox(&area, content);
    combo->addItems({QStringLiteral("a"), QStringLiteral("b")});
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    // Showing the window may give the combo box the focus, and then the wheel would rightly change
    // its value instead of scrolling the page.
    combo->clearFocus();
    QVERIFY(!combo->hasFocus());

    QWheelEvent wheel = wheelDown(*combo);
    QApplication::sendEvent(combo, &wheel);
    QCOMPARE(combo->currentIndex(), 0);
    QVERIFY(area.verticalScrollBar()->value() > 0);
}

// A click is a press and a release: the release, which reaches the open list, must not close
// it again. Sent through the window, as the platform delivers them, so the list's grab counts.
void tst_customWidgets::comboClickOnTextKeepsListOpen()
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* combo = new MyQComboBox(nullptr, &window);
    combo->addItems({QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400")});
    // Starts on the middle entry, so a release that picked either neighbour would show as a
    // changed index.
    combo->setCurrentIndex(1);
    layout->addWidget(combo);
    window.show();
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QWindow* handle = window.windowHandle();
    // Events sent to the window handle use the window's coordinates, so the middle of the text
    // field is mapped to them. The handle exists only once the window has been shown.
    const QPoint onText = combo->lineEdit()->mapTo(&window, combo->lineEdit()->rect().center());
    QTest::mousePress(handle, Qt::LeftButton, {}, onText);
    QTRY_VERIFY(combo->view()->isVisible());
    QTest::mouseRelease(handle, Qt::LeftButton, {}, onText);
    // Gives a queued close the chance to happen, so the list is not found open merely because it
    // has not closed yet.
    QCoreApplication::processEvents();
    QVERIFY(combo->view()->isVisible());
    QCOMPARE(combo->currentIndex(), 1);
    combo->hidePopup();
}

void tst_customWidgets::scrollFollowsTabOnly_data()
{
    QTest::addColumn<QString>("move");
    QTest::addColumn<bool>("follows");
    QTest::newRow("Tab") << "tab" << true;
    QTest::newRow("focused field hidden") << "hide" << false;
    QTest::newRow("focused field disabled") << "disable" << false;
    QTest::newRow("focused field's row hidden") << "hideRow" << false;
}

// The focus goes to the next field, far below, whatever moved it; only the user's Tab takes the
// view along.
void tst_customWidgets::scrollFollowsTabOnly()
{
    QFETCH(QString, move);
    QFETCH(bool, follows);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* row = new QWidget(content);
    auto* first = new QLineEdit(row);
    (new QVBoxLayout(row))->addWidget(first);
    column->addWidget(row);
    column->addSpacing(1500);
    auto* far = new QLineEdit(content);
    column->addWidget(far);
    // Nested as the settings page lies inside the main screen's areas.
    auto* page = new scrollArea(content);
    scrollArea outer(page);
    outer.resize(300, 200);
    outer.show();
    QApplication::setActiveWindow(&outer);
    QVERIFY(QTest::qWaitForWindowActive(&outer));
    first->setFocus();
    QVERIFY(first->hasFocus());
    QSignalSpy moved(page->verticalScrollBar(), &QScrollBar::valueChanged);

    if (move == u"tab")
        QTest::keyClick(first, Qt::Key_Tab);
    else if (move == u"hide")
        first->hide();
    else if (move == u"disable")
        first->setEnabled(false);
    else
        row->hide();
    QVERIFY(far->hasFocus());
    QCOMPARE(page->verticalScrollBar()->value() > 0, follows);
    QCOMPARE(moved.isEmpty(), !follows);
}

void tst_customWidgets::buttonLayoutSpacing_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("width");
    QTest::newRow("one button, 800 px") << 1 << 800;
    QTest::newRow("three buttons, 800 px") << 3 << 800;
    QTest::newRow("three buttons, 1600 px") << 3 << 1600;
}

void tst_customWidgets::buttonLayoutSpacing()
{
    QFETCH(int, buttons);
    QFETCH(int, width);

    QWidget row;
    QList<QPushButton*> list;
    for (int i = 0; i < buttons; ++i)
        list << new button(QStringLiteral("Button %1").arg(i), QStringLiteral("blue"), &row);
    row.setLayout(new buttonLayout(list));
    row.resize(width, 60);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));

    for (int i = 1; i < buttons; ++i)
        QCOMPARE(list[i]->geometry().left() - list[i - 1]->geometry().right() - 1,
                 buttonLayout::kButtonGap);
    const int left = list.first()->geometry().left();
    // Counts the free pixels after the last button in the same way: in an 800 px row with its last
    // button ending at pixel 699, 800 - 1 - 699 = 100 remain. Equal margins mean the group is
    // centred; with one button this is the only check.
    const int right = width - 1 - list.last()->geometry().right();
    QVERIFY2(qAbs(left - right) <= 1, qPrintable(QStringLiteral("%1 | %2").arg(left).arg(right)));
}

void tst_customWidgets::resultCardSelection()
{
    cardHost host;
    host.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host.window));
    // Selects card 1 beforehand, so the click has to take the border away from one card as well as
    // give it to another.
    selectResultCard(host, 1);
    QCOMPARE(host.selected, 1);

    QTest::mouseClick(host.cards[2], Qt::LeftButton, {}, QPoint(60, 40));
    QCOMPARE(host.selected, 3);
    const QColor selectedBorder(QString::fromLatin1(kit::selectedCardColour));
    for (int card = 0; card < kResultCards; ++card) {
        const QImage frame = host.inner[card]->grab().toImage();
        // Samples the left edge halfway down, at x = 0 and x = 2. A thick border covers both
        // points; a thin one covers the first and leaves white at the second.
        const QColor outer = frame.pixelColor(0, 40);
        const QColor third = frame.pixelColor(2, 40); // inside a thin border, on a thick one
        if (card == 2) {
            QVERIFY2(near(outer, selectedBorder) && near(third, selectedBorder),
                     qPrintable(outer.name() + u' ' + third.name()));
        } else {
            QVERIFY2(near(outer, QColor(0x808080)), qPrintable(outer.name())); // CSS "gray"
            QVERIFY2(near(third, Qt::white), qPrintable(third.name()));
        }
        // Only the frame is bordered, not what lies inside it.
        QVERIFY(near(frame.pixelColor(60, 40), Qt::white));
    }
}

void tst_customWidgets::instructionLabelIsAlwaysBlue_data()
{
    QTest::addColumn<QString>("colour");
    // No row may show the colour it passes in; even a bright green has to come out as the primary
    // blue.
    QTest::newRow("default") << QStringLiteral("black");
    QTest::newRow("red") << QStringLiteral("red");
    QTest::newRow("a colour code") << QStringLiteral("#00FF00");
}

void tst_customWidgets::instructionLabelIsAlwaysBlue()
{
    QFETCH(QString, colour);
    QWidget page;
    page.setStyleSheet(QStringLiteral("background-color: white;"));
    auto* label = new instructionLabel(QStringLiteral("Level the instrument"), colour, &page);
    label->adjustSize();
    // The page shrinks to the label, so the picture holds nothing but the text and the white
    // behind it.
    page.resize(label->size());
    const QImage image = page.grab().toImage();

    // Every pixel lies between white and the primary blue: text in any other colour would not.
    const QColor blue(QString::fromLatin1(kit::primaryBlue));
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Red tells how much ink a pixel holds: t is 0 for white and 1 for the full blue.
            // Smoothed edges lie in between, so with red halfway, t is 0.5 and green and blue must
            // be halfway as well. The formula needs a blue whose red is below 255.
            const double t = (255.0 - c.red()) / (255.0 - blue.red());
            const QColor expected(c.red(), int(255 - t * (255 - blue.green())),
                                  int(255 - t * (255 - blue.blue())));
            QVERIFY2(near(c, expected, 14),
                     qPrintable(QStringLiteral("%1 at %2,%3").arg(c.name()).arg(x).arg(y)));
            if (t > 0.8)
                ++inked;
        }
    // A blank label would pass the colour check, as t is 0 for white everywhere. Requiring more
    // than 50 strongly coloured pixels proves that text was drawn.
    QVERIFY(inked > 50);
}

void tst_customWidgets::buttonColours_data()
{
    // The edge equals the background in all rows but the white one, where a blue outline sets the
    // button off from a white page.
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("edge");
    const QColor blue(QString::fromLatin1(kit::primaryBlue));
    QTest::newRow("blue") << QStringLiteral("blue") << blue << blue;
    QTest::newRow("green is a light blue")
        << QStringLiteral("green") << QColor(QString::fromLatin1(kit::lightBlue))
        << QColor(QString::fromLatin1(kit::lightBlue));
    QTest::newRow("red") << QStringLiteral("red") << QColor(QString::fromLatin1(kit::red))
                         << QColor(QString::fromLatin1(kit::red));
    QTest::newRow("white is outlined") << QStringLiteral("white") << QColor(Qt::white) << blue;
    QTest::newRow("any other colour")
        << QStringLiteral("#5A2D82") << QColor(0x5A2D82) << QColor(0x5A2D82);
}

void tst_customWidgets::buttonColours()
{
    QFETCH(QString, colour);
    QFETCH(QColor, background);
    QFETCH(QColor, edge);
    QWidget page;
    page.setStyleSheet(QStringLiteral("background-color: white;"));
    auto* b = new button(QStringLiteral("Go"), colour, &page);
    b->resize(140, b->height());
    page.resize(160, 60);
    QCOMPARE(b->height(), 36);
    const QImage image = page.grab().toImage();
    QVERIFY2(near(image.pixelColor(24, 18), background),
             qPrintable(image.pixelColor(24, 18).name()));
    QVERIFY2(near(image.pixelColor(70, 0), edge, 40), qPrintable(image.pixelColor(70, 0).name()));
    // The rounded ends leave the corners to the page.
    QVERIFY(near(image.pixelColor(1, 1), Qt::white, 10));

    // In a popup, whose sheet gives push buttons a smaller minimum height, laid out tight.
    auto* grid = new gridLayout;
    grid->addWidget(new button(QStringLiteral("OK"), colour));
    popupWindow popup(grid);
    popup.adjustSize();
    popup.show();
    auto* inPopup = popup.findChild<button*>();
    QVERIFY(inPopup);
    QCOMPARE(inPopup->height(), 36);
    const QImage framed = popup.grab().toImage();
    const QPoint corner = inPopup->mapTo(&popup, QPoint(1, 1));
    const QPoint middle = inPopup->mapTo(&popup, QPoint(24, 18));
    QVERIFY2(near(framed.pixelColor(corner), Qt::white, 10),
             qPrintable(framed.pixelColor(corner).name()));
    QVERIFY(near(framed.pixelColor(middle), background));
}

void tst_customWidgets::greenButtonLooks_data()
{
    // The look is read as text further down: containing "stop" switches the button to its stop
    // state, and starting with "disabled" disables it, so "disabled stop" does both. Disabled
    // buttons are grey and ask for 120 px instead of 170, whichever text they show.
    QTest::addColumn<QString>("look");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<int>("minimumWidth");
    QTest::newRow("start") << QStringLiteral("start") << QStringLiteral("SET")
                           << QColor(QString::fromLatin1(kit::green)) << 170;
    QTest::newRow("stop") << QStringLiteral("stop") << QStringLiteral("STOP")
                          << QColor(QString::fromLatin1(kit::red)) << 170;
    QTest::newRow("disabled start") << QStringLiteral("disabled") << QStringLiteral("SET")
                                    << QColor(QString::fromLatin1(kit::grey)) << 120;
    QTest::newRow("disabled stop") << QStringLiteral("disabled stop") << QStringLiteral("STOP")
                                   << QColor(QString::fromLatin1(kit::grey)) << 120;
}

void tst_customWidgets::greenButtonLooks()
{
    QFETCH(QString, look);
    QFETCH(QString, text);
    QFETCH(QColor, background);
    QFETCH(int, minimumWidth);

    QWidget page;
    page.setStyleSheet(QStringLiteral("background-color: white;"));
    page.resize(240, 60);
    auto* b = new greenButton(QStringLiteral("SET"), QStringLiteral("STOP"), &page);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // The look changes on a button already on screen, as the dashboard changes it.
    if (look.contains(u"stop"))
        b->setToStop();
    if (look.startsWith(u"disabled"))
        b->setEnabled(false);
    QCOMPARE(b->text(), text);
    QCOMPARE(b->showsStop(), look.contains(u"stop"));
    QCOMPARE(b->sizeHint().width(), minimumWidth);
    // No layout manages the button, so it takes on a new size hint only when resized here. This
    // has to come before the picture is taken.
    b->resize(b->sizeHint());
    const QImage image = page.grab().toImage();
    QVERIFY2(near(image.pixelColor(22, 18), background),
             qPrintable(image.pixelColor(22, 18).name()));

    // From any of the four looks, enabling and setToStart must lead back to the same state, so no
    // trace of grey, stop text or reduced width may stick.
    b->setEnabled(true);
    b->setToStart();
    QCOMPARE(b->text(), QStringLiteral("SET"));
    QCOMPARE(b->sizeHint().width(), 170);
}

void tst_customWidgets::collapseButtonSwapsArrows()
{
    // Draws the expected arrow through QIcon at the same 24x24 size as the button's icon, so both
    // are scaled alike and can be compared pixel by pixel.
    const auto picture = [](const QString& name) {
        return QIcon(kit::imagePath(name)).pixmap(24, 24).toImage();
    };
    collapseButton arrow;
    QVERIFY(!arrow.collapsed);
    QCOMPARE(arrow.icon().pixmap(24, 24).toImage(), picture(QStringLiteral("downArrow.png")));
    arrow.change();
    QVERIFY(arrow.collapsed);
    QCOMPARE(arrow.icon().pixmap(24, 24).toImage(), picture(QStringLiteral("rightArrow.png")));
    // A second change must undo the first: the arrow points down again and the flag is false.
    arrow.change();
    QVERIFY(!arrow.collapsed);
    QCOMPARE(arrow.icon().pixmap(24, 24).toImage(), picture(QStringLiteral("downArrow.png")));
}

void tst_customWidgets::imagePath_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("expected");
    // The folder is asked for at run time, because its place depends on the home folder this run
    // uses.
    const QString images = QStringLiteral("%1/Images/").arg(programDirec());
    QTest::newRow("installed") << QStringLiteral("refresh.png") << true
                               << images + QStringLiteral("refresh.png");
    QTest::newRow("leading slash")
        << QStringLiteral("/refresh.png") << true << images + QStringLiteral("refresh.png");
    QTest::newRow("deleted: built-in copy") << QStringLiteral("/ColorSquare4.png") << false
                                            << QStringLiteral(":/install/Images/ColorSquare4.png");
    // Here neither the folder nor the built-in images have the file; the answer is then still the
    // path in the folder, not a built-in path that does not exist.
    QTest::newRow("unknown name stays in the folder")
        << QStringLiteral("noSuchPicture.png") << false
        << images + QStringLiteral("noSuchPicture.png");
}

void tst_customWidgets::imagePath()
{
    QFETCH(QString, name);
    QFETCH(bool, installed);
    QFETCH(QString, expected);
    if (!installed)
        QFile::remove(home_.filePath(QStringLiteral("Images/") + name.section(u'/', -1)));
    QCOMPARE(kit::imagePath(name), expected);
}

void tst_customWidgets::openSansIsRegistered()
{
    QVERIFY(registerFonts() >= 4);
    QVERIFY(QFontDatabase::hasFamily(QStringLiteral("Open Sans")));
    // QFontInfo reports the font really used after matching. QFont's own family would only repeat
    // the name asked for, even if that font could not be found.
    QCOMPARE(QFontInfo(QGuiApplication::font()).family(), QStringLiteral("Open Sans"));
}

void tst_customWidgets::elidingLabelWidth_data()
{
    // A width cap of 0 switches the text's width off altogether, so 300 characters still ask for
    // just the minimum of 200. With a cap, the hint follows the text between the minimum and the
    // cap.
    QTest::addColumn<int>("widest");
    QTest::addColumn<int>("minimumWidth");
    QTest::addColumn<int>("characters");
    QTest::addColumn<int>("expected"); // -1: the whole text's width
    QTest::newRow("short text, its own width") << 220 << 0 << 3 << -1;
    QTest::newRow("long text, capped") << 220 << 0 << 300 << 220;
    QTest::newRow("short text, the minimum") << 220 << 110 << 1 << 110;
    QTest::newRow("no cap: the minimum only") << 0 << 200 << 300 << 200;
}

void tst_customWidgets::elidingLabelWidth()
{
    QFETCH(int, widest);
    QFETCH(int, minimumWidth);
    QFETCH(int, characters);
    QFETCH(int, expected);
    const QString text(characters, u'x');
    elidingLabel label(text, widest);
    label.setMinimumWidth(minimumWidth);
    // Measured with a plain QLabel instead of a fixed number, since the width of the text depends
    // on the font in use.
    const int whole = QLabel(text).sizeHint().width();
    QCOMPARE(label.sizeHint().width(), expected < 0 ? whole : expected);
    // A minimum hint above the normal one would keep a layout from ever giving the label its
    // preferred width.
    QVERIFY(label.minimumSizeHint().width() <= label.sizeHint().width());
    QCOMPARE(label.text(), text);
}

void tst_customWidgets::elidingLabelToolTipOnlyWhenCut_data()
{
    const QString path = QStringLiteral("/dev/serial/by-id/") + QString(80, u'x');
    const QString own = QStringLiteral("See the README");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("ownTip");
    QTest::addColumn<QString>("shown"); // empty: no tooltip
    QTest::newRow("fits") << QStringLiteral("COM3") << QString() << QString();
    QTest::newRow("cut") << path << QString() << path;
    // A label's own tooltip is not swallowed by the eliding.
    QTest::newRow("fits, own tooltip") << QStringLiteral("COM3") << own << own;
    QTest::newRow("cut, own tooltip") << path << own << path + u'\n' + own;
}

void tst_customWidgets::elidingLabelToolTipOnlyWhenCut()
{
    QFETCH(QString, text);
    QFETCH(QString, ownTip);
    QFETCH(QString, shown);
    elidingLabel label(text, 220);
    label.setToolTip(ownTip);
    label.resize(label.sizeHint());
    label.show();
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), label.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&label, &help);
    QCOMPARE(QToolTip::isVisible(), !shown.isEmpty());
    if (!shown.isEmpty())
        QCOMPARE(QToolTip::text(), shown);
    // Whoever reads the value back gets the whole of it.
    QCOMPARE(label.text(), text);
    QToolTip::hideText();
}

void tst_customWidgets::panelPaintsItselfNotItsChildren()
{
    QWidget host;
    // The selector limits the white to the host. Without it the rule would pass down to the
    // panels, and what they paint themselves could not be told apart.
    host.setStyleSheet(QStringLiteral("QWidget#host { background-color: white; }"));
    host.setObjectName(QStringLiteral("host"));
    host.setAttribute(Qt::WA_StyledBackground);
    host.resize(200, 100);
    auto* layout = new QVBoxLayout(&host);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* red = kit::panel(QStringLiteral("redPanel"), QString::fromLatin1(kit::red),
                              QStringLiteral("border-bottom: 4px solid black;"));
    QWidget* bare = kit::panel(QStringLiteral("framedOnly"), {});
    layout->addWidget(red);
    layout->addWidget(bare);
    auto* childLayout = new QVBoxLayout(red);
    // The margins keep a band of bare panel around the field, so the point 5 px in from the corner
    // shows the panel's own colour.
    childLayout->setContentsMargins(20, 10, 20, 10);
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("fieldInPanel"));
    childLayout->addWidget(field);
    host.show();
    QCoreApplication::processEvents();

    QCOMPARE(red->objectName(), QStringLiteral("redPanel"));
    QVERIFY(red->testAttribute(Qt::WA_StyledBackground));
    const QImage image = host.grab().toImage();
    const QPoint inRed = red->geometry().topLeft() + QPoint(5, 5);
    QVERIFY(near(image.pixelColor(inRed), QColor(QString::fromLatin1(kit::red))));
    // The rule is the panel's own: the field inside keeps its own background.
    const QPoint inField = field->mapTo(&host, field->rect().center());
    QVERIFY(!near(image.pixelColor(inField), QColor(QString::fromLatin1(kit::red)), 40));
    // The extra declaration applies: the rule below the panel.
    const QPoint onRule(red->geometry().center().x(), red->geometry().bottom() - 1);
    QVERIFY(near(image.pixelColor(onRule), Qt::black));
    // No colour, no background: the host's white shows through.
    QVERIFY(near(image.pixelColor(bare->geometry().center()), Qt::white));
}

void tst_customWidgets::refreshedPortListMatchesANewOne()
{
    const QByteArray before = qgetenv("TESSEL_EXTRA_PORTS");
    // Set before any list is built, since the expected entries are read from the ports available
    // at that moment. The colon separates the two names.
    qputenv("TESSEL_EXTRA_PORTS", "/tmp/no-such-qord-a:/tmp/no-such-qord-b");
    const QStringList expected = QStringList{QStringLiteral("- Select -")} + availablePortNames();
    QCOMPARE(kit::portChoices(), expected);
    QVERIFY(expected.contains(QStringLiteral("/tmp/no-such-qord-b")));

    MyQComboBox list;
    // Starts with entries that are no longer valid, which the refresh must remove and not merely
    // add to.
    list.addItems({QStringLiteral("stale"), QStringLiteral("entries")});
    // The second pass refreshes a list that is already right: it must come out the same, with no
    // entry doubled and the centring kept on each.
    for (int pass = 0; pass < 2; ++pass) {
        kit::setPortChoices(list);
        QStringList items;
        for (int i = 0; i < list.count(); ++i) {
            items.append(list.itemText(i));
            QCOMPARE(list.itemData(i, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
        }
        QCOMPARE(items, expected);
    }
    qputenv("TESSEL_EXTRA_PORTS", before);
}

// Supplies a main function with a QApplication, which widgets need before any is created. The moc
// output is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(tst_customWidgets)
#include "tst_customWidgets.moc"
