// The installation guide, the band calibration guide and the factory reset, clicked through on
// the real main window against a simulated instrument: what the instrument receives (its
// `writes`), what the record keeps, and that polling goes on after.
#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "app/stackedWidget.h"
#include "configuration/instrumentSettings.h"
#include "link/QORD_Dicts.h"
#include "link/commands_QORD.h"
#include "records/QORD_Class.h"
#include "support/files.h"
#include "support/liveWindow.h"
#include "support/savedInstruments.h"
#include "support/screens.h"
#include "support/simProcess.h"
#include "support/testHome.h"
#include "support/threadSpy.h"

#include <QLabel>
#include <QTest>
#include <functional>
#include <memory>

namespace {

// A poll a second, a write holds the worker a second after its last pair; room for a loaded CI
// machine on top.
constexpr int kWriteMs = 10000;
constexpr int kPollsMs = 15000;
// The page stack's cross-fade, before a screenshot.
constexpr int kFadeMs = 400;

QStringList fileLines(const QString& path)
{
    return QString::fromUtf8(readBytes(path)).split(u'\n', Qt::SkipEmptyParts);
}

QPushButton* pageButton(QStackedWidget* stack, const char* name)
{
    QWidget* shown = stack ? stack->currentWidget() : nullptr;
    return shown ? shown->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
}

// Clicks the named button of the page shown; false when the page has none.
bool press(QStackedWidget* stack, const char* name)
{
    QPushButton* b = pageButton(stack, name);
    if (!b)
        return false;
    b->click();
    return true;
}

const QStringList kTsbList{"new_rsb_mode 2", "set_rsb_mode 1", "update 1", "work_mode 2",
                           "update 1"};

} // namespace

class tst_fieldProcedures : public QObject, public liveWindowFixture {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void installing_data();
    void installing();
    void calibrating();
    void calibrationWithoutMotor();
    void factoryReset_data();
    void factoryReset();

private:
    bool modeRead(const QString& text);
    // Writes since `from`, once `count` of them have come.
    QStringList writesSince(qsizetype from, int count);
    void shotOf(popupWindow* dialog, const QString& name);

};

void tst_fieldProcedures::init()
{
    QVERIFY(freshProgramFolder(home_));
    VQ27RegisterDictionary().resetReadFlags();
    VQ38RegisterDictionary().resetReadFlags();
}

void tst_fieldProcedures::cleanup()
{
    w_.reset();
    sim_.reset();
    VQ27RegisterDictionary().resetReadFlags();
    VQ38RegisterDictionary().resetReadFlags();
}

bool tst_fieldProcedures::modeRead(const QString& text)
{
    return QTest::qWaitFor([&] { return w_->mode == text; }, kPollsMs);
}

QStringList tst_fieldProcedures::writesSince(qsizetype from, int count)
{
    QStringList seen;
    (void)QTest::qWaitFor(
        [&] {
            seen = sim_->writes().mid(from);
            return seen.size() >= count;
        },
        kWriteMs);
    return seen;
}

void tst_fieldProcedures::shotOf(popupWindow* dialog, const QString& name)
{
    if (qEnvironmentVariableIsEmpty("TESSEL_SCREENSHOTS") || !dialog)
        return;
    QTest::qWait(kFadeMs);
    saveShot(dialog, name);
}

void tst_fieldProcedures::installing_data()
{
    QTest::addColumn<int>("simMode");
    QTest::addColumn<QString>("modeText");
    QTest::addColumn<bool>("finish"); // Finish on the last page, else Close on the first
    QTest::addColumn<QStringList>("endList");
    QTest::addColumn<int>("modeAfter");
    QTest::newRow("RSB, Close on page 0")
        << 1 << "RSB" << false
        << QStringList{"new_rsb_mode 1", "set_rsb_mode 1", "update 1", "work_mode 1", "update 1"}
        << 1;
    QTest::newRow("Manual, Finish")
        << 5 << "Manual" << true
        << QStringList{"new_rsb_mode 5", "set_rsb_mode 1", "update 1", "work_mode 5", "update 1"}
        << 5;
    QTest::newRow("TSB, Finish") << 2 << "TSB" << true << QStringList{} << 2;
    QTest::newRow("Insufficient Sats, Close") << 0 << "Insufficient Sats" << false
                                              << QStringList{} << 2;
}

