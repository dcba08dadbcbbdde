// The update dialogs in the window: checks reaching the page, the header and the popups, the
// downloads through the fake cloud, the file choice, the install popup and a firmware flash of a
// simulated unit from the page.
#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "app/stackedWidget.h"
#include "configuration/instrumentSettings.h"
#include "errors/errorLog.h"
#include "feedFixture.h"
#include "flashFixture.h"
#include "link/commands_QORD.h"
#include "logbook/logbookFile.h"
#include "records/QORD_Class.h"
#include "records/directories.h"
#include "support/savedInstruments.h"
#include "support/screens.h"
#include "support/simProcess.h"
#include "support/testHome.h"
#include "updates/updatePopups.h"
#include "updates/updateScripts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimeLine>

namespace {

// A check or a download against the local fake takes milliseconds; the rest is a loaded machine.
constexpr int kFeedMs = 10000;
// A flash of a small image: three 1 s pauses of the protocol plus the transfer.
constexpr int kFlashMs = 30000;

// QIcon has no comparison of its own, so both icons are drawn at the same size and their pixels
// compared.
bool sameIcon(const QIcon& icon, const QString& picture)
{
    return icon.pixmap(24).toImage() == QIcon(kit::imagePath(picture)).pixmap(24).toImage();
}

// The labels are children of the widget that holds the layout, not of the layout. A missing layout
// or label gives a text such as "<no updateNote_0>", so the comparison that follows fails and
// names the label. A label that exists but is empty gives an empty text, which the tests tell
// apart from a missing one.
QString labelText(QLayout* layout, const QString& name)
{
    QWidget* host = layout ? layout->parentWidget() : nullptr;
    auto* label = host ? host->findChild<QLabel*>(name) : nullptr;
    return label ? label->text() : QStringLiteral("<no %1>").arg(name);
}

// Null when there is no dialog or no button of that name. The tests click the result straight
// away, so the names must match those the popups give.
QPushButton* buttonIn(QWidget* dialog, const QString& name)
{
    return dialog ? dialog->findChild<QPushButton*>(name) : nullptr;
}

// Scrolls the settings page to the firmware and software rows of its updates section.
void showUpdatesSection(instrumentPage& page)
{
    QWidget* content = page.settingsScrollArea->widget();
    const int top = page.availableFUpdates_LE->mapTo(content, QPoint(0, 0)).y();
    page.settingsScrollArea->verticalScrollBar()->setValue(top - 150);
}

} // namespace

class UpdateDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void softwareUpdateReachesPageHeaderAndPopup();
    void firmwareUpdateShowsVersionWithoutDots();
    void startWithoutNetworkLogsTwoFailures();
    void unconfiguredFeedSaysSoOnTheRows_data();
    void unconfiguredFeedSaysSoOnTheRows();
    void startAgainstAnUnevenService_data();
    void startAgainstAnUnevenService();
    void downloads_data();
    void downloads();
    void chosenFileEnablesBegin();
    void installPopupOpensTheFolderHere();
    void firmwareWarnings_data();
    void firmwareWarnings();
    void aNetworkLinkIsRefusedBeforeAnyWarning();
    void flashFromThePage_data();
    void flashFromThePage();

private:
    // firmware: the version the record file gives the first instrument.
    std::unique_ptr<MainWindow> window(const QList<saved::Record>& records = {saved::Record{}},
                                       const QString& firmware = {},
                                       QSize screen = QSize(1920, 1080));
    instrumentPage* page() const { return w_ ? w_->arrayOfInstPages.value(0) : nullptr; }

    TestHome home_{QStringLiteral("Tessel/ORVANE_SOFTWARE")};
    // One key pair serves the whole run. Only its public half is written again for each test,
    // since the program folder is renewed.
    TestPublisher publisher_;
    std::unique_ptr<FakeCloud> cloud_;
    std::unique_ptr<MainWindow> w_;
};

void UpdateDialogsTest::initTestCase()
{
    // A failure here skips all the tests, as nothing could be signed without a key.
    QVERIFY(publisher_.valid());
}

void UpdateDialogsTest::init()
{
    // Comes first, because the public key and the access file written next belong in the renewed
    // folder.
    QVERIFY(freshProgramFolder(home_));
    QVERIFY(publisher_.installPublicKey());
    QVERIFY(writeTestAccess());
    cloud_ = std::make_unique<FakeCloud>();
    QVERIFY(cloud_->listen());
    cloud_->install();
    // The first line is the version and the others are the notes the popup lists, one label each.
    cloud_->files.insert("/VersionNotes.txt",
                         "1.0.3.0\r\nFaster graph drawing\r\nNew help page\r\n");
    cloud_->files.insert("/FirmwareNotes.txt", "1.0.5\r\nSmoother band motion\r\n");
}

