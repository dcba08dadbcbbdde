// The backup file and the restore's decisions, without a unit: what a file must hold, which
// settings differ, and the order the writes go out in.
#include "backups/settingsBackup.h"
#include "errors/errorLog.h"
#include "support/testHome.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace backups;

namespace {

ValueTable vq27Values()
{
    return {{"serialNo", "2468"},     {"firmwareVersion", "105"}, {"NODE_ID", "1"},
            {"baudrate", "19200"},    {"parityStopbits", "513"},  {"pyr1_node_addr", "1"},
            {"pyr2_node_addr", "2"},  {"PYR2_ENABLED", "1"},      {"mode", "1"},
            {"bandOffset", "10"},     {"bandAngle", "237.5"}};
}

SettingsBackup vq27Backup()
{
    return backupFromValues(kModelVQ27, vq27Values(), QDateTime(QDate(2027, 1, 1), QTime(12, 0), Qt::UTC));
}

QByteArray withSetting(const QByteArray& json, const QString& name, const QJsonValue& value)
{
    QJsonObject root = QJsonDocument::fromJson(json).object();
    QJsonObject settings = root.value("settings").toObject();
    if (value.isUndefined())
        settings.remove(name);
    else
        settings.insert(name, value);
    root.insert("settings", settings);
    return QJsonDocument(root).toJson();
}

QString failureOfParse(const QByteArray& json)
{
    try {
        parseBackup(json);
    } catch (const TesselError& e) {
        return e.message();
    }
    return {};
}

} // namespace

class tst_settingsBackup : public QObject {
    Q_OBJECT
private slots:
    void roundTripKeepsEverySetting();
    void modeDecidesBandSetting_data();
    void modeDecidesBandSetting();
    void badFilesAreRefusedNamingTheSetting_data();
    void badFilesAreRefusedNamingTheSetting();
    void pollWithoutAValueMakesNoBackup();
    void differencesLeaveEqualSettingsOut();
    void restoreWritesLineSettingsLast();
    void notTakenNamesWhatReadsBackOtherwise();
    void otherModelRefusedOtherSerialAsked();
    void fileIsWrittenWhole();
};

void tst_settingsBackup::roundTripKeepsEverySetting()
{
    const SettingsBackup b = vq27Backup();
    const SettingsBackup back = parseBackup(backupJson(b));
    QCOMPARE(back.model, kModelVQ27);
    QCOMPARE(back.serialNo, QStringLiteral("2468"));
    QCOMPARE(back.firmwareVersion, QStringLiteral("105"));
    QCOMPARE(back.time, b.time);
    QCOMPARE(back.settings.size(), b.settings.size());
    for (const Setting& s : b.settings)
        QCOMPARE(back.value(s.name), std::optional<double>(s.value));
    // The sensor system: its sensitivity as a decimal, and no band.
    const ValueTable vq38 = {{"serialNo", "77"},      {"firmwareVersion", "3"},
                             {"NODE_ID", "4"},        {"baudrate", "11520"},
                             {"parityStopbits", "1"}, {"pyr1_node_addr", "1"},
                             {"pyr2_node_addr", "2"}, {"sensitivity", "8.5"}};
    const SettingsBackup s = parseBackup(backupJson(backupFromValues(kModelVQ38, vq38, QDateTime::currentDateTimeUtc())));
    QCOMPARE(s.value("sensitivity"), std::optional<double>(8.5));
    QCOMPARE(s.value("baudrate"), std::optional<double>(115200)); // the rate, not the register's tenth
    QVERIFY(!s.value("mode"));
}

void tst_settingsBackup::modeDecidesBandSetting_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("offset");
    QTest::addColumn<bool>("angle");
    QTest::newRow("RSB keeps its offset") << "1" << true << false;
    QTest::newRow("TSB keeps neither") << "2" << false << false;
    QTest::newRow("Manual keeps its angle") << "5" << false << true;
}

void tst_settingsBackup::modeDecidesBandSetting()
{
    QFETCH(QString, mode);
    QFETCH(bool, offset);
    QFETCH(bool, angle);
    ValueTable values = vq27Values();
    values.insert("mode", mode);
    values.insert("bandAngle", "90.0");
    const SettingsBackup b = parseBackup(backupJson(backupFromValues(kModelVQ27, values, QDateTime::currentDateTimeUtc())));
    QCOMPARE(b.value("bandOffset").has_value(), offset);
    QCOMPARE(b.value("bandAngle").has_value(), angle);
}

void tst_settingsBackup::badFilesAreRefusedNamingTheSetting_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("words");
    QTest::newRow("node out of range") << "NODE_ID" << QJsonValue(300) << "NODE_ID is 300";
    QTest::newRow("baud rate no rate") << "baudrate" << QJsonValue(12345) << "baudrate is 12345";
    QTest::newRow("parity code unknown") << "parityStopbits" << QJsonValue(3) << "parityStopbits";
    QTest::newRow("band offset between") << "bandOffset" << QJsonValue(3) << "bandOffset is 3";
    QTest::newRow("fractional node") << "pyr2_node_addr" << QJsonValue(2.5) << "pyr2_node_addr";
    QTest::newRow("a text") << "PYR2_ENABLED" << QJsonValue("yes") << "PYR2_ENABLED is not a number";
    QTest::newRow("missing") << "pyr1_node_addr" << QJsonValue(QJsonValue::Undefined)
                             << "no value of pyr1_node_addr";
    QTest::newRow("mode missing") << "mode" << QJsonValue(QJsonValue::Undefined) << "no value of mode";
}

