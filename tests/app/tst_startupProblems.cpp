// A settings or record file that cannot be read at start: the main window comes up and says so
// in one error popup, and the file is as it was, with a copy beside it.
#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "records/directories.h"
#include "records/unreadableFiles.h"
#include "support/files.h"
#include "support/savedInstruments.h"
#include "support/testHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {


} // namespace

// One home folder serves the whole run, so init() brings Settings back to the same start before
// each row. A test then writes a saved instrument or leaves it out, builds the window and calls
// startupProblemsPopup() itself.
class tst_startupProblems : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(home_.isValid());
        registerFonts();
    }

    void init()
    {
        unreadable::reset();
        // Copies left beside a broken file by an earlier row would otherwise be counted in the
        // check for exactly one copy.
        QDir(home_.filePath("Settings")).removeRecursively();
        QVERIFY(installProgramData());
    }

    void unreadableFileAtStartGivesThePopup_data()
    {
        QTest::addColumn<QString>("broken"); // the file made unreadable, in Settings
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("said");
        // Taken from a default Record, the same one the test writes, so the name matches the file
        // on disk.
        const QString record = QFileInfo(saved::recordPath(home_, saved::Record{})).fileName();
        QTest::newRow("settings cut short")
            << "settings.txt" << QByteArray("instrumentList = VQ-27SRPlus+\nserialNoList = 12")
            << "settings.txt:";
        // The length is given because the data starts with a zero byte. Without it the array would
        // end there and be empty, which the test takes as "remove the file".
        QTest::newRow("settings of binary noise")
            << "settings.txt" << QByteArray("\x00\xff\xfe\x01\r\n\x7f", 7) << "settings.txt:";
        QTest::newRow("record with a bad number")
            << record << QByteArray("baudrate = fast\n") << record + ":";
        // Empty bytes stand for a file that is deleted, not for one of zero length.
        QTest::newRow("record gone") << record << QByteArray() << record + " is missing.";
    }
    void unreadableFileAtStartGivesThePopup()
    {
        QFETCH(QString, broken);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, said);
        // Everything is written in a readable state first, so the one file changed below is the
        // only problem at start.
        QVERIFY(saved::writeInstruments(home_, {saved::Record{}}));
        const QString path = home_.filePath("Settings/" + broken);
        if (bytes.isEmpty())
            QVERIFY(QFile::remove(path));
        else
            QVERIFY(writeFile(path, bytes));

        MainWindow w(1366, 768);
        w.show();
        QString shown;
        // Queued before the call because the text is needed as soon as startupProblemsPopup()
        // returns: the timer fires in the event loop that runs while the popup is open, reads the
        // message and presses Close.
        QTimer::singleShot(0, qApp, [&] {
            auto* message =
                w.errorDlg ? w.errorDlg->findChild<QLabel*>("errorPopupMessage") : nullptr;
            QVERIFY(message);
            shown = message->text();
            QTest::mouseClick(w.errorDlg->findChild<QPushButton*>("errorPopupClose"),
                              Qt::LeftButton);
        });
        w.startupProblemsPopup();

        QVERIFY2(shown.contains(said), qPrintable(shown));
        QVERIFY2(shown.contains(home_.filePath("Settings")), qPrintable(shown));
        // Nothing the settings named was loaded, and nothing was written over.
        QCOMPARE(w.numberOfInstruments, 0);
        if (bytes.isEmpty()) {
            // A missing file has nothing to copy, and the start may not create it anew.
            QVERIFY(!QFileInfo::exists(path));
        } else {
            QVERIFY2(shown.contains("left untouched"), qPrintable(shown));
            QCOMPARE(bytesOrUnreadable(path), bytes);
            const QStringList copies = unreadableCopiesOf(path);
            QCOMPARE(copies.size(), 1);
            QVERIFY2(shown.contains(copies[0]), qPrintable(shown));
            QCOMPARE(bytesOrUnreadable(home_.filePath("Settings/" + copies[0])), bytes);
        }
        // The dialog and the dimmed background go away only once events run again, hence the wait.
        QTRY_VERIFY(!w.errorDlg && !w.fadedBackgroundScreen);
        QVERIFY(!w.errorPopupShowing);
    }

    // Everything readable, or a first start with nothing saved: no popup at all.
    void readableFilesGiveNoPopup_data()
    {
        QTest::addColumn<bool>("firstStart");
        QTest::newRow("saved instrument") << false;
        QTest::newRow("first start") << true;
    }
    void readableFilesGiveNoPopup()
    {
        QFETCH(bool, firstStart);
        if (!firstStart)
            QVERIFY(saved::writeInstruments(home_, {saved::Record{}}));
        MainWindow w(1366, 768);
        w.show();
        // No timer is set to press Close here, since the call is expected to return without
        // opening anything.
        w.startupProblemsPopup();
        QVERIFY(!w.errorDlg);
        QVERIFY(!w.errorPopupShowing);
        QCOMPARE(w.numberOfInstruments, firstStart ? 0 : 1);
        QVERIFY(unreadableCopiesOf(home_.filePath("Settings/settings.txt")).isEmpty());
    }

private:
    TestHome home_;
};

QTEST_MAIN(tst_startupProblems)
#include "tst_startupProblems.moc"