void UpdateDialogsTest::cleanup()
{
    // The window goes first, while the cloud its checks may still be talking to exists.
    w_.reset();
    cloud_.reset();
}

std::unique_ptr<MainWindow> UpdateDialogsTest::window(const QList<saved::Record>& records,
                                                      const QString& firmware, QSize screen)
{
    if (!saved::writeInstruments(home_, records))
        return nullptr;
    if (!firmware.isEmpty()) {
        QFile file(saved::recordPath(home_, records.first()));
        if (!file.open(QIODevice::ReadWrite))
            return nullptr;
        const QByteArray text = file.readAll().replace("firmwareVersion = 105",
                                                       "firmwareVersion = " + firmware.toUtf8());
        file.resize(0);
        file.write(text);
    }
    auto w = std::make_unique<MainWindow>(screen.width(), screen.height());
    w->mainScreenInit();
    return w;
}

void UpdateDialogsTest::softwareUpdateReachesPageHeaderAndPopup()
{
    w_ = window();
    QVERIFY(w_ && page());
    instrumentPage* p = page();
    QTRY_COMPARE_WITH_TIMEOUT(p->availableSUpdates_LE->text(), QStringLiteral("1.0.3.0"), kFeedMs);
    // The same button has two roles: with an update known it shows the info icon and opens the
    // notes, otherwise it shows the refresh icon.
    QVERIFY(sameIcon(p->updateS_RefreshInfo_Btn->icon(), "/infoBtnImg.png"));
    QVERIFY(!p->update_dl_Btn->isHidden());
    QCOMPARE(w_->updateHeader_Lbl->text(), QStringLiteral("Software Update Available!"));
    QVERIFY(w_->updateHeader_Lbl->isEnabled());
    w_->showMaximized();
    // A window manager maximises a moment later; the picture is for looking, so no failure.
    [[maybe_unused]] const bool maximised =
        QTest::qWaitFor([&] { return w_->width() >= 1000; }, 2000);
    saveShot(w_.get(), "update-header-notice");

    // The header and the page's info button both open the notes.
    for (QPushButton* opener :
         {w_->updateHeader_Lbl, static_cast<QPushButton*>(p->updateS_RefreshInfo_Btn)}) {
        QStringList seen;
        // Set up before the click, because click() returns only once the popup is closed. The
        // lambda reads the popup while it is open and has to close it.
        whenModal([&] {
            QPointer<popupWindow> dlg = w_->SUpdateDlg;
            // If the popup is not there, seen stays empty and the comparison after the click
            // fails.
            if (!dlg)
                return;
            seen << labelText(dlg->layout(), "updateInfoTitle")
                 << labelText(dlg->layout(), "updateNote_0")
                 << labelText(dlg->layout(), "updateNote_1")
                 << labelText(dlg->layout(), "updateNote_2");
            shot(*dlg, "update-software-info");
            buttonIn(dlg, "updateInfoClose")->click();
        });
        opener->click();
        // The version moves into the title and the two notes fill the first two labels. The third
        // label exists but is empty, otherwise its entry would read "<no updateNote_2>".
        QCOMPARE(seen, (QStringList{"Tessel Version: 1.0.3.0", "Faster graph drawing",
                                    "New help page", ""}));
        // Closing must remove both the popup and the faded screen behind it.
        QVERIFY(!w_->SUpdateDlg);
        QVERIFY(!w_->fadedBackgroundScreen);
    }
    // Two checks at start (firmware, software), each with its own token; one more per refresh.
    QCOMPARE(cloud_->downloadedPaths().count("/VersionNotes.txt"), 1);
}

void UpdateDialogsTest::firmwareUpdateShowsVersionWithoutDots()
{
    // The check at start asks with the instrument's version.
    w_ = window({saved::Record{}}, "104");
    QVERIFY(w_ && page());
    QCOMPARE(page()->instFirmVer_LE->text(), QStringLiteral("104"));
    QTRY_COMPARE_WITH_TIMEOUT(page()->availableFUpdates_LE->text(), QStringLiteral("105"), kFeedMs);
    QVERIFY(!page()->update_Fdl_Btn->isHidden());
    QVERIFY(sameIcon(page()->updateF_RefreshInfo_Btn->icon(), "/infoBtnImg.png"));
    QString title;
    whenModal([&] {
        QPointer<popupWindow> dlg = w_->FUpdateDlg;
        if (!dlg)
            return;
        title = labelText(dlg->layout(), "updateInfoTitle");
        shot(*dlg, "update-firmware-info");
        buttonIn(dlg, "updateInfoClose")->click();
    });
    page()->updateF_RefreshInfo_Btn->click();
    QCOMPARE(title, QStringLiteral("Firmware Version: 1.0.5"));

    // Nothing newer: the field empties, the refresh icon and the check come back.
    w_->checkUpdates("firmware", "106");
    QTRY_COMPARE_WITH_TIMEOUT(page()->availableFUpdates_LE->text(), QString(), kFeedMs);
    QVERIFY(page()->update_Fdl_Btn->isHidden());
    QVERIFY(sameIcon(page()->updateF_RefreshInfo_Btn->icon(), "/refresh.png"));
    // "N/A" is no version: no request at all.
    const int before = int(cloud_->requests.size());
    w_->checkUpdates("firmware", kNA);
    QCoreApplication::processEvents();
    QCOMPARE(int(cloud_->requests.size()), before);
}

