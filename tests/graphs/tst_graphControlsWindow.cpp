// The dashboard graph's controls in the main window: colours, visibility, the curve rows of the
// measurement mode, the view and time-base switches with their conversion, clearing.
#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "configuration/instrumentSettings.h"
#include "dashboard/pollFixture.h"
#include "graphs/data_vis_popupGraph.h"
#include "graphs/graphControls.h"
#include "graphs/graphTimeConversionThread.h"
#include "link/commands_QORD.h"
#include "records/QORD_Class.h"
#include "records/preferences.h"
#include "records/textFiles.h"
#include "support/files.h"
#include "support/savedInstruments.h"
#include "support/testHome.h"

#include <QApplication>
#include <QCursor>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <ctime>
#include <algorithm>
#include <memory>

using namespace std::chrono_literals;

namespace {

// A conversion of a full day's file on a loaded 2-core machine.
constexpr int kConversionTimeoutMs = 30000;
// One sample a second. It serves both as the length of a full file and as the number of seconds at
// which clock() wraps.
constexpr int kDaySamples = 24 * 3600;

// Wraps any second into the day. The remainder of a negative number is negative in C++, so a day
// is added before the second remainder: -1 gives 86399, written 23:59:59.
QByteArray clock(int s)
{
    s = ((s % kDaySamples) + kDaySamples) % kDaySamples;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'))
        .toLatin1();
}

// The two lines before the samples, with today's date. The column order is that of curves 0, 1 and
// 2.
QByteArray headings()
{
    return QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")).toLatin1() +
           textfile::lineEnd() + "timestamp,GHI,DNI,DHI" + textfile::lineEnd();
}

// Uses the line end the conversion writes, so the same helper builds both the input files and the
// expected results for byte comparison.
QByteArray graphLines(const QList<QByteArray>& lines)
{
    QByteArray content = headings();
    for (const QByteArray& line : lines)
        content += line + textfile::lineEnd();
    return content;
}

// A file that cannot be opened reads as empty. Where absence itself matters, the tests ask
// QFile::exists.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QImage picture(const QString& name)
{
    return QPixmap(kit::imagePath(name)).toImage();
}

// An icon gives a pixmap no larger than asked for, but perhaps smaller, so the callers ask for the
// size the button shows.
QImage iconImage(const QPushButton* button, int size)
{
    return button->icon().pixmap(size, size).toImage();
}

// POSIX rules count westwards, so "XST-9" is nine hours ahead of UTC. tzset makes the C library
// read the variable again; the change holds for the whole process until the next call.
void setTimeZone(const QByteArray& rule)
{
    qputenv("TZ", rule);
    tzset();
}

// The main screen of one saved instrument that polls only when the test hands it a poll.
struct Dashboard {
    // Owns everything the plain pointers below refer to; they are valid only as long as this
    // window lives.
    std::unique_ptr<MainWindow> w;
    QORD* record = nullptr;
    instrumentPage* page = nullptr;
    QString graphFile;
    QString backupFile;

