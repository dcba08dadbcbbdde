// The main window's error icon, error-log window, error popup and contact popup, as a user
// reaches them: the header icon, the menu's Contact entry, a handler asking for a popup.
#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "errors/contactPopup.h"
#include "errors/errorLog.h"
#include "errors/errorLogWindow.h"
#include "errors/errorPopup.h"
#include "records/directories.h"
#include "support/savedInstruments.h"
#include "support/screens.h"
#include "support/testHome.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

namespace {

// Returns the popups themselves, visible ones only, so a closed popup that still awaits deletion
// is left out.
QList<popupWindow*> openPopups()
{
    QList<popupWindow*> open;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* popup = qobject_cast<popupWindow*>(w); popup && popup->isVisible())
            open.append(popup);
    return open;
}

// QIcon has no comparison of its own, so icons are drawn at the header icon's size and compared as
// pixels.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(QSize(errorIcon::kIconSide, errorIcon::kIconSide)).toImage();
}

// Both icons go through the same drawing at the same size, so equal pictures give equal images. A
// button still showing the other picture of the blink gives false.
bool iconShows(const QPushButton* button, const QString& picture)
{
    return iconImage(button->icon()) == iconImage(QIcon(kit::imagePath(picture)));
}

// A null list gives no texts instead of a crash, as the window's list pointer may already have
// been cleared.
QStringList listTexts(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; list && i < list->count(); ++i)
        texts.append(list->item(i)->text());
    return texts;
}

// Finds the button by object name. A null dialog or an unknown name fails the test with that name
// as the message, but the check leaves only this function: the caller goes on with its next step.
void click(QWidget* dialog, const char* name)
{
    auto* button = dialog ? dialog->findChild<QPushButton*>(QLatin1String(name)) : nullptr;
    QVERIFY2(button, name);
    QTest::mouseClick(button, Qt::LeftButton);
}

} // namespace

class tst_mainWindowErrors : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void headerIconOpensTheLogNewestFirst();
    void aMissingLogOpensAnEmptyWindow();
    void contactEntryListsTheOffices();
    void errorPopupOverAnotherPopup();
    void closingTheWindowClosesAnOpenErrorPopup();
    void longRecordsShowWhole();

private:
    TestHome home_;
    // Declared after home_, so it would also be destroyed first, while the folder still exists.
    std::unique_ptr<MainWindow> w_;
    QString log_;
};

void tst_mainWindowErrors::initTestCase()
{
    QVERIFY(freshProgramFolder(home_));
    registerFonts();
    log_ = home_.filePath(QStringLiteral("errorLog.log"));
}

// The main screen of a saved instrument that is never polled: the popups are all there is.
void tst_mainWindowErrors::init()
{
    // The saved instrument has to be on disk before the main window is built on it.
    QVERIFY(saved::writeInstruments(home_, {saved::Record{}}));
    w_ = std::make_unique<MainWindow>(1366, 768);
    w_->skipFlag = true;
    w_->mainScreenInit();
    // Stopped so that it cannot fire while the tests run the event loop.
    w_->set_UTC_Time_Timer->stop();
    QVERIFY(w_->errorNotification && w_->helpCenterBtn);
    QCOMPARE(w_->errorLogFilepath, log_);
    // Emptied last, so that anything logged while the window was built is gone; some tests expect
    // exactly zero lines.
    emptyErrorLog(log_);
}

void tst_mainWindowErrors::closingTheWindowClosesAnOpenErrorPopup()
{
    MainWindow& w = *w_;
    w.show();
    // Local copies taken while the popup is open. The window's own pointers may be reset on
    // closing and could then no longer show whether the objects were really deleted.
    QPointer<popupWindow> popup;
    QPointer<fadedBackgroundScreen> veil;
    bool windowClosed = false;
    whenModal([&] {
        popup = w.errorDlg;
        veil = w.fadedBackgroundScreen;
        // Closes the main window from inside the popup's own event loop. close() returns true only
        // if the window accepted it, and errorPopup() must still return to the test afterwards.
        windowClosed = w.close();
    });
    w.errorPopup(QStringLiteral("There was an error writing to the QORD"));
    QVERIFY(windowClosed);
    QVERIFY(!w.errorPopupShowing);
    QTRY_VERIFY(!popup && !veil);
    QVERIFY(openPopups().isEmpty());
}

