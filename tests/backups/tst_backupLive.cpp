// Settings backups through the window against a simulated unit: the page's BACK UP and RESTORE,
// the differences view, what the unit receives (its `writes`), the read-back, a flash that
// offers its changes back, and a unit left in its bootloader brought back from the page.
#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "backups/bootloaderProbe.h"
#include "backups/settingsBackup.h"
#include "configuration/instrumentSettings.h"
#include "records/QORD_Class.h"
#include "support/files.h"
#include "support/liveWindow.h"
#include "support/screens.h"
#include "support/simProcess.h"
#include "updates/firmwareUpdate.h"
#include "../updates/flashFixture.h"
#include "editBackup.h"
#include "interruptedFlash.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr int kPollsMs = 15000;
constexpr int kWriteMs = 15000;
constexpr int kFlashMs = 60000;
// Seconds of polls without an answer before the window tells the loss and asks the bootloader.
constexpr int kNoticeMs = 30000;

QString labelIn(QWidget& dialog, const QString& name)
{
    auto* label = dialog.findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("<no %1>").arg(name);
}

QPushButton* buttonIn(QWidget& dialog, const QString& name)
{
    return dialog.findChild<QPushButton*>(name);
}

QStringList backupFiles(const TestHome& home)
{
    return QDir(home.path() + QStringLiteral("/Backups")).entryList({"*.json"}, QDir::Files);
}

// The table of the differences view: one "setting|now|file" text per row.
QStringList tableRows(QWidget& dialog)
{
    QStringList rows;
    for (int r = 1;; ++r) {
        auto* name = dialog.findChild<QLabel*>(QStringLiteral("backupDiff_%1_0").arg(r));
        if (!name)
            return rows;
        rows << QStringLiteral("%1|%2|%3").arg(
                    name->text(), labelIn(dialog, QStringLiteral("backupDiff_%1_1").arg(r)),
                    labelIn(dialog, QStringLiteral("backupDiff_%1_2").arg(r)));
    }
}

} // namespace

class tst_backupLive : public QObject, public liveWindowFixture {
    Q_OBJECT
private slots:
    void init()
    {
        QVERIFY(freshProgramFolder(home_));
        QVERIFY(QDir(home_.filePath("Backups")).removeRecursively());
    }
    void cleanup() { closeLive(); }

    void backUpChangeRestoreReadsBackEqual();
    void refusedFilesWriteNothing_data();
    void refusedFilesWriteNothing();
    void anotherSerialAsksFirst();
    void restoreOfLineSettingsKeepsThePollsOnTheUnit();
    void flashBacksUpAndOffersTheChangesBack();
    void interruptedFlashIsNoticedAndRecoveredFromThePage();
    void buttonsAndViewFitTheScreen_data();
    void buttonsAndViewFitTheScreen();

private:
    bool startUnit(SimProcess::Options options = {})
    {
        options.serial = 1234;
        if (!startSim(options) || !openWindow({}) || !connected())
            return false;
        w_->backupSaveChooser = [](const QString&, const QString&) { return QString(); };
        return true;
    }
    // BACK UP and the file it wrote in Backups/.
    QString backUp()
    {
        page->backupSettings_Btn->click();
        if (!QTest::qWaitFor([&] { return backupFiles(home_).size() == 1; }, kPollsMs))
            return {};
        return home_.path() + QStringLiteral("/Backups/") + backupFiles(home_).first();
    }
    // RESTORE with `path` chosen; `inView` sees the popup that opens, which it must close.
    void restore(const QString& path, std::function<void(popupWindow&)> inView)
    {
        w_->backupOpenChooser = [path](const QString&, const QString&) { return path; };
        bool seen = false;
        whenPopupShows(w_.get(), [&](popupWindow& dialog) {
            seen = true;
            inView(dialog);
        });
        page->restoreSettings_Btn->click();
        QTRY_VERIFY_WITH_TIMEOUT(seen, kPollsMs);
    }
    // The report that follows a restore: its lines.
    QStringList report()
    {
        QStringList lines;
        whenPopupShows(w_.get(), [&](popupWindow& dialog) {
            for (int i = 0;; ++i) {
                auto* l = dialog.findChild<QLabel*>(QStringLiteral("backupMessage_%1").arg(i));
                if (!l)
                    break;
                lines << l->text();
            }
            saveShot(&dialog, "backup-restore-report");
            buttonIn(dialog, "backupMessageOk")->click();
        });
        if (!QTest::qWaitFor([&] { return !lines.isEmpty(); }, kWriteMs + kPollsMs))
            return {QStringLiteral("<no report>")};
        return lines;
    }
};