    // Must succeed before any other member is used. False means that the saved instrument, its
    // page or the graph did not come up.
    bool open(const TestHome& home, const QString& graphTime = QStringLiteral("UTC"))
    {
        // Written before the window is constructed, since the constructor already fills the list
        // of instruments.
        if (!saved::writeInstruments(home, {saved::Record{}}, "UTC", graphTime))
            return false;
        w = std::make_unique<MainWindow>(1920, 1080);
        if (w->arrayOfInstruments.empty())
            return false;
        record = w->arrayOfInstruments.front().get();
        // Null when there is no page; the return statement checks it.
        page = w->arrayOfInstPages.value(0);
        // The tests write graph files directly into this folder, so it must exist before the first
        // poll.
        QDir().mkpath(record->instrumentDataFolder());
        graphFile = record->instrumentDataFolder() + QStringLiteral("graphFile.txt");
        backupFile = record->instrumentDataFolder() + QStringLiteral("backup.txt");
        // Set for the length of mainScreenInit only and cleared again before a test feeds
        // anything.
        w->skipFlag = true;
        w->mainScreenInit();
        // Stopped so that it cannot fire when a test runs the event loop, for instance while
        // waiting for a conversion.
        w->set_UTC_Time_Timer->stop();
        w->skipFlag = false;
        return page && w->lastmeasImg;
    }
    // The status row and the page as a poll in this mode leaves them, then the graph fed.
    void feed(const QString& mode, const QString& pyr2 = QStringLiteral("Connected"))
    {
        // The graph's rules read the mode and the pyranometer status from these two widgets, so
        // both texts must be in place before the update.
        w->arrayOfMeasLabels.value(0)->setText(mode);
        page->pyr2_connectionStatus_LE->setText(pyr2);
        w->updateDashGraph(record);
    }
    // Does what an answered poll leads to, without a device: the values go into the worker's
    // dictionary, the error state is cleared, and the window's own update runs on this thread and
    // writes the files.
    void poll()
    {
        commThread* worker = record->commThread.get();
        const ValueTable values = goodPoll();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            worker->readValuesDict.insert(it.key(), it.value());
        worker->errorFlag = false;
        worker->tries = 0;
        w->DNI_update = true;
        w->updateDashValues(record, {}, {}, false);
    }
    // isHidden tells whether the row itself was hidden. isVisible would be false for every row in
    // the tests that do not show the window.
    bool rowShown(int i) const { return !w->arrayOfLastMeasInstVarWgts[0][i]->isHidden(); }
    QString rows() const
    {
        QString r;
        for (int i = 0; i < 3; ++i)
            r += rowShown(i) ? u'1' : u'0';
        return r;
    }
    QString curves() const
    {
        QString r;
        // A missing entry reads as hidden, so too short a list shows up as zeros.
        for (int i = 0; i < 3; ++i)
            r += w->lastmeasImg->lineVisabilityArray.value(i) ? u'1' : u'0';
        return r;
    }
    // Waits for the conversion and its slot on the GUI thread.
    bool conversionDone() const
    {
        // Waiting this way handles events, which the slot needs in order to run on this thread.
        // The result is false when the time runs out.
        return QTest::qWaitFor(
            [&] {
                // The thread can be finished before its slot has run. The normal cursor and the
                // enabled button show that the slot is through as well.
                return !w->graphTimeChangeThread->isRunning() &&
                       w->cursor().shape() != Qt::WaitCursor && w->UTC_RB->isEnabled();
            },
            kConversionTimeoutMs);
    }
};

} // namespace

class tst_graphControlsWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void colourChoice();
    void failedColourChangeClosesThePicker();
    void coloursStartFromThePaletteAfterARestart();
    void hiddenCurvesLeaveTheYRange();
    void trackingRowsAndTheUsersVisibility();
    void clearGraphDeletesOnlyTheGraphFile();
    void viewSwitchReadsNoFile();
    void timeBaseSwitch_data();
    void timeBaseSwitch();
    void pollsDuringAFullDayConversion();
    void failedSwitchGoesBack_data();
    void failedSwitchGoesBack();
    void aBadTimeEndsNoCurve_data();
    void aBadTimeEndsNoCurve();

private:
    // Tests take this count before an action and compare it afterwards, so earlier entries do not
    // disturb them.
    int logLines() const { return int(home_.errorLogLines().size()); }
    TestHome home_;
    QByteArray oldTz_;
};

void tst_graphControlsWindow::initTestCase()
{
    // Saved before the first change, so that cleanupTestCase can put it back.
    oldTz_ = qgetenv("TZ");
    setTimeZone("XST-9");
    QVERIFY(freshProgramFolder(home_));
    registerFonts();
}

void tst_graphControlsWindow::init()
{
    // Runs before each test and each data row, so no row finds the files or settings of the one
    // before.
    QVERIFY(freshProgramFolder(home_));
}

