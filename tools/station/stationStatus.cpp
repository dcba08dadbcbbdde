#include "stationStatus.h"

#include "stationService.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>

namespace stationstatus {

namespace {

constexpr int kAnswerTimeoutMs = 3000;

QString timeText(const QJsonValue& iso)
{
    const QDateTime t = QDateTime::fromString(iso.toString(), Qt::ISODate);
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("never");
}

QString fieldsText(const QJsonObject& fields)
{
    QStringList parts;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (it.value().isObject())
            continue;
        parts.append(QStringLiteral("%1=%2").arg(it.key(), it.value().toVariant().toString()));
    }
    return parts.join(u' ');
}

} // namespace

QString statusText(const QJsonObject& status)
{
    QStringList lines;
    for (const QJsonValue& value : status.value(QStringLiteral("instruments")).toArray()) {
        const QJsonObject one = value.toObject();
        QString line = QStringLiteral("%1 %2 on %3: %4 since %5")
                           .arg(one.value(QStringLiteral("model")).toString(),
                                one.value(QStringLiteral("serial")).toString(),
                                one.value(QStringLiteral("port")).toString(),
                                one.value(QStringLiteral("contact")).toString(),
                                timeText(one.value(QStringLiteral("contactSince"))));
        line += QStringLiteral("; last logged %1")
                    .arg(timeText(one.value(QStringLiteral("lastLogged"))));
        const QJsonObject values = one.value(QStringLiteral("lastValues")).toObject();
        if (!values.isEmpty())
            line += u' ' + fieldsText(values);
        const QJsonObject quality = one.value(QStringLiteral("qualityToday")).toObject();
        if (!quality.isEmpty()) {
            int passed = 0;
            int tested = 0;
            for (const QJsonValue& test : quality) {
                passed += test.toObject().value(QStringLiteral("passed")).toInt();
                tested += test.toObject().value(QStringLiteral("tested")).toInt();
            }
            if (tested > 0)
                line += QStringLiteral("; QC today %1 % of %2 checks passed")
                            .arg(QString::number(100.0 * passed / tested, 'f', 1))
                            .arg(tested);
        }
        const QJsonObject extensions = one.value(QStringLiteral("extensions")).toObject();
        if (!extensions.isEmpty())
            line += QStringLiteral("; ") + fieldsText(extensions);
        lines.append(line);
    }
    if (lines.isEmpty())
        lines.append(QStringLiteral("no instrument is polled"));
    return lines.join(u'\n');
}

int exitCodeOf(const QJsonObject& status)
{
    const QJsonArray list = status.value(QStringLiteral("instruments")).toArray();
    if (list.isEmpty())
        return kNotAllInContact;
    for (const QJsonValue& value : list)
        if (value.toObject().value(QStringLiteral("contact")).toString() != u"in contact")
            return kNotAllInContact;
    return kAllInContact;
}

bool ask(const QString& folder, QJsonObject* status, QString* why)
{
    QLocalSocket socket;
    socket.connectToServer(station::statusServerName(folder));
    if (!socket.waitForConnected(kAnswerTimeoutMs)) {
        if (why) {
            // The service answers its own user only: a refusal is no absent service.
            *why = socket.error() == QLocalSocket::SocketAccessError
                       ? QStringLiteral("the tessel-station on %1 answers only its own user "
                                        "(try sudo -u tessel): %2")
                             .arg(QDir::toNativeSeparators(folder), socket.errorString())
                       : QStringLiteral("no tessel-station runs on %1")
                             .arg(QDir::toNativeSeparators(folder));
        }
        return false;
    }
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(kAnswerTimeoutMs))
            break;
        answer += socket.readAll();
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(answer.trimmed(), &error);
    if (!document.isObject()) {
        if (why)
            *why = QStringLiteral("the service on %1 gave no status (%2)")
                       .arg(QDir::toNativeSeparators(folder), error.errorString());
        return false;
    }
    if (status)
        *status = document.object();
    return true;
}

} // namespace stationstatus