void UpdateDialogsTest::startWithoutNetworkLogsTwoFailures()
{
    // Read before the reset, since the port number is needed for the service addresses once the
    // cloud is gone.
    const quint16 port = cloud_->port();
    cloud_.reset(); // connection refused from here on
    updatefeed::setService({QUrl(QStringLiteral("http://127.0.0.1:%1/oauth2/token").arg(port)),
                            QUrl(QStringLiteral("http://127.0.0.1:%1/2").arg(port)),
                            QUrl(QStringLiteral("http://127.0.0.1:%1/2").arg(port)), 2000});
    // Counted before the window exists, so that only the lines its checks add are looked at.
    const int logged = int(home_.errorLogLines().size());
    w_ = window();
    QVERIFY(w_ && page());
    QTRY_COMPARE_WITH_TIMEOUT(int(home_.errorLogLines().size()), logged + 2, kFeedMs);
    const QStringList lines = home_.errorLogLines().mid(logged);
    QVERIFY2(lines[0].contains("update check failed") && lines[1].contains("update check failed"),
             qPrintable(lines.join('\n')));
    // The two checks may fail in either order. Each line is therefore tested only for the common
    // text, and the kinds are looked for in both lines together.
    QVERIFY(lines.join('\n').contains("Firmware update check failed"));
    QVERIFY(lines.join('\n').contains("Software update check failed"));
    // The secrets never reach the log.
    QVERIFY(!lines.join('\n').contains(FakeCloud::kAppSecret));
    QVERIFY(!lines.join('\n').contains(FakeCloud::kRefreshToken));
    QVERIFY(w_->blinkingFlag);
    QCOMPARE(w_->updateHeader_Lbl->text(), QString());

    // A download without network ends in "Download Error" in red.
    w_->newFVersion = "1.0.5";
    w_->downloadFFile();
    QTRY_COMPARE_WITH_TIMEOUT(page()->downloadingFUpdates_Lbl->text(),
                              QStringLiteral("Download Error"), kFeedMs);
    QVERIFY(page()->downloadingFUpdates_Lbl->styleSheet().contains("red"));
    // A failed download names no file, and without a file Begin stays disabled.
    QCOMPARE(page()->updates_selectFFile_LE->text(), QString());
    QVERIFY(!page()->beginFUpdate_Btn->isEnabled());
    QCOMPARE(int(home_.errorLogLines().size()), logged + 2); // a failed download is not logged
}

void UpdateDialogsTest::unconfiguredFeedSaysSoOnTheRows_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::newRow("1920x1080") << QSize(1920, 1080);
    QTest::newRow("1366x768") << QSize(1366, 768);
}

