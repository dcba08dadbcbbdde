#include "netlink/netAddress.h"

#include <QHostAddress>
#include <QRegularExpression>

namespace {

// A host name's labels: letters, digits and hyphens, as DNS and /etc/hosts take them, which
// also keeps anything that could read as an option or a path out of the name lookup.
bool validHostName(const QString& host)
{
    static const QRegularExpression label(
        QStringLiteral("^[A-Za-z0-9_]([A-Za-z0-9_-]*[A-Za-z0-9_])?$"));
    if (host.isEmpty() || host.size() > 253)
        return false;
    const QStringList labels = host.split(u'.');
    for (qsizetype i = 0; i < labels.size(); ++i) {
        // One trailing dot is a fully qualified name.
        if (labels[i].isEmpty() && i == labels.size() - 1 && i > 0)
            continue;
        if (labels[i].size() > 63 || !label.match(labels[i]).hasMatch())
            return false;
    }
    return true;
}

} // namespace

QString NetAddress::hostPort() const
{
    const QString shown = host.contains(u':') ? u'[' + host + u']' : host;
    return shown + u':' + QString::number(port);
}

QString NetAddress::text() const
{
    return (kind == Kind::ModbusTcp ? kModbusTcpScheme : kRtuOverTcpScheme) + hostPort();
}

bool isNetAddress(const QString& comport)
{
    return comport.startsWith(kRtuOverTcpScheme, Qt::CaseInsensitive) ||
           comport.startsWith(kModbusTcpScheme, Qt::CaseInsensitive);
}

std::optional<NetAddress> parseNetAddress(const QString& text, QString* error)
{
    const auto fail = [error](const QString& why) -> std::optional<NetAddress> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    NetAddress address;
    QString rest;
    if (text.startsWith(kModbusTcpScheme, Qt::CaseInsensitive)) {
        address.kind = NetAddress::Kind::ModbusTcp;
        rest = text.mid(kModbusTcpScheme.size());
    } else if (text.startsWith(kRtuOverTcpScheme, Qt::CaseInsensitive)) {
        rest = text.mid(kRtuOverTcpScheme.size());
    } else {
        return fail(QStringLiteral("'%1' is not a network address: it starts with %2 or %3")
                        .arg(text, kRtuOverTcpScheme, kModbusTcpScheme));
    }

    QString host;
    QString portText;
    if (rest.startsWith(u'[')) {
        const qsizetype close = rest.indexOf(u']');
        if (close < 0 || close + 1 >= rest.size() || rest[close + 1] != u':')
            return fail(QStringLiteral("'%1': an IPv6 address goes in brackets, followed by "
                                       ":PORT")
                            .arg(text));
        host = rest.mid(1, close - 1);
        portText = rest.mid(close + 2);
        const QHostAddress ip(host);
        if (ip.isNull() || ip.protocol() != QAbstractSocket::IPv6Protocol)
            return fail(QStringLiteral("'%1': '%2' is not an IPv6 address").arg(text, host));
    } else {
        const qsizetype colon = rest.lastIndexOf(u':');
        if (colon < 0)
            return fail(QStringLiteral("'%1' has no port: write HOST:PORT").arg(text));
        host = rest.left(colon);
        portText = rest.mid(colon + 1);
        if (host.contains(u':'))
            return fail(QStringLiteral("'%1': an IPv6 address goes in brackets, as [%2]:PORT")
                            .arg(text, host));
        if (host.isEmpty())
            return fail(QStringLiteral("'%1' has no host").arg(text));
        if (!validHostName(host))
            return fail(
                QStringLiteral("'%1': '%2' is not a host name or IPv4 address").arg(text, host));
    }
    bool ok = false;
    const uint port = portText.toUInt(&ok);
    if (!ok || port < 1 || port > 65535 || portText.startsWith(u'+'))
        return fail(QStringLiteral("'%1': the port is a number from 1 to 65535, not '%2'")
                        .arg(text, portText));
    address.host = host;
    address.port = quint16(port);
    return address;
}

QString linkName(const QString& comport)
{
    if (const auto address = parseNetAddress(comport))
        return address->hostPort();
    return comport;
}

bool lineSettingsApply(const QString& comport)
{
    const auto address = parseNetAddress(comport);
    return !address || address->kind != NetAddress::Kind::ModbusTcp;
}