// BEGIN writes the TSB list at once; the end writes the earlier RSB or Manual mode back and
// nothing else; pages switch without a write; Escape leaves the guide open.
void tst_fieldProcedures::installing()
{
    QFETCH(int, simMode);
    QFETCH(QString, modeText);
    QFETCH(bool, finish);
    QFETCH(QStringList, endList);
    QFETCH(int, modeAfter);
    QVERIFY(startSim({}));
    QVERIFY(openWindow({}));
    QVERIFY(connected());
    sim_->command(QStringLiteral("set mode %1").arg(simMode));
    QVERIFY(modeRead(modeText));
    QTRY_VERIFY_WITH_TIMEOUT(page->beginInstall_Btn->isEnabled(), kPollsMs);
    const qsizetype before = sim_->writes().size();

    bool escapeKeptItOpen = false;
    QStringList pagesSeen;
    QStringList duringGuide;
    whenModal([&] {
        installationGuide* stack = w_->installStack;
        popupWindow* dialog = w_->installationDlg;
        if (!stack || !dialog)
            return;
        QTest::keyClick(dialog, Qt::Key_Escape);
        escapeKeptItOpen = dialog->isVisible();
        duringGuide = writesSince(before, int(kTsbList.size()));
        for (int i = 0; i < stack->count(); ++i) {
            pagesSeen << stack->currentWidget()->objectName();
            shotOf(dialog, QStringLiteral("install%1").arg(i));
            if (!finish || i == stack->count() - 1)
                break;
            press(stack, "guideNext");
        }
        if (finish) {
            // Back and Next again on the way: switching pages writes nothing.
            press(stack, "guideBack");
            press(stack, "guideNext");
            press(stack, "guideFinish");
        } else {
            press(stack, "guideClose");
        }
    });
    page->beginInstall_Btn->click();
    QVERIFY(escapeKeptItOpen);
    QCOMPARE(duringGuide, kTsbList);
    QCOMPARE(pagesSeen.size(), finish ? 5 : 1);
    QVERIFY(!w_->installationDlg);
    QVERIFY(!w_->fadedBackgroundScreen || !w_->fadedBackgroundScreen->isVisible());

    const QStringList expected = kTsbList + endList;
    QCOMPARE(writesSince(before, int(expected.size())), expected);
    if (!endList.isEmpty())
        QCOMPARE(w_->statGBInst1MeasLbl->text(), QStringLiteral("Updating..."));
    // Polling goes on and shows the mode the instrument is left in; nothing more is written.
    QTRY_COMPARE_WITH_TIMEOUT(sim_->get("mode"), QString::number(modeAfter), kWriteMs);
    QVERIFY(modeRead(rsbModeText(QString::number(modeAfter))));
    QCOMPARE(sim_->writes().mid(before), expected);
}