void UpdateDialogsTest::unconfiguredFeedSaysSoOnTheRows()
{
    QFETCH(QSize, screen);
    QVERIFY(QFile::remove(feedaccess::accessFilePath()));
    const int before = int(home_.errorLogLines().size());
    // The saved unit is not plugged in, which the log tells as well: only update lines count.
    const auto updateLines = [&] {
        return home_.errorLogLines().mid(before).filter(QStringLiteral("update"),
                                                        Qt::CaseInsensitive);
    };
    w_ = window({saved::Record{}}, "104", screen);
    QVERIFY(w_ && page());
    instrumentPage* p = page();
    const QString note = QStringLiteral("Update feed not configured");
    // One feed serves both rows.
    QTRY_COMPARE_WITH_TIMEOUT(p->availableSUpdates_LE->text(), note, kFeedMs);
    QTRY_COMPARE_WITH_TIMEOUT(p->availableFUpdates_LE->text(), note, kFeedMs);
    for (QLabel* row : {static_cast<QLabel*>(p->availableSUpdates_LE),
                        static_cast<QLabel*>(p->availableFUpdates_LE)}) {
        QVERIFY2(row->toolTip().contains(
                     "See the README, section 'Updates: the feed, its access settings and "
                     "signed releases'"),
                 qPrintable(row->toolTip()));
        QVERIFY2(row->toolTip().contains("Settings/updateAccess.txt"), qPrintable(row->toolTip()));
    }
    // The section named is there to be found.
    QFile readme(QStringLiteral(TESSEL_SOURCE_DIR "/README.md"));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    QVERIFY(readme.readAll().contains(
        ("\n## " + updatepopups::kFeedReadmeSection + "\n").toUtf8()));
    // The start stays quiet: nothing logged, nothing blinking, no notice, nothing asked.
    QCOMPARE(updateLines(), QStringList());
    QVERIFY(!w_->blinkingFlag);
    QCOMPARE(w_->updateHeader_Lbl->text(), QString());
    QVERIFY(p->update_dl_Btn->isHidden());
    QVERIFY(cloud_->requests.isEmpty());

    w_->resize(screen);
    w_->show();
    w_->instPageInit(1);
    showUpdatesSection(*p);
    QTRY_VERIFY(!w_->stack2->fader_widget ||
                w_->stack2->fader_widget->timeLine()->state() == QTimeLine::NotRunning);
    saveShot(w_.get(), QStringLiteral("update-feed-not-configured-") + QTest::currentDataTag());

    // Once the settings are there, a refresh reaches the feed and the note goes from both rows.
    QVERIFY(writeTestAccess());
    p->updateS_RefreshInfo_Btn->click();
    QTRY_COMPARE_WITH_TIMEOUT(p->availableSUpdates_LE->text(), QStringLiteral("1.0.3.0"), kFeedMs);
    QCOMPARE(p->availableSUpdates_LE->toolTip(), QString());
    QCOMPARE(p->availableFUpdates_LE->text(), QString());
    QCOMPARE(p->availableFUpdates_LE->toolTip(), QString());
    QCOMPARE(updateLines(), QStringList());
}

void UpdateDialogsTest::startAgainstAnUnevenService_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<bool>("softwareFound");
    QTest::addColumn<QString>("logged"); // the one error-log line's part, or none
    // Both checks ask for a token at once; a busy token service is waited out by each.
    QTest::newRow("token service busy")
        << QStringList{"token 429 1", "token 429 1"} << true << QString();
    QTest::newRow("software notes cut twice")
        << QStringList{"cut /VersionNotes.txt", "cut /VersionNotes.txt"} << false
        << "Software update check failed: the connection was cut after 23 of 46 bytes";
}

