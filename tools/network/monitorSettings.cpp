#include "monitorSettings.h"

#include "records/directories.h"
#include "records/textFiles.h"

#include <QDir>
#include <QHostInfo>
#include <QSaveFile>

namespace network {

namespace {

QString onOff(bool on)
{
    return on ? QStringLiteral("on") : QStringLiteral("off");
}

int intOr(const QMap<QString, QString>& m, const QString& key, int fallback, int lo, int hi)
{
    bool ok = false;
    const int v = m.value(key).toInt(&ok);
    return ok && v >= lo && v <= hi ? v : fallback;
}

} // namespace

QString monitorFolder()
{
    return programDirec() + QStringLiteral("/Network");
}

QString settingsPath(const QString& folder)
{
    return folder + QStringLiteral("/monitor.txt");
}

MonitorSettings loadSettings(const QString& folder)
{
    MonitorSettings s;
    if (!QFile::exists(settingsPath(folder)))
        return s;
    const QMap<QString, QString> m = textfile::readSettings(settingsPath(folder));
    s.host = m.value(QStringLiteral("brokerHost")).trimmed();
    s.tls = m.value(QStringLiteral("brokerTls")) == QStringLiteral("on");
    s.port = intOr(m, QStringLiteral("brokerPort"), s.tls ? 8883 : 1883, 1, 65535);
    s.caFile = m.value(QStringLiteral("brokerCaFile"));
    s.user = m.value(QStringLiteral("brokerUser"));
    if (m.contains(QStringLiteral("topicRoot")))
        s.topicRoot = m.value(QStringLiteral("topicRoot")).trimmed();
    s.clientId = m.value(QStringLiteral("clientId")).trimmed();
    s.staleMinutes = intOr(m, QStringLiteral("staleMinutes"), s.staleMinutes, 1, 7 * 24 * 60);
    s.passSharePercent = intOr(m, QStringLiteral("passSharePercent"), s.passSharePercent, 0, 100);
    s.minimumTested = intOr(m, QStringLiteral("minimumTested"), s.minimumTested, 1, 86400);
    return s;
}

bool saveSettings(const QString& folder, const MonitorSettings& s, QString* error)
{
    QDir().mkpath(folder);
    const QList<QPair<QString, QString>> entries{
        {QStringLiteral("brokerHost"), s.host},
        {QStringLiteral("brokerPort"), QString::number(s.port)},
        {QStringLiteral("brokerTls"), onOff(s.tls)},
        {QStringLiteral("brokerCaFile"), s.caFile},
        {QStringLiteral("brokerUser"), s.user},
        {QStringLiteral("topicRoot"), s.topicRoot},
        {QStringLiteral("clientId"), s.clientId},
        {QStringLiteral("staleMinutes"), QString::number(s.staleMinutes)},
        {QStringLiteral("passSharePercent"), QString::number(s.passSharePercent)},
        {QStringLiteral("minimumTested"), QString::number(s.minimumTested)}};
    QByteArray bytes;
    for (const auto& [key, value] : entries)
        bytes += textfile::settingsLine(key, value);
    QSaveFile file(settingsPath(folder));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(settingsPath(folder), file.errorString());
        return false;
    }
    return true;
}

AlarmSettings alarmSettingsOf(const MonitorSettings& s)
{
    AlarmSettings a;
    a.staleMs = qint64(s.staleMinutes) * 60'000;
    a.passShareThreshold = s.passSharePercent / 100.0;
    a.minimumTested = s.minimumTested;
    return a;
}

QString topicFilter(const QString& topicRoot)
{
    QString root = topicRoot.trimmed();
    while (root.endsWith(u'/'))
        root.chop(1);
    return root.isEmpty() ? QStringLiteral("#") : root + QStringLiteral("/#");
}

BrokerOptions brokerOptionsOf(const MonitorSettings& s)
{
    BrokerOptions o;
    o.host = s.host;
    o.port = s.port;
    o.tls = s.tls;
    o.caFile = s.caFile;
    o.user = s.user;
    o.clientId = s.clientId.isEmpty()
                     ? QStringLiteral("tessel-network-") + QHostInfo::localHostName()
                     : s.clientId;
    o.filter = topicFilter(s.topicRoot);
    return o;
}

} // namespace network
