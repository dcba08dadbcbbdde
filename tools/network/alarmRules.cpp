#include "alarmRules.h"

#include "quality/qualityChecks.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace network {

namespace {

QString percent(double share)
{
    return QStringLiteral("%1 %").arg(std::floor(share * 1000.0) / 10.0, 0, 'f', 1);
}

QString oneLine(QString text)
{
    text.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
    return text;
}

} // namespace

AlarmJudgement judgeAlarms(const StationRecord& r, qint64 nowMs, const AlarmSettings& s)
{
    AlarmJudgement j;
    const auto set = [&](AlarmKind k, QString text) {
        j.active[size_t(k)] = true;
        j.detail[size_t(k)] = std::move(text);
    };
    const bool offline = r.status == Status::Offline;
    if (offline)
        set(AlarmKind::Offline, QStringLiteral("its status says offline"));

    const qint64 heardMs = r.lastReceivedMs ? r.lastReceivedMs : r.firstSeenMs;
    const qint64 silentMs = nowMs - heardMs;
    if (!offline && heardMs && silentMs > s.staleMs)
        set(AlarmKind::Stale, QStringLiteral("no sample for %1")
                                  .arg(quality::durationText(double(silentMs) / 1000.0)));

    if (!offline && r.lastReceivedMs) {
        const qint64 silenceLimit =
            std::max(s.contactSilenceMinMs, r.intervalMs * s.contactSilenceIntervals);
        if (!r.hasReadings)
            set(AlarmKind::ContactLost, QStringLiteral("the latest sample has no irradiance"));
        else if (r.status == Status::Online && nowMs - r.lastReceivedMs > silenceLimit)
            set(AlarmKind::ContactLost,
                QStringLiteral("online, but no sample for %1")
                    .arg(quality::durationText(double(nowMs - r.lastReceivedMs) / 1000.0)));
    }

    // Only today's counts judge today.
    const qint64 today = nowMs / 86'400'000;
    if (r.qcDay == today) {
        QStringList below;
        for (int t = 0; t < quality::kTestCount; ++t) {
            const auto share = r.passShare(t);
            if (share && r.tested[size_t(t)] >= s.minimumTested && *share < s.passShareThreshold)
                below << QStringLiteral("%1 %2").arg(quality::testTitle(quality::Test(t)),
                                                     percent(*share));
        }
        if (!below.isEmpty())
            set(AlarmKind::Quality, below.join(QStringLiteral(", ")) +
                                        QStringLiteral(" passing today (threshold %1)")
                                            .arg(percent(s.passShareThreshold)));
    }

    if (r.clockOffset) {
        const double o = *r.clockOffset;
        const QString text = quality::clockWarning(o);
        if (o > kClockAheadWarnS || o < kClockBehindWarnS)
            set(AlarmKind::Clock,
                text.isEmpty() ? QStringLiteral("the clock is %1 s off").arg(o, 0, 'f', 1) : text);
    }
    if (r.positionWarns) {
        QString text = QStringLiteral("sun elevation differs by %1°")
                           .arg(r.elevationDifference.value_or(0), 0, 'f', 2);
        if (r.azimuthDifference)
            text += QStringLiteral(", azimuth by %1°").arg(*r.azimuthDifference, 0, 'f', 2);
        set(AlarmKind::Position, text);
    }
    return j;
}

std::vector<AlarmEvent> applyJudgement(StationRecord& r, const AlarmJudgement& j, qint64 nowMs)
{
    std::vector<AlarmEvent> events;
    for (int k = 0; k < kAlarmKindCount; ++k) {
        const bool was = r.alarmSince[size_t(k)] != 0;
        const bool is = j.active[size_t(k)];
        if (was == is)
            continue;
        r.alarmSince[size_t(k)] = is ? nowMs : 0;
        events.push_back({nowMs, r.key, r.serial, AlarmKind(k), is,
                          is ? j.detail[size_t(k)] : QStringLiteral("ended")});
    }
    return events;
}

QByteArray alarmLine(const AlarmEvent& e)
{
    const QString time = QDateTime::fromMSecsSinceEpoch(e.atMs, QTimeZone::utc())
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss'Z'"));
    const QStringList fields{time,
                             e.raised ? QStringLiteral("raised") : QStringLiteral("cleared"),
                             oneLine(e.station),
                             oneLine(e.serial),
                             alarmTitle(e.kind),
                             oneLine(e.detail)};
    return fields.join(u'\t').toUtf8();
}

} // namespace network