void tst_graphControlsWindow::cleanupTestCase()
{
    setTimeZone(oldTz_);
}

void tst_graphControlsWindow::colourChoice()
{
    Dashboard d;
    QVERIFY(d.open(home_));
    QVERIFY(writeFile(d.graphFile, graphLines({"12:00:00,500,800,90", "12:00:01,510,790,95"})));
    d.feed(QStringLiteral("RSB"));
    d.w->show();
    // The click and the check that the picker is visible need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(d.w.get()));

    QPushButton* dniSquare = d.w->arrayOfLastMeasInstColorBtns[0][1];
    QCursor::setPos(400, 300);
    // Read back and not assumed: the platform may put the pointer somewhere else than asked.
    const QPoint pointer = QCursor::pos();
    QTest::mouseClick(dniSquare, Qt::LeftButton);
    QWidget* picker = d.w->colorPopupWindow;
    QVERIFY(picker);
    QTRY_VERIFY(picker->isVisible());
    QCOMPARE(picker->pos(), pointer);
    QCOMPARE(picker->width(), 120);
    QVERIFY(picker->height() >= 44);
    QCOMPARE(picker->focusPolicy(), Qt::StrongFocus);
    const QList<colorButton*> squares = picker->findChildren<colorButton*>();
    // One square for each palette entry.
    QCOMPARE(squares.size(), 12);
    // Row by row in palette order: the fifth colour opens the second row.
    auto* orange = picker->findChild<colorButton*>(QStringLiteral("colorPopupColor5"));
    QVERIFY(orange);
    QCOMPARE(iconImage(orange, 24), picture(QStringLiteral("ColorSquare5Large.png")));
    auto* first = picker->findChild<colorButton*>(QStringLiteral("colorPopupColor1"));
    // The fifth square lies under the first, which makes four squares to a row and three rows.
    QCOMPARE(orange->geometry().left(), first->geometry().left());
    QVERIFY(orange->geometry().top() > first->geometry().top());

    QTest::mouseClick(orange, Qt::LeftButton);
    // Closing takes a turn of the event loop, so the check is repeated until it holds.
    QTRY_VERIFY(!d.w->colorPopupWindow);
    QLabel* label = d.w->arrayOfLastMeasInstVarLbls[0][1];
    // Palette index 4, the fifth colour. Label, small square and curve must all take it.
    QVERIFY2(label->styleSheet().contains(QStringLiteral("color: #FF9400")),
             qPrintable(label->styleSheet()));
    QVERIFY(label->styleSheet().contains(QStringLiteral("font-weight: 500")));
    QCOMPARE(dniSquare->iconSize(), QSize(14, 14));
    QCOMPARE(iconImage(dniSquare, 14), picture(QStringLiteral("ColorSquare5.png")));
    QCOMPARE(d.w->lastmeasImg->p_legendColor.value(1), QColor(0xFF9400));
    // The other curves keep theirs.
    QCOMPARE(d.w->lastmeasImg->p_legendColor.value(0), QColor(0x0333FF));
    QCOMPARE(d.w->lastmeasImg->p_legendColor.value(2), QColor(0xFF40FF));
}

void tst_graphControlsWindow::failedColourChangeClosesThePicker()
{
    Dashboard d;
    QVERIFY(d.open(home_));
    QVERIFY(writeFile(d.graphFile, graphLines({"12:00:00,500,800,90"})));
    d.feed(QStringLiteral("RSB"));
    const int before = logLines();
    d.w->colorPopup(d.record, 0, d.w->arrayOfLastMeasInstColorBtns[0][0]);
    QVERIFY(d.w->colorPopupWindow);
    // One past the end: the twelve colours have indexes 0 to 11. The change must fail, log once,
    // leave the curve's colour alone and still close the picker.
    d.w->curveColorChange(d.record, 0, 12);
    QTRY_VERIFY(!d.w->colorPopupWindow);
    QCOMPARE(logLines(), before + 1);
    QCOMPARE(d.w->lastmeasImg->p_legendColor.value(0), QColor(0x0333FF));
}

