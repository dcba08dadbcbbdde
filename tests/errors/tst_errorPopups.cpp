/*
 * Checks the error log, its window and the error popup without a main window, against a log file
 * in a temporary program folder. Failures are written through errorlog::error() or straight into
 * the file, read back with errorLogEntries(), and put into the window's list by
 * buildErrorLogLayout(). The popup tests hand runErrorPopup() and closeErrorPopup() the same flag,
 * veil and dialog pointers, which is how one popup knows that another is open. The tests share one
 * folder and one log, so they rely on init() emptying the log before each of them.
 */
#include "app/customWidgets.h"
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
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QUrl>
#include <QtTest>
#include <functional>

namespace {

// Counts only visible popups, so one that is closed but not yet deleted does not add to the
// number.
int openPopups()
{
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<popupWindow*>(w) && w->isVisible())
            ++n;
    return n;
}

QStringList listTexts(const QListWidget& list)
{
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts.append(list.item(i)->text());
    return texts;
}

// Maps the widget's own origin into `top`, so widgets nested at different depths can be compared
// in one coordinate system.
QRect geometryIn(const QWidget* w, const QWidget* top)
{
    return QRect(w->mapTo(top, QPoint(0, 0)), w->size());
}

} // namespace

class tst_errorPopups : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void entriesNewestFirst();
    void undecodableBytesDropped_data();
    void undecodableBytesDropped();
    void missingLogHasNoEntries();
    void clearLeavesAnEmptyFileForTheNextFailure();
    void clearThatFailsKeepsTheEntries();
    void openInFolderShowsTheProgramFolder();
    void logWindowLayout();
    void onePopupAtATime();
    void errorPopupLayout();

private:
    TestHome home_;
    QString log_;
};

// The program folder has to be in place before logPath() is asked for. The comparison makes sure
// that errorlog writes to the file the tests read, and not to a log elsewhere.
void tst_errorPopups::initTestCase()
{
    QVERIFY(freshProgramFolder(home_));
    registerFonts();
    log_ = errorlog::logPath();
    QCOMPARE(log_, home_.filePath(QStringLiteral("errorLog.log")));
}

// Qt Test calls this before each test function and before each data row too. The undecodable-bytes
// rows need that: each appends one line and expects it to be the only entry.
void tst_errorPopups::init()
{
    emptyErrorLog(log_);
}

void tst_errorPopups::entriesNewestFirst()
{
    errorlog::error(QStringLiteral("first failure"));
    errorlog::error(QStringLiteral("second failure"));
    // The third failure goes in by record() and must land in the same file with the same " -
    // ERROR: " form, ahead of the two older ones.
    record(Recording::Logged, QStringLiteral("failure in a dashboard handler"));
    const QStringList entries = errorLogEntries(log_);
    QCOMPARE(entries.size(), 3);
    QVERIFY(entries[0].endsWith(QStringLiteral(" - ERROR: failure in a dashboard handler")));
    QVERIFY(entries[1].endsWith(QStringLiteral("second failure")));
    QVERIFY(entries[2].endsWith(QStringLiteral("first failure")));
}