void tst_settingsBackup::badFilesAreRefusedNamingTheSetting()
{
    QFETCH(QString, name);
    QFETCH(QJsonValue, value);
    QFETCH(QString, words);
    const QString failure = failureOfParse(withSetting(backupJson(vq27Backup()), name, value));
    QVERIFY2(failure.contains(words), qPrintable(failure));
    // Not a backup at all.
    QVERIFY(failureOfParse("{\"model\": ").contains("no settings backup"));
    QVERIFY(failureOfParse("{\"model\": \"VQ-99\", \"serial\": \"1\", \"settings\": {}}")
                .contains("unknown model"));
}

void tst_settingsBackup::pollWithoutAValueMakesNoBackup()
{
    ValueTable values = vq27Values();
    values.insert("pyr2_node_addr", kNA);
    try {
        backupFromValues(kModelVQ27, values, QDateTime::currentDateTimeUtc());
        QFAIL("a backup with a value the unit did not give");
    } catch (const TesselError& e) {
        QVERIFY(e.message().contains("pyr2_node_addr"));
    }
}

void tst_settingsBackup::differencesLeaveEqualSettingsOut()
{
    const SettingsBackup b = vq27Backup();
    QVERIFY(differences(b, vq27Values()).isEmpty());
    ValueTable now = vq27Values();
    now.insert("pyr2_node_addr", "7");
    now.insert("baudrate", "11520"); // 115200, as the register holds it
    now.insert("bandAngle", "12.0"); // moves with the band in RSB: never a difference
    const QList<Difference> d = differences(b, now);
    QCOMPARE(d.size(), 2);
    QCOMPARE(d[0].name, QStringLiteral("baudrate"));
    QCOMPARE(d[0].now, QStringLiteral("115200"));
    QCOMPARE(d[0].fromFile, QStringLiteral("19200"));
    QCOMPARE(d[1].name, QStringLiteral("pyr2_node_addr"));
    QCOMPARE(d[1].now, QStringLiteral("7"));
    QCOMPARE(d[1].fromFile, QStringLiteral("2"));
}

void tst_settingsBackup::restoreWritesLineSettingsLast()
{
    const SettingsBackup b = vq27Backup();
    const LineSettings held{38400, Parity::None, StopBits::Two, 7};
    const RestorePlan plan =
        restorePlan(b, {"NODE_ID", "baudrate", "parityStopbits", "pyr2_node_addr", "bandOffset"}, held);
    const WriteList expected = {{"pyr2_node_addr", 2},  {"update", 1},         {"bandOffset", 10},
                                {"new_rsb_mode", 1},    {"set_rsb_mode", 1},   {"update", 1},
                                {"work_mode", 1},       {"update", 1},         {"NODE_ID", 1},
                                {"baudrate", 19200},    {"parityStopbits", 513}, {"update", 1}};
    QCOMPARE(plan.writes, expected);
    QVERIFY(plan.newLine);
    QCOMPARE(*plan.newLine, (LineSettings{19200, Parity::Even, StopBits::One, 1}));
    // Nothing of the line: the unit stays where it is.
    const RestorePlan sensorsOnly = restorePlan(b, {"PYR2_ENABLED"}, held);
    QCOMPARE(sensorsOnly.writes, (WriteList{{"PYR2_ENABLED", 1}, {"update", 1}}));
    QVERIFY(!sensorsOnly.newLine);
}

void tst_settingsBackup::notTakenNamesWhatReadsBackOtherwise()
{
    const SettingsBackup b = vq27Backup();
    ValueTable after = vq27Values();
    after.insert("pyr2_node_addr", "7");
    QCOMPARE(settingsNotTaken(b, {"pyr2_node_addr", "NODE_ID"}, after), QStringList{"pyr2_node_addr"});
    after.insert("NODE_ID", kNA);
    QCOMPARE(settingsNotTaken(b, {"NODE_ID"}, after), QStringList{"NODE_ID"});
}

void tst_settingsBackup::otherModelRefusedOtherSerialAsked()
{
    const SettingsBackup b = vq27Backup();
    QVERIFY(refusal(b, kModelVQ27).isEmpty());
    QVERIFY(refusal(b, kModelVQ38).contains(kModelVQ38));
    QVERIFY(otherUnitQuestion(b, "2468").isEmpty());
    QCOMPARE(otherUnitQuestion(b, "2470"), QStringLiteral("Restore the settings of 2468 onto 2470?"));
}

void tst_settingsBackup::fileIsWrittenWhole()
{
    TestHome home;
    SettingsBackup b = vq27Backup();
    b.serialNo = QStringLiteral("../../24 68"); // a name from a unit or a file stays in its folder
    const QString folder = home.path() + QStringLiteral("/Backups");
    const QString path = writeBackupInto(folder, b);
    QCOMPARE(QFileInfo(path).absolutePath(), QDir(folder).absolutePath());
    QCOMPARE(readBackupFile(path).serialNo, b.serialNo);
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
}

QTEST_GUILESS_MAIN(tst_settingsBackup)
#include "tst_settingsBackup.moc"