void tst_graphControlsWindow::coloursStartFromThePaletteAfterARestart()
{
    {
        // The inner scope destroys the first window before the second one opens, as a restart
        // would.
        Dashboard d;
        QVERIFY(d.open(home_));
        // The last valid index, a colour that none of the three curves starts with.
        d.w->curveColorChange(d.record, 0, 11);
        QCOMPARE(d.w->lastmeasImg->p_legendColor.value(0), QColor(0x810054));
    }
    Dashboard again;
    QVERIFY(again.open(home_));
    const QList<QColor> expected = {QColor(0x0333FF), QColor(0x01DE83), QColor(0xFF40FF)};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(again.w->lastmeasImg->p_legendColor.value(i), expected[i]);
        // The label and the small square must agree with the curve's colour, so all three are
        // checked.
        QVERIFY(again.w->arrayOfLastMeasInstVarLbls[0][i]->styleSheet().contains(
            curvePalette()[i].hash));
        QCOMPARE(iconImage(again.w->arrayOfLastMeasInstColorBtns[0][i], 14),
                 picture(curvePalette()[i].smallSquare));
    }
}

void tst_graphControlsWindow::hiddenCurvesLeaveTheYRange()
{
    Dashboard d;
    QVERIFY(d.open(home_));
    QVERIFY(writeFile(d.graphFile, graphLines({"12:00:00,900,400,100", "12:00:01,950,410,110"})));
    // The whole day is shown, so both samples count towards the y range whatever the time of the
    // last measurement.
    d.w->allDay_RB->setChecked(true);
    d.feed(QStringLiteral("RSB"));
    popupGraph& g = *d.w->lastmeasImg;
    QVERIFY(g.p_yMax > 950);

    QPushButton* ghi = d.w->arrayOfLastMeasInstVisBtns[0][0];
    QTest::mouseClick(ghi, Qt::LeftButton);
    QCOMPARE(d.curves(), QStringLiteral("011"));
    QCOMPARE(d.w->visIconStatus, QList<bool>({false, true, true}));
    QCOMPARE(iconImage(ghi, 14), picture(QStringLiteral("visOffGray.png")).scaled(14, 14));
    // At once: the y range is that of DNI and DHI, 100 to 410 widened by a fifth.
    QCOMPARE(g.p_yMax, 410 + 310 / 5.0);
    // DNI and DHI span 100 to 410, that is 310; a fifth of it is 62, so the range runs from 38 to
    // 472.
    QCOMPARE(g.p_yMin, 100 - 310 / 5.0);

    // Called directly; a click on the button has the same effect on the curves and the range.
    d.w->visChange(d.record, 1);
    d.w->visChange(d.record, 2);
    QCOMPARE(d.curves(), QStringLiteral("000"));
    // With no curve shown there is nothing to measure, and the graph takes this fixed range.
    QCOMPARE(g.p_yMin, -2.8);
    QCOMPARE(g.p_yMax, 2.8);

    QTest::mouseClick(ghi, Qt::LeftButton);
    QCOMPARE(d.curves(), QStringLiteral("100"));
    QCOMPARE(iconImage(ghi, 14), picture(QStringLiteral("visOnBlue.png")).scaled(14, 14));
    // GHI alone spans 900 to 950, so the top is 950 plus a fifth of 50, which is 960.
    QCOMPARE(g.p_yMax, 950 + 50 / 5.0);
    // A poll keeps the choices.
    d.feed(QStringLiteral("RSB"));
    QCOMPARE(d.curves(), QStringLiteral("100"));
}