void UpdateDialogsTest::startAgainstAnUnevenService()
{
    QFETCH(QStringList, faults);
    QFETCH(bool, softwareFound);
    QFETCH(QString, logged);
    applyFaults(*cloud_, faults);
    const int before = int(home_.errorLogLines().size());
    // The saved unit is not plugged in, which the log tells as well: only the checks' lines count.
    const auto checkLines = [&] {
        return home_.errorLogLines().mid(before).filter(QStringLiteral("update check"));
    };
    w_ = window({saved::Record{}}, "104");
    QVERIFY(w_ && page());
    // The firmware check ends either way: its notes are whole.
    QTRY_COMPARE_WITH_TIMEOUT(page()->availableFUpdates_LE->text(), QStringLiteral("105"), kFeedMs);
    if (softwareFound) {
        QTRY_COMPARE_WITH_TIMEOUT(w_->updateHeader_Lbl->text(),
                                  QStringLiteral("Software Update Available!"), kFeedMs);
        QCOMPARE(page()->availableSUpdates_LE->text(), QStringLiteral("1.0.3.0"));
        QCOMPARE(checkLines(), QStringList());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(int(checkLines().size()), 1, kFeedMs);
    QVERIFY2(checkLines().first().contains(logged), qPrintable(checkLines().first()));
    // A cut notes file offers nothing: no version, no notice, no download.
    QCOMPARE(w_->updateHeader_Lbl->text(), QString());
    QVERIFY(!w_->updateHeader_Lbl->isEnabled());
    QCOMPARE(page()->availableSUpdates_LE->text(), QString());
    QVERIFY(page()->update_dl_Btn->isHidden());
    QVERIFY(w_->SUpdateNotes.isEmpty());
}

void UpdateDialogsTest::downloads_data()
{
    QTest::addColumn<bool>("software");
    QTest::addColumn<bool>("signedRight");
    QTest::newRow("firmware") << false << true;
    QTest::newRow("software") << true << true;
    QTest::newRow("firmware, bad signature") << false << false;
}

void UpdateDialogsTest::downloads()
{
    QFETCH(bool, software);
    QFETCH(bool, signedRight);
    const QByteArray image(2000, 'i');
    publisher_.publish(*cloud_, "/kx5530_v1.0.5.bin", image);
    // The content is made up, apart from the two letters that Windows programs begin with.
    const QByteArray installer = "MZ" + QByteArray(3000, 's');
    // The installer is published packed, and its signature covers the zip, not the program inside.
    // The firmware image is published as it is.
    publisher_.publish(
        *cloud_, "/Tessel_Setup_1.0.3.0.exe.zip",
        makeZip({{"Tessel_Setup_1.0.3.0.exe", installer}}, home_.outerFilePath("scratch.zip")));
    if (!signedRight)
        cloud_->files["/kx5530_v1.0.5.bin.sig"][0] ^= 1;
    // The download folder lies outside the program folder that init() renews.
    QFile::remove(downloadDirec() + "kx5530_v1.0.5.bin");
    QFile::remove(downloadDirec() + "Tessel_Setup_1.0.3.0.exe");
    // The checks at start find both updates.
    w_ = window({saved::Record{}}, "104");
    QVERIFY(w_ && page());
    instrumentPage* p = page();
    // From here on both kinds of update go through the same steps, each with its own label, field
    // and buttons.
    QLabel* status = software ? p->downloadingSUpdates_Lbl : p->downloadingFUpdates_Lbl;
    QLineEdit* field = software ? p->updates_selectFileS_LE : p->updates_selectFFile_LE;
    QPushButton* begin = software ? static_cast<QPushButton*>(p->beginSUpdate_Btn)
                                  : static_cast<QPushButton*>(p->beginFUpdate_Btn);
    QPushButton* download = software ? p->update_dl_Btn : p->update_Fdl_Btn;
    QTRY_VERIFY_WITH_TIMEOUT(!download->isHidden(), kFeedMs);
    // The download needs the version the check found, so the test waits for it as well as for the
    // button.
    QTRY_VERIFY_WITH_TIMEOUT(!(software ? w_->newSVersion : w_->newFVersion).isEmpty(), kFeedMs);

    w_->showMaximized();
    // Slow enough to see the page with the download under way once the page has faded in.
    cloud_->downloadDelayMs = 600;
    download->click();
    // Read straight after the click, with no waiting: the label has to change before the click
    // returns.
    QCOMPARE(status->text(), QStringLiteral("Downloading..."));
    QCOMPARE(w_->stack2->currentWidget(), static_cast<QWidget*>(p));
    // The fading must be over before the picture is taken. Without a fader there is nothing to
    // wait for.
    QTRY_VERIFY(!w_->stack2->fader_widget ||
                w_->stack2->fader_widget->timeLine()->state() == QTimeLine::NotRunning);
    saveShot(w_.get(), software ? "update-download-software" : "update-download-firmware");
    // Both are awaited, because the thread can be finished before its result has reached the
    // label.
    QTRY_VERIFY_WITH_TIMEOUT(!w_->dlThread->isRunning() && status->text() != "Downloading...",
                             kFeedMs);
    if (!signedRight) {
        QCOMPARE(status->text(), QStringLiteral("Download Error"));
        QCOMPARE(field->text(), QString());
        QVERIFY(!begin->isEnabled());
        // An image that fails verification must not remain where the user could pick it.
        QVERIFY(!QFile::exists(downloadDirec() + "kx5530_v1.0.5.bin"));
        return;
    }
    QCOMPARE(status->text(), QString());
    const QString expected =
        downloadDirec() + (software ? "Tessel_Setup_1.0.3.0.exe" : "kx5530_v1.0.5.bin");
    // For the software this is the unpacked program, not the zip that was downloaded.
    QCOMPARE(field->text(), expected);
    QVERIFY(begin->isEnabled());
    QFile file(expected);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compares the bytes on disk: the installer as it was before packing, or the image as
    // published.
    QCOMPARE(file.readAll(), software ? installer : image);
}

void UpdateDialogsTest::chosenFileEnablesBegin()
{
    w_ = window();
    QVERIFY(w_ && page());
    QTemporaryDir dir;
    const QString image = flashfixture::writeImage(dir, 300);
    instrumentPage* p = page();
    // Both fields follow the same rule. The good file comes between bad choices, so Begin has to
    // go on and off again. Even the software field accepts the firmware image here, since neither
    // the name nor the content is looked at.
    for (auto [field, begin] : {std::pair{p->updates_selectFFile_LE, p->beginFUpdate_Btn},
                                std::pair{p->updates_selectFileS_LE, p->beginSUpdate_Btn}}) {
        field->setText(dir.filePath("missing.bin"));
        QVERIFY(!begin->isEnabled());
        field->setText(image);
        QVERIFY(begin->isEnabled());
        field->setText(dir.path()); // a folder is no update file
        QVERIFY(!begin->isEnabled());
        field->clear();
        QVERIFY(!begin->isEnabled());
    }
}

void UpdateDialogsTest::installPopupOpensTheFolderHere()
{
    w_ = window();
    QVERIFY(w_ && page());
    QTemporaryDir dir;
    const QString installer = dir.filePath("Tessel_Setup_1.0.3.0.exe");
    QFile f(installer);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("MZ");
    // Closed before the path is used, so the content is on disk.
    f.close();
    page()->updates_selectFileS_LE->setText(installer);
    // Set by hand, so that the title does not depend on whether the check at start has finished.
    w_->newSVersion = "1.0.3.0";
    w_->show();
    UrlCatcher catcher;
    // Catches file addresses, so that no file manager opens during the test. The handler has to be
    // unset before catcher goes out of scope, or Qt would keep a pointer to an object that is
    // gone.
    QDesktopServices::setUrlHandler("file", &catcher, "open");
    QStringList texts;
    whenModal([&] {
        QPointer<popupWindow> dlg = w_->installDlg;
        if (!dlg)
            return;
        texts << labelText(dlg->layout(), "installTitle")
              << labelText(dlg->layout(), "installText1")
              << labelText(dlg->layout(), "installText2");
        shot(*dlg, "update-install");
        buttonIn(dlg, "installStart")->click();
    });
    page()->beginSUpdate_Btn->click();
    QDesktopServices::unsetUrlHandler("file");
    QCOMPARE(texts,
             (QStringList{
                 "Install Tessel Version 1.0.3.0",
                 "Clicking Install will close the application and start the installation wizard.",
                 "The new application will start up automatically after install is complete."}));
    QVERIFY(!w_->installDlg);
    // It is the folder that gets opened, not the installer itself.
    QCOMPARE(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(dir.path())});
    QVERIFY(page()->downloadingSUpdates_Lbl->text().contains("cannot run the installer"));
    QVERIFY(w_->isVisible()); // the program stays
    QCOMPARE(updatepopups::installTitle({}), QStringLiteral("Install Tessel"));
}