// Runs after each test, failed ones included. Waiting until no popup is visible keeps one test's
// leftovers out of the next one's openPopups() count.
void tst_mainWindowErrors::cleanup()
{
    w_.reset();
    QTRY_VERIFY(openPopups().isEmpty());
}

void tst_mainWindowErrors::headerIconOpensTheLogNewestFirst()
{
    MainWindow& w = *w_;
    // errorCatch() both writes the log line and sets blinkingFlag, which the header icon's click
    // is then expected to reset.
    w.errorCatch(QStringLiteral("<class 'OSError'>, line 12, in dataFiles.cpp, first"));
    w.errorCatch(QStringLiteral("<class 'KeyError'>, line 34, in QORD_Dicts.cpp, second"));
    QVERIFY(w.blinkingFlag);
    UrlCatcher desktop;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");

    QStringList shown;
    // The flags start at the values that would fail and afterClear holds a marker, so the checks
    // cannot pass if the steps inside the window never ran.
    bool blinkingWhileOpen = true;
    bool symbolWhileOpen = false;
    bool stayedAfterClear = false;
    QStringList afterClear{"<not cleared>"};
    whenModal([&] {
        QVERIFY(w.errorLogDlg && w.fadedBackgroundScreen && w.fadedBackgroundScreen->isVisible());
        // Read before Clear is clicked, as the same list is empty afterwards.
        shown = listTexts(w.errorLogList);
        blinkingWhileOpen = w.blinkingFlag;
        symbolWhileOpen = iconShows(w.errorNotification, errorIcon::kSymbol);
        saveShot(w.errorLogDlg, QStringLiteral("errorLogWindow"));
        click(w.errorLogDlg, "errorLogOpenFolder");
        click(w.errorLogDlg, "errorLogClear");
        afterClear = listTexts(w.errorLogList);
        stayedAfterClear = w.errorLogDlg && w.errorLogDlg->isVisible();
        // A failure while the window is open blinks again once it has closed.
        w.errorCatch(QStringLiteral("<class 'ValueError'>, line 5, in x.cpp, third"));
        click(w.errorLogDlg, "errorLogClose");
    });
    // The log window runs inside this click, which returns only after Close was pressed.
    QTest::mouseClick(w.errorNotification, Qt::LeftButton);

    QCOMPARE(shown.size(), 2);
    QVERIFY2(shown[0].endsWith(QStringLiteral("second")), qPrintable(shown[0]));
    QVERIFY2(shown[1].endsWith(QStringLiteral("first")), qPrintable(shown[1]));
    QVERIFY(shown[0].contains(QStringLiteral(" - ERROR: <class 'KeyError'>")));
    QVERIFY(!blinkingWhileOpen);
    QVERIFY(symbolWhileOpen);
    QCOMPARE(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(QDir(home_.path()).absolutePath())});
    QVERIFY(stayedAfterClear);
    QVERIFY(afterClear.isEmpty());

    QTRY_VERIFY(!w.errorLogDlg && !w.fadedBackgroundScreen);
    // Closing puts the icon back to blank with errorON false, but blinkingFlag stays set because
    // the third failure arrived after the opening had reset it.
    QVERIFY(iconShows(w.errorNotification, errorIcon::kBlank));
    QVERIFY(!w.errorON);
    QVERIFY(w.blinkingFlag);
    // Clear emptied the file in place; the failure after it is its first line.
    const QStringList lines = home_.errorLogLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines[0].endsWith(QStringLiteral("third")));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void tst_mainWindowErrors::aMissingLogOpensAnEmptyWindow()
{
    // init() has just created the file, so removing it must succeed.
    QVERIFY(QFile::remove(log_));
    // -1 means that the window never opened or had no list, which is different from a list with 0
    // entries.
    int entries = -1;
    whenModal([&] {
        entries = w_->errorLogList ? w_->errorLogList->count() : -1;
        click(w_->errorLogDlg, "errorLogClear");
        click(w_->errorLogDlg, "errorLogClose");
    });
    w_->openErrorNotifications();
    QCOMPARE(entries, 0);
    // Clear does not make a log that is not there.
    QVERIFY(!QFileInfo::exists(log_));
    QTRY_VERIFY(!w_->errorLogDlg && !w_->fadedBackgroundScreen);
}