void tst_graphControlsWindow::trackingRowsAndTheUsersVisibility()
{
    Dashboard d;
    QVERIFY(d.open(home_));
    QVERIFY(writeFile(d.graphFile, graphLines({"12:00:00,900,400,100", "12:00:01,950,410,110"})));
    d.feed(QStringLiteral("RSB"));
    QCOMPARE(d.rows(), QStringLiteral("111"));
    d.w->visChange(d.record, 1); // the user hides DNI

    // This status contains the word "Connected", yet the DHI row must stand alone: the status has
    // to be compared as a whole.
    d.feed(QStringLiteral("TSB"), QStringLiteral("Not Connected"));
    QCOMPARE(d.rows(), QStringLiteral("001"));
    QCOMPARE(d.curves(), QStringLiteral("001"));

    d.feed(QStringLiteral("TSB"), QStringLiteral("Connected"));
    QCOMPARE(d.rows(), QStringLiteral("111"));
    // DNI stays off although its row is back.
    QCOMPARE(d.curves(), QStringLiteral("101"));
    // The changes of mode left the user's choices as they were.
    QCOMPARE(d.w->visIconStatus, QList<bool>({true, false, true}));
}

void tst_graphControlsWindow::clearGraphDeletesOnlyTheGraphFile()
{
    Dashboard d;
    QVERIFY(d.open(home_));
    // A poll writes both the graph file and the backup, which gives the button something to delete
    // and something to spare.
    d.poll();
    QVERIFY(QFile::exists(d.graphFile));
    QVERIFY(QFile::exists(d.backupFile));
    const QByteArray backup = readAll(d.backupFile);
    QVERIFY(d.w->lastmeasImg->p_graphx.value(0).size() > 0);

    QTest::mouseClick(d.w->clearGraph_Btn, Qt::LeftButton);
    QVERIFY(!QFile::exists(d.graphFile));
    QCOMPARE(readAll(d.backupFile), backup);
    // The lists are emptied but stay three, so indexing by curve keeps working until the next
    // feed.
    QCOMPARE(d.w->lastmeasImg->p_graphx.size(), 3);
    QCOMPARE(d.w->lastmeasImg->p_graphy.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(d.w->lastmeasImg->p_graphx[i].isEmpty());
        QVERIFY(d.w->lastmeasImg->p_graphy[i].isEmpty());
    }
    // The next poll starts a new file with its headings.
    d.poll();
    const QStringList lines = textfile::splitLines(QString::fromUtf8(readAll(d.graphFile)));
    // Two headings and the one new sample; nothing of the cleared file comes back.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[1], QStringLiteral("timestamp,GHI,DNI,DHI"));
}

void tst_graphControlsWindow::viewSwitchReadsNoFile()
{
    Dashboard d;
    QVERIFY(d.open(home_));
    QVERIFY(writeFile(d.graphFile, graphLines({"12:00:00,500,800,90", "12:00:01,510,790,95"})));
    // Set before the feed, because the time window is placed by it.
    d.w->lastmeasImg->lastMeasTime = QTime(12, 0, 1);
    d.feed(QStringLiteral("RSB"));
    popupGraph& g = *d.w->lastmeasImg;
    // The window begins ten minutes before 12:00:01, at 11:50:01, and runs one minute past the
    // last sample, to 12:01:01.
    QCOMPARE(g.p_xMax - g.p_xMin, std::chrono::seconds(11min));
    QCOMPARE(g.p_xResolution, std::chrono::seconds(2min));
    // What a read would now find differs from what the graph shows.
    QVERIFY(writeFile(d.graphFile, graphLines({"12:00:00,500,800,90", "12:00:01,510,790,95",
                                               "12:00:02,520,780,96"})));
    const int before = logLines();

    // From here on the file holds three samples and the graph two, so a count of 2 after each
    // switch shows that nothing was read.
    QTest::mouseClick(d.w->allDay_RB, Qt::LeftButton);
    QVERIFY(!g.windowView);
    QCOMPARE(g.p_xMin, std::chrono::seconds(0));
    QCOMPARE(g.p_xMax, std::chrono::seconds(23h + 59min + 59s));
    QCOMPARE(g.p_xResolution, std::chrono::seconds(120min));
    QCOMPARE(g.p_graphx.value(0).size(), 2);

    QTest::mouseClick(d.w->tenMin_RB, Qt::LeftButton);
    QVERIFY(g.windowView);
    QCOMPARE(g.timeWindow, std::chrono::seconds(10min));
    QCOMPARE(g.p_xMin, std::chrono::seconds(11h + 50min + 1s));
    QCOMPARE(g.p_graphx.value(0).size(), 2);
    QCOMPARE(logLines(), before);
}