void UpdateDialogsTest::firmwareWarnings_data()
{
    QTest::addColumn<bool>("vq38");
    QTest::addColumn<QStringList>("lines");
    // A default record gets the three lines about the cord, and a VQ38, which has no such step,
    // the two lines of a plain question.
    QTest::newRow("shadowband") << false
                                << QStringList{"Please disconnect the cord that",
                                               "connects the QORD to the RSB.",
                                               "Then press continue."};
    QTest::newRow("VQ38") << true
                          << QStringList{"Are you sure you want to", "proceed with the update?"};
}

void UpdateDialogsTest::firmwareWarnings()
{
    QFETCH(bool, vq38);
    QFETCH(QStringList, lines);
    w_ = window({vq38 ? saved::vq38() : saved::Record{}});
    QVERIFY(w_ && page());
    QStringList seen;
    whenModal([&] {
        QPointer<popupWindow> dlg = w_->updateWarningDlg;
        if (!dlg)
            return;
        // Labels that do not exist are skipped, so a VQ38 gives two entries. The comparison then
        // covers the number of lines as well as their words.
        for (int i = 0; i < 3; ++i)
            if (auto* l = dlg->findChild<QLabel*>(QStringLiteral("firmwareWarning_%1").arg(i)))
                seen << l->text();
        shot(*dlg, vq38 ? "update-warning-vq38" : "update-warning-vq27");
        // Takes the way out that must not flash. Continue is clicked in flashFromThePage.
        buttonIn(dlg, "firmwareWarningClose")->click();
    });
    w_->updateWarningPopup(w_->arrayOfInstruments.front().get());
    QCOMPARE(seen, lines);
    QVERIFY(!w_->updateWarningDlg);
    QVERIFY(!w_->skipFlag); // closing starts nothing
}

void UpdateDialogsTest::aNetworkLinkIsRefusedBeforeAnyWarning()
{
    saved::Record networked;
    networked.comport = QStringLiteral("modbus-tcp://127.0.0.1:1502");
    w_ = window({networked});
    QVERIFY(w_ && page());
    bool warned = false;
    whenModal([&] {
        if (QPointer<popupWindow> dlg = w_->updateWarningDlg) {
            warned = true;
            buttonIn(dlg, "firmwareWarningClose")->click();
        }
    });
    w_->updateWarningPopup(w_->arrayOfInstruments.front().get());
    QVERIFY(!warned);
    QVERIFY(!w_->updateWarningDlg);
    QVERIFY2(page()->updates_status_Lbl->text().contains(QStringLiteral("127.0.0.1:1502")),
             qPrintable(page()->updates_status_Lbl->text()));
    QVERIFY(page()->updates_status_Lbl->text().contains(QStringLiteral("serial line")));
    // Nothing was held off or started.
    QVERIFY(!w_->skipFlag);
    QVERIFY(!w_->arrayOfInstruments.front()->updateFirmwareThread->isRunning());
}