void tst_mainWindowErrors::contactEntryListsTheOffices()
{
    MainWindow& w = *w_;
    // Opens an instrument page first, so the test can see that the contact popup leaves the
    // selected page as it was.
    w.instPageInit(1);
    QCOMPARE(w.btnSelected, QStringLiteral("Inst1"));
    QStringList texts;
    whenModal([&] {
        QVERIFY(w.contactDlg && w.fadedBackgroundScreen);
        saveShot(w.contactDlg, QStringLiteral("contactPopup_main"));
        for (const ContactOffice& office : contactRegions()) {
            const auto* phone = w.contactDlg->findChild<QLabel*>("contactPhone_" + office.region);
            const auto* email = w.contactDlg->findChild<QLabel*>("contactEmail_" + office.region);
            texts << (phone ? phone->text() : "<none>") << (email ? email->text() : "<none>");
        }
        click(w.contactDlg, "contactClose");
    });
    QTest::mouseClick(w.helpCenterBtn, Qt::LeftButton);

    // Two texts for each of five offices, phone before email: index 0 is the first office's phone
    // and index 9, 2 * 4 + 1, the last one's email.
    QCOMPARE(texts.size(), 10);
    QCOMPARE(texts[0], QStringLiteral("Phone: +1 555 0100"));
    QCOMPARE(texts[9], QStringLiteral("Email: india@example.com"));
    QVERIFY(!texts.contains(QStringLiteral("<none>")));
    QTRY_VERIFY(!w.contactDlg && !w.fadedBackgroundScreen);
    QCOMPARE(w.btnSelected, QStringLiteral("Inst1"));
    QCOMPARE(int(home_.errorLogLines().size()), 0);
}

// A handler over a guide or another popup can still show its error, one at a time; closing it
// leaves the popup below with its own veil, which its Close then takes away.
void tst_mainWindowErrors::errorPopupOverAnotherPopup()
{
    MainWindow& w = *w_;
    QPointer<fadedBackgroundScreen> contactVeil;
    QString message;
    qsizetype popupsWithTwoFailures = 0;
    bool veilBackAfterError = false;
    whenModal([&] {
        // Kept because the window has one veil pointer, and the error popup may point it at a veil
        // of its own while it is open.
        contactVeil = w.fadedBackgroundScreen;
        // Registered inside the outer callback, after the contact popup has opened, so that these
        // steps run in the error popup and not in the contact one.
        whenModal([&] {
            message = w.errorDlg->findChild<QLabel*>(QStringLiteral("errorPopupMessage"))->text();
            QVERIFY(w.errorPopupShowing);
            // Asked for while the first error is still open, so it must return without opening
            // anything.
            w.errorPopup(QStringLiteral("There was an error starting manual GPS mode."));
            popupsWithTwoFailures = openPopups().size();
            click(w.errorDlg, "errorPopupClose");
        });
        w.errorPopup(QStringLiteral("There was an error writing to the QORD"));
        // Runs after errorPopup() has returned. The window must point at the contact popup's veil
        // again and that veil must be visible, or the popup below would stand there without one.
        veilBackAfterError =
            w.fadedBackgroundScreen == contactVeil && contactVeil && contactVeil->isVisible();
        click(w.contactDlg, "contactClose");
    });
    w.contactPopup();

    QCOMPARE(message, QStringLiteral("There was an error writing to the QORD"));
    QCOMPARE(popupsWithTwoFailures, 2); // the contact popup and one error popup
    QVERIFY(veilBackAfterError);
    QVERIFY(!w.errorPopupShowing);
    QTRY_VERIFY(!w.contactDlg && !w.errorDlg && !w.fadedBackgroundScreen && !contactVeil);

    // Without a message of its own the popup says something went wrong.
    whenModal([&] {
        message = w.errorDlg->findChild<QLabel*>(QStringLiteral("errorPopupMessage"))->text();
        click(w.errorDlg, "errorPopupClose");
    });
    w.errorPopup();
    // `message` still held the earlier text, so this also shows that the second popup was really
    // read.
    QCOMPARE(message, kDefaultErrorPopupMessage);
    // The popup neither logs nor blinks.
    QVERIFY(!w.blinkingFlag);
    QCOMPARE(int(home_.errorLogLines().size()), 0);
}