void tst_graphControlsWindow::timeBaseSwitch_data()
{
    QTest::addColumn<QByteArray>("tz");
    QTest::addColumn<QByteArray>("local");
    // 20:30:15 plus nine hours is 29:30:15, which wraps to 05:30:15; plus 5:30 it is 26:00:15,
    // which wraps to 02:00:15.
    QTest::newRow("+9 h") << QByteArray("XST-9") << QByteArray("05:30:15");
    QTest::newRow("+5:30") << QByteArray("XST-5:30") << QByteArray("02:00:15");
}

void tst_graphControlsWindow::timeBaseSwitch()
{
    QFETCH(QByteArray, tz);
    QFETCH(QByteArray, local);
    // Set before the window opens, so that everything in it works with this row's zone.
    setTimeZone(tz);
    const QByteArray utcFile = graphLines({"20:30:15,523.4,801.2,95.3"});
    {
        Dashboard d;
        QVERIFY(d.open(home_));
        QVERIFY(writeFile(d.graphFile, utcFile));
        d.w->lastmeasImg->lastMeasTime = QTime(20, 30, 15);
        d.feed(QStringLiteral("RSB"));
        QVERIFY(d.w->UTC_RB->isChecked());

        QTest::mouseClick(d.w->local_RB, Qt::LeftButton);
        // The preference, the axis titles and the last measurement time change with the click
        // itself, before the file has been converted.
        QCOMPARE(preferences::graphTime, QStringLiteral("Local"));
        QCOMPARE(d.w->lastmeasImg->p_xTitleArray, QStringList(3, QStringLiteral("Local Time")));
        QCOMPARE(d.w->lastmeasImg->lastMeasTime, QTime::fromString(local, "HH:mm:ss"));
        // Only now may the file be read; until then it can still be in the old time base.
        QVERIFY(d.conversionDone());
        QCOMPARE(readAll(d.graphFile), graphLines({local + ",523.4,801.2,95.3"}));
        // Refed: the graph shows the converted times.
        QCOMPARE(d.w->lastmeasImg->p_graphx.value(0), QStringList({QString::fromLatin1(local)}));
    }
    {
        // The choice survives a restart; switching back restores the file.
        Dashboard d;
        // The preference is a global that outlived the first window; open() writes it into the
        // settings the new window starts from.
        QVERIFY(d.open(home_, preferences::graphTime));
        QVERIFY(d.w->local_RB->isChecked());
        // The new window has had no poll, so the time that the switch must move is given by hand.
        d.w->lastmeasImg->lastMeasTime = QTime::fromString(local, "HH:mm:ss");
        QTest::mouseClick(d.w->UTC_RB, Qt::LeftButton);
        QCOMPARE(preferences::graphTime, QStringLiteral("UTC"));
        QCOMPARE(d.w->lastmeasImg->p_xTitleArray, QStringList(3, QStringLiteral("UTC Time")));
        QCOMPARE(d.w->lastmeasImg->lastMeasTime, QTime(20, 30, 15));
        QVERIFY(d.conversionDone());
        QCOMPARE(readAll(d.graphFile), utcFile);
    }
    // Back to the zone of initTestCase, on which the local times expected in the next tests rest.
    setTimeZone("XST-9");
}

