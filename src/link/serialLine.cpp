/*
 * Gives a parity its letter and its display name, and lists the ports to choose from: those Qt
 * finds, then the extras from TESSEL_EXTRA_PORTS.
 */
#include "link/serialLine.h"

#include <QSerialPortInfo>

char parityLetter(Parity parity)
{
    switch (parity) {
    case Parity::None:
        return 'N';
    case Parity::Even:
        return 'E';
    case Parity::Odd:
        return 'O';
    }
    // Reached only by a value outside the enum.
    return 'N';
}

QString parityName(Parity parity)
{
    switch (parity) {
    case Parity::None:
        return QStringLiteral("None");
    case Parity::Even:
        return QStringLiteral("Even");
    case Parity::Odd:
        return QStringLiteral("Odd");
    }
    return {};
}

QStringList availablePortNames()
{
    QStringList ports;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : infos) {
#ifdef Q_OS_WIN
        ports.append(info.portName());
#else
        ports.append(info.systemLocation());
#endif
    }
#ifdef Q_OS_WIN
    const QChar separator = u';';
#else
    const QChar separator = u':';
#endif
    const QStringList extra =
        qEnvironmentVariable("TESSEL_EXTRA_PORTS").split(separator, Qt::SkipEmptyParts);
    // The check runs against the growing list, so an extra that repeats a found port or an earlier
    // extra is dropped.
    for (const QString& port : extra)
        if (!ports.contains(port))
            ports.append(port);
    return ports;
}
