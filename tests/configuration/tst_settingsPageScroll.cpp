// The settings page stays where the user scrolled it: a change written to the instrument, a
// manual GPS run, the end of a flash and a download all mark readings "Updating...", hide the
// button that was pressed or disable it, and none of that may move the page.
#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "app/stackedWidget.h"
#include "configuration/instrumentSettings.h"
#include "link/QORD_Dicts.h"
#include "link/commands_QORD.h"
#include "records/QORD_Class.h"
#include "support/fakeCloud.h"
#include "support/liveWindow.h"
#include "support/savedInstruments.h"
#include "support/screens.h"
#include "support/simProcess.h"
#include "updates/feedFixture.h"
#include "updates/flashFixture.h"
#include "updates/updatePopups.h"
#include "updates/updateScripts.h"

#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTimeLine>
#include <memory>

namespace {

// A write and the two polls that read it back, on a loaded machine.
constexpr int kSettleMs = 15000;
// A flash of a small image: three 1 s pauses of the protocol plus the transfer.
constexpr int kFlashMs = 30000;
// Longer than the page's cross-fade, so that the page is seen with the download under way.
constexpr int kDownloadMs = 800;
// Between the row and the foot of the view, as a user leaves it.
constexpr int kRowClearance = 10;

enum class Trigger {
    NodeEdit,
    SensitivityEdit,
    ManualGpsSet,
    ManualGpsStop,
    FlashEnd,
    FirmwareDownload,
    SoftwareDownload,
};

QScrollBar* pageBar(instrumentPage* page)
{
    return page->settingsScrollArea->verticalScrollBar();
}

// The row at the foot of the page's view, as a user scrolls down to it, so that the rows after
// it are out of view.
void scrollToRow(instrumentPage* page, QWidget* row)
{
    const int bottom = row->mapTo(page->settingsWidget, QPoint(0, row->height())).y();
    pageBar(page)->setValue(bottom + kRowClearance -
                            page->settingsScrollArea->viewport()->height());
}

// Where the row shows in the page's view.
int rowTop(instrumentPage* page, QWidget* row)
{
    return row->mapTo(page->settingsScrollArea->viewport(), QPoint(0, 0)).y();
}

bool rowInView(instrumentPage* page, QWidget* row)
{
    const QRect view = page->settingsScrollArea->viewport()->rect();
    const QPoint top = row->mapTo(page->settingsScrollArea->viewport(), QPoint(0, 0));
    return view.contains(QRect(top, row->size()));
}

// The screenshots' names: the data row's, without blanks.
QString shotTag()
{
    return QString::fromLatin1(QTest::currentDataTag()).replace(", ", "-").replace(' ', '-');
}

QPushButton* buttonIn(QWidget* dialog, const QString& name)
{
    return dialog ? dialog->findChild<QPushButton*>(name) : nullptr;
}

} // namespace

Q_DECLARE_METATYPE(Trigger)

class tst_settingsPageScroll : public QObject, public liveWindowFixture {
    Q_OBJECT
public:
    // Downloads land beside the program folder: inside the test's own temporary folder.
    tst_settingsPageScroll() : liveWindowFixture(QStringLiteral("Tessel/ORVANE_SOFTWARE")) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pageStaysWhereTheUserLeftIt_data();
    void pageStaysWhereTheUserLeftIt();
    void downloadFromThePopupBringsItsRowsIntoView();

private:
    bool openLiveWindow(const saved::Record& r, QSize screen);
    bool fadeDone();
    void clickOn(QWidget* widget);
    // The row the trigger works on, and what it does, until the page shows its outcome.
    QWidget* rowOf(Trigger trigger);
    void prepare(Trigger trigger);
    void run(Trigger trigger);

    TestPublisher publisher_;
    std::unique_ptr<FakeCloud> cloud_;
    QTemporaryDir imageDir_;
};

void tst_settingsPageScroll::initTestCase()
{
    QVERIFY(publisher_.valid());
    QVERIFY(imageDir_.isValid());
}

void tst_settingsPageScroll::init()
{
    QVERIFY(freshProgramFolder(home_));
    VQ27RegisterDictionary().resetReadFlags();
    VQ38RegisterDictionary().resetReadFlags();
    // Both checks at start find an update, so that both download buttons are shown.
    QVERIFY(publisher_.installPublicKey());
    QVERIFY(writeTestAccess());
    cloud_ = std::make_unique<FakeCloud>();
    QVERIFY(cloud_->listen());
    cloud_->install();
    cloud_->files.insert("/VersionNotes.txt", "1.0.3.0\r\nFaster graph drawing\r\n");
    cloud_->files.insert("/FirmwareNotes.txt", "1.0.6\r\nSmoother band motion\r\n");
    publisher_.publish(*cloud_, "/kx5530_v1.0.6.bin", QByteArray(2000, 'i'));
    publisher_.publish(*cloud_, "/Tessel_Setup_1.0.3.0.exe.zip",
                       makeZip({{"Tessel_Setup_1.0.3.0.exe", "MZ" + QByteArray(3000, 's')}},
                               home_.outerFilePath("scratch.zip")));
}

