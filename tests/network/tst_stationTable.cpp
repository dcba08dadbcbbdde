#include "monitorSettings.h"
#include "monitorState.h"
#include "monitorWindow.h"
#include "stationTable.h"

#include <QFile>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>

using namespace network;

namespace {

constexpr qint64 kT0 = 1'798'800'000'000; // 2027-01-01 10:40 UTC

StationSample sample(const QString& serial, qint64 timeMs, double ghi)
{
    StationSample s;
    s.timeMs = timeMs;
    s.serial = serial;
    s.model = QStringLiteral("VQ-27SR Plus+");
    s.ghi = ghi, s.dni = ghi + 100, s.dhi = 50;
    s.latitude = 46.5, s.longitude = 7.25;
    s.tested = true;
    s.quality.fill(true);
    return s;
}

QString cell(const QAbstractItemModel& m, int row, int col)
{
    return m.data(m.index(row, col)).toString();
}

LogbookEntry entry(qint64 timeMs, const QString& kind, const QString& text)
{
    return {timeMs, kind, text, QStringLiteral("anna"), QString()};
}

} // namespace

class tst_stationTable : public QObject {
    Q_OBJECT
private slots:
    void rowsFromMessagesSortedAndFiltered()
    {
        StationTable table;
        table.setNow(kT0 + 5000);
        table.takeStatus(QStringLiteral("tessel/30"), Status::Online, kT0);
        table.takeSample(QStringLiteral("tessel/30"), sample(QStringLiteral("30"), kT0, 700), kT0);
        table.takeSample(QStringLiteral("tessel/4"), sample(QStringLiteral("4"), kT0, 90), kT0 + 1000);
        table.takeSample(QStringLiteral("site/b/200"), sample(QStringLiteral("200"), kT0, 300),
                         kT0 + 3000);
        QCOMPARE(table.rowCount(), 3);
        const int row = table.rowOf(QStringLiteral("tessel/30"));
        QCOMPARE(cell(table, row, StationTable::SerialCol), QStringLiteral("30"));
        QCOMPARE(cell(table, row, StationTable::StatusCol), QStringLiteral("Online"));
        QCOMPARE(cell(table, row, StationTable::AgeCol), QStringLiteral("5 s"));
        QCOMPARE(cell(table, row, StationTable::GhiCol), QStringLiteral("700.0"));
        QCOMPARE(cell(table, row, StationTable::PositionCol), QStringLiteral("46.5000, 7.2500"));
        QVERIFY(cell(table, row, StationTable::QualityCol).startsWith(QStringLiteral("100.0 %")));

        QSortFilterProxyModel proxy;
        proxy.setSourceModel(&table);
        proxy.setSortRole(StationTable::SortRole);
        proxy.setFilterKeyColumn(-1);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        // Numbers sort as numbers, not as texts ("90.0" after "700.0").
        proxy.sort(StationTable::GhiCol, Qt::DescendingOrder);
        QCOMPARE(cell(proxy, 0, StationTable::SerialCol), QStringLiteral("30"));
        QCOMPARE(cell(proxy, 2, StationTable::SerialCol), QStringLiteral("4"));
        proxy.sort(StationTable::SerialCol, Qt::AscendingOrder);
        QCOMPARE(cell(proxy, 0, StationTable::SerialCol), QStringLiteral("4"));
        QCOMPARE(cell(proxy, 2, StationTable::SerialCol), QStringLiteral("200"));
        // The freshest first: age sorts by milliseconds.
        proxy.sort(StationTable::AgeCol, Qt::AscendingOrder);
        QCOMPARE(cell(proxy, 0, StationTable::StationCol), QStringLiteral("site/b/200"));
        proxy.setFilterFixedString(QStringLiteral("SITE/"));
        QCOMPARE(proxy.rowCount(), 1);
        proxy.setFilterFixedString(QStringLiteral("online"));
        QCOMPARE(proxy.rowCount(), 1);
        QCOMPARE(cell(proxy, 0, StationTable::StationCol), QStringLiteral("tessel/30"));
    }