// Each row pairs raw bytes with the text that must remain. Some literals are cut in two because a
// \x escape takes in every hex digit after it: "\xfcck" would read the first c as part of the
// number.
void tst_errorPopups::undecodableBytesDropped_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // Only the byte itself goes. The spaces on both sides of it stay, which is why the expected
    // text has two in a row.
    QTest::newRow("a stray byte") << QByteArray("port \xff COM3") << "port  COM3";
    QTest::newRow("Latin-1 umlaut") << QByteArray("Zur\xfc"
                                                  "ck")
                                    << "Zurck";
    QTest::newRow("well-formed UTF-8 stays") << QByteArray("Zur\xc3\xbc"
                                                           "ck \xe2\x82\xac")
                                             << u"Zurück €"_qs;
    QTest::newRow("four bytes stay") << QByteArray("sun \xf0\x9f\x8c\x9e") << u"sun 🌞"_qs;
    // C0 AF is a two-byte spelling of "/", which UTF-8 forbids. Neither byte may come out as a
    // slash, so both vanish.
    QTest::newRow("overlong slash") << QByteArray("a\xc0\xaf"
                                                  "b")
                                    << "ab";
    // ED A0 80 would be U+D800, half of a surrogate pair and no character in UTF-8, so all three
    // bytes go.
    QTest::newRow("surrogate half") << QByteArray("a\xed\xa0\x80"
                                                  "b")
                                    << "ab";
    // E2 82 are the first two bytes of a three-byte character such as the euro sign; with the
    // third missing, both are dropped.
    QTest::newRow("cut off at the end") << QByteArray("a\xe2\x82") << "a";
    // E2 announces two more bytes, but "b" and "c" are not continuation bytes. Only the lead is
    // dropped; skipping three bytes would lose real text.
    QTest::newRow("lead without continuation") << QByteArray("a\xe2"
                                                             "bc")
                                               << "abc";
    // EF BF BD is a valid encoding of U+FFFD, the mark decoders put in for bad bytes. Decoding
    // first and then deleting each U+FFFD would wrongly remove this one.
    QTest::newRow("a replacement mark the file holds") << QByteArray("a\xef\xbf\xbd"
                                                                     "b")
                                                       << u"a\uFFFDb"_qs;
}

// Checks the rule twice: on the bare bytes, then on a whole log line read from disk. The line is
// written with "\r\n" and expected without it, so the reader must strip both characters.
void tst_errorPopups::undecodableBytesDropped()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(withoutUndecodableBytes(bytes), text);

    QFile f(log_);
    QVERIFY(f.open(QIODevice::Append));
    f.write("12/15/2026 14:15:00 PM - ERROR: " + bytes + "\r\n");
    f.close();
    QCOMPARE(errorLogEntries(log_), QStringList{"12/15/2026 14:15:00 PM - ERROR: " + text});
}

void tst_errorPopups::missingLogHasNoEntries()
{
    // Starts as the opposite of what is expected, so the check fails if the call leaves the flag
    // alone. The second call then has to turn it back to true: both logs give an empty list, and
    // only this flag tells a missing file from an empty one.
    bool exists = true;
    QCOMPARE(errorLogEntries(home_.filePath(QStringLiteral("noSuchLog.log")), &exists),
             QStringList());
    QVERIFY(!exists);
    QVERIFY(errorLogEntries(log_, &exists).isEmpty());
    QVERIFY(exists);
}

void tst_errorPopups::clearLeavesAnEmptyFileForTheNextFailure()
{
    errorlog::error(QStringLiteral("old failure one"));
    errorlog::error(QStringLiteral("old failure two"));
    ErrorLogWindow window = buildErrorLogLayout(errorLogEntries(log_), {}, {}, {});
    // Connected after the build because the handler needs window.list, which exists only then. The
    // layout itself gets empty callbacks.
    QObject::connect(window.clear, &QPushButton::clicked, window.clear,
                     [&] { clearErrorLogView(log_, window.list); });
    popupWindow dialog(window.layout);
    dialog.show();
    QCOMPARE(window.list->count(), 2);

    QTest::mouseClick(window.clear, Qt::LeftButton);
    QCOMPARE(window.list->count(), 0);
    QVERIFY(dialog.isVisible()); // Clear leaves the window open
    QVERIFY(QFile::exists(log_));
    QCOMPARE(QFileInfo(log_).size(), 0);

    errorlog::error(QStringLiteral("the next failure"));
    // One line, not three: the file was cut to nothing and the next failure is written from its
    // start.
    const QStringList lines = home_.errorLogLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY(lines[0].endsWith(QStringLiteral(" - ERROR: the next failure")));
}

// A log that cannot be emptied must not look cleared.
void tst_errorPopups::clearThatFailsKeepsTheEntries()
{
    // A folder stands where the log should be, so opening it for writing fails whatever the user's
    // rights are.
    const QString notAFile = home_.filePath(QStringLiteral("logFolder"));
    QVERIFY(QDir().mkpath(notAFile));
    QListWidget list;
    list.addItems({QStringLiteral("a"), QStringLiteral("b")});
    try {
        clearErrorLogView(notAFile, &list);
        QFAIL("emptying a folder cannot succeed");
    } catch (const TesselError& e) {
        QCOMPARE(e.kind(), QStringLiteral("OSError"));
    }
    // Both rows are still there, so clearErrorLogView() has to empty the file first and touch the
    // list only once that has worked.
    QCOMPARE(listTexts(list), (QStringList{"a", "b"}));
    // A missing log is nothing to empty: the list empties and no file appears.
    const QString missing = home_.filePath(QStringLiteral("gone.log"));
    clearErrorLogView(missing, &list);
    QCOMPARE(list.count(), 0);
    QVERIFY(!QFile::exists(missing));
}

