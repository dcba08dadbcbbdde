#include "stationMessage.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QTimeZone>

#include <tuple>

namespace network {

namespace {

const QByteArrayView kSampleSuffix = "/sample";
const QByteArrayView kStatusSuffix = "/status";
const QByteArrayView kLogbookSuffix = "/logbook";

// A reading: absent and null are both "no value"; anything but a number is damage.
bool readNumber(const QJsonObject& o, const char* name, std::optional<double>* out,
                QString* error)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (v.isUndefined() || v.isNull())
        return true;
    if (!v.isDouble()) {
        *error = QStringLiteral("%1 is not a number").arg(QLatin1String(name));
        return false;
    }
    *out = v.toDouble();
    return true;
}

// The payload as a JSON object, or why it is none.
std::optional<QJsonObject> objectOf(QByteArrayView payload, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray::fromRawData(payload.data(), payload.size()), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("not JSON (%1 at byte %2)")
                     .arg(parseError.errorString())
                     .arg(parseError.offset);
        return std::nullopt;
    }
    if (!doc.isObject()) {
        *error = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    return doc.object();
}

bool readTime(const QJsonObject& o, qint64* timeMs, QString* error)
{
    const QJsonValue time = o.value(QLatin1String("time"));
    if (!time.isString()) {
        *error = QStringLiteral("time is missing or not a text");
        return false;
    }
    const QDateTime at = QDateTime::fromString(time.toString(), Qt::ISODate);
    if (!at.isValid()) {
        *error = QStringLiteral("time '%1' is no UTC time").arg(time.toString());
        return false;
    }
    *timeMs = at.toMSecsSinceEpoch();
    return true;
}

// Serial numbers go as numbers where they are one, as texts otherwise.
bool readSerial(const QJsonObject& o, QString* serial, QString* error)
{
    const QJsonValue v = o.value(QLatin1String("serial"));
    if (v.isDouble())
        *serial = QString::number(qint64(v.toDouble()));
    else if (v.isString())
        *serial = v.toString();
    else if (!v.isUndefined() && !v.isNull()) {
        *error = QStringLiteral("serial is neither a number nor a text");
        return false;
    }
    return true;
}

} // namespace

Topic splitTopic(QByteArrayView topic)
{
    Topic t;
    const auto take = [&](QByteArrayView suffix, TopicKind kind) {
        if (topic.size() <= suffix.size() || !topic.endsWith(suffix))
            return false;
        t.station = QString::fromUtf8(topic.first(topic.size() - suffix.size()));
        t.kind = kind;
        return true;
    };
    if (!take(kSampleSuffix, TopicKind::Sample) && !take(kStatusSuffix, TopicKind::Status))
        take(kLogbookSuffix, TopicKind::Logbook);
    return t;
}

ParsedSample parseSample(QByteArrayView payload)
{
    ParsedSample out;
    const std::optional<QJsonObject> object = objectOf(payload, &out.error);
    if (!object)
        return out;
    const QJsonObject& o = *object;
    StationSample s;
    if (!readTime(o, &s.timeMs, &out.error) || !readSerial(o, &s.serial, &out.error))
        return out;
    for (const auto& [name, target] : {std::pair{"model", &s.model}, std::pair{"mode", &s.mode}}) {
        const QJsonValue v = o.value(QLatin1String(name));
        if (v.isString())
            *target = v.toString();
        else if (!v.isUndefined() && !v.isNull()) {
            out.error = QStringLiteral("%1 is not a text").arg(QLatin1String(name));
            return out;
        }
    }
    const std::pair<const char*, std::optional<double>*> numbers[] = {
        {"GHI", &s.ghi},           {"DNI", &s.dni},             {"DHI", &s.dhi},
        {"latitude", &s.latitude}, {"longitude", &s.longitude}, {"elevation", &s.elevation},
        {"azimuth", &s.azimuth}};
    for (const auto& [name, target] : numbers)
        if (!readNumber(o, name, target, &out.error))
            return out;

    const QJsonValue q = o.value(QLatin1String("quality"));
    if (!q.isUndefined() && !q.isNull()) {
        if (!q.isObject()) {
            out.error = QStringLiteral("quality is not an object");
            return out;
        }
        const QJsonObject flags = q.toObject();
        s.tested = true;
        for (int t = 0; t < quality::kTestCount; ++t) {
            const QString name = quality::testColumn(quality::Test(t));
            const QJsonValue v = flags.value(name);
            if (v.isUndefined() || v.isNull())
                continue;
            const QString code = v.isString() ? v.toString() : QString();
            if (code == QLatin1String("pass"))
                s.quality[size_t(t)] = true;
            else if (code == QLatin1String("fail"))
                s.quality[size_t(t)] = false;
            else {
                out.error = QStringLiteral("quality %1 is neither \"pass\" nor \"fail\"").arg(name);
                return out;
            }
        }
    }
    out.sample = std::move(s);
    return out;
}

ParsedLogbook parseLogbook(QByteArrayView payload)
{
    ParsedLogbook out;
    const std::optional<QJsonObject> object = objectOf(payload, &out.error);
    if (!object)
        return out;
    const QJsonObject& o = *object;
    LogbookEntry e;
    if (!readTime(o, &e.timeMs, &out.error) || !readSerial(o, &e.serial, &out.error))
        return out;
    // Without a kind or a text there is nothing to show; who made it may be unknown.
    const std::tuple<const char*, QString*, bool> texts[] = {
        {"kind", &e.kind, true}, {"text", &e.text, true}, {"who", &e.who, false}};
    for (const auto& [name, target, needed] : texts) {
        const QJsonValue v = o.value(QLatin1String(name));
        if (v.isString())
            *target = v.toString();
        else if (needed || (!v.isUndefined() && !v.isNull())) {
            out.error = QStringLiteral("%1 is missing or not a text").arg(QLatin1String(name));
            return out;
        }
    }
    out.entry = std::move(e);
    return out;
}

Status parseStatus(QByteArrayView payload)
{
    if (payload == QByteArrayView("online"))
        return Status::Online;
    if (payload == QByteArrayView("offline"))
        return Status::Offline;
    return Status::Unknown;
}

} // namespace network