void tst_settingsPageScroll::cleanup()
{
    w_.reset();
    sim_.reset();
    cloud_.reset();
    VQ27RegisterDictionary().resetReadFlags();
    VQ38RegisterDictionary().resetReadFlags();
}

// The window at the screen's size, active as under a user's hands, the page shown and polled.
bool tst_settingsPageScroll::openLiveWindow(const saved::Record& r, QSize screen)
{
    if (!openWindow(r, screen))
        return false;
    w_->resize(screen);
    w_->activateWindow();
    if (!QTest::qWaitForWindowActive(w_.get()))
        return false;
    return fadeDone();
}

// The page stack's cross-fade lies over the page, with a picture of it as it was, and takes
// the clicks, until it ends.
bool tst_settingsPageScroll::fadeDone()
{
    return QTest::qWaitFor([&] {
        return !w_->stack2->fader_widget ||
               w_->stack2->fader_widget->timeLine()->state() == QTimeLine::NotRunning;
    });
}

// A click as the user makes it: the button takes the focus.
void tst_settingsPageScroll::clickOn(QWidget* widget)
{
    QVERIFY(widget);
    QVERIFY2(widget->isVisible() && widget->isEnabled(), qPrintable(widget->objectName()));
    QVERIFY2(rowInView(page, widget), "the user clicks only what is in view");
    QTest::mouseClick(widget, Qt::LeftButton);
}

QWidget* tst_settingsPageScroll::rowOf(Trigger trigger)
{
    switch (trigger) {
    case Trigger::NodeEdit:
        return page->GHI_Node_Btn;
    case Trigger::SensitivityEdit:
        return page->sensitivity_Btn;
    case Trigger::ManualGpsSet:
    case Trigger::ManualGpsStop:
        return page->beginManualGPS_Btn;
    case Trigger::FlashEnd:
        return page->beginFUpdate_Btn;
    case Trigger::FirmwareDownload:
        return page->update_Fdl_Btn;
    case Trigger::SoftwareDownload:
        return page->update_dl_Btn;
    }
    return nullptr;
}

// What the page needs before the row is scrolled to: filled fields, a chosen file, an update
// found.
void tst_settingsPageScroll::prepare(Trigger trigger)
{
    switch (trigger) {
    case Trigger::ManualGpsSet:
        page->dateInput_LE->setText("6/21/2024");
        page->timeInput_LE->setText("13:05");
        page->latitudeInput_LE->setText("1.5");
        page->longitudeInput_LE->setText("-2.25");
        QTRY_VERIFY_WITH_TIMEOUT(page->beginManualGPS_Btn->isEnabled(), kSettleMs);
        break;
    case Trigger::ManualGpsStop:
        QTRY_VERIFY_WITH_TIMEOUT(page->beginManualGPS_Btn->text() == u"STOP" &&
                                     page->beginManualGPS_Btn->isEnabled(),
                                 kSettleMs);
        break;
    case Trigger::FlashEnd:
        page->updates_selectFFile_LE->setText(flashfixture::writeImage(imageDir_, 300));
        QVERIFY(page->beginFUpdate_Btn->isEnabled());
        break;
    case Trigger::FirmwareDownload:
        QTRY_VERIFY_WITH_TIMEOUT(!page->update_Fdl_Btn->isHidden() && !w_->newFVersion.isEmpty(),
                                 kSettleMs);
        break;
    case Trigger::SoftwareDownload:
        QTRY_VERIFY_WITH_TIMEOUT(!page->update_dl_Btn->isHidden() && !w_->newSVersion.isEmpty(),
                                 kSettleMs);
        break;
    case Trigger::NodeEdit:
    case Trigger::SensitivityEdit:
        break;
    }
}