void tst_errorPopups::openInFolderShowsTheProgramFolder()
{
    UrlCatcher catcher;
    // Sends file: URLs to the catcher's "open" slot, so the test can read the URL and no file
    // manager starts.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    ErrorLogWindow window = buildErrorLogLayout(
        {}, {}, {}, [] { openFolderInFileManager(programDirec() + QStringLiteral("/Data/..")); });
    popupWindow dialog(window.layout);
    QTest::mouseClick(window.openFolder, Qt::LeftButton);
    // Taken back before the checks, because a failing check returns at once and would skip it.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

    QCOMPARE(catcher.opened.size(), 1);
    // The path handed over ended in "/Data/..", yet the URL must name the program folder itself,
    // so the ".." is resolved on the way.
    QCOMPARE(catcher.opened[0], QUrl::fromLocalFile(QDir(home_.path()).absolutePath()));
    QVERIFY_THROWS_EXCEPTION(
        TesselError, openFolderInFileManager(home_.filePath(QStringLiteral("noSuchFolder"))));
}

void tst_errorPopups::logWindowLayout()
{
    // Twelve numbered failures, so the newest, #12, can be recognised at the top of the list.
    for (int i = 1; i <= 12; ++i)
        errorlog::error(errorText(
            QStringLiteral("NoResponseError"), 60 + i, "commands_QORD.cpp",
            QStringLiteral("No communication with the instrument (no answer) #%1").arg(i)));
    int closed = 0, cleared = 0, opened = 0;
    ErrorLogWindow window = buildErrorLogLayout(
        errorLogEntries(log_), [&] { ++closed; }, [&] { ++cleared; }, [&] { ++opened; });
    popupWindow dialog(window.layout);
    const QImage image = shot(dialog, QStringLiteral("errorLogWindow"));
    QVERIFY(!image.isNull());

    QVERIFY(listTexts(*window.list).first().endsWith(QStringLiteral("#12")));
    QVERIFY(window.list->width() >= 700 && window.list->height() >= 350);
    const QRect close = geometryIn(window.close, &dialog);
    const QRect clear = geometryIn(window.clear, &dialog);
    const QRect open = geometryIn(window.openFolder, &dialog);
    const QRect list = geometryIn(window.list, &dialog);
    // Close at the left under the list, Clear and "Open In Folder" together at the right.
    QCOMPARE(close.left(), list.left());
    QCOMPARE(open.right(), list.right());
    // QRect::right() is the last pixel inside the rectangle, hence the extra 1. If Clear covers
    // 100 to 199 and the other button starts at 210, the gap is 210 - 199 - 1 = 10.
    QCOMPARE(open.left() - clear.right() - 1, 10);
    QVERIFY(close.right() < clear.left() - 100);
    QVERIFY(close.top() > list.bottom());
    QVERIFY(open.width() >= 150);

    QTest::mouseClick(window.close, Qt::LeftButton);
    QTest::mouseClick(window.clear, Qt::LeftButton);
    QTest::mouseClick(window.openFolder, Qt::LeftButton);
    // Each click must reach its own callback exactly once; crossed or doubled connections would
    // change one of the three counts.
    QCOMPARE(QList<int>({closed, cleared, opened}), QList<int>({1, 1, 1}));
}