// Close on page 0 writes nothing; Next writes calibration mode and Close on page 1 the RSB mode
// back; Save writes set_cal alone and Finish nothing.
void tst_fieldProcedures::calibrating()
{
    QVERIFY(startSim({}));
    QVERIFY(openWindow({}));
    QVERIFY(connected());
    sim_->command("set mode 1");
    QVERIFY(modeRead("RSB"));
    QTRY_VERIFY_WITH_TIMEOUT(page->beginCalibration_Btn->isEnabled(), kPollsMs);
    QCOMPARE(page->beginCalibration_Btn->text(), QStringLiteral("BEGIN"));
    const qsizetype before = sim_->writes().size();

    bool escapeKeptItOpen = false;
    whenModal([&] {
        popupWindow* dialog = w_->calibrationDlg;
        if (!dialog)
            return;
        QTest::keyClick(dialog, Qt::Key_Escape);
        escapeKeptItOpen = dialog->isVisible();
        shotOf(dialog, QStringLiteral("calib0"));
        press(w_->calibStack, "guideClose");
    });
    page->beginCalibration_Btn->click();
    QVERIFY(escapeKeptItOpen);
    QVERIFY(!w_->calibrationDlg && !w_->calbMode);

    QStringList inCalibration;
    whenModal([&] {
        calibrationGuide* stack = w_->calibStack;
        if (!press(stack, "guideNext"))
            return;
        inCalibration = writesSince(before, 3);
        (void)QTest::qWaitFor([&] { return sim_->get("mode") == u"3"; }, kWriteMs);
        shotOf(w_->calibrationDlg, QStringLiteral("calib1"));
        press(stack, "guideClose");
    });
    page->beginCalibration_Btn->click();
    QCOMPARE(inCalibration, (QStringList{"new_rsb_mode 3", "set_rsb_mode 1", "update 1"}));
    QVERIFY(!w_->calbMode);
    QCOMPARE(writesSince(before + 3, 3),
             (QStringList{"new_rsb_mode 1", "set_rsb_mode 1", "update 1"}));
    QTRY_COMPARE_WITH_TIMEOUT(sim_->get("mode"), QStringLiteral("1"), kWriteMs);
    QVERIFY(modeRead("RSB"));

    const qsizetype second = sim_->writes().size();
    QStringList saved;
    QString finishedText;
    whenModal([&] {
        calibrationGuide* stack = w_->calibStack;
        if (!press(stack, "guideNext"))
            return;
        writesSince(second, 3);
        press(stack, "guideNext");
        shotOf(w_->calibrationDlg, QStringLiteral("calib2"));
        press(stack, "guideSave");
        saved = writesSince(second + 3, 1);
        if (stack->currentIndex() == 3)
            for (QLabel* l : stack->currentWidget()->findChildren<QLabel*>())
                finishedText += l->text();
        shotOf(w_->calibrationDlg, QStringLiteral("calib3"));
        press(stack, "guideFinish");
    });
    page->beginCalibration_Btn->click();
    QCOMPARE(saved, QStringList{"set_cal 1"});
    QVERIFY(finishedText.contains(u"VQ-27SR Plus+ calibration successful."));
    QVERIFY(!w_->calbMode && !w_->calibrationDlg);
    // Polling goes on; the earlier mode is not set back after a save.
    ThreadSpy polls(worker, &commThread::returnResponse);
    QTRY_VERIFY_WITH_TIMEOUT(polls.size() >= 2, kPollsMs);
    QCOMPARE(sim_->writes().mid(second),
             (QStringList{"new_rsb_mode 3", "set_rsb_mode 1", "update 1", "set_cal 1"}));
    QVERIFY(connected());
}

// "No Motor" among the status flags: only the message, no guide, nothing written.
void tst_fieldProcedures::calibrationWithoutMotor()
{
    QVERIFY(startSim({}));
    QVERIFY(openWindow({}));
    QVERIFY(connected());
    sim_->command("set STATUS_FLAGS 16");
    QTRY_VERIFY_WITH_TIMEOUT(w_->STATUS_FLAGS.contains(u"No Motor"), kPollsMs);
    QTRY_VERIFY_WITH_TIMEOUT(page->beginCalibration_Btn->isEnabled(), kPollsMs);
    const qsizetype before = sim_->writes().size();

    QString message;
    bool guideShown = true;
    whenModal([&] {
        guideShown = w_->calibrationDlg != nullptr;
        if (!w_->errorDlg)
            return;
        if (auto* text = w_->errorDlg->findChild<QLabel*>(QStringLiteral("errorPopupMessage")))
            message = text->text();
        shotOf(w_->errorDlg, QStringLiteral("calibNoMotor"));
        w_->errorPopup_close();
    });
    page->beginCalibration_Btn->click();
    QVERIFY(!guideShown);
    QCOMPARE(message, QStringLiteral("No motor is connected.\nCheck RSB connection and try again."));
    QVERIFY(!w_->calibStack);
    QCOMPARE(sim_->writes().size(), before);
}

