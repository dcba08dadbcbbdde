#include "monitorState.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace network {

namespace {

constexpr int kStateVersion = 1;

QJsonValue optionalNumber(const std::optional<double>& v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

std::optional<double> numberOr(const QJsonValue& v)
{
    return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

QString statusCode(Status s)
{
    return s == Status::Online    ? QStringLiteral("online")
           : s == Status::Offline ? QStringLiteral("offline")
                                  : QString();
}

} // namespace

QByteArray stateBytes(const std::vector<StationRecord>& records)
{
    QJsonArray stations;
    for (const StationRecord& r : records) {
        QJsonObject o;
        o.insert(QStringLiteral("station"), r.key);
        o.insert(QStringLiteral("serial"), r.serial);
        o.insert(QStringLiteral("model"), r.model);
        o.insert(QStringLiteral("latitude"), optionalNumber(r.latitude));
        o.insert(QStringLiteral("longitude"), optionalNumber(r.longitude));
        o.insert(QStringLiteral("status"), statusCode(r.status));
        o.insert(QStringLiteral("firstSeen"), double(r.firstSeenMs));
        o.insert(QStringLiteral("lastReceived"), double(r.lastReceivedMs));
        o.insert(QStringLiteral("lastSample"), double(r.lastSampleMs));
        o.insert(QStringLiteral("interval"), double(r.intervalMs));
        o.insert(QStringLiteral("GHI"), optionalNumber(r.ghi));
        o.insert(QStringLiteral("DNI"), optionalNumber(r.dni));
        o.insert(QStringLiteral("DHI"), optionalNumber(r.dhi));
        o.insert(QStringLiteral("hasReadings"), r.hasReadings);
        o.insert(QStringLiteral("qcDay"), double(r.qcDay));
        QJsonArray passed, tested;
        for (int t = 0; t < quality::kTestCount; ++t) {
            passed.append(r.passed[size_t(t)]);
            tested.append(r.tested[size_t(t)]);
        }
        o.insert(QStringLiteral("passed"), passed);
        o.insert(QStringLiteral("tested"), tested);
        QJsonObject alarms;
        for (int k = 0; k < kAlarmKindCount; ++k)
            if (r.alarmSince[size_t(k)])
                alarms.insert(alarmCode(AlarmKind(k)), double(r.alarmSince[size_t(k)]));
        o.insert(QStringLiteral("alarms"), alarms);
        if (r.logbook)
            o.insert(QStringLiteral("logbook"),
                     QJsonObject{{QStringLiteral("time"), double(r.logbook->timeMs)},
                                 {QStringLiteral("kind"), r.logbook->kind},
                                 {QStringLiteral("text"), r.logbook->text},
                                 {QStringLiteral("who"), r.logbook->who},
                                 {QStringLiteral("serial"), r.logbook->serial}});
        stations.append(o);
    }
    QJsonObject root;
    root.insert(QStringLiteral("version"), kStateVersion);
    root.insert(QStringLiteral("stations"), stations);
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

std::vector<StationRecord> stationsFromState(const QByteArray& bytes, QString* error)
{
    std::vector<StationRecord> out;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        *error = QStringLiteral("not a state file (%1)").arg(parseError.errorString());
        return out;
    }
    const QJsonArray stations = doc.object().value(QStringLiteral("stations")).toArray();
    int skipped = 0;
    for (const QJsonValue& v : stations) {
        const QJsonObject o = v.toObject();
        const QString key = o.value(QStringLiteral("station")).toString();
        const QJsonArray passed = o.value(QStringLiteral("passed")).toArray();
        const QJsonArray tested = o.value(QStringLiteral("tested")).toArray();
        if (key.isEmpty() || passed.size() != quality::kTestCount ||
            tested.size() != quality::kTestCount) {
            ++skipped;
            continue;
        }
        StationRecord r;
        r.key = key;
        r.serial = o.value(QStringLiteral("serial")).toString();
        r.model = o.value(QStringLiteral("model")).toString();
        r.latitude = numberOr(o.value(QStringLiteral("latitude")));
        r.longitude = numberOr(o.value(QStringLiteral("longitude")));
        const QString status = o.value(QStringLiteral("status")).toString();
        r.status = status == QLatin1String("online")    ? Status::Online
                   : status == QLatin1String("offline") ? Status::Offline
                                                        : Status::Unknown;
        r.firstSeenMs = qint64(o.value(QStringLiteral("firstSeen")).toDouble());
        r.lastReceivedMs = qint64(o.value(QStringLiteral("lastReceived")).toDouble());
        r.lastSampleMs = qint64(o.value(QStringLiteral("lastSample")).toDouble());
        r.intervalMs = qint64(o.value(QStringLiteral("interval")).toDouble());
        r.ghi = numberOr(o.value(QStringLiteral("GHI")));
        r.dni = numberOr(o.value(QStringLiteral("DNI")));
        r.dhi = numberOr(o.value(QStringLiteral("DHI")));
        r.hasReadings = o.value(QStringLiteral("hasReadings")).toBool(true);
        r.qcDay = qint64(o.value(QStringLiteral("qcDay")).toDouble());
        for (int t = 0; t < quality::kTestCount; ++t) {
            r.passed[size_t(t)] = passed[t].toInt();
            r.tested[size_t(t)] = std::max(tested[t].toInt(), r.passed[size_t(t)]);
        }
        const QJsonObject alarms = o.value(QStringLiteral("alarms")).toObject();
        for (auto it = alarms.constBegin(); it != alarms.constEnd(); ++it)
            if (const auto kind = alarmFromCode(it.key()))
                r.alarmSince[size_t(*kind)] = std::max<qint64>(1, qint64(it.value().toDouble()));
        // Files from before the logbook have none; a damaged entry is left out, not the station.
        const QJsonObject logbook = o.value(QStringLiteral("logbook")).toObject();
        if (logbook.value(QStringLiteral("time")).isDouble() &&
            logbook.value(QStringLiteral("kind")).isString() &&
            logbook.value(QStringLiteral("text")).isString())
            r.logbook = LogbookEntry{qint64(logbook.value(QStringLiteral("time")).toDouble()),
                                     logbook.value(QStringLiteral("kind")).toString(),
                                     logbook.value(QStringLiteral("text")).toString(),
                                     logbook.value(QStringLiteral("who")).toString(),
                                     logbook.value(QStringLiteral("serial")).toString()};
        out.push_back(std::move(r));
    }
    if (skipped)
        *error = QStringLiteral("%1 damaged station entries left out").arg(skipped);
    return out;
}

bool saveState(const QString& path, const std::vector<StationRecord>& records, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(stateBytes(records)) < 0 ||
        !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

std::vector<StationRecord> loadState(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return {};
    }
    return stationsFromState(file.readAll(), error);
}

} // namespace network
