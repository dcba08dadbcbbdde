// The live dashboard: a simulated instrument on a real serial line polled by the window, and the
// window's handling of single polls (texts, lists, buttons, files, popups, write replies).
#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "configuration/instrumentSettings.h"
#include "station/dataFiles.h"
#include "dashboard/handPolled.h"
#include "dashboard/pollFixture.h"
#include "errors/errorLog.h"
#include "graphs/data_vis_popupGraph.h"
#include "link/QORD_Dicts.h"
#include "link/commands_QORD.h"
#include "records/QORD_Class.h"
#include "records/directories.h"
#include "support/files.h"
#include "support/liveWindow.h"
#include "support/savedInstruments.h"
#include "support/screens.h"
#include "support/simProcess.h"
#include "support/testHome.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <ctime>
#include <functional>
#include <memory>

namespace {

// The first logging poll comes on the third tick; the rest is time for a loaded CI machine.
constexpr int kFirstFilesMs = 15000;
// A silent instrument costs a poll its whole answer time-out and a tick of waiting.
constexpr int kSilentPollMs = 6000;
constexpr int kLiveTimeoutMs = 10000;

const QString kUtcPlus530 = QStringLiteral("XST-5:30"); // a POSIX rule: no zone database needed
constexpr int kUtcPlus530Secs = 5 * 3600 + 30 * 60;

QImage picture(const QString& name)
{
    return QPixmap(kit::imagePath(name)).toImage();
}

bool shows(const QLabel* dot, const QString& name)
{
    return dot && !dot->pixmap().isNull() && dot->pixmap().toImage() == picture(name);
}

qint64 sizeOf(const QString& path)
{
    return QFileInfo(path).size();
}

// Counts the polls whose dashboard update has run. Connected after the window's own slot, so on
// the GUI thread it runs right after it; `onPoll` sees the screen as that poll left it.
class PollWatch {
public:
    explicit PollWatch(commThread* worker)
    {
        QObject::connect(worker, &commThread::returnResponse, &context_, [this] {
            ++polls;
            if (onPoll)
                onPoll();
        });
    }
    bool waitFor(int more, int timeoutMs)
    {
        const int target = polls + more;
        return QTest::qWaitFor([&] { return polls >= target; }, timeoutMs);
    }

    int polls = 0;
    std::function<void()> onPoll;

private:
    QObject context_;
};

// The three files one logging poll writes.
struct StationFiles {
    QString backup;
    QString graph;
    QString data;

    StationFiles(const QORD& record)
        : backup(record.instrumentDataFolder() + QStringLiteral("backup.txt")),
          graph(record.instrumentDataFolder() + QStringLiteral("graphFile.txt")),
          data(record.dataFilepath + QDate::currentDate().toString(QStringLiteral("yyyyMMdd")) +
               QStringLiteral(".txt"))
    {
    }
    bool allThere() const
    {
        return QFileInfo::exists(backup) && QFileInfo::exists(graph) && QFileInfo::exists(data);
    }
    QList<qint64> sizes() const { return {sizeOf(backup), sizeOf(graph), sizeOf(data)}; }
};

} // namespace

class tst_liveDashboard : public QObject, public liveWindowFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void liveInstrument_data();
    void liveInstrument();
    void silentInstrumentGreysTheRowAndWritesNothing();

    void statusFlagsOnThePage_data();
    void statusFlagsOnThePage();
    void readBackSettingsSelectTheLists();
    void manualModeShowsAndLogsNoIrradiance();
    void lostInstrumentGreysTheRowAndDisablesTheButtons();
    void pyranometer2BoxFollowsTheInstrument();
    void trackingWithoutPyranometer2GraphsDiffuseOnly();
    void aFailedUpdateBlinksAndSkipsTheFiles();
    void writeReplies_data();
    void writeReplies();

private:
    int logLines() const { return int(home_.errorLogLines().size()); }
};