void tst_fieldProcedures::factoryReset_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QStringList>("factoryLines");
    QTest::newRow("shadow band")
        << "vq27" << QStringList{"baudrate = 19200", "parity = Even", "stopbits = 1", "node = 1"};
    QTest::newRow("sensor system")
        << "vq38" << QStringList{"baudrate = 9600", "parity = None", "stopbits = 1", "node = 1"};
}

// From line settings other than the factory's: Close writes nothing; Reset writes the reset,
// the record takes the factory settings, and polls at them find the instrument.
void tst_fieldProcedures::factoryReset()
{
    QFETCH(QString, model);
    QFETCH(QStringList, factoryLines);
    const bool vq38 = model == u"vq38";
    QVERIFY(startSim({.model = model, .node = 3, .baud = 38400, .parity = vq38 ? 'E' : 'N'}));
    saved::Record r = vq38 ? saved::vq38() : saved::Record{};
    r.baudrate = 38400;
    r.parity = vq38 ? QStringLiteral("Even") : QStringLiteral("None");
    r.node = 3;
    QVERIFY(openWindow(r));
    QVERIFY(connected());
    QTRY_VERIFY_WITH_TIMEOUT(page->beginReset_Btn->isEnabled(), kPollsMs);
    const qsizetype before = sim_->writes().size();

    whenModal([&] {
        if (!w_->resetDlg)
            return;
        QTest::keyClick(w_->resetDlg, Qt::Key_Escape);
        if (w_->resetDlg->isVisible())
            shotOf(w_->resetDlg, QStringLiteral("reset_") + model);
        if (auto* close = w_->resetDlg->findChild<QPushButton*>(QStringLiteral("resetClose")))
            close->click();
    });
    page->beginReset_Btn->click();
    QVERIFY(!w_->resetDlg && !w_->restartInstrumentFlag);
    QVERIFY(connected());
    QCOMPARE(sim_->writes().size(), before);

    whenModal([&] {
        if (!w_->resetDlg)
            return;
        if (auto* reset = w_->resetDlg->findChild<QPushButton*>(QStringLiteral("resetConfirm")))
            reset->click();
    });
    page->beginReset_Btn->click();
    QVERIFY(!w_->resetDlg);
    if (!vq38)
        QVERIFY(!page->beginCalibration_Btn->isEnabled() &&
                !page->beginManualGPS_Btn->isEnabled());
    QCOMPARE(writesSince(before, 2), (QStringList{"resetAll 1", "update 1"}));
    QTRY_VERIFY_WITH_TIMEOUT(!w_->restartInstrumentFlag, kWriteMs);
    const QStringList file = fileLines(saved::recordPath(home_, record_));
    for (const QString& line : factoryLines)
        QVERIFY2(file.contains(line), qPrintable(file.join(u'|')));
    QCOMPARE(worker->baudrate, vq38 ? 9600 : 19200);
    QCOMPARE(worker->node, 1);

    // Polls at the factory settings: the page reads them back from the instrument.
    QTRY_VERIFY_WITH_TIMEOUT(page->BaudrateReading_Lbl->text() ==
                                     QString::number(worker->baudrate) &&
                                 page->MODBUSReading_Lbl->text() == u"1" &&
                                 page->CommStatus_LE->text() == u"Connected",
                             kPollsMs);
    if (!vq38)
        QTRY_VERIFY_WITH_TIMEOUT(page->beginCalibration_Btn->isEnabled(), kPollsMs);
}

QTEST_MAIN(tst_fieldProcedures)
#include "tst_fieldProcedures.moc"
