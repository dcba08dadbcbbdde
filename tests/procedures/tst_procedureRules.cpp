// The field procedures' write lists and the rules that pick them.
#include "errors/errorLog.h"
#include "procedures/procedureRules.h"

#include <QTest>

namespace {

// Flattens a write list to "name value" strings in list order, so a comparison catches a wrong
// order or a missing repeat as well as a wrong value: the pair update and 1 becomes "update 1".
QStringList pairs(const WriteList& list)
{
    QStringList out;
    for (const auto& [name, value] : list)
        out << QStringLiteral("%1 %2").arg(name).arg(value);
    return out;
}

} // namespace

class tst_procedureRules : public QObject {
    Q_OBJECT
private slots:
    void installationEnd_data();
    void installationEnd();
    void calibrationRestore_data();
    void calibrationRestore();
    void restoreOfNoModeFails_data();
    void restoreOfNoModeFails();
    void fixedLists();
    void motor();
};

void tst_procedureRules::installationEnd_data()
{
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<QStringList>("expected");
    // "update 1" stands twice on purpose: once after the rsb_mode pairs and again after work_mode.
    // The mode number must agree in the first and fourth entries.
    const QStringList rsb{"new_rsb_mode 1", "set_rsb_mode 1", "update 1", "work_mode 1",
                          "update 1"};
    const QStringList manual{"new_rsb_mode 5", "set_rsb_mode 1", "update 1", "work_mode 5",
                             "update 1"};
    QTest::newRow("RSB, no band offset") << "RSB" << rsb;
    QTest::newRow("Manual, no angle") << "Manual" << manual;
    // The guide's start list already sets mode 2, the number of TSB, so its end has nothing to
    // write back.
    QTest::newRow("TSB stays") << "TSB" << QStringList{};
    QTest::newRow("Insufficient Sats stays in TSB") << "Insufficient Sats" << QStringList{};
    QTest::newRow("nothing read yet") << "" << QStringList{};
    QTest::newRow("not read") << "N/A" << QStringList{};
    // The text has to match as a whole; beginning with "RSB" is not enough to get the RSB list.
    QTest::newRow("RSB Demo is no mode text") << "RSB Demo" << QStringList{};
}

void tst_procedureRules::installationEnd()
{
    QFETCH(QString, earlier);
    QFETCH(QStringList, expected);
    QCOMPARE(pairs(installationEndWriteList(earlier)), expected);
}

void tst_procedureRules::calibrationRestore_data()
{
    QTest::addColumn<QString>("lastMode");
    QTest::addColumn<int>("number");
    QTest::newRow("Insufficient Sats") << "Insufficient Sats" << 0;
    QTest::newRow("RSB") << "RSB" << 1;
    QTest::newRow("TSB") << "TSB" << 2;
    QTest::newRow("Calibration") << "Calibration" << 3;
    QTest::newRow("Engine Off") << "Engine Off" << 4;
    QTest::newRow("Manual") << "Manual" << 5;
}

void tst_procedureRules::calibrationRestore()
{
    QFETCH(QString, lastMode);
    QFETCH(int, number);
    QCOMPARE(rsbModeNumber(lastMode), number);
    // "Engine Off" is number 4, so its list is "new_rsb_mode 4", "set_rsb_mode 1", "update 1",
    // with no work_mode pair, unlike the end of an installation. The parentheses around the
    // expected list keep its commas from splitting the macro's arguments.
    QCOMPARE(pairs(calibrationRestoreWriteList(lastMode)),
             (QStringList{QStringLiteral("new_rsb_mode %1").arg(number), "set_rsb_mode 1",
                          "update 1"}));
}

// Unlike the installation end, which answers an unknown mode with an empty list, the restore must
// throw. "1" fails too, since the lookup takes mode texts and not their numbers.
void tst_procedureRules::restoreOfNoModeFails_data()
{
    QTest::addColumn<QString>("lastMode");
    QTest::newRow("empty") << "";
    QTest::newRow("N/A") << "N/A";
    QTest::newRow("shown text") << "TSB Custom GPS";
    QTest::newRow("a number") << "1";
}

void tst_procedureRules::restoreOfNoModeFails()
{
    QFETCH(QString, lastMode);
    try {
        // The result is dropped because only the throw matters; returning normally runs into the
        // QFAIL below.
        calibrationRestoreWriteList(lastMode);
        QFAIL("no failure");
    } catch (const TesselError& e) {
        QCOMPARE(e.kind(), kind::KeyError);
    }
}

void tst_procedureRules::fixedLists()
{
    QCOMPARE(pairs(installationStartWriteList()),
             (QStringList{"new_rsb_mode 2", "set_rsb_mode 1", "update 1", "work_mode 2",
                          "update 1"}));
    // Calibration leaves work_mode alone, which is why its restore list has no such pair either.
    QCOMPARE(pairs(calibrationModeWriteList()),
             (QStringList{"new_rsb_mode 3", "set_rsb_mode 1", "update 1"}));
    QCOMPARE(pairs(bandPositionSaveWriteList()), QStringList{"set_cal 1"});
    QCOMPARE(pairs(factoryResetWriteList()), (QStringList{"resetAll 1", "update 1"}));
}

void tst_procedureRules::motor()
{
    QVERIFY(motorMissing("No Motor"));
    // The flag counts wherever it stands in the comma-separated text, here last of three.
    QVERIFY(motorMissing("No GPS, No Calibration, No Motor"));
    QVERIFY(!motorMissing("No GPS, No Calibration"));
    QVERIFY(!motorMissing("No Flags"));
    QVERIFY(!motorMissing(""));
}

// Runs without an application object, which is enough for plain function calls; a test needing an
// event loop would need another main macro.
QTEST_APPLESS_MAIN(tst_procedureRules)
#include "tst_procedureRules.moc"