// The flag and the two pointers live here and are passed by reference to each call, so the calls
// see each other's popup. whenModal() is set up before runErrorPopup(), since the latter returns
// only after its popup has closed.
void tst_errorPopups::onePopupAtATime()
{
    bool showing = false;
    QPointer<fadedBackgroundScreen> veil;
    QPointer<popupWindow> dialog;
    const auto close = [&] { closeErrorPopup(showing, dialog, veil); };
    const QSize screen(1366, 768);

    int popupsWhileOpen = 0;
    // Starts true so that only a refused second call can make it false.
    bool secondShown = true;
    // A separate pointer to the first popup, because `dialog` is reused for the later ones.
    QPointer<popupWindow> first;
    whenModal([&] {
        first = dialog;
        QVERIFY(showing);
        // Two more failures while it is open: their messages are dropped.
        secondShown = runErrorPopup(showing, veil, dialog, QStringLiteral("second"), close, screen);
        runErrorPopup(showing, veil, dialog, QStringLiteral("third"), close, screen);
        popupsWhileOpen = openPopups();
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("errorPopupClose")),
                          Qt::LeftButton);
    });
    QVERIFY(runErrorPopup(showing, veil, dialog, QStringLiteral("first"), close, screen));
    QVERIFY(!secondShown);
    QCOMPARE(popupsWhileOpen, 1);
    QVERIFY(!showing);
    // Waits with the event loop running, as the popup and its veil may be deleted only when
    // pending events are handled.
    QTRY_VERIFY(!first && !veil);

    // Closed: the next failure opens a new popup.
    QString message;
    whenModal([&] {
        message = dialog->findChild<QLabel*>(QStringLiteral("errorPopupMessage"))->text();
        close();
    });
    QVERIFY(runErrorPopup(showing, veil, dialog, QStringLiteral("fourth"), close, screen));
    QCOMPARE(message, QStringLiteral("fourth"));
    QVERIFY(!showing);

    // A popup closed some other way (the window closing it) does not block later ones.
    whenModal([&] { dialog->close(); });
    // No close callback is passed and the dialog is closed directly, so closeErrorPopup() is not
    // called from here. runErrorPopup() must reset the flag itself, or each later failure would be
    // dropped.
    QVERIFY(runErrorPopup(showing, veil, dialog, QStringLiteral("fifth"), {}, screen));
    QVERIFY(!showing);
}

void tst_errorPopups::errorPopupLayout()
{
    int closed = 0;
    popupWindow dialog(buildErrorPopupLayout(
        QStringLiteral("No motor is connected.\nCheck RSB connection and try again."),
        [&] { ++closed; }));
    const QImage image = shot(dialog, QStringLiteral("errorPopup"));
    QVERIFY(!image.isNull());

    auto* symbol = dialog.findChild<QLabel*>(QStringLiteral("errorPopupSymbol"));
    auto* heading = dialog.findChild<QLabel*>(QStringLiteral("errorPopupHeading"));
    auto* message = dialog.findChild<QLabel*>(QStringLiteral("errorPopupMessage"));
    auto* close = dialog.findChild<QPushButton*>(QStringLiteral("errorPopupClose"));
    QVERIFY(symbol && heading && message && close);
    QVERIFY(!symbol->pixmap().isNull());
    QCOMPARE(heading->text(), QStringLiteral("Oops..."));
    QCOMPARE(heading->height(), 50);
    const QRect s = geometryIn(symbol, &dialog), h = geometryIn(heading, &dialog),
                m = geometryIn(message, &dialog), c = geometryIn(close, &dialog);
    QCOMPARE(h.top() - s.bottom() - 1, 40);
    QCOMPARE(m.top() - h.bottom() - 1, 40);
    // The distance below the message is a lower bound, unlike the two exact gaps above it.
    QVERIFY(c.top() > m.bottom() + 40 - 1);
    // The message's two lines, the symbol and Close all sit on one centre line.
    QVERIFY(message->sizeHint().height() > 2 * message->fontMetrics().height() - 4);
    for (const QRect& r : {s, h, c})
        QVERIFY2(qAbs(r.center().x() - m.center().x()) <= 1,
                 qPrintable(QStringLiteral("%1 vs %2").arg(r.center().x()).arg(m.center().x())));
    QTest::mouseClick(close, Qt::LeftButton);
    QCOMPARE(closed, 1);
    QCOMPARE(kDefaultErrorPopupMessage, QStringLiteral("It seems like something went wrong."));
}

QTEST_MAIN(tst_errorPopups)
#include "tst_errorPopups.moc"
