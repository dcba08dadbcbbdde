// The add dialog's listen against a unit left in its bootloader: nothing answers Modbus, and the
// dialog says why under "No Instruments were detected".
#include "app/mainwindow.h"
#include "app/stackedWidget.h"
#include "backups/bootloaderProbe.h"
#include "management/addDialog.h"
#include "management/addDialogDriver.h"
#include "management/connectRules.h"
#include "support/savedInstruments.h"
#include "support/screens.h"
#include "support/simProcess.h"
#include "support/testHome.h"
#include "../updates/flashFixture.h"
#include "interruptedFlash.h"

#include <QComboBox>
#include <QLabel>
#include <QTemporaryDir>

namespace {

constexpr int kListenMs = 30000; // twelve attempts, then the bootloader question

} // namespace

class tst_dialogBootloader : public QObject {
    Q_OBJECT
    TestHome home_;

private slots:
    void listenTellsOfTheBootloader_data()
    {
        QTest::addColumn<bool>("inBootloader");
        QTest::newRow("unit in its bootloader") << true;
        QTest::newRow("unit silent on Modbus, no bootloader") << false;
    }
    void listenTellsOfTheBootloader()
    {
        QFETCH(bool, inBootloader);
        QVERIFY(freshProgramFolder(home_));
        SimProcess sim({.model = "vq27", .serial = 4444});
        QVERIFY2(flashfixture::startUnit(sim), qPrintable(sim.error()));
        QTemporaryDir dir;
        if (inBootloader)
            QVERIFY(interruptFlash(sim, flashfixture::writeImage(dir, 60000)));
        else
            QVERIFY(sim.command("fault silent").isEmpty());
        qputenv("TESSEL_EXTRA_PORTS", sim.link().toUtf8());
        auto w = std::make_unique<MainWindow>(1920, 1080);
        w->mainScreenInit();
        bool done = false;
        QString advice;
        drive::whenAddDialogOpen(*w, done, [&] {
            w->set_UTC_Time_Timer->stop(); // no start-up search here
            w->newInstPopupLayout->unplugReplugScreen();
            selectItem(w->newInstrumentComport_CB, sim.link());
            QVERIFY(drive::clickNamed(w->addInstrument_Window, "listenConnect_Btn"));
            QTRY_COMPARE_WITH_TIMEOUT(drive::screen(*w), int(AddScreen::NoInstruments), kListenMs);
            const auto shownAdvice = [&] {
                for (QLabel* l : w->newInstPopupLayout->findChildren<QLabel*>(
                         adddialog::kPermissionAdviceName))
                    if (!l->isHidden() && !l->text().isEmpty())
                        return l->text();
                return QString();
            };
            if (inBootloader) {
                QTRY_VERIFY_WITH_TIMEOUT(!shownAdvice().isEmpty(), 5000);
                drive::shot(w->addInstrument_Window, "backup-dialog-bootloader");
            } else {
                QTest::qWait(2500); // the question's own time-out
            }
            advice = shownAdvice();
            w->addInstrument_Window->close();
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, kListenMs + 10000);
        if (inBootloader)
            QVERIFY2(advice.startsWith(backups::kWaitingInBootloader), qPrintable(advice));
        else
            QVERIFY2(advice.isEmpty(), qPrintable(advice));
    }
};

QTEST_MAIN(tst_dialogBootloader)
#include "tst_dialogBootloader.moc"