// A record longer than the list's width shows whole, wrapped onto the lines it needs, inside
// the list's width; a short one keeps its single line.
void tst_mainWindowErrors::longRecordsShowWhole()
{
    MainWindow& w = *w_;
    const QString words =
        QStringLiteral("<class 'OSError'>, line 88, in dataFiles.cpp, cannot append to the data "
                       "file: ") +
        QStringLiteral("the disk of the station computer is full again ").repeated(12).trimmed();
    const QString unbroken = QStringLiteral("Publishing: unknown host ") +
                             QStringLiteral("brokerstationnetwork").repeated(70);
    errorlog::error(QStringLiteral("short"));
    errorlog::error(words);
    errorlog::error(unbroken);

    struct Row {
        QString text;
        QRect rect;
        int neededHeight = 0;
    };
    QList<Row> rows;
    int viewportWidth = 0;
    bool sideways = true;
    whenModal([&] {
        QListWidget* list = w.errorLogList;
        QVERIFY(list);
        saveShot(w.errorLogDlg, QStringLiteral("errorLogWindow_longRecords"));
        viewportWidth = list->viewport()->width();
        sideways = list->horizontalScrollBar()->isVisible();
        const QFontMetrics metrics(list->font());
        for (int i = 0; i < list->count(); ++i) {
            Row r;
            r.text = list->item(i)->text();
            r.rect = list->visualItemRect(list->item(i));
            // What the text needs at the row's width, breaking inside words where it must.
            r.neededHeight = metrics
                                 .boundingRect(QRect(0, 0, r.rect.width() - 8, 1 << 20),
                                               Qt::TextWordWrap | Qt::TextWrapAnywhere, r.text)
                                 .height();
            rows.append(r);
        }
        click(w.errorLogDlg, "errorLogClose");
    });
    QTest::mouseClick(w.errorNotification, Qt::LeftButton);

    QVERIFY(!sideways);
    // Newest first; other records of the start-up may lie between them.
    const auto rowOf = [&](const QString& message) {
        for (const Row& r : std::as_const(rows))
            if (r.text.endsWith(QStringLiteral(" - ERROR: ") + message))
                return r;
        return Row{};
    };
    const QList<Row> ours = {rowOf(unbroken), rowOf(words), rowOf(QStringLiteral("short"))};
    for (const Row& r : ours)
        QVERIFY(!r.text.isEmpty());
    const int lineHeight = QFontMetrics(QFont(QStringLiteral("Open Sans"))).height();
    for (const Row& r : rows) {
        QVERIFY2(r.rect.width() <= viewportWidth,
                 qPrintable(QStringLiteral("%1 > %2").arg(r.rect.width()).arg(viewportWidth)));
        QVERIFY2(r.rect.height() >= r.neededHeight,
                 qPrintable(QStringLiteral("%1 px for %2 px of text: %3")
                                .arg(r.rect.height())
                                .arg(r.neededHeight)
                                .arg(r.text.left(60))));
    }
    QVERIFY(ours[0].rect.height() > 3 * lineHeight);
    QVERIFY(ours[1].rect.height() > 3 * lineHeight);
    QVERIFY(ours[2].rect.height() < 2 * ours[2].neededHeight);
    // One row below the other, none over another.
    for (qsizetype i = 1; i < rows.size(); ++i)
        QVERIFY(rows[i].rect.top() > rows[i - 1].rect.bottom());
}

QTEST_MAIN(tst_mainWindowErrors)
#include "tst_mainWindowErrors.moc"