void tst_backupLive::backUpChangeRestoreReadsBackEqual()
{
    QVERIFY(startUnit());
    const QString path = backUp();
    QVERIFY(!path.isEmpty());
    const backups::SettingsBackup saved = backups::readBackupFile(path);
    QCOMPARE(saved.serialNo, QStringLiteral("1234"));
    QCOMPARE(saved.value("pyr2_node_addr"), std::optional<double>(2));
    QVERIFY(page->backupStatus_Lbl->text().contains(path));

    // Three settings changed behind Tessel's back, one of them to what it was.
    for (const char* line : {"set pyr2_node_addr 7", "set bandOffset 12", "set PYR2_ENABLED 0",
                             "set pyr1_node_addr 1"})
        QCOMPARE(sim_->command(line), QStringList{});
    const qsizetype before = sim_->writes().size();
    QStringList rows;
    restore(path, [&](popupWindow& dialog) {
        rows = tableRows(dialog);
        saveScreenShot(w_.get(), dialog, "backup-differences");
        buttonIn(dialog, "backupDiffRestore")->click();
    });
    QCOMPARE(rows, (QStringList{"Pyranometer 2 node|7|2", "Pyranometer 2 enabled|0|1",
                                "Band angle offset|12|10"}));
    QCOMPARE(report(), (QStringList{"3 settings restored and read back."}));
    // Only the differences went out, in the page's own lists.
    QCOMPARE(sim_->writes().mid(before),
             (QStringList{"pyr2_node_addr 2", "update 1", "PYR2_ENABLED 1", "update 1",
                          "bandOffset 10", "new_rsb_mode 1", "set_rsb_mode 1", "update 1",
                          "work_mode 1", "update 1"}));
    QCOMPARE(sim_->get("pyr2_node_addr"), QStringLiteral("2"));
    QCOMPARE(sim_->get("bandOffset"), QStringLiteral("10"));
    QCOMPARE(sim_->get("PYR2_ENABLED"), QStringLiteral("1"));
}

void tst_backupLive::refusedFilesWriteNothing_data()
{
    QTest::addColumn<QJsonObject>("settings");
    QTest::addColumn<QJsonObject>("top");
    QTest::addColumn<QString>("words");
    QTest::newRow("another model") << QJsonObject{{"sensitivity", 8.5}}
                                   << QJsonObject{{"model", "VQ38-Plus+"}}
                                   << "settings of a VQ38-Plus+";
    QTest::newRow("out of range") << QJsonObject{{"pyr2_node_addr", 900}} << QJsonObject{}
                                  << "pyr2_node_addr is 900";
    QTest::newRow("missing") << QJsonObject{{"NODE_ID", QJsonValue::Null}} << QJsonObject{}
                             << "no value of NODE_ID";
}

void tst_backupLive::refusedFilesWriteNothing()
{
    QFETCH(QJsonObject, settings);
    QFETCH(QJsonObject, top);
    QFETCH(QString, words);
    QVERIFY(startUnit());
    const QString path = backUp();
    QVERIFY(!path.isEmpty());
    editBackup(path, settings, top);
    QCOMPARE(sim_->command("set pyr2_node_addr 7"), QStringList{});
    const qsizetype before = sim_->writes().size();
    QString said;
    restore(path, [&](popupWindow& dialog) {
        said = labelIn(dialog, "backupMessage_0");
        buttonIn(dialog, "backupMessageOk")->click();
    });
    QVERIFY2(said.contains(words), qPrintable(said));
    QVERIFY(page->backupStatus_Lbl->text().contains(words));
    // Polls go on and nothing is written.
    QTest::qWait(1500); // polls go on meanwhile
    QCOMPARE(sim_->writes().size(), before);
    QCOMPARE(w_->backupStep, MainWindow::BackupStep::None);
}