void tst_graphControlsWindow::pollsDuringAFullDayConversion()
{
    // goodPoll's time stamp is 13:05:09 UTC: 22:05:09 here.
    Dashboard d;
    QVERIFY(d.open(home_));
    QList<QByteArray> day;
    QList<QByteArray> converted;
    for (int s = 0; s < kDaySamples; ++s) {
        // The first value is the line's index, so a lost, doubled or misplaced line shows up in
        // the comparison, not just a wrong time.
        day.append(clock(s) + ',' + QByteArray::number(s) + ",1,2");
        converted.append(clock(s + 9 * 3600) + ',' + QByteArray::number(s) + ",1,2");
    }
    QVERIFY(writeFile(d.graphFile, graphLines(day)));
    d.feed(QStringLiteral("RSB"));

    QTest::mouseClick(d.w->local_RB, Qt::LeftButton);
    // No events have been handled since the click, so the slot that ends the conversion cannot
    // have run yet: the window must still be busy and the button locked.
    QCOMPARE(d.w->cursor().shape(), Qt::WaitCursor);
    QVERIFY(!d.w->UTC_RB->isEnabled());
    constexpr int kPolls = 3;
    // These polls arrive with the preference already at local time. Their lines must be neither
    // lost nor shifted a second time.
    for (int i = 0; i < kPolls; ++i)
        d.poll();
    QVERIFY(d.conversionDone());
    QList<QByteArray> expected = converted;
    // The polls' lines come behind the converted day, in local time.
    for (int i = 0; i < kPolls; ++i)
        expected.append("22:05:09,523.4,801.2,95.3");
    QCOMPARE(readAll(d.graphFile), graphLines(expected));
    QCOMPARE(d.w->lastmeasImg->p_graphx.value(0).size(), kDaySamples + kPolls);
}

void tst_graphControlsWindow::failedSwitchGoesBack_data()
{
    QTest::addColumn<bool>("missing");
    QTest::newRow("line of three fields") << false;
    QTest::newRow("no graph file") << true;
}

void tst_graphControlsWindow::failedSwitchGoesBack()
{
    QFETCH(bool, missing);
    Dashboard d;
    QVERIFY(d.open(home_));
    // The bad line stands between two good ones, so a conversion that wrote as it went would leave
    // the first line shifted.
    const QByteArray broken = graphLines({"20:30:15,1,2,3", "20:30:16,1,2", "20:30:17,1,2,3"});
    if (!missing)
        QVERIFY(writeFile(d.graphFile, broken));
    // Time of the last sample, as a poll would have left it.
    d.w->lastmeasImg->lastMeasTime = QTime(20, 30, 17);
    d.feed(QStringLiteral("RSB"));
    const int before = logLines();

    QTest::mouseClick(d.w->local_RB, Qt::LeftButton);
    // The preference has moved already, so a failure has to undo it.
    QCOMPARE(preferences::graphTime, QStringLiteral("Local"));
    d.poll(); // written in local time while the conversion fails
    QVERIFY(d.conversionDone());

    QVERIFY(d.w->UTC_RB->isChecked());
    QCOMPARE(preferences::graphTime, QStringLiteral("UTC"));
    // The saved setting must go back as well as the one in memory, or a restart would read the
    // file in the wrong time base.
    QVERIFY(readAll(home_.filePath(QStringLiteral("Settings/settings.txt")))
                .contains("graphTime = UTC"));
    QCOMPARE(d.w->lastmeasImg->p_xTitleArray, QStringList(3, QStringLiteral("UTC Time")));
    QVERIFY(d.w->cursor().shape() != Qt::WaitCursor);
    // Only the entries added since the click count.
    const QStringList log = home_.errorLogLines().mid(before);
    const QString kind = missing ? QStringLiteral("FileNotFoundError") : QStringLiteral("ValueError");
    // One matching entry is enough; others may have been logged beside it.
    QVERIFY2(std::any_of(log.cbegin(), log.cend(),
                         [&](const QString& line) {
                             return line.contains(kind) && line.contains(QStringLiteral("graph"));
                         }),
             qPrintable(log.join(u'\n')));
    // The file as it was, and the poll's line in the file's own time base.
    const QByteArray pollLine = "13:05:09,523.4,801.2,95.3" + textfile::lineEnd();
    // Without a graph file the poll itself starts one, hence the headings. In both cases its line
    // stands at 13:05:09, although the preference said local time when the poll came.
    QCOMPARE(readAll(d.graphFile), (missing ? headings() : broken) + pollLine);
    // Not moved twice: a later poll is written in UTC as well.
    d.poll();
    // Two equal lines: the first was not moved again, and the second was written in UTC from the
    // start.
    QCOMPARE(readAll(d.graphFile), (missing ? headings() : broken) + pollLine + pollLine);
}

