// First set-up without a display: tessel-station's --add, --autodetect and --remove leave the
// program folder's settings as the add dialog's Save and the remove flow leave them, for the
// same simulated instrument.
#include "app/mainwindow.h"
#include "management/addDialogDriver.h"
#include "management/connectRules.h"
#include "records/QORD_Class.h"
#include "support/files.h"
#include "support/savedInstruments.h"
#include "support/screens.h"
#include "support/simProcess.h"
#include "support/testHome.h"

#include <QComboBox>
#include <QDirIterator>
#include <QProcess>
#include <QTest>

namespace {

constexpr int kSearchMs = 15000;

void useHome(const TestHome& home)
{
    qputenv("TESSEL_HOME", home.path().toUtf8());
}

// Every file of the Settings folder and the folders under Data, with the folder's own path
// written as HOME, so that two folders compare.
QByteArray settingsOf(const TestHome& home)
{
    QByteArray all;
    QStringList paths;
    QDirIterator it(home.filePath(QStringLiteral("Settings")), QDir::Files);
    while (it.hasNext())
        paths.append(it.next());
    paths.sort();
    for (const QString& path : std::as_const(paths))
        all += "=== " + QFileInfo(path).fileName().toUtf8() + "\n" +
               readBytes(path).replace(home.path().toUtf8(), "HOME");
    QStringList data = QDir(home.filePath(QStringLiteral("Data"))).entryList(QDir::Dirs |
                                                                             QDir::NoDotAndDotDot);
    data.sort();
    all += "=== Data: " + data.join(u' ').toUtf8() + "\n";
    return all;
}

int runStation(const QStringList& arguments, const QString& extraPorts, QString* said)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSEL_EXTRA_PORTS"), extraPorts);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TESSEL_STATION_PATH), arguments);
    if (!p.waitForFinished(60000))
        return -1;
    *said = QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

class tst_stationSetup : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        for (TestHome* home : {&windowHome_, &stationHome_}) {
            useHome(*home);
            QVERIFY(freshProgramFolder(*home));
        }
        qputenv("TESSEL_EXTRA_PORTS", "");
    }
    void addingByHandWritesWhatTheDialogSaves_data();
    void addingByHandWritesWhatTheDialogSaves();
    void autodetectWritesWhatTheDialogSaves();

private:
    TestHome windowHome_;
    TestHome stationHome_;
};

void tst_stationSetup::addingByHandWritesWhatTheDialogSaves_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<int>("serial");
    QTest::addColumn<int>("baud");
    QTest::addColumn<char>("parity");
    QTest::addColumn<int>("stopbits");
    QTest::addColumn<int>("node");
    QTest::newRow("sensor system, odd parity") << "vq38" << 5555 << 57600 << 'O' << 2 << 12;
    QTest::newRow("shadow band, even parity") << "vq27" << 6666 << 19200 << 'E' << 1 << 1;
}