void tst_backupLive::anotherSerialAsksFirst()
{
    QVERIFY(startUnit());
    const QString path = backUp();
    QVERIFY(!path.isEmpty());
    editBackup(path, {{"pyr2_node_addr", 5}}, {{"serial", "2468"}});
    const qsizetype before = sim_->writes().size();
    QString question;
    restore(path, [&](popupWindow& dialog) {
        question = labelIn(dialog, "backupDiffQuestion");
        saveScreenShot(w_.get(), dialog, "backup-differences-other-unit");
        buttonIn(dialog, "backupDiffCancel")->click();
    });
    QCOMPARE(question, QStringLiteral("Restore the settings of 2468 onto 1234?"));
    QTest::qWait(1500); // two polls: a cancelled view writes nothing
    QCOMPARE(sim_->writes().size(), before);

    // Asked and answered: the other unit's settings go on.
    restore(path, [&](popupWindow& dialog) { buttonIn(dialog, "backupDiffRestore")->click(); });
    QCOMPARE(report(), (QStringList{"1 settings restored and read back."}));
    QCOMPARE(sim_->get("pyr2_node_addr"), QStringLiteral("5"));
}

// Node and baud rate from the file: written last, the record follows, the polls go on at the
// new settings and read the rest back there.
void tst_backupLive::restoreOfLineSettingsKeepsThePollsOnTheUnit()
{
    QVERIFY(startUnit());
    const QString path = backUp();
    QVERIFY(!path.isEmpty());
    editBackup(path, {{"NODE_ID", 5}, {"baudrate", 38400}, {"pyr1_node_addr", 3}});
    const qsizetype before = sim_->writes().size();
    restore(path, [&](popupWindow& dialog) { buttonIn(dialog, "backupDiffRestore")->click(); });
    QCOMPARE(report(), (QStringList{"3 settings restored and read back."}));
    QCOMPARE(sim_->writes().mid(before),
             (QStringList{"pyr1_node_addr 3", "update 1", "NODE_ID 5", "baudrate 38400",
                          "update 1"}));
    QCOMPARE(record->lineSettings(), (LineSettings{38400, Parity::Even, StopBits::One, 5}));
    QTRY_VERIFY_WITH_TIMEOUT(page->BaudrateReading_Lbl->text() == u"38400" &&
                                 page->MODBUSReading_Lbl->text() == u"5" &&
                                 page->CommStatus_LE->text() == u"Connected",
                             kPollsMs);
}

