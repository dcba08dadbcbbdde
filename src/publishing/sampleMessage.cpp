#include "publishing/sampleMessage.h"

#include "station/sampleTime.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

namespace publishing {

namespace {

QJsonValue valueOf(const QString& text)
{
    if (text == kNA || text.isEmpty())
        return QJsonValue::Null;
    bool ok = false;
    const double number = text.toDouble(&ok);
    if (ok && std::isfinite(number))
        return number;
    return text;
}

} // namespace

qint64 sampleTimeMs(const ValueTable& values, qint64 computerUtcMs)
{
    if (const auto seconds = station::stampSeconds(values.value(QStringLiteral("timeStamp"), kNA)))
        return *seconds * 1000;
    return computerUtcMs;
}

QByteArray sampleMessage(const SampleInput& in)
{
    QJsonObject o;
    o.insert(
        QStringLiteral("time"),
        QDateTime::fromMSecsSinceEpoch(sampleTimeMs(in.values, in.computerUtcMs), QTimeZone::utc())
            .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
    bool serialIsNumber = false;
    const qint64 serial = in.serialNo.toLongLong(&serialIsNumber);
    o.insert(QStringLiteral("serial"),
             serialIsNumber ? QJsonValue(serial) : QJsonValue(in.serialNo));
    o.insert(QStringLiteral("model"), in.model);
    for (const QString& name : in.loggingVariables) {
        if (name == QStringLiteral("local_time"))
            continue;
        o.insert(name, valueOf(in.values.value(name, kNA)));
    }
    const QString mode = in.values.value(QStringLiteral("mode"), kNA);
    o.insert(QStringLiteral("mode"), mode == kNA ? QJsonValue(QJsonValue::Null)
                                                 : QJsonValue(rsbModeDict().value(mode, mode)));
    for (auto it = in.findings.constBegin(); it != in.findings.constEnd(); ++it)
        o.insert(it.key(), it.value());
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace publishing