void tst_stationSetup::addingByHandWritesWhatTheDialogSaves()
{
    QFETCH(QString, model);
    QFETCH(int, serial);
    QFETCH(int, baud);
    QFETCH(char, parity);
    QFETCH(int, stopbits);
    QFETCH(int, node);
    SimProcess sim({.model = model,
                    .serial = serial,
                    .node = node,
                    .baud = baud,
                    .parity = parity,
                    .stopbits = stopbits});
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    qputenv("TESSEL_EXTRA_PORTS", sim.link().toUtf8());
    const QString parityText = parity == 'O'   ? QStringLiteral("ODD")
                               : parity == 'E' ? QStringLiteral("EVEN")
                                               : QStringLiteral("NONE");
    QByteArray windowRemoved;
    {
        useHome(windowHome_);
        MainWindow w(1920, 1080);
        w.mainScreenInit();
        bool done = false;
        drive::whenAddDialogOpen(w, done, [&] {
            w.set_UTC_Time_Timer->stop();
            QVERIFY(drive::clickNamed(w.addInstrument_Window, "initialManualAdd_Btn"));
            selectItem(w.manualAddComport_CB, sim.link());
            selectItem(w.manualAddBaudrate_CB, QString::number(baud));
            selectItem(w.manualAddParity_CB, parityText);
            selectItem(w.manualAddStopbits_CB, QString::number(stopbits));
            selectItem(w.manualAddNode_CB, QString::number(node));
            QVERIFY(drive::clickNamed(w.addInstrument_Window, "manualConnect_Btn"));
            QTRY_COMPARE_WITH_TIMEOUT(drive::screen(w), int(AddScreen::Results), kSearchMs);
            QVERIFY(drive::click(w.addInstrument_Window, "Save"));
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, kSearchMs + 2000);
        if (QTest::currentTestFailed())
            return;
        w.set_UTC_Time_Timer->stop();
        QCOMPARE(w.numberOfInstruments, 1);
        const QByteArray saved = settingsOf(windowHome_);
        QVERIFY2(saved.contains("serialNoList = " + QByteArray::number(serial) + "\n") &&
                     saved.contains("node = " + QByteArray::number(node) + "\n"),
                 saved.constData());

        QString said;
        const QStringList add{"--home",     stationHome_.path(),     "--add",
                              sim.link(),   "--baud",                QString::number(baud),
                              "--parity",   QString(QChar(parity)),  "--stopbits",
                              QString::number(stopbits), "--node", QString::number(node)};
        w.arrayOfInstruments.front()->commThread->wait(); // the port is free for the probe
        QCOMPARE(runStation(add, sim.link(), &said), 0);
        QVERIFY2(said.contains(QStringLiteral("registered ")), qPrintable(said));
        QCOMPARE(settingsOf(stationHome_), saved);

        // A second --add finds the folder taken, and changes nothing.
        QCOMPARE(runStation(add, sim.link(), &said), 1);
        QVERIFY2(said.contains(QStringLiteral("registered already")), qPrintable(said));
        QCOMPARE(settingsOf(stationHome_), saved);

        w.removeInstrument(0);
        windowRemoved = settingsOf(windowHome_);
    }
    QString said;
    QCOMPARE(runStation({"--home", stationHome_.path(), "--remove", QString::number(serial)},
                     sim.link(), &said),
             0);
    QCOMPARE(settingsOf(stationHome_), windowRemoved);
}

void tst_stationSetup::autodetectWritesWhatTheDialogSaves()
{
    SimProcess sim({.model = "vq27", .serial = 7777, .firmware = 105});
    QVERIFY2(sim.start(), qPrintable(sim.error()));
    qputenv("TESSEL_EXTRA_PORTS", sim.link().toUtf8());
    useHome(windowHome_);
    MainWindow w(1920, 1080);
    w.mainScreenInit();
    bool done = false;
    drive::whenAddDialogOpen(w, done, [&] {
        QTRY_COMPARE_WITH_TIMEOUT(drive::screen(w), int(AddScreen::Results), kSearchMs);
        QVERIFY(drive::click(w.addInstrument_Window, "Save"));
    });
    QTRY_VERIFY_WITH_TIMEOUT(done, kSearchMs + 2000);
    if (QTest::currentTestFailed())
        return;
    w.set_UTC_Time_Timer->stop();
    w.arrayOfInstruments.front()->commThread->wait();

    QString said;
    QCOMPARE(runStation({"--home", stationHome_.path(), "--autodetect"}, sim.link(), &said), 0);
    QVERIFY2(said.contains(QStringLiteral("found VQ-27SR Plus+ 7777 (firmware 105) on ") +
                           sim.link()),
             qPrintable(said));
    QVERIFY(settingsOf(windowHome_).contains("serialNoList = 7777\n"));
    QCOMPARE(settingsOf(stationHome_), settingsOf(windowHome_));
}

QTEST_MAIN(tst_stationSetup)
#include "tst_stationSetup.moc"