void tst_backupLive::flashBacksUpAndOffersTheChangesBack()
{
    QVERIFY(startUnit());
    QCOMPARE(sim_->command(QStringLiteral("boot-erase-time %1").arg(flashfixture::kTestEraseMs)),
             QStringList{});
    QTemporaryDir dir;
    const QString image = flashfixture::writeImage(dir, 3000);
    QCOMPARE(sim_->command("boot-firmware 106"), QStringList{});
    QTRY_VERIFY_WITH_TIMEOUT(!w_->lastGoodValues.isEmpty(), kPollsMs);
    page->updates_selectFFile_LE->setText(image);

    bool completeSeen = false;
    whenPopupShows(w_.get(), [&](popupWindow& dialog) {
        completeSeen = true;
        // The new firmware came up with a setting of its own.
        sim_->command("set pyr2_node_addr 9");
        buttonIn(dialog, "flashResultOk")->click();
    }, kFlashMs);
    w_->updateFirmware(record);
    // Saved before anything went to the bootloader.
    QCOMPARE(backupFiles(home_).size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(completeSeen, kFlashMs);

    QStringList rows;
    QString title;
    whenPopupShows(w_.get(), [&](popupWindow& dialog) {
        title = labelIn(dialog, "backupDiffTitle");
        rows = tableRows(dialog);
        buttonIn(dialog, "backupDiffRestore")->click();
    });
    QTRY_VERIFY_WITH_TIMEOUT(!rows.isEmpty(), kPollsMs);
    QCOMPARE(title, QStringLiteral("The Update Changed Settings"));
    QCOMPARE(rows, QStringList{"Pyranometer 2 node|9|2"});
    QCOMPARE(report(), QStringList{"1 settings restored and read back."});
    QCOMPARE(sim_->get("pyr2_node_addr"), QStringLiteral("2"));
    QCOMPARE(sim_->get("firmwareVersion"), QStringLiteral("106"));
}

// tessel-flash cut off after the erase; the unit is power-cycled and stays in its bootloader.
// The next start tells why it is silent and flashes it from the page.
void tst_backupLive::interruptedFlashIsNoticedAndRecoveredFromThePage()
{
    SimProcess::Options options;
    options.serial = 1234;
    QVERIFY(startSim(options));
    QCOMPARE(sim_->command(QStringLiteral("boot-erase-time %1").arg(flashfixture::kTestEraseMs)),
             QStringList{});
    QCOMPARE(sim_->command("boot-firmware 107"), QStringList{});
    QTemporaryDir dir;
    const QString image = flashfixture::writeImage(dir, 60000);
    QVERIFY(interruptFlash(*sim_, image));
    QCOMPARE(flashfixture::bootState(*sim_).value("mode"), QStringLiteral("bootloader"));

    QVERIFY(openWindow({}));
    w_->recoveryImageChooser = [image](const QString&, const QString&) { return image; };
    QString notice;
    whenPopupShows(w_.get(), [&](popupWindow& dialog) {
        notice = labelIn(dialog, "bootloaderNotice");
        saveScreenShot(w_.get(), dialog, "backup-bootloader-notice");
        if (QPushButton* flash = buttonIn(dialog, "bootloaderFlash"))
            flash->click();
    }, kNoticeMs);
    QTRY_COMPARE_WITH_TIMEOUT(notice, backups::kWaitingInBootloader, kNoticeMs);
    bool complete = false;
    whenPopupShows(w_.get(), [&](popupWindow& dialog) {
        complete = labelIn(dialog, "flashResultTitle") == u"Update Complete";
        buttonIn(dialog, "flashResultOk")->click();
    }, kFlashMs);
    QTRY_VERIFY_WITH_TIMEOUT(complete, kFlashMs);
    QCOMPARE(flashfixture::bootState(*sim_).value("mode"), QStringLiteral("modbus"));
    QCOMPARE(flashfixture::keptImage(*sim_, dir), readBytes(image));
    QTRY_VERIFY_WITH_TIMEOUT(page->CommStatus_LE->text() == u"Connected" &&
                                 page->instFirmVer_LE->text() == u"107",
                             kPollsMs);
    QVERIFY(!record->updateFirmwareThread->recover);
}

void tst_backupLive::buttonsAndViewFitTheScreen_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::newRow("1920x1080") << QSize(1920, 1080);
    QTest::newRow("1366x768") << QSize(1366, 768);
}

// The section's buttons and the differences view inside the window at both screen sizes.
void tst_backupLive::buttonsAndViewFitTheScreen()
{
    QFETCH(QSize, screen);
    SimProcess::Options options;
    options.serial = 1234;
    QVERIFY(startSim(options));
    QVERIFY(openWindow({}, screen));
    w_->resize(screen);
    QVERIFY(connected());
    w_->backupSaveChooser = [](const QString&, const QString&) { return QString(); };
    const QString name = QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height());

    QScrollArea* area = page->settingsScrollArea;
    QWidget* content = area->widget();
    const int top = page->backupSettings_Btn->mapTo(content, QPoint(0, 0)).y();
    area->verticalScrollBar()->setValue(top - area->viewport()->height() / 2);
    QTest::qWait(400); // the page stack's cross-fade
    for (QWidget* w : {static_cast<QWidget*>(page->backupSettings_Btn),
                       static_cast<QWidget*>(page->restoreSettings_Btn)}) {
        QVERIFY(w->isVisible());
        const QRect inWindow(w->mapTo(w_.get(), QPoint(0, 0)), w->size());
        QVERIFY2(w_->rect().contains(inWindow), qPrintable(name));
    }
    const QString path = backUp();
    QVERIFY(!path.isEmpty());
    QTest::qWait(200);
    saveShot(w_.get(), "backup-buttons-" + name);

    for (const char* line : {"set pyr2_node_addr 7", "set bandOffset 12", "set PYR2_ENABLED 0"})
        QCOMPARE(sim_->command(line), QStringList{});
    editBackup(path, {}, {{"serial", "2468"}});
    QSize shown;
    restore(path, [&](popupWindow& dialog) {
        saveScreenShot(w_.get(), dialog, "backup-differences-" + name);
        dialog.adjustSize();
        shown = dialog.size();
        buttonIn(dialog, "backupDiffCancel")->click();
    });
    QVERIFY2(shown.width() <= screen.width() && shown.height() <= screen.height(),
             qPrintable(QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height())));
}

QTEST_MAIN(tst_backupLive)
#include "tst_backupLive.moc"
