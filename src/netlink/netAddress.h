#pragma once

#include <QString>

#include <optional>

// Where an instrument behind the site's network is reached, as the record's comport holds it:
// "tcp://HOST:PORT" for RTU frames on a raw TCP stream (a serial device server, ser2net) and
// "modbus-tcp://HOST:PORT" for a Modbus TCP gateway, whose unit id is the instrument's node.
// HOST is a name, an IPv4 address or an IPv6 address in brackets.
struct NetAddress {
    enum class Kind { RtuOverTcp, ModbusTcp };
    Kind kind = Kind::RtuOverTcp;
    QString host; // without brackets
    quint16 port = 0;

    // "HOST:PORT", an IPv6 host in brackets: what messages call the link.
    QString hostPort() const;
    // The comport text this address is stored as.
    QString text() const;
    bool operator==(const NetAddress&) const = default;
};

inline const QString kRtuOverTcpScheme = QStringLiteral("tcp://");
inline const QString kModbusTcpScheme = QStringLiteral("modbus-tcp://");

// True when the comport text names a network link at all (well formed or not), so that it is
// never mistaken for a serial device path.
bool isNetAddress(const QString& comport);
// The address, or nothing with the reason in *error.
std::optional<NetAddress> parseNetAddress(const QString& text, QString* error = nullptr);
// How messages name the link: "HOST:PORT" for a network address, the port itself otherwise.
QString linkName(const QString& comport);
// Whether the comm settings baud rate, parity and stop bits mean anything on this link: not on
// a Modbus TCP gateway, whose serial side is set on the gateway itself.
bool lineSettingsApply(const QString& comport);