    void logbookColumnShowsTheLatestEntry()
    {
        StationTable table;
        table.takeSample(QStringLiteral("tessel/1"), sample(QStringLiteral("1"), kT0, 100), kT0);
        table.takeSample(QStringLiteral("tessel/2"), sample(QStringLiteral("2"), kT0, 100), kT0);
        table.flush();
        const int row = table.rowOf(QStringLiteral("tessel/1"));
        QCOMPARE(cell(table, row, StationTable::LogbookCol), QStringLiteral("—"));
        QVERIFY(table.data(table.index(row, StationTable::LogbookCol), Qt::ToolTipRole).isNull());

        QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
        table.takeLogbook(QStringLiteral("tessel/1"),
                          entry(kT0 - 3'600'000, QStringLiteral("cleaning"),
                                QStringLiteral("dome <b>cleaned</b>\nafter the storm")),
                          kT0);
        table.flush();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed[0][0].toModelIndex().row(), row);
        // One line in the cell; the tooltip has when and who, the text escaped, not markup.
        QCOMPARE(cell(table, row, StationTable::LogbookCol),
                 QStringLiteral("cleaning: dome <b>cleaned</b> after the storm"));
        const QString tip =
            table.data(table.index(row, StationTable::LogbookCol), Qt::ToolTipRole).toString();
        QVERIFY2(tip.contains(QStringLiteral("2027-01-01 09:40:00 UTC · anna")), qPrintable(tip));
        QVERIFY2(tip.contains(QStringLiteral("dome &lt;b&gt;cleaned&lt;/b&gt;")), qPrintable(tip));
        QVERIFY(!tip.contains(QStringLiteral("<b>")));

        // An older entry (a queue sent late) does not replace it; a later one does.
        table.takeLogbook(QStringLiteral("tessel/1"),
                          entry(kT0 - 7'200'000, QStringLiteral("levelling"), QStringLiteral("old")),
                          kT0);
        QCOMPARE(table.find(QStringLiteral("tessel/1"))->logbook->kind, QStringLiteral("cleaning"));
        table.takeLogbook(QStringLiteral("tessel/1"),
                          entry(kT0, QStringLiteral("desiccant"), QStringLiteral("changed")), kT0);
        QCOMPARE(cell(table, row, StationTable::LogbookCol), QStringLiteral("desiccant: changed"));

        // An entry can be a station's first message: a row of its own, its serial from it.
        LogbookEntry first = entry(kT0, QStringLiteral("inspection"), QStringLiteral("cables"));
        first.serial = QStringLiteral("3");
        table.takeLogbook(QStringLiteral("tessel/3"), first, kT0);
        QCOMPARE(table.find(QStringLiteral("tessel/3"))->serial, QStringLiteral("3"));