void tst_liveDashboard::initTestCase()
{
    // Local time must differ from UTC, or a graph in the wrong time base would pass.
    qputenv("TZ", kUtcPlus530.toLatin1());
    tzset();
    QVERIFY(freshProgramFolder(home_));
    registerFonts();
}

void tst_liveDashboard::init()
{
    QVERIFY(freshProgramFolder(home_));
}

void tst_liveDashboard::cleanup()
{
    closeLive();
}

void tst_liveDashboard::liveInstrument_data()
{
    QTest::addColumn<QString>("simModel");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("serial");
    QTest::newRow("shadow band") << "vq27" << kModelVQ27 << "VQ-27SRPlus+" << 1234;
    QTest::newRow("direct and diffuse") << "vq38" << kModelVQ38 << "VQ38-Plus+" << 4321;
}

// CONNECT, and the simulator's values in the status row, on the page and in the day's files.
void tst_liveDashboard::liveInstrument()
{
    QFETCH(QString, simModel);
    QFETCH(QString, model);
    QFETCH(QString, name);
    QFETCH(int, serial);

    QVERIFY(startSim({.model = simModel, .serial = serial, .baud = 19200, .parity = 'E'}));
    // Held still, the simulator serves one image: what it holds is what every poll shows.
    sim_->command(QStringLiteral("freeze on"));
    const RegisterMap& map = registerMapForModel(model);
    const ValueTable served = decodeImage(sim_->image(map), map);
    const auto v = [&](const char* key) { return served.value(QString::fromLatin1(key)); };
    saved::Record saved;
    saved.name = name;
    saved.model = model;
    saved.serial = QString::number(serial);
    QVERIFY(saveRecord(saved));
    const int logBefore = logLines();

    QVERIFY(connectWindow());
    QCOMPARE(w_->numberOfInstruments, 1);
    const StationFiles files(*record);
    PollWatch watch(worker);

    QTRY_COMPARE_WITH_TIMEOUT(page->CommStatus_LE->text(), QStringLiteral("Connected"),
                              kLiveTimeoutMs);
    QVERIFY(shows(w_->arrayOfStatusDots.value(0), QStringLiteral("green_connected_icon.png")));

    QCOMPARE(page->comportReading_Lbl->text(), sim_->link());
    QCOMPARE(page->instSerialNo_LE->text(), QString::number(serial));
    QCOMPARE(page->instFirmVer_LE->text(), v("firmwareVersion"));
    QCOMPARE(page->BaudrateReading_Lbl->text(), QStringLiteral("19200"));
    QCOMPARE(page->ParityReading_Lbl->text(), QStringLiteral("Even"));
    QCOMPARE(page->stopBitsReading_Lbl->text(), QStringLiteral("1"));
    QCOMPARE(page->MODBUSReading_Lbl->text(), QStringLiteral("1"));
    QCOMPARE(page->Baudrate_CB->currentText(), QStringLiteral("19200"));
    QCOMPARE(page->GHI_connectionStatus_LE->text(), QStringLiteral("Connected"));
    QCOMPARE(page->LatLong_LE->text(), v("latitude") + ", " + v("longitude"));
    QCOMPARE(w_->arrayOfTimestampLbls.value(0)->text(), v("timeStamp"));
    QCOMPARE(w_->arrayOfGHILbls.value(0)->text(), v("GHI"));
    QCOMPARE(w_->arrayOfDNILbls.value(0)->text(), v("DNI"));
    QCOMPARE(w_->arrayOfDHILbls.value(0)->text(), v("DHI"));
    QCOMPARE(w_->arrayOfTempLbls.value(0)->text(), v("pyr1_temp"));
    QCOMPARE(w_->arrayOfHmdLbls.value(0)->text(), v("pyr1_RH"));
    QCOMPARE(w_->arrayOfTiltLbls.value(0)->text(), v("pyr1_tiltX"));
    QCOMPARE(w_->arrayOfRollLbls.value(0)->text(), v("pyr1_tiltY"));
    QCOMPARE(page->pyr1_temp_LE->text(), v("pyr1_temp"));
    QVERIFY(page->beginReset_Btn->isEnabled());
    if (model == kModelVQ38) {
        QCOMPARE(w_->statGBInst1MeasLbl->text(), QStringLiteral("DNI"));
        QCOMPARE(page->sensitivityReading_Lbl->text(), v("sensitivity"));
        QCOMPARE(page->pyr1_irr_LE->text(), v("GHI"));
    } else {
        QCOMPARE(v("mode"), QStringLiteral("1"));
        const QString rsb = QStringLiteral("RSB    Offset: ") + v("bandOffset");
        QCOMPARE(w_->statGBInst1MeasLbl->text(), rsb);
        QCOMPARE(page->currentMode_LE->text(), rsb);
        QCOMPARE(page->currentAngle_LE->text(), v("bandOffset"));
        QCOMPARE(page->SysStatus_LE->text(), statusFlagText(v("STATUS_FLAGS")));
        QVERIFY(page->mode_RSB_RB->isChecked());
        QCOMPARE(page->currentTimeLocation_LE->text(),
                 v("timeStamp") + "      " + page->LatLong_LE->text());
    }

    // The day's files: the date they were started, their columns and this poll's values.
    QTRY_VERIFY_WITH_TIMEOUT(files.allThere(), kFirstFilesMs);
    QVERIFY(watch.waitFor(1, kLiveTimeoutMs)); // the poll that wrote them has been shown
    const QString today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    const QString utc = v("timeStamp").section(u' ', 1);
    const QString local = QTime::fromString(utc, QStringLiteral("HH:mm:ss"))
                              .addSecs(kUtcPlus530Secs)
                              .toString(QStringLiteral("HH:mm:ss"));
    const auto valuesOf = [&](const QStringList& names) {
        QStringList line;
        for (const QString& n : names)
            line << (n == u"local_time" ? local : served.value(n, kNA));
        return line;
    };
    const QStringList backup = readLines(files.backup);
    QVERIFY(backup.size() >= 3);
    QCOMPARE(backup[0], today);
    QCOMPARE(backup[1], "UTC_time," + record->storedVariableOptions.join(u','));
    QCOMPARE(backup[2], (QStringList{utc} + valuesOf(record->storedVariableOptions)).join(u','));
    const QStringList graph = readLines(files.graph);
    QVERIFY(graph.size() >= 3);
    QCOMPARE(graph[0], today);
    QCOMPARE(graph[1], QStringLiteral("timestamp,GHI,DNI,DHI"));
    // The graph runs in local time, as the settings say.
    QCOMPARE(graph[2], QStringList({local, v("GHI"), v("DNI"), v("DHI")}).join(u','));
    const QStringList data = readLines(files.data);
    QVERIFY(data.size() >= 3);
    QCOMPARE(data[0], today);
    QCOMPARE(data[1], QStringLiteral("UTC_time,GHI,DNI,DHI,pyr1_temp"));
    QCOMPARE(data[2], QStringList({utc, v("GHI"), v("DNI"), v("DHI"), v("pyr1_temp")}).join(u','));

    // The graph draws what its file holds, with the instrument's three curves and rows.
    QCOMPARE(w_->lastmeasImg->p_graphx.value(0).size(), graph.size() - 2);
    for (QWidget* row : w_->arrayOfLastMeasInstVarWgts.value(0))
        QVERIFY(!row->isHidden());
    QCOMPARE(w_->lastmeasImg->lastMeasTime, QTime::fromString(local, QStringLiteral("HH:mm:ss")));

    // A live instrument is no failure: nothing is logged, nothing blinks.
    QCOMPARE(logLines(), logBefore);
    QVERIFY(!w_->blinkingFlag);
    saveShot(w_.get(), QStringLiteral("liveDashboard_") + simModel);
    w_->instPageInit(1);
    saveShot(w_.get(), QStringLiteral("livePage_") + simModel);
}