void UpdateDialogsTest::flashFromThePage_data()
{
    QTest::addColumn<bool>("vq38");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("finalText");
    QTest::addColumn<bool>("complete");
    // The popup that holds the end of the run until OK: its title and lines; no title, no popup.
    QTest::addColumn<QString>("popupTitle");
    QTest::addColumn<QStringList>("popupLines");
    const QSize large(1920, 1080);
    const QSize small(1366, 768);
    QTest::newRow("good run") << false << large << "" << updatepopups::kPowerCycleRsb << true
                              << "Update Complete" << QStringList{updatepopups::kPowerCycleRsb};
    QTest::newRow("good run, 1366x768")
        << false << small << "" << updatepopups::kPowerCycleRsb << true << "Update Complete"
        << QStringList{updatepopups::kPowerCycleRsb};
    // No cable to put back: the completion alone.
    QTest::newRow("good run, VQ38") << true << large << "" << "Status: Update Complete" << true
                                    << "Update Complete" << QStringList{};
    // A good poll would empty a text that asks for a power cycle, so it waits for OK as well.
    QTest::newRow("silent bootloader")
        << false << large << "boot-fault silent"
        << "Error: Read Error. Power cycle and try again." << false << "Update Failed"
        << QStringList{"Error: Read Error. Power cycle and try again."};
    // Nothing empties this one: it stays on the page, and no popup comes.
    QTest::newRow("unreadable update file")
        << false << large << "unreadable"
        << "Error: There was an issue with the update file." << false << "" << QStringList{};
}