void tst_graphControlsWindow::aBadTimeEndsNoCurve_data()
{
    QTest::addColumn<bool>("allDay");
    QTest::newRow("10 min") << false;
    QTest::newRow("All Day") << true;
}

// One garbled time in the day's file: the dashboard draws what it would without that line, the
// samples that come after it included, and the log tells the line once.
void tst_graphControlsWindow::aBadTimeEndsNoCurve()
{
    QFETCH(bool, allDay);
    const auto sample = [](int s) {
        return clock(12 * 3600 + s) + ',' + QByteArray::number(500 + 7 * (s % 5)) + ',' +
               QByteArray::number(800 - 3 * s) + ',' + QByteArray::number(90 + s % 3);
    };
    QList<QByteArray> morning;
    QList<QByteArray> later;
    for (int s = 0; s <= 20; ++s)
        morning.append(sample(s));
    for (int s = 21; s <= 40; ++s)
        later.append(sample(s));
    QList<QByteArray> garbled = morning;
    garbled[5] = "12:00:0x,535,785,92";

    Dashboard d;
    QVERIFY(d.open(home_));
    d.w->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.w.get()));
    if (allDay)
        QTest::mouseClick(d.w->allDay_RB, Qt::LeftButton);
    popupGraph& g = *d.w->lastmeasImg;
    g.lastMeasTime = QTime(12, 0, 40);
    const int before = logLines();
    QVERIFY(writeFile(d.graphFile, graphLines(garbled)));
    d.feed(QStringLiteral("RSB"));
    // Live samples after it, as the polls append them.
    QByteArray appended;
    for (const QByteArray& line : later)
        appended += line + textfile::lineEnd();
    QVERIFY(appendFile(d.graphFile, appended));
    d.feed(QStringLiteral("RSB"));
    d.feed(QStringLiteral("RSB"));
    QCOMPARE(g.timeArray.size(), morning.size() - 1 + later.size());
    const QImage shown = g.grab().toImage();
    const std::chrono::seconds xMin = g.p_xMin;
    const double yMin = g.p_yMin;
    const double yMax = g.p_yMax;

    const QStringList logged = home_.errorLogLines().mid(before);
    QCOMPARE(logged.size(), 1);
    QVERIFY2(logged[0].contains(QStringLiteral("line 8 of %1 is skipped").arg(d.graphFile)) &&
                 logged[0].contains(QStringLiteral("'12:00:0x'")),
             qPrintable(logged[0]));

    // The same day without the garbled line.
    QList<QByteArray> clean = morning + later;
    clean.removeAt(5);
    QVERIFY(QFile::remove(d.graphFile));
    QVERIFY(writeFile(d.graphFile, graphLines(clean)));
    d.feed(QStringLiteral("RSB"));
    QCOMPARE(g.timeArray.size(), clean.size());
    QCOMPARE(g.p_xMin, xMin);
    QCOMPARE(g.p_yMin, yMin);
    QCOMPARE(g.p_yMax, yMax);
    QVERIFY(g.grab().toImage() == shown);
    QCOMPARE(logLines(), before + 1);
}

// The main window needs a full QApplication.
QTEST_MAIN(tst_graphControlsWindow)
#include "tst_graphControlsWindow.moc"
