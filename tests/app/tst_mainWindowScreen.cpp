// The main screen: menu, status row, graph area, page switching, collapsing, the mouse-release
// rule of the info panels and closing.
#include "app/mainwindow.h"
#include "app/stackedWidget.h"
#include "configuration/instrumentSettings.h"
#include "graphs/data_vis_popupGraph.h"
#include "link/autodetectThread.h"
#include "quality/qualityChecks.h"
#include "records/QORD_Class.h"
#include "records/directories.h"
#include "support/savedInstruments.h"
#include "support/screens.h"
#include "support/simProcess.h"
#include "support/testHome.h"
#include "support/threadSpy.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {

// Leaves the tick timer running, so tests that need a steady screen stop it themselves. The
// closing test keeps it running to see that closing the window stops it.
std::unique_ptr<MainWindow> connectedWindow(int width = 1920, int height = 1080)
{
    auto w = std::make_unique<MainWindow>(width, height);
    w->mainScreenInit();
    return w;
}

// Every file under the folder with its size and last change, to see that nothing was written.
QStringList folderState(const QString& folder)
{
    // Two of these lists are compared as a whole. The time in milliseconds reveals a file
    // rewritten with the same size, and a file added or removed changes the number of lines.
    QStringList state;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        state << QStringLiteral("%1 %2 %3")
                     .arg(info.filePath())
                     .arg(info.size())
                     .arg(info.lastModified().toMSecsSinceEpoch());
    }
    // QDirIterator promises no order, so without sorting two equal folders could give different
    // lists.
    state.sort();
    return state;
}

} // namespace

class TestMainWindowScreen : public QObject {
    Q_OBJECT

    TestHome home_;

private slots:
    void init() { QVERIFY(freshProgramFolder(home_)); }

    void menuAndStatusRowFollowTheSavedInstruments_data()
    {
        QTest::addColumn<int>("instruments");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
    }
    void menuAndStatusRowFollowTheSavedInstruments()
    {
        QFETCH(int, instruments);
        const saved::Record r;
        if (instruments == 1)
            QVERIFY(saved::writeInstruments(home_, {r}));
        MainWindow w(1920, 1080);
        std::unique_ptr<ThreadSpy> started;
        if (instruments == 1)
            started = std::make_unique<ThreadSpy>(w.arrayOfInstruments.front()->commThread.get(),
                                                  &QThread::started);
        w.mainScreenInit();
        w.set_UTC_Time_Timer->stop();

        QCOMPARE(w.homeBtn->text(), QStringLiteral("  Dashboard"));
        QCOMPARE(w.helpCenterBtn->text(), QStringLiteral("  Contact"));
        QCOMPARE(w.hideMenuBtn->text(), QStringLiteral("  Hide Menu"));
        QCOMPARE(w.inst1BtnWidget->isHidden(), instruments == 0);
        QVERIFY(w.inst2BtnWidget->isHidden());
        QCOMPARE(w.btnSelected, QStringLiteral("Home"));
        QCOMPARE(w.homeBtn->styleSheet(), w.menuBtnSelStyle);
        QCOMPARE(w.homeBtnWidget->styleSheet(), w.menuWgtSelStyle);
        QCOMPARE(w.addInstBtn->styleSheet(), w.menuBtnsStyle);
        QVERIFY(w.hideMenuBtn->styleSheet().contains(QStringLiteral("#004C8D")));
        QVERIFY(w.hideMenuBtnWidget->styleSheet().contains(QStringLiteral("#004C8D")));
        QCOMPARE(w.stack2->currentIndex(), 0);

        const QList<QList<QLabel*>*> values = {
            &w.arrayOfTimestampLbls, &w.arrayOfGHILbls, &w.arrayOfDNILbls,  &w.arrayOfDHILbls,
            &w.arrayOfTempLbls,      &w.arrayOfHmdLbls, &w.arrayOfTiltLbls, &w.arrayOfRollLbls};
        QCOMPARE(w.arrayOfMeasLabels.value(0), w.statGBInst1MeasLbl);
        QCOMPARE(w.statGBInst1MeasLbl->text(), QString());
        if (instruments == 0) {
            QCOMPARE(w.addInstBtn->text(), QStringLiteral("  Add System"));
            QCOMPARE(w.arrayOfInstLbls.value(0)->text(), QString());
            QVERIFY(w.arrayOfStatusDots.value(0)->pixmap().isNull());
            for (const QList<QLabel*>* cells : values)
                QCOMPARE(cells->value(0)->text(), QString());
            QVERIFY(w.startupAutoFlag);
            QCOMPARE(w.stack2->count(), 1);
            // The switch follows the preference only for exactly one instrument.
            QVERIFY(!w.loggingToggle_CB->isChecked());
            QVERIFY(w.readValueWidgetDict.isEmpty());
            QVERIFY(w.lastmeasImg->p_graphx.isEmpty());
        } else {
            QCOMPARE(w.inst1Btn->text(), QStringLiteral("  ") + r.name);
            QCOMPARE(w.addInstBtn->text(), QStringLiteral("  Add New System"));
            QCOMPARE(w.arrayOfInstLbls.value(0)->text(), r.name);
            QVERIFY(!w.arrayOfStatusDots.value(0)->pixmap().isNull());
            for (const QList<QLabel*>* cells : values)
                QCOMPARE(cells->value(0)->text(), QStringLiteral("N/A"));
            QVERIFY(!w.startupAutoFlag);
            QCOMPARE(w.stack2->count(), 2);
            QCOMPARE(w.stack2->widget(1), w.arrayOfInstPages.value(0));
            QVERIFY(w.loggingToggle_CB->isChecked());
            QVERIFY(!w.readValueWidgetDict.isEmpty());
            QVERIFY(started->count() == 1 || started->wait(2000));
        }
    }

