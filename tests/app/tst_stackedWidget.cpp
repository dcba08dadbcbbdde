/*
 * Checks stacked widgets that fade from the old page to the new one on a switch. The tests fill a
 * stack with plainly coloured pages, select a page by index or by a named slot, then look at
 * currentIndex and at the fader_widget the switch left behind. crossFade also compares rendered
 * pixels, so it shows the stack and waits for exposure before switching. Functions ending in _data
 * supply the rows for the test of the same name, and makeStack turns a row's kind into the class
 * under test.
 */
#include "app/stackedWidget.h"

#include <QtTest>
#include <memory>

namespace {

QWidget* colouredPage(const QColor& colour)
{
    auto* page = new QWidget;
    // Without this a plain child widget does not paint its Window colour, and the pixel
    // comparisons would see whatever lies behind the page.
    page->setAutoFillBackground(true);
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, colour);
    page->setPalette(palette);
    return page;
}

QColor middlePixel(QWidget& widget)
{
    // grab() renders the children too, so a fader lying over the page is part of the pixel.
    return widget.grab().toImage().pixelColor(widget.width() / 2, widget.height() / 2);
}

std::unique_ptr<fadingStackedWidget> makeStack(const QString& kind)
{
    if (kind == u"init")
        return std::make_unique<initStackedWidget>();
    if (kind == u"main")
        return std::make_unique<mainStackedWidget>();
    if (kind == u"newInst")
        return std::make_unique<newInstStackedWidget>();
    if (kind == u"results")
        return std::make_unique<autodetectResultsWidget>();
    if (kind == u"install")
        return std::make_unique<installationGuide>();
    // Reached by "calib" in the data rows, and equally by a kind that matches nothing above.
    return std::make_unique<calibrationGuide>();
}

} // namespace

class tst_stackedWidget : public QObject {
    Q_OBJECT

private slots:
    void crossFade_data();
    void crossFade();
    void nextSwitchReleasesTheFader();
    void emptyStackSwitchesWithoutFader();
    void selectors_data();
    void selectors();
};

void tst_stackedWidget::crossFade_data()
{
    QTest::addColumn<int>("to");
    QTest::newRow("another page") << 1;
    // Index 0 is already current here, so this row demands a fade even when the page does not
    // change.
    QTest::newRow("the page already shown") << 0;
}

void tst_stackedWidget::crossFade()
{
    QFETCH(int, to);
    const QColor colours[] = {QColor(0xF05461), QColor(0x0081E3)};
    mainStackedWidget stack;
    stack.addWidget(colouredPage(colours[0]));
    stack.addWidget(colouredPage(colours[1]));
    stack.resize(200, 120);
    stack.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stack));
    QCOMPARE(stack.contentsMargins(), QMargins());

    stack.setCurrentIndex(to);
    QCOMPARE(stack.currentIndex(), to);
    // The pointer turns null if the fader is deleted. The checks after the fade still call into
    // it, so the fader has to be hidden at the end and stay alive until the next switch.
    QPointer<FaderWidget> fader = stack.fader_widget;
    QVERIFY(fader);
    QCOMPARE(fader->parentWidget(), stack.widget(to));
    QCOMPARE(fader->size(), stack.widget(to)->size());
    QCOMPARE(fader->timeLine()->duration(), FaderWidget::kFadeMs);
    QCOMPARE(fader->timeLine()->state(), QTimeLine::Running);
    QVERIFY(fader->isVisible());

    // At first the old page's snapshot covers the new page completely.
    QCOMPARE(middlePixel(stack), colours[0]);
    QTRY_VERIFY_WITH_TIMEOUT(!fader->isVisible(), 3000);
    QCOMPARE(fader->opacity(), 0.0);
    QCOMPARE(middlePixel(stack), colours[to]);
}

void tst_stackedWidget::nextSwitchReleasesTheFader()
{
    installationGuide stack;
    // Five pages, because the highest index this class selects is 4, by step3.
    for (int i = 0; i < 5; ++i)
        stack.addWidget(colouredPage(Qt::white));
    stack.resize(100, 100);
    stack.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stack));

    stack.step1();
    QPointer<FaderWidget> first = stack.fader_widget;
    QVERIFY(first);
    stack.step2();
    // No events run between step2() and this check, so the old fader has to be deleted directly; a
    // deleteLater() would leave it alive here.
    QVERIFY(!first);
    QVERIFY(stack.fader_widget);
    QCOMPARE(stack.fader_widget->parentWidget(), stack.widget(3));
}

void tst_stackedWidget::emptyStackSwitchesWithoutFader()
{
    calibrationGuide stack;
    stack.finished();
    QVERIFY(!stack.fader_widget);
    QCOMPARE(stack.currentIndex(), -1);

    // The first page added becomes current by itself, which is why the index below is 0 and not
    // -1.
    stack.addWidget(colouredPage(Qt::white));
    stack.finished(); // no page 3: nothing to fade into
    QVERIFY(!stack.fader_widget);
    QCOMPARE(stack.currentIndex(), 0);
}

void tst_stackedWidget::selectors_data()
{
    QTest::addColumn<QString>("stack");
    QTest::addColumn<QByteArray>("selector");
    QTest::addColumn<int>("index");
    const struct {
        const char* stack;
        const char* selector;
        int index;
    } rows[] = {
        {"init", "setLogin", 0},
        {"main", "setHomePage", 0},
        {"main", "setInst1Page", 1},
        {"main", "setInst2Page", 2},
        {"newInst", "setInitialScreen", 0},
        {"newInst", "unplugReplugScreen", 1},
        {"newInst", "setManualAddScreen", 2},
        {"newInst", "setAutodetectScreen", 3},
        {"newInst", "noInstrumentsDetectedScreen", 4},
        {"newInst", "setDetectingScreen", 5},
        {"results", "setScreen1", 0},
        {"results", "setScreen2", 1},
        {"install", "setup", 0},
        {"install", "loading", 1},
        {"install", "step1", 2},
        {"install", "step2", 3},
        {"install", "step3", 4},
        {"calib", "proceedScreen", 0},
        {"calib", "boltsScreen", 1},
        {"calib", "alignment", 2},
        {"calib", "finished", 3},
    };
    for (const auto& row : rows)
        QTest::addRow("%s %s", row.stack, row.selector)
            << QString::fromLatin1(row.stack) << QByteArray(row.selector) << row.index;
}

void tst_stackedWidget::selectors()
{
    QFETCH(QString, stack);
    QFETCH(QByteArray, selector);
    QFETCH(int, index);
    auto pages = makeStack(stack);
    // Six pages reach index 5, the highest in the rows.
    for (int i = 0; i < 6; ++i)
        pages->addWidget(colouredPage(Qt::white));
    pages->resize(80, 60);
    // Start on another page than the one selected, so the selector has something to do.
    pages->setCurrentIndex(index == 5 ? 4 : 5);
    // Invoking by name fails if the class has no such slot or invokable, so the row also checks
    // that the selector is known to the meta-object.
    QVERIFY(QMetaObject::invokeMethod(pages.get(), selector.constData()));
    QCOMPARE(pages->currentIndex(), index);
    QVERIFY(pages->fader_widget);
}

QTEST_MAIN(tst_stackedWidget)
#include "tst_stackedWidget.moc"