        QSortFilterProxyModel proxy;
        proxy.setSourceModel(&table);
        proxy.setSortRole(StationTable::SortRole);
        proxy.setFilterKeyColumn(-1);
        proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
        proxy.sort(StationTable::LogbookCol, Qt::AscendingOrder);
        QCOMPARE(cell(proxy, 0, StationTable::StationCol), QStringLiteral("tessel/1"));
        QCOMPARE(cell(proxy, 1, StationTable::StationCol), QStringLiteral("tessel/3"));
        proxy.setFilterFixedString(QStringLiteral("DESICCANT"));
        QCOMPARE(proxy.rowCount(), 1);
        QCOMPARE(cell(proxy, 0, StationTable::StationCol), QStringLiteral("tessel/1"));
    }

    void flushTellsTheViewOncePerRange()
    {
        StationTable table;
        for (int i = 0; i < 10; ++i)
            table.takeSample(QStringLiteral("tessel/%1").arg(i), sample(QString::number(i), kT0, 1),
                             kT0);
        table.flush();
        QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
        QSignalSpy flushed(&table, &StationTable::flushed);
        for (const int i : {2, 3, 4, 8, 3})
            table.takeSample(QStringLiteral("tessel/%1").arg(i),
                             sample(QString::number(i), kT0 + 1000, 2), kT0 + 1000);
        QCOMPARE(changed.count(), 0); // nothing until the flush
        table.flush();
        QCOMPARE(changed.count(), 2); // rows 2..4 and row 8
        QCOMPARE(changed[0][0].toModelIndex().row(), 2);
        QCOMPARE(changed[0][1].toModelIndex().row(), 4);
        QCOMPARE(flushed.count(), 1);
        QCOMPARE(flushed[0][0].value<std::vector<int>>(), (std::vector<int>{2, 3, 4, 8}));
        table.flush();
        QCOMPARE(flushed.count(), 1);
    }

    void dayGraphFromMinuteMeans()
    {
        StationRecord r;
        // Two samples in 10:40, one in 10:41 without DNI, one late of 10:40 (left out).
        StationSample a = sample(QStringLiteral("1"), kT0, 100);
        StationSample b = sample(QStringLiteral("1"), kT0 + 30'000, 200);
        StationSample c = sample(QStringLiteral("1"), kT0 + 60'000, 400);
        c.dni.reset();
        StationSample late = sample(QStringLiteral("1"), kT0 + 10'000, 999);
        for (const StationSample* s : {&a, &b, &c, &late})
            takeSample(r, *s, s->timeMs);
        const DayCurves curves = dayCurves(r);
        QCOMPARE(curves.x[0], (QStringList{"10:40:00", "10:41:00"}));
        QCOMPARE(curves.y[0], (QStringList{"150.0", "400.0"}));
        QCOMPARE(curves.y[1], (QStringList{"250.0", "N/A"}));
        // The close view: each sample of the last hour, the late one left out.
        const DayCurves recent = recentCurves(r);
        QCOMPARE(recent.x[0], (QStringList{"10:40:00", "10:40:30", "10:41:00"}));
        QCOMPARE(recent.y[0], (QStringList{"100.0", "200.0", "400.0"}));
        QCOMPARE(recent.y[1], (QStringList{"200.0", "300.0", "N/A"}));
        // An hour on, what is older than an hour has gone.
        takeSample(r, sample(QStringLiteral("1"), kT0 + 3'630'000, 7), kT0 + 3'630'000);
        QCOMPARE(recentCurves(r).x[0], (QStringList{"10:40:30", "10:41:00", "11:40:30"}));
        // A new day starts an empty graph.
        takeSample(r, sample(QStringLiteral("1"), kT0 + 86'400'000, 5), kT0 + 86'400'000);
        QCOMPARE(dayCurves(r).x[0], QStringList{"10:40:00"});
    }

    void stateKeepsStationsAndAlarms()
    {
        StationTable table;
        table.takeSample(QStringLiteral("tessel/1"), sample(QStringLiteral("1"), kT0, 100), kT0);
        StationSample failing = sample(QStringLiteral("1"), kT0 + 1000, 100);
        failing.quality[size_t(quality::Test::Closure)] = false;
        table.takeSample(QStringLiteral("tessel/1"), failing, kT0 + 1000);
        table.takeStatus(QStringLiteral("tessel/1"), Status::Offline, kT0 + 2000);
        QVERIFY(table.find(QStringLiteral("tessel/1"))->alarmed(AlarmKind::Offline));
        LogbookEntry note = entry(kT0 - 60'000, QStringLiteral("other"), QStringLiteral("ü\tß"));
        note.serial = QStringLiteral("1");
        table.takeLogbook(QStringLiteral("tessel/1"), note, kT0);
        table.takeSample(QStringLiteral("tessel/2"), sample(QStringLiteral("2"), kT0, 100), kT0);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("state.json"));
        QString error;
        QVERIFY(saveState(path, table.records(), &error));
        const std::vector<StationRecord> back = loadState(path, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(back.size(), size_t(2));
        const StationRecord& r = back[0];
        QCOMPARE(r.key, QStringLiteral("tessel/1"));
        QCOMPARE(r.serial, QStringLiteral("1"));
        QCOMPARE(r.status, Status::Offline);
        QCOMPARE(r.alarmSince[size_t(AlarmKind::Offline)], kT0 + 2000);
        QCOMPARE(r.lastReceivedMs, kT0 + 1000);
        QCOMPARE(r.tested[size_t(quality::Test::Closure)], 2);
        QCOMPARE(r.passed[size_t(quality::Test::Closure)], 1);
        QCOMPARE(r.latitude, std::optional<double>(46.5));
        QCOMPARE(r.logbook, std::optional<LogbookEntry>(note));
        QVERIFY(!back[1].logbook);

        // Restored, the alarm stays in force and is not raised again.
        StationTable again;
        again.restore(back);
        QVERIFY(again.takeStatus(QStringLiteral("tessel/1"), Status::Offline, kT0 + 5000).empty());
    }

    void stateFromBeforeTheLogbookLoads()
    {
        // As the monitor wrote it before stations had a logbook.
        const QByteArray old = R"({"version":1,"stations":[{"station":"tessel/7","serial":"7",
            "model":"VQ-27SR Plus+","latitude":46.5,"longitude":7.25,"status":"online",
            "firstSeen":1798800000000,"lastReceived":1798800005000,"lastSample":1798800005000,
            "interval":1000,"GHI":700,"DNI":null,"DHI":50,"hasReadings":true,"qcDay":20819,
            "passed":[1,2,3,4,5,6,7,8],"tested":[8,8,8,8,8,8,8,8],"alarms":{"stale":1798800100000}}]})";
        QString error;
        const std::vector<StationRecord> back = stationsFromState(old, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(back.size(), size_t(1));
        QCOMPARE(back[0].key, QStringLiteral("tessel/7"));
        QCOMPARE(back[0].alarmSince[size_t(AlarmKind::Stale)], qint64(1798800100000));
        QVERIFY(!back[0].logbook);
        StationTable table;
        table.restore(back);
        QCOMPARE(cell(table, 0, StationTable::LogbookCol), QStringLiteral("—"));
    }

    void damagedStateLosesNothingElse_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("stations");
        QTest::newRow("not JSON") << QByteArray("{\"stations\": [") << 0;
        QTest::newRow("one bad entry")
            << QByteArray(R"({"stations":[{"station":"a","passed":[0,0,0,0,0,0,0,0],)"
                          R"("tested":[0,0,0,0,0,0,0,0]},{"station":"","passed":[]}]})")
            << 1;
    }
    void damagedStateLosesNothingElse()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, stations);
        QString error;
        QCOMPARE(int(stationsFromState(bytes, &error).size()), stations);
        QVERIFY(!error.isEmpty());
    }

    void settingsKeepNoPassword()
    {
        QTemporaryDir dir;
        MonitorSettings s;
        s.host = QStringLiteral("broker.example.org");
        s.port = 8883;
        s.tls = true;
        s.caFile = QStringLiteral("/etc/ssl/ca.pem");
        s.user = QStringLiteral("monitor");
        s.topicRoot = QStringLiteral("network/east/");
        s.staleMinutes = 5;
        s.passSharePercent = 90;
        QString error;
        QVERIFY(saveSettings(dir.path(), s, &error));
        QCOMPARE(loadSettings(dir.path()), s);
        QFile file(settingsPath(dir.path()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("assword"));
        QCOMPARE(topicFilter(s.topicRoot), QStringLiteral("network/east/#"));
        QCOMPARE(topicFilter(QString()), QStringLiteral("#"));
        QCOMPARE(alarmSettingsOf(s).staleMs, qint64(5 * 60'000));
        QCOMPARE(alarmSettingsOf(s).passShareThreshold, 0.9);
    }
};

QTEST_MAIN(tst_stationTable)
#include "tst_stationTable.moc"