void UpdateDialogsTest::flashFromThePage()
{
    QFETCH(bool, vq38);
    QFETCH(QSize, screen);
    QFETCH(QString, fault);
    QFETCH(QString, finalText);
    QFETCH(bool, complete);
    QFETCH(QString, popupTitle);
    QFETCH(QStringList, popupLines);
    // On wire time, so that writing the image takes long enough for the window to show some of
    // it even on a loaded machine.
    SimProcess sim(vq38 ? SimProcess::Options{.model = "vq38",
                                              .baud = 9600,
                                              .parity = 'N',
                                              .wireTime = true}
                        : SimProcess::Options{.baud = 19200, .parity = 'E', .wireTime = true});
    QVERIFY2(flashfixture::startUnit(sim), qPrintable(sim.error()));
    if (fault.startsWith("boot-fault"))
        QVERIFY(sim.command(fault).isEmpty());
    saved::Record record = vq38 ? saved::vq38() : saved::Record{};
    record.comport = sim.link();
    w_ = window({record}, {}, screen);
    QVERIFY(w_ && page());
    QORD* instrument = w_->arrayOfInstruments.front().get();
    instrumentPage* p = page();
    QTemporaryDir dir;
    // Enough chunks that the label shows some of the writing: the slot reads the worker's latest
    // message, and a short image can be written before the window looks.
    const QString image = flashfixture::writeImage(dir, 4096);
    p->updates_selectFFile_LE->setText(fault == u"unreadable" ? dir.filePath("gone.bin") : image);

    // What the label shows after each report, read right after the window's own slot, which
    // Continue connects.
    QStringList texts;
    QObject watch;
    w_->resize(screen);
    w_->show();
    w_->instPageInit(1);
    showUpdatesSection(*p);
    const QString shotName = QStringLiteral("update-flash-") + QTest::currentDataTag();
    bool shotDuring = false;
    // The popup at the run's end, as it was found: its texts, the label under it, and whether
    // polling was already going again.
    bool popupSeen = false;
    QStringList popupTexts;
    QString labelUnderPopup;
    bool pollingUnderPopup = false;
    bool escapeKeptIt = false;
    bool labelEmptiedUnderPopup = false;
    QString checkpointUnderPopup;
    QPointer<popupWindow> resultPopup;
    const auto answerPopup = [&](popupWindow& dlg) {
        popupSeen = true;
        resultPopup = &dlg;
        for (const QString& name : {QStringLiteral("flashResultTitle"),
                                    QStringLiteral("flashResult_0"), QStringLiteral("flashResult_1")})
            if (auto* l = dlg.findChild<QLabel*>(name))
                popupTexts << l->text();
        labelUnderPopup = p->updates_status_Lbl->text();
        pollingUnderPopup = !w_->skipFlag && !instrument->commThread->skipFlag;
        checkpointUnderPopup = w_->addingCheckpoint;
        // After a good run the unit answers again, and its first good poll empties the label
        // while the popup still holds the instruction.
        if (complete)
            labelEmptiedUnderPopup = QTest::qWaitFor(
                [&] { return p->updates_status_Lbl->text().isEmpty() && dlg.isVisible(); },
                kFlashMs);
        saveScreenShot(w_.get(), dlg, shotName + QStringLiteral("-popup"));
        // The popup holds until its own button: Escape leaves it open.
        QTest::keyClick(&dlg, Qt::Key_Escape);
        escapeKeptIt = dlg.isVisible();
        if (QPushButton* ok = buttonIn(&dlg, "flashResultOk"); ok && dlg.isVisible())
            ok->click();
    };
    whenModal([&] {
        if (QPointer<popupWindow> dlg = w_->updateWarningDlg)
            buttonIn(dlg, "firmwareWarningContinue")->click();
        connect(instrument->updateFirmwareThread.get(), &firmwareUpdateThread::progressSignal,
                &watch, [&] {
                    if (texts.isEmpty()) // the warning has gone: the next popup is the run's own
                        whenPopupShows(&watch, answerPopup, kFlashMs);
                    texts << p->updates_status_Lbl->text();
                    if (!shotDuring && texts.last().startsWith("Status: Writing complete")) {
                        shotDuring = true;
                        saveShot(w_.get(), "update-flash-writing");
                    }
                });
    });
    w_->updateWarningPopup(instrument);
    QVERIFY(w_->skipFlag || !instrument->updateFirmwareThread->isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(instrument->updateFirmwareThread->isFinished(), kFlashMs);
    if (popupTitle.isEmpty()) {
        QTRY_COMPARE_WITH_TIMEOUT(p->updates_status_Lbl->text(), finalText, kFlashMs);
        saveShot(w_.get(), shotName);
        // The run's end has been handled, and no popup came of it.
        QCoreApplication::processEvents();
        QVERIFY(!popupSeen);
        QVERIFY(!QApplication::activeModalWidget());
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(popupSeen, kFlashMs);
        QCOMPARE(popupTexts, QStringList{popupTitle} + popupLines);
        // The label's own text comes first, then the popup over it.
        QCOMPARE(labelUnderPopup, finalText);
        QVERIFY(pollingUnderPopup);
        QVERIFY(escapeKeptIt);
        QCOMPARE(labelEmptiedUnderPopup, complete);
        // OK closes the popup and its veil, and both are gone.
        QTRY_VERIFY(!resultPopup);
        QVERIFY(!w_->fadedBackgroundScreen || !w_->fadedBackgroundScreen->isVisible());
        saveShot(w_.get(), shotName);
    }
    QCOMPARE(p->updates_status_Lbl->styleSheet().contains("red"), !complete);
    QVERIFY(!w_->skipFlag);
    QVERIFY(!instrument->commThread->skipFlag);
    if (complete) {
        // The slot reads the worker's latest message, so quick reports may show a later one;
        // the long steps are always seen.
        QVERIFY(texts.contains("Status: Connecting..."));
        QVERIFY2(shotDuring, qPrintable(texts.join(" | "))); // a "Writing complete" was shown
        QCOMPARE(texts.last(), QStringLiteral("Status: Update Complete"));
        QFile sent(image);
        QVERIFY(sent.open(QIODevice::ReadOnly));
        QCOMPARE(flashfixture::keptImage(sim, dir), sent.readAll());
        // Polling went on in its "Connecting..." state until the unit answered.
        QCOMPARE(checkpointUnderPopup, QStringLiteral("listen"));
        // The logbook has the flash with the version before it, then the one the unit reports
        // after it.
        const auto logged = [&](const QString& fragment) {
            for (const logbook::Entry& e : logbook::readEntries(
                     instrument->dataFilepath, QDateTime::currentDateTimeUtc().addSecs(-600),
                     QDateTime::currentDateTimeUtc().addSecs(60)))
                if (e.kind == u"firmware" && e.text.contains(fragment))
                    return true;
            return false;
        };
        QVERIFY(logged(QStringLiteral("version before: ")));
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("version after the flash: ")), kFlashMs);
    } else {
        QCOMPARE(texts.last(), finalText);
    }
}

// These tests show real widgets and so need a full QApplication, unlike the packet, worker and
// tool tests, which run without a GUI.
QTEST_MAIN(UpdateDialogsTest)
#include "tst_updateDialogs.moc"