void tst_settingsPageScroll::run(Trigger trigger)
{
    switch (trigger) {
    case Trigger::NodeEdit: {
        const QString next = page->GHI_NodeReading_Lbl->text() == u"2" ? "3" : "2";
        clickOn(page->GHI_Node_Btn);
        selectItem(page->GHI_Node_CB, next);
        clickOn(page->save_GHI_Node_Btn);
        QCOMPARE(page->GHI_NodeReading_Lbl->text(), QStringLiteral("Updating..."));
        QTRY_COMPARE_WITH_TIMEOUT(page->GHI_NodeReading_Lbl->text(), next, kSettleMs);
        break;
    }
    case Trigger::SensitivityEdit: {
        QTRY_VERIFY_WITH_TIMEOUT(!page->sensitivityReading_Lbl->text().isEmpty(), kSettleMs);
        const double shown = page->sensitivityReading_Lbl->text().toDouble();
        const QString next = QString::number(shown == 9.5 ? 10.25 : 9.5);
        clickOn(page->sensitivity_Btn);
        page->sensitivity_LE->setText(next);
        clickOn(page->saveSensitivity_Btn);
        QCOMPARE(page->sensitivityReading_Lbl->text(), QStringLiteral("Updating..."));
        QTRY_VERIFY_WITH_TIMEOUT(page->sensitivityReading_Lbl->text() != u"Updating...", kSettleMs);
        QCOMPARE(page->sensitivityReading_Lbl->text().toDouble(), next.toDouble());
        break;
    }
    case Trigger::ManualGpsSet:
        clickOn(page->beginManualGPS_Btn);
        QCOMPARE(page->currentTimeLocation_LE->text(), QStringLiteral("Updating..."));
        QTRY_VERIFY_WITH_TIMEOUT(page->beginManualGPS_Btn->isEnabled() &&
                                     page->manGPS_lat_Reading_Lbl->text() == u"1.5",
                                 kSettleMs);
        QTRY_VERIFY_WITH_TIMEOUT(page->currentMode_LE->text().endsWith(u"Custom GPS"), kSettleMs);
        break;
    case Trigger::ManualGpsStop:
        clickOn(page->beginManualGPS_Btn);
        QCOMPARE(page->beginManualGPS_Btn->text(), QStringLiteral("SET"));
        QTRY_VERIFY_WITH_TIMEOUT(!page->currentMode_LE->text().isEmpty() &&
                                     page->currentMode_LE->text() != u"Updating..." &&
                                     !page->currentMode_LE->text().endsWith(u"Custom GPS") &&
                                     page->beginManualGPS_Btn->isEnabled(),
                                 kSettleMs);
        break;
    case Trigger::FlashEnd: {
        whenModal([&] {
            if (QPointer<popupWindow> dlg = w_->updateWarningDlg)
                buttonIn(dlg, "firmwareWarningContinue")->click();
        });
        // The end of the flash waits for the operator's OK in a popup of its own.
        auto* operatorOk = new QTimer(this);
        operatorOk->setInterval(20);
        connect(operatorOk, &QTimer::timeout, operatorOk, [this, operatorOk] {
            if (w_->flashResultDlg && w_->flashResultDlg->isVisible()) {
                operatorOk->stop();
                operatorOk->deleteLater();
                w_->flashResult_close();
            }
        });
        operatorOk->start();
        clickOn(page->beginFUpdate_Btn);
        QTRY_VERIFY_WITH_TIMEOUT(!record->updateFirmwareThread->isRunning() &&
                                     page->updates_status_Lbl->text() ==
                                         updatepopups::kPowerCycleRsb,
                                 kFlashMs);
        // The unit is polled again and its readings come back.
        QTRY_VERIFY_WITH_TIMEOUT(page->CommStatus_LE->text() == u"Connected" &&
                                     page->updates_status_Lbl->text().isEmpty(),
                                 kSettleMs);
        break;
    }
    case Trigger::FirmwareDownload:
    case Trigger::SoftwareDownload: {
        const bool software = trigger == Trigger::SoftwareDownload;
        QLabel* status = software ? page->downloadingSUpdates_Lbl : page->downloadingFUpdates_Lbl;
        cloud_->downloadDelayMs = kDownloadMs;
        clickOn(rowOf(trigger));
        QCOMPARE(status->text(), QStringLiteral("Downloading..."));
        // The download shows the page again, which fades in over itself.
        QVERIFY(fadeDone());
        QVERIFY(w_->dlThread->isRunning());
        saveShot(w_.get(), QStringLiteral("scroll-%1-downloading").arg(shotTag()));
        QVERIFY(rowInView(page, status));
        QTRY_VERIFY_WITH_TIMEOUT(!w_->dlThread->isRunning() && status->text().isEmpty(), kSettleMs);
        QVERIFY(!(software ? page->updates_selectFileS_LE : page->updates_selectFFile_LE)
                     ->text()
                     .isEmpty());
        break;
    }
    }
}