    void theDashboardFollowsTheTimePreferences_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("axis");
        QTest::newRow("UTC") << "UTC"
                             << "UTC Time";
        QTest::newRow("Local") << "Local"
                               << "Local Time";
    }
    void theDashboardFollowsTheTimePreferences()
    {
        QFETCH(QString, base);
        QFETCH(QString, axis);
        const saved::Record r;
        // Both base arguments get the same value, so the clock text, the radio buttons and the
        // graph's axis titles must all agree on it.
        QVERIFY(saved::writeInstruments(home_, {r}, base, base));
        auto w = connectedWindow();
        w->set_UTC_Time_Timer->stop();
        // The space after the colon is part of the check: mainScreenInit() must already have put a
        // time behind the label, with no tick from the test.
        QVERIFY(w->utcTimeLbl->text().startsWith(base + QStringLiteral(" Time: ")));
        QCOMPARE(w->local_RB->isChecked(), base == QStringLiteral("Local"));
        QCOMPARE(w->UTC_RB->isChecked(), base == QStringLiteral("UTC"));
        QVERIFY(w->tenMin_RB->isChecked());
        popupGraph* graph = w->lastmeasImg;
        QCOMPARE(graph->xAxesTitle, axis);
        // The graph's lists run in step, one entry per curve. The three curves share axis title
        // and serial number, while the colour and the visibility are stored for each curve at the
        // same index.
        QCOMPARE(graph->p_xTitleArray, QStringList(3, axis));
        QCOMPARE(graph->serialNoArray, QStringList(3, r.serial));
        QCOMPARE(graph->p_legendColor,
                 (QList<QColor>{QColor("#0333FF"), QColor("#01DE83"), QColor("#FF40FF")}));
        QCOMPARE(graph->lineVisabilityArray, (QList<bool>{true, true, true}));
        QVERIFY(!graph->legendOn);
        QCOMPARE(graph->p_xBufferL, 80);
        // The curve rows wait until the graph has something to show.
        for (QWidget* row : w->arrayOfLastMeasInstVarWgts.value(0))
            QVERIFY(row->isHidden());
        // Object names count from 1 and the lists from 0, so value(0).value(2) is the button named
        // for Inst1 and var3.
        QCOMPARE(w->arrayOfLastMeasInstColorBtns.value(0).value(2)->objectName(),
                 QStringLiteral("lastmeasInst1_var3_colorBtn"));
    }

    // Walks the menu through collapse, expand and collapse again with an instrument page selected.
    // The page shown must stay put, while texts, tool tips and style sheets switch between the
    // normal set and the one ending in Clps.
    void collapsingKeepsTheShownPageSelected()
    {
        const saved::Record r;
        QVERIFY(saved::writeInstruments(home_, {r}));
        auto w = connectedWindow();
        w->set_UTC_Time_Timer->stop();
        w->resize(1920, 1080); // room for everything, as when maximised
        w->show();
        // The widths checked below come from the layout, which is settled only for a window that
        // is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QTest::mouseClick(w->inst1Btn, Qt::LeftButton);
        QCOMPARE(w->btnSelected, QStringLiteral("Inst1"));
        QCOMPARE(w->stack2->currentWidget(), w->arrayOfInstPages.value(0));

        QTest::mouseClick(w->hideMenuBtn, Qt::LeftButton);
        QVERIFY(w->menuCollapsed);
        for (QPushButton* entry : {w->menulineBtn, w->homeBtn, w->inst1Btn, w->addInstBtn,
                                   w->helpCenterBtn, w->hideMenuBtn})
            QCOMPARE(entry->text(), QString());
        // With its text gone, the tool tip is what still tells the user which instrument the entry
        // opens; it is emptied again on expanding.
        QCOMPARE(w->inst1Btn->toolTip(), r.name);
        // Button and surrounding widget carry separate style sheets, and both must show the
        // selection. Setting just one of them on a change of state would leave the entry half
        // selected.
        QCOMPARE(w->inst1Btn->styleSheet(), w->menuBtnSelStyleClps);
        QCOMPARE(w->inst1BtnWidget->styleSheet(), w->menuWgtSelStyleClps);
        QCOMPARE(w->homeBtn->styleSheet(), w->menuBtnsStyleClps);
        QVERIFY(w->hideMenuBtnWidget->styleSheet().contains(QStringLiteral("#004C8D")));
        QCOMPARE(w->stack2->currentWidget(), w->arrayOfInstPages.value(0));
        // Selected or not, every entry and so the menu is 60 px wide.
        QTRY_COMPARE(w->menuWidget->width(), 60);
        QCOMPARE(w->inst1BtnWidget->width(), 60);
        QCOMPARE(w->homeBtnWidget->width(), 60);
        // The button itself shrinks to 24 px inside its 60 px entry, so the two widths have to be
        // set apart.
        QCOMPARE(w->inst1Btn->width(), 24);

        // Collapsed, the logo line expands too.
        QTest::mouseClick(w->menulineBtn, Qt::LeftButton);
        QVERIFY(!w->menuCollapsed);
        QCOMPARE(w->homeBtn->text(), QStringLiteral("  Dashboard"));
        QCOMPARE(w->inst1Btn->text(), QStringLiteral("  ") + r.name);
        QCOMPARE(w->addInstBtn->text(), QStringLiteral("  Add New System"));
        QCOMPARE(w->helpCenterBtn->text(), QStringLiteral("  Contact"));
        QCOMPARE(w->hideMenuBtn->text(), QStringLiteral("  Hide Menu"));
        QCOMPARE(w->inst1Btn->styleSheet(), w->menuBtnSelStyle);
        QCOMPARE(w->homeBtn->styleSheet(), w->menuBtnsStyle);
        QCOMPARE(w->inst1Btn->toolTip(), QString());
        // The layout follows a style change when later events are handled, so the width is polled.
        // 200 is the menu width for screens 1920 wide.
        QTRY_VERIFY(w->inst1BtnWidget->width() >= 200);

        // Expanded, the logo line does nothing and "Hide Menu" collapses again.
        QTest::mouseClick(w->menulineBtn, Qt::LeftButton);
        QVERIFY(!w->menuCollapsed);
        QTest::mouseClick(w->hideMenuBtn, Qt::LeftButton);
        QVERIFY(w->menuCollapsed);
        // "Hide Menu" works in both directions, unlike the logo line, which only expands.
        QTest::mouseClick(w->hideMenuBtn, Qt::LeftButton);
        QVERIFY(!w->menuCollapsed);
    }

    void aCancelledDialogKeepsThePageOnce()
    {
        QVERIFY(saved::writeInstruments(home_, {saved::Record{}}));
        auto w = connectedWindow();
        w->set_UTC_Time_Timer->stop();
        // Starts from an instrument page, so that a refused change to the dashboard can be told
        // from one carried out.
        w->instPageInit(1);
        QCOMPARE(w->stack2->currentIndex(), 1);

        // Set by hand in place of a dialog that the user cancelled; homePageInit() is to use the
        // flag up.
        w->cancelScreenChange = true;
        w->homePageInit();
        // btnSelected already names the page asked for although the old one stays in view. Code
        // that needs the page really shown must ask stack2, as the next checks do.
        QCOMPARE(w->btnSelected, QStringLiteral("Home"));
        QVERIFY(!w->cancelScreenChange);
        QCOMPARE(w->stack2->currentIndex(), 1);
        QCOMPARE(w->inst1Btn->styleSheet(), w->menuBtnSelStyle);
        QCOMPARE(w->homeBtn->styleSheet(), w->menuBtnsStyle);

        // The flag was cleared by the refused call, so the same call now goes through and moves
        // the highlighting along with the page.
        w->homePageInit();
        QCOMPARE(w->stack2->currentIndex(), 0);
        QCOMPARE(w->homeBtn->styleSheet(), w->menuBtnSelStyle);
        QCOMPARE(w->inst1Btn->styleSheet(), w->menuBtnsStyle);
    }

    void aReleaseOutsideAnOpenInfoPanelClosesIt_data()
    {
        QTest::addColumn<bool>("edgePanel");
        QTest::addColumn<bool>("inside");
        QTest::newRow("mode panel, inside") << false << true;
        QTest::newRow("mode panel, outside") << false << false;
        QTest::newRow("edge-angle panel, inside") << true << true;
        QTest::newRow("edge-angle panel, outside") << true << false;
    }
    // Opens one of the two panels, releases the mouse inside or outside it and expects the panel
    // to stay open exactly when the release was inside.
    void aReleaseOutsideAnOpenInfoPanelClosesIt()
    {
        QFETCH(bool, edgePanel);
        QFETCH(bool, inside);
        QVERIFY(saved::writeInstruments(home_, {saved::Record{}}));
        auto w = connectedWindow();
        w->set_UTC_Time_Timer->stop();
        // The window must be on screen: isVisible() is false for the children of a hidden window,
        // and the global positions used below need a placed one.
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->instPageInit(1);
        instrumentPage* page = w->arrayOfInstPages.value(0);
        if (edgePanel)
            page->showEdgeAngleExplanation();
        else
            page->showModeInfoWindow();
        // The casts give both branches of the conditional one type, so the rest of the test can
        // treat either panel as a plain widget.
        QWidget* panel = edgePanel ? static_cast<QWidget*>(page->edgeAngleInfoWidget)
                                   : static_cast<QWidget*>(page->modeInfoWidget);
        // Reads the page's flag afresh on each call, so the same lambda serves before and after
        // the release.
        const auto isOpen = [&] {
            return edgePanel ? page->RSB_edgeAngleInfo_Showing : page->modeInfo_Showing;
        };
        QVERIFY(isOpen());
        QVERIFY(panel->isVisible());

        // The outside point lies on the clock label, two pixels in from its corner: still within
        // the window, but away from the panel.
        const QPoint global = inside ? panel->mapToGlobal(panel->rect().center())
                                     : w->utcTimeLbl->mapToGlobal(QPoint(2, 2));
        // The release is sent to the main window in both cases, so the position alone can decide.
        // It has to be converted to the window's own coordinates, since the panel is nested
        // deeper.
        QTest::mouseRelease(w.get(), Qt::LeftButton, {}, w->mapFromGlobal(global));
        // Flag and visibility must change together; a panel hidden with its flag still set would
        // count as open at the next release.
        QCOMPARE(isOpen(), inside);
        QCOMPARE(panel->isVisible(), inside);
    }

    // With no instrument saved there is no instrument page, so the release handler has no panel to
    // ask about and must not reach for one.
    void aReleaseWithoutAnInstrumentPageDoesNothing()
    {
        auto w = connectedWindow();
        w->set_UTC_Time_Timer->stop();
        // record() raises blinkingFlag in an open window, so an unchanged flag shows that the
        // release did not lead to a newly recorded error.
        const bool blinking = w->blinkingFlag;
        QTest::mouseRelease(w.get(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(w->blinkingFlag, blinking);
    }

    void aQualityWarningLeavesTheScreenAsItWas_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("warning");
        const QString clock = quality::clockWarning(3145143.0);
        const QString position = quality::positionWarning(quality::PositionDifference{2.5, 14.0});
        for (const QSize size : {QSize(1920, 1080), QSize(1366, 768)}) {
            const QString at = QStringLiteral("%1x%2 ").arg(size.width()).arg(size.height());
            QTest::newRow(qPrintable(at + "clock")) << size << clock;
            QTest::newRow(qPrintable(at + "position")) << size << position;
            QTest::newRow(qPrintable(at + "both")) << size << clock + "   ·   " + position;
        }
    }

    // The warning line stands beside the specified header: it never makes the page taller than
    // the window, moves the graph or the menu, or lets the wheel scroll the whole window.
    void aQualityWarningLeavesTheScreenAsItWas()
    {
        QFETCH(QSize, window);
        QFETCH(QString, warning);
        QVERIFY(saved::writeInstruments(home_, {saved::Record{}}));
        auto w = connectedWindow(window.width(), window.height());
        w->set_UTC_Time_Timer->stop();
        w->resize(window);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QWidget* page = w->scrollWidget->widget();
        const auto layoutNow = [&] {
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        };
        layoutNow();
        const int headerHeight = w->headerWidget->height();
        const QRect graphArea(w->homeScrollWidget->mapTo(w.get(), QPoint(0, 0)),
                              w->homeScrollWidget->size());
        QCOMPARE(page->height(), w->scrollWidget->viewport()->height());

        auto* line = w->findChild<QLabel*>(QStringLiteral("qualityWarning"));
        QVERIFY(line);
        line->setText(warning);
        line->show();
        layoutNow();
        saveShot(w.get(), QStringLiteral("qualityWarning %1").arg(QTest::currentDataTag()));
        QCOMPARE(page->height(), w->scrollWidget->viewport()->height());
        QCOMPARE(w->scrollWidget->verticalScrollBar()->maximum(), 0);
        QCOMPARE(w->headerWidget->height(), headerHeight);
        QCOMPARE(
            QRect(w->homeScrollWidget->mapTo(w.get(), QPoint(0, 0)), w->homeScrollWidget->size()),
            graphArea);
        for (QWidget* entry :
             {static_cast<QWidget*>(w->helpCenterBtn), static_cast<QWidget*>(w->hideMenuBtn)}) {
            const QRect at(entry->mapTo(w.get(), QPoint(0, 0)), entry->size());
            QVERIFY2(w->rect().contains(at), qPrintable(entry->objectName()));
        }
        // The whole warning is at hand when the line is too short for it.
        QCOMPARE(line->text(), warning);
    }

    // A QThread must not be destroyed while it runs, so closing has to wait for the instrument's
    // worker and for any autodetect probe before the window goes.
    void closingWaitsForRunningWorkersAndWritesNothing()
    {
        SimProcess instrument;
        QVERIFY2(instrument.start(), qPrintable(instrument.error()));
        SimProcess probed;
        QVERIFY2(probed.start(), qPrintable(probed.error()));
        // The instrument does not answer, so a poll lasts its whole time-out; the probed one
        // answers late, so the probe is still under way when the window closes.
        instrument.command(QStringLiteral("fault silent"));
        probed.command(QStringLiteral("fault slow 400"));

        saved::Record r;
        r.comport = instrument.link();
        QVERIFY(saved::writeInstruments(home_, {r}));
        auto w = connectedWindow();
        commThread* worker = w->arrayOfInstruments.front()->commThread.get();
        // start() has been called by the time mainScreenInit() returns, and isRunning() is true
        // from then on, so no wait is needed here.
        QVERIFY(worker->isRunning());
        auto* probe = new autodetectThread(w.get());
        probe->comport = probed.link();
        // The probe is started by the test and not by the window, so it has to be entered in this
        // list for the window to find it on closing.
        w->arrayOfAutodetectThreads.append(probe);
        probe->start();
        QVERIFY(probe->isRunning());
        // Taken after both threads are under way and just before closing, so that what start-up
        // wrote does not count as a difference.
        const QStringList before = folderState(home_.path());

        QVERIFY(w->close());
        // Checked straight after close() with no wait in between: the threads must have ended
        // inside that call, not some time later.
        QVERIFY(!worker->isRunning());
        QVERIFY(!probe->isRunning());
        // This is the one test that leaves the timer running until the window closes, so its being
        // idle now is the work of close().
        QVERIFY(!w->set_UTC_Time_Timer->isActive());
        QCOMPARE(folderState(home_.path()), before);
    }
};

QTEST_MAIN(TestMainWindowScreen)
#include "tst_mainWindowScreen.moc"