// The worker hides two failed polls in a row and keeps the last values. The screen stays as it
// was, but no file gets a line for them: it would repeat the last measurement under its time as
// if it had been made again. From the third the row turns grey; an answer brings it back.
void tst_liveDashboard::silentInstrumentGreysTheRowAndWritesNothing()
{
    QVERIFY(startSim({.baud = 19200, .parity = 'E'}));
    // A tracking band logs every poll, so a line for a failed poll could not slip between two.
    sim_->command(QStringLiteral("set mode 2"));
    QVERIFY(saveRecord({}));
    QVERIFY(connectWindow());
    const StationFiles files(*record);
    PollWatch watch(worker);
    QTRY_VERIFY_WITH_TIMEOUT(w_->statGBInst1MeasLbl->text().startsWith(QStringLiteral("TSB")),
                             kLiveTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(files.allThere(), kLiveTimeoutMs);
    const qint64 started = sizeOf(files.data);
    QTRY_VERIFY_WITH_TIMEOUT(sizeOf(files.data) > started, kLiveTimeoutMs);

    struct Seen {
        int tries;
        QList<qint64> sizes;
        QString ghi;
        bool greyDot;
    };
    QList<Seen> seen;
    watch.onPoll = [&] {
        seen.append({worker->tries, files.sizes(), w_->arrayOfGHILbls.value(0)->text(),
                     shows(w_->arrayOfStatusDots.value(0), "gray_disconnected_icon.png")});
    };
    // One answered poll first: its sizes are the ones no failed poll may change.
    QVERIFY(watch.waitFor(1, kLiveTimeoutMs));
    const QString lastGhi = w_->arrayOfGHILbls.value(0)->text();
    sim_->command(QStringLiteral("fault silent"));
    QTRY_COMPARE_WITH_TIMEOUT(page->CommStatus_LE->text(), QStringLiteral("Disconnected"),
                              4 * kSilentPollMs);
    QVERIFY(watch.waitFor(1, kSilentPollMs));

    qsizetype firstFailed = -1;
    for (qsizetype i = 0; i < seen.size() && firstFailed < 0; ++i)
        if (seen[i].tries > 0)
            firstFailed = i;
    QVERIFY(firstFailed >= 1);
    // The sizes the last answered poll left.
    const QList<qint64> before = seen[firstFailed - 1].sizes;
    for (qsizetype i = firstFailed; i < seen.size(); ++i) {
        const Seen& s = seen[i];
        QCOMPARE(s.sizes, before);
        const bool hidden = s.tries <= commThread::kHiddenFailures;
        QCOMPARE(s.greyDot, !hidden);
        QCOMPARE(s.ghi, hidden ? lastGhi : kNA);
    }
    QVERIFY(seen.size() - firstFailed >= commThread::kHiddenFailures + 2);
    QVERIFY(!page->beginReset_Btn->isEnabled());
    QCOMPARE(w_->arrayOfTempLbls.value(0)->text(), kNA);
    QCOMPARE(page->pyr1_temp_LE->text(), QString());

    sim_->command(QStringLiteral("fault none"));
    QTRY_COMPARE_WITH_TIMEOUT(page->CommStatus_LE->text(), QStringLiteral("Connected"),
                              2 * kSilentPollMs);
    QVERIFY(shows(w_->arrayOfStatusDots.value(0), "green_connected_icon.png"));
    QVERIFY(page->beginReset_Btn->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(sizeOf(files.data) > before.value(2), kLiveTimeoutMs);
}

void tst_liveDashboard::statusFlagsOnThePage_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("errorLook");
    QTest::addColumn<QStringList>("popupFlags"); // empty: the info button stays hidden
    QTest::addColumn<bool>("installEnabled");
    QTest::newRow("none") << "0"
                          << "No Flags" << false << QStringList() << true;
    QTest::newRow("2: no GPS") << "2"
                               << "No GPS" << true << QStringList() << false;
    QTest::newRow("24: offset error and no motor")
        << "24"
        << "error flags" << true << QStringList{"Offset Error", "No Motor"} << true;
}

void tst_liveDashboard::statusFlagsOnThePage()
{
    QFETCH(QString, code);
    QFETCH(QString, shown);
    QFETCH(bool, errorLook);
    QFETCH(QStringList, popupFlags);
    QFETCH(bool, installEnabled);
    HandPolled s;
    QVERIFY(s.open(home_, saved::Record{}));
    ValueTable values = goodPoll();
    values["STATUS_FLAGS"] = code;
    s.poll(values);

    instrumentPage& page = *s.page;
    QCOMPARE(page.SysStatus_LE->text(), shown);
    QCOMPARE(page.SysStatus_LE->styleSheet(),
             errorLook ? page.sysStatStyleError : page.sysStatStyle);
    QCOMPARE(!page.sysStatusInfo_Btn->isHidden(), !popupFlags.isEmpty());
    QCOMPARE(page.beginInstall_Btn->isEnabled(), installEnabled);
    QCOMPARE(!page.installMessage->isHidden(), !installEnabled);
    if (popupFlags.isEmpty())
        return;

    // The info button lists every flag; Close takes the popup and its veil away.
    QStringList listed;
    whenModal([&] {
        QVERIFY(s.w->statusDlg && s.w->fadedBackgroundScreen);
        for (QLabel* label : s.w->statusDlg->findChildren<QLabel*>(QStringLiteral("statusFlag")))
            listed.append(label->text());
        saveShot(s.w->statusDlg, QStringLiteral("statusFlagsPopup_main"));
        QTest::mouseClick(
            s.w->statusDlg->findChild<QPushButton*>(QStringLiteral("statusFlagsClose")),
            Qt::LeftButton);
    });
    page.sysStatusInfo_Btn->click();
    QCOMPARE(listed, popupFlags);
    QTRY_VERIFY(!s.w->statusDlg && !s.w->fadedBackgroundScreen);
}

// The instrument's settings as read back: the readings and the page's lists follow them, and a
// list moved by the poll is no change of the user's, which would read "Updating...".
void tst_liveDashboard::readBackSettingsSelectTheLists()
{
    HandPolled s;
    QVERIFY(s.open(home_, saved::Record{}));
    ValueTable values = goodPoll();
    values["baudrate"] = "11520";   // the register holds 115200 divided by ten
    values["parityStopbits"] = "2"; // no parity, two stop bits
    values["NODE_ID"] = "5";
    values["pyr1_node_addr"] = "7";
    s.poll(values);
    instrumentPage& page = *s.page;
    QCOMPARE(page.BaudrateReading_Lbl->text(), QStringLiteral("115200"));
    QCOMPARE(page.Baudrate_CB->currentText(), QStringLiteral("115200"));
    QCOMPARE(page.ParityReading_Lbl->text(), QStringLiteral("None"));
    QCOMPARE(page.Parity_CB->currentText(), QStringLiteral("None"));
    QCOMPARE(page.stopBitsReading_Lbl->text(), QStringLiteral("2"));
    QCOMPARE(page.stopBits_CB->currentText(), QStringLiteral("2"));
    QCOMPARE(page.MODBUSReading_Lbl->text(), QStringLiteral("5"));
    QCOMPARE(page.MODBUS_CB->currentIndex(), 4);
    QCOMPARE(page.GHI_Node_CB->currentIndex(), 6);
    QVERIFY(!page.noUpdatesFlag);

    // Right after a change of the rate, one poll keeps "Updating..." for it.
    page.BaudrateReading_Lbl->setText(QStringLiteral("Updating..."));
    s.w->editingFlagsDict["baudrate"] = true;
    values["baudrate"] = "9600";
    s.poll(values);
    QCOMPARE(page.BaudrateReading_Lbl->text(), QStringLiteral("Updating..."));
    QVERIFY(!s.w->editingFlagsDict["baudrate"]);
    s.poll(values);
    QCOMPARE(page.BaudrateReading_Lbl->text(), QStringLiteral("9600"));
    QCOMPARE(page.Baudrate_CB->currentText(), QStringLiteral("9600"));

    // While the user edits the lists, the poll leaves them alone.
    s.w->editingCommsFlag = true;
    values["baudrate"] = "38400";
    s.poll(values);
    QCOMPARE(page.Baudrate_CB->currentText(), QStringLiteral("9600"));
}

// The band parked at a manual angle measures no irradiance: the cells and the files say "N/A".
// The mode comes after the irradiances in the map, so the poll after the change shows it.
void tst_liveDashboard::manualModeShowsAndLogsNoIrradiance()
{
    HandPolled s;
    QVERIFY(s.open(home_, saved::Record{}));
    ValueTable values = goodPoll();
    values["mode"] = "5";
    s.poll(values, true);
    QCOMPARE(s.w->mode, QStringLiteral("Manual"));
    QCOMPARE(s.page->currentAngle_Lbl->text(), QStringLiteral("Current Band Angle:"));
    // (512 - 100) counts / (1024 / 360) + 180 degrees
    QCOMPARE(s.page->currentAngle_LE->text(), QStringLiteral("325"));
    QVERIFY(s.page->mode_manual_RB->isChecked());
    s.poll(values, true);
    for (const auto& cells : {s.w->arrayOfGHILbls, s.w->arrayOfDNILbls, s.w->arrayOfDHILbls})
        QCOMPARE(cells.value(0)->text(), kNA);
    QCOMPARE(s.w->statGBInst1MeasLbl->text(), QStringLiteral("Manual"));
    QCOMPARE(s.page->pyr1_temp_LE->text(), QStringLiteral("24.5"));

    const StationFiles files(*s.record);
    QCOMPARE(readLines(files.data).last(), QStringLiteral("13:05:09,N/A,N/A,N/A,24.5"));
    QCOMPARE(readLines(files.graph).last(), QStringLiteral("18:35:09,N/A,N/A,N/A"));
}

void tst_liveDashboard::lostInstrumentGreysTheRowAndDisablesTheButtons()
{
    HandPolled s;
    QVERIFY(s.open(home_, saved::Record{}));
    ValueTable values = goodPoll();
    values["STATUS_FLAGS"] = "24";
    s.poll(values);
    instrumentPage& page = *s.page;
    QVERIFY(!page.sysStatusInfo_Btn->isHidden());
    QVERIFY(page.beginMode_Btn->isEnabled() && page.beginReset_Btn->isEnabled());
    QVERIFY(shows(s.w->arrayOfStatusDots.value(0), QStringLiteral("green_connected_icon.png")));

    // The worker's table after the third failure in a row.
    ValueTable lost;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        lost.insert(it.key(), kNA);
    s.poll(lost, true, true);
    QVERIFY(shows(s.w->arrayOfStatusDots.value(0), QStringLiteral("gray_disconnected_icon.png")));
    QCOMPARE(page.CommStatus_LE->text(), QStringLiteral("Disconnected"));
    QCOMPARE(s.w->arrayOfGHILbls.value(0)->text(), kNA);
    QCOMPARE(s.w->arrayOfTempLbls.value(0)->text(), kNA);
    QCOMPARE(s.w->statGBInst1MeasLbl->text(), kNA);
    QCOMPARE(page.pyr1_temp_LE->text(), QString());
    QCOMPARE(page.SysStatus_LE->text(), QString());
    QVERIFY(page.sysStatusInfo_Btn->isHidden());
    for (QWidget* button : std::initializer_list<QWidget*>{
             page.beginFUpdate_Btn, page.GHI_Node_Btn, page.pyr2_Node_Btn, page.beginReset_Btn,
             page.beginMode_Btn, page.beginManualGPS_Btn, page.beginCalibration_Btn,
             page.beginInstall_Btn})
        QVERIFY2(!button->isEnabled(), qPrintable(button->objectName()));
    QVERIFY(!StationFiles(*s.record).allThere());

    s.poll(values);
    QVERIFY(shows(s.w->arrayOfStatusDots.value(0), QStringLiteral("green_connected_icon.png")));
    QCOMPARE(page.CommStatus_LE->text(), QStringLiteral("Connected"));
    QVERIFY(page.beginReset_Btn->isEnabled() && page.beginCalibration_Btn->isEnabled());
    // No firmware file is chosen, so there is nothing to flash.
    QVERIFY(!page.beginFUpdate_Btn->isEnabled());
}

void tst_liveDashboard::pyranometer2BoxFollowsTheInstrument()
{
    HandPolled s;
    QVERIFY(s.open(home_, saved::Record{}));
    instrumentPage& page = *s.page;
    ValueTable values = goodPoll();
    s.poll(values);
    QVERIFY(page.pyr2EnabledToggle_CB->isChecked());
    QCOMPARE(page.pyr2_connectionStatus_LE->text(), QStringLiteral("Connected"));
    QCOMPARE(page.pyr2_sensor_LE->text(), QStringLiteral("VQ-27S/SR"));

    // Switched off at the instrument: the box follows, and says the change was not the user's,
    // so the box's own handler takes the flag back and writes nothing.
    bool changingWhenToggled = false;
    QObject::connect(page.pyr2EnabledToggle_CB, &QCheckBox::stateChanged, s.w.get(),
                     [&] { changingWhenToggled = s.w->changingPyr2Check; });
    const auto nothingWritten = [&] {
        return !s.worker->writeFlag && !s.worker->writeHandedOver() && !s.w->changingPyr2Check;
    };
    values["PYR2_ENABLED"] = "0";
    s.poll(values);
    QVERIFY(!page.pyr2EnabledToggle_CB->isChecked());
    QVERIFY(!changingWhenToggled && nothingWritten());
    QCOMPARE(page.pyr2_connectionStatus_LE->text(), QStringLiteral("Deactivated"));
    QCOMPARE(page.pyr2_sensor_LE->text(), kNA);

    values["PYR2_ENABLED"] = "1";
    values["pyr2_temp"] = kNA;
    s.poll(values);
    QVERIFY(page.pyr2EnabledToggle_CB->isChecked());
    QVERIFY(!changingWhenToggled && nothingWritten());
    QCOMPARE(page.pyr2_connectionStatus_LE->text(), QStringLiteral("Disconnected"));
}

// In TSB mode without the second pyranometer only the diffuse curve and its row show; once it
// answers, all three rows come back.
void tst_liveDashboard::trackingWithoutPyranometer2GraphsDiffuseOnly()
{
    HandPolled s;
    QVERIFY(s.open(home_, saved::Record{}));
    ValueTable values = goodPoll();
    values["mode"] = "2";
    values["pyr2_temp"] = kNA;
    s.poll(values, true);
    const QList<QWidget*> rows = s.w->arrayOfLastMeasInstVarWgts.value(0);
    QCOMPARE(rows.size(), 3);
    QCOMPARE((QList<bool>{!rows[0]->isHidden(), !rows[1]->isHidden(), !rows[2]->isHidden()}),
             (QList<bool>{false, false, true}));
    QCOMPARE(s.w->lastmeasImg->lineVisabilityArray.mid(0, 3), (QList<bool>{false, false, true}));
    QCOMPARE(s.w->lastmeasImg->p_graphy.value(2), QStringList{"95.3"});

    values["pyr2_temp"] = "23.9";
    values["timeStamp"] = "06/21/2024 13:05:10";
    s.poll(values, true);
    QCOMPARE((QList<bool>{!rows[0]->isHidden(), !rows[1]->isHidden(), !rows[2]->isHidden()}),
             (QList<bool>{true, true, true}));
    QCOMPARE(s.w->lastmeasImg->lineVisabilityArray.mid(0, 3), (QList<bool>{true, true, true}));
    QCOMPARE(s.w->lastmeasImg->p_graphy.value(0), (QStringList{"523.4", "523.4"}));
}

// A failure part way through a poll is recorded in full and leaves the files alone; the next
// poll starts afresh.
void tst_liveDashboard::aFailedUpdateBlinksAndSkipsTheFiles()
{
    HandPolled s;
    QVERIFY(s.open(home_, saved::Record{}));
    ValueTable values = goodPoll();
    values["STATUS_FLAGS"] = "40"; // no code of the status table
    const int before = logLines();
    s.poll(values, true);
    QCOMPARE(logLines(), before + 1);
    QVERIFY(home_.errorLogLines().last().contains(QStringLiteral("KeyError")));
    QVERIFY(s.w->blinkingFlag);
    QVERIFY(s.w->latestError.contains(QStringLiteral("40")));
    QVERIFY(!QFileInfo::exists(StationFiles(*s.record).backup));
    // What came before the failing key is shown.
    QCOMPARE(s.w->arrayOfGHILbls.value(0)->text(), QStringLiteral("523.4"));

    values["STATUS_FLAGS"] = "0";
    s.poll(values, true);
    QCOMPARE(logLines(), before + 1);
    QVERIFY(StationFiles(*s.record).allThere());
    QCOMPARE(s.page->CommStatus_LE->text(), QStringLiteral("Connected"));
}

void tst_liveDashboard::writeReplies_data()
{
    QTest::addColumn<bool>("errorFlag");
    QTest::addColumn<bool>("changingComms");
    QTest::addColumn<bool>("restart");
    QTest::newRow("written") << false << false << false;
    QTest::newRow("failed") << true << false << false;
    QTest::newRow("new line settings") << false << true << false;
    QTest::newRow("after a factory reset") << false << false << true;
}

// Whatever the write's outcome, polling goes on; the record follows what the write changed.
void tst_liveDashboard::writeReplies()
{
    QFETCH(bool, errorFlag);
    QFETCH(bool, changingComms);
    QFETCH(bool, restart);
    HandPolled s;
    saved::Record saved;
    saved.baudrate = 9600;
    QVERIFY(s.open(home_, saved));
    s.worker->writeFlag = true;
    s.worker->skipFlag = true;
    s.w->changingCommsFlag = changingComms;
    s.w->restartInstrumentFlag = restart;
    s.record->baudrate = 38400; // what a change of line settings has set
    const int before = logLines();

    s.w->writeResponse(QStringLiteral("Failed to write register"), errorFlag);
    QVERIFY(!s.worker->writeFlag && !s.worker->skipFlag);
    QVERIFY(!s.w->changingCommsFlag && !s.w->restartInstrumentFlag);
    QCOMPARE(s.w->blinkingFlag, errorFlag);
    QCOMPARE(logLines(), before + (errorFlag ? 1 : 0));
    if (errorFlag)
        QVERIFY(home_.errorLogLines().last().endsWith(QStringLiteral("Failed to write register")));
    const QStringList recordFile = readLines(saved::recordPath(home_, saved));
    const QString savedRate = restart         ? QStringLiteral("baudrate = 19200")
                              : changingComms ? QStringLiteral("baudrate = 38400")
                                              : QStringLiteral("baudrate = 9600");
    QVERIFY2(recordFile.contains(savedRate), qPrintable(recordFile.join(u'|')));
}

QTEST_MAIN(tst_liveDashboard)
#include "tst_liveDashboard.moc"