void tst_settingsPageScroll::pageStaysWhereTheUserLeftIt_data()
{
    QTest::addColumn<Trigger>("trigger");
    QTest::addColumn<QSize>("screen");
    const QSize full(1920, 1080);
    const QSize small(1366, 768);
    QTest::newRow("node edit, 1366x768") << Trigger::NodeEdit << small;
    QTest::newRow("sensitivity edit, 1366x768") << Trigger::SensitivityEdit << small;
    QTest::newRow("manual GPS SET, 1920x1080") << Trigger::ManualGpsSet << full;
    QTest::newRow("manual GPS SET, 1366x768") << Trigger::ManualGpsSet << small;
    QTest::newRow("manual GPS STOP, 1366x768") << Trigger::ManualGpsStop << small;
    QTest::newRow("flash end, 1920x1080") << Trigger::FlashEnd << full;
    QTest::newRow("flash end, 1366x768") << Trigger::FlashEnd << small;
    QTest::newRow("firmware download, 1920x1080") << Trigger::FirmwareDownload << full;
    QTest::newRow("firmware download, 1366x768") << Trigger::FirmwareDownload << small;
    QTest::newRow("software download, 1366x768") << Trigger::SoftwareDownload << small;
}

// The page's bar and the window's outer ones never move, not even for a moment.
void tst_settingsPageScroll::pageStaysWhereTheUserLeftIt()
{
    QFETCH(Trigger, trigger);
    QFETCH(QSize, screen);
    const bool vq38 = trigger == Trigger::SensitivityEdit;
    SimProcess::Options options;
    if (vq38) {
        options.model = QStringLiteral("vq38");
        options.baud = 9600;
        options.parity = 'N';
    }
    QVERIFY(startSim(options));
    if (trigger == Trigger::FlashEnd)
        QVERIFY(sim_->command(QStringLiteral("boot-erase-time %1").arg(flashfixture::kTestEraseMs))
                    .isEmpty());
    if (trigger == Trigger::ManualGpsStop)
        sim_->command("set Manual_GPS_mode 1");
    QVERIFY(openLiveWindow(vq38 ? saved::vq38() : saved::Record{}, screen));
    QVERIFY(connected());
    prepare(trigger);

    QWidget* row = rowOf(trigger);
    scrollToRow(page, row);
    QVERIFY(rowInView(page, row));
    QScrollBar* bar = pageBar(page);
    // Room both ways, so that a move either way shows.
    QVERIFY2(bar->value() > 0 && bar->value() < bar->maximum(),
             qPrintable(QStringLiteral("%1 of %2").arg(bar->value()).arg(bar->maximum())));
    const int at = bar->value();
    const int rowAt = rowTop(page, row);
    const QString tag = shotTag();
    saveShot(w_.get(), QStringLiteral("scroll-%1-before").arg(tag));

    QSignalSpy pageMoves(bar, &QScrollBar::valueChanged);
    QSignalSpy mainMoves(w_->mainScreenWidget->verticalScrollBar(), &QScrollBar::valueChanged);
    QSignalSpy windowMoves(w_->scrollWidget->verticalScrollBar(), &QScrollBar::valueChanged);
    run(trigger);
    if (QTest::currentTestFailed())
        return;
    saveShot(w_.get(), QStringLiteral("scroll-%1-after").arg(tag));

    QCOMPARE(bar->value(), at);
    QCOMPARE(pageMoves.size(), 0);
    QCOMPARE(mainMoves.size(), 0);
    QCOMPARE(windowMoves.size(), 0);
    // Nothing above it grew or shrank either.
    QCOMPARE(rowTop(page, row), rowAt);
}

// Download from the header's notice while the page is scrolled up: the page comes up with the
// firmware rows and their "Downloading..." in view.
void tst_settingsPageScroll::downloadFromThePopupBringsItsRowsIntoView()
{
    QVERIFY(startSim());
    QVERIFY(openLiveWindow(saved::Record{}, QSize(1366, 768)));
    QVERIFY(connected());
    prepare(Trigger::FirmwareDownload);
    pageBar(page)->setValue(0);
    w_->homePageInit();
    QVERIFY(!rowInView(page, page->downloadingFUpdates_Lbl));

    cloud_->downloadDelayMs = kDownloadMs;
    whenModal([&] {
        if (QPointer<popupWindow> dlg = w_->FUpdateDlg)
            buttonIn(dlg, "updateInfoDownload")->click();
    });
    page->updateF_RefreshInfo_Btn->click(); // opens the info popup once an update is found
    QCOMPARE(w_->stack2->currentWidget(), static_cast<QWidget*>(page));
    QCOMPARE(page->downloadingFUpdates_Lbl->text(), QStringLiteral("Downloading..."));
    QVERIFY(rowInView(page, page->downloadingFUpdates_Lbl));
    QVERIFY(rowInView(page, page->availableFUpdates_LE));
    QVERIFY(rowInView(page, page->updates_selectFFile_LE));
    QTRY_VERIFY_WITH_TIMEOUT(!w_->dlThread->isRunning(), kSettleMs);
}

QTEST_MAIN(tst_settingsPageScroll)
#include "tst_settingsPageScroll.moc"
