#include "alarmRules.h"

#include <QTest>

using namespace network;

namespace {

constexpr qint64 kT0 = 1'798'800'000'000; // 2027-01-01 10:40 UTC

StationSample sampleAt(qint64 timeMs, std::optional<bool> closure = std::nullopt)
{
    StationSample s;
    s.timeMs = timeMs;
    s.serial = QStringLiteral("7");
    s.ghi = 500, s.dni = 600, s.dhi = 100;
    if (closure) {
        s.tested = true;
        s.quality[size_t(quality::Test::Closure)] = closure;
    }
    return s;
}

StationRecord onlineStation()
{
    StationRecord r;
    r.key = QStringLiteral("tessel/7");
    r.status = Status::Online;
    r.firstSeenMs = kT0;
    return r;
}

} // namespace

class tst_alarmRules : public QObject {
    Q_OBJECT
private slots:
    void noSampleAtItsThreshold_data()
    {
        QTest::addColumn<qint64>("silenceMs");
        QTest::addColumn<bool>("stale");
        QTest::newRow("just heard") << qint64(0) << false;
        QTest::newRow("at the threshold") << qint64(600'000) << false;
        QTest::newRow("past it") << qint64(600'001) << true;
    }
    void noSampleAtItsThreshold()
    {
        QFETCH(qint64, silenceMs);
        QFETCH(bool, stale);
        StationRecord r = onlineStation();
        takeSample(r, sampleAt(kT0), kT0);
        AlarmSettings s; // ten minutes
        const AlarmJudgement j = judgeAlarms(r, kT0 + silenceMs, s);
        QCOMPARE(j.active[size_t(AlarmKind::Stale)], stale);
    }

    void offlineIsTheOneAlarmOfASilentStation()
    {
        StationRecord r = onlineStation();
        takeSample(r, sampleAt(kT0), kT0);
        r.status = Status::Offline;
        const AlarmJudgement j = judgeAlarms(r, kT0 + 3'600'000, AlarmSettings{});
        QVERIFY(j.active[size_t(AlarmKind::Offline)]);
        QVERIFY(!j.active[size_t(AlarmKind::Stale)]);
        QVERIFY(!j.active[size_t(AlarmKind::ContactLost)]);
    }

    void contactLost()
    {
        AlarmSettings s;
        StationRecord r = onlineStation();
        for (int i = 0; i < 3; ++i)
            takeSample(r, sampleAt(kT0 + i * 1000), kT0 + i * 1000);
        QVERIFY(!judgeAlarms(r, kT0 + 2000, s).active[size_t(AlarmKind::ContactLost)]);
        // Online, but silent past the silence limit.
        QVERIFY(!judgeAlarms(r, kT0 + 2000 + s.contactSilenceMinMs, s)
                     .active[size_t(AlarmKind::ContactLost)]);
        QVERIFY(judgeAlarms(r, kT0 + 2001 + s.contactSilenceMinMs, s)
                    .active[size_t(AlarmKind::ContactLost)]);
        // A sample without any irradiance: the station logs, the instrument gives nothing.
        StationSample empty = sampleAt(kT0 + 3000);
        empty.ghi.reset(), empty.dni.reset(), empty.dhi.reset();
        takeSample(r, empty, kT0 + 3000);
        QVERIFY(judgeAlarms(r, kT0 + 3000, s).active[size_t(AlarmKind::ContactLost)]);
        takeSample(r, sampleAt(kT0 + 4000), kT0 + 4000);
        QVERIFY(!judgeAlarms(r, kT0 + 4000, s).active[size_t(AlarmKind::ContactLost)]);
    }

    void passShareAtItsThreshold_data()
    {
        QTest::addColumn<int>("passing");
        QTest::addColumn<int>("failing");
        QTest::addColumn<bool>("alarm");
        // Threshold 80 % after 10 tested samples.
        QTest::newRow("too few to judge") << 0 << 9 << false;
        QTest::newRow("at the threshold") << 8 << 2 << false;
        QTest::newRow("below it") << 7 << 3 << true;
        QTest::newRow("all failing") << 0 << 10 << true;
        QTest::newRow("all passing") << 40 << 0 << false;
    }
    void passShareAtItsThreshold()
    {
        QFETCH(int, passing);
        QFETCH(int, failing);
        QFETCH(bool, alarm);
        AlarmSettings s;
        s.passShareThreshold = 0.8;
        s.minimumTested = 10;
        StationRecord r = onlineStation();
        qint64 t = kT0;
        for (int i = 0; i < passing + failing; ++i, t += 1000)
            takeSample(r, sampleAt(t, i >= passing ? false : true), t);
        const AlarmJudgement j = judgeAlarms(r, t, s);
        QCOMPARE(j.active[size_t(AlarmKind::Quality)], alarm);
        if (alarm)
            QVERIFY2(j.detail[size_t(AlarmKind::Quality)].contains(QStringLiteral("Closure")),
                     qPrintable(j.detail[size_t(AlarmKind::Quality)]));
        // Yesterday's counts do not judge today.
        QVERIFY(!judgeAlarms(r, t + 86'400'000, s).active[size_t(AlarmKind::Quality)]);
    }

    void clockFromSteadyOffsets_data()
    {
        QTest::addColumn<QList<int>>("offsetsMs"); // sample time minus arrival, one a second
        QTest::addColumn<bool>("warns");
        QTest::newRow("live, in time") << QList<int>{-400, -600, -500, -450} << false;
        QTest::newRow("ahead") << QList<int>{3000, 3100, 2900, 3000} << true;
        QTest::newRow("a little behind") << QList<int>{-4000, -4100, -3900} << false;
        QTest::newRow("behind") << QList<int>{-8000, -8100, -7900} << true;
        QTest::newRow("too few") << QList<int>{9000, 9000} << false;
        // A queue sent after an outage: old samples arriving at once are no clock.
        QTest::newRow("backlog") << QList<int>{-600'000, -400'000, -200'000, -10'000} << false;
    }
    void clockFromSteadyOffsets()
    {
        QFETCH(QList<int>, offsetsMs);
        QFETCH(bool, warns);
        StationRecord r = onlineStation();
        qint64 arrival = kT0;
        for (const int offset : offsetsMs) {
            takeSample(r, sampleAt(arrival + offset), arrival);
            arrival += 1000;
        }
        QCOMPARE(judgeAlarms(r, arrival, AlarmSettings{}).active[size_t(AlarmKind::Clock)], warns);
    }

    void raisedOncePerChangeAndClearedOnce()
    {
        StationRecord r = onlineStation();
        AlarmJudgement on;
        on.active[size_t(AlarmKind::Offline)] = true;
        on.detail[size_t(AlarmKind::Offline)] = QStringLiteral("gone");
        auto e = applyJudgement(r, on, kT0);
        QCOMPARE(e.size(), size_t(1));
        QVERIFY(e[0].raised);
        QCOMPARE(e[0].kind, AlarmKind::Offline);
        QVERIFY(applyJudgement(r, on, kT0 + 1000).empty());
        QCOMPARE(r.alarmSince[size_t(AlarmKind::Offline)], kT0);
        e = applyJudgement(r, AlarmJudgement{}, kT0 + 2000);
        QCOMPARE(e.size(), size_t(1));
        QVERIFY(!e[0].raised);
        QVERIFY(!r.alarmed(AlarmKind::Offline));
        QVERIFY(applyJudgement(r, AlarmJudgement{}, kT0 + 3000).empty());
    }

    void alarmLinesStayOneLine()
    {
        AlarmEvent e{kT0, QStringLiteral("site\tone\nx"), QStringLiteral("7"), AlarmKind::Stale,
                     true, QStringLiteral("no sample\r\nfor 11 min")};
        const QByteArray line = alarmLine(e);
        QVERIFY(!line.contains('\n') && !line.contains('\r'));
        QCOMPARE(line.count('\t'), 5);
        QVERIFY(line.startsWith("2027-01-01 "));
        QVERIFY(line.contains("\traised\t"));
        QVERIFY(line.contains("\tNo sample\t"));
    }
};

QTEST_GUILESS_MAIN(tst_alarmRules)
#include "tst_alarmRules.moc"
