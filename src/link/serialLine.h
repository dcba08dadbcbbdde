#pragma once

#include <QString>
#include <QStringList>

enum class Parity { None, Even, Odd };
enum class StopBits { One = 1, Two = 2 };

// 'N', 'E', 'O' as the line's set-up wants it.
char parityLetter(Parity parity);
QString parityName(Parity parity);

// How one instrument is talked to on its port: eight data bits always, the rest per instrument.
// The defaults are the listen settings every instrument answers at after a power cycle.
struct LineSettings {
    int baudrate = 19200;
    Parity parity = Parity::Even;
    StopBits stopbits = StopBits::One;
    int node = 1;

    // Start bit, eight data bits, parity and stop bits. An RTU character is 11 bits whenever
    // parity or a second stop bit frames it, else 10.
    int bitsPerCharacter() const
    {
        return (parity != Parity::None || stopbits == StopBits::Two) ? 11 : 10;
    }
    bool operator==(const LineSettings&) const = default;
};

// The first entry of every port choice list: no port chosen yet.
inline const QString kSelectPort = QStringLiteral("- Select -");

// Every serial port present now, followed by the extra ports of TESSEL_EXTRA_PORTS
// (pseudo-terminals of simulated instruments, which the platform does not list).
QStringList availablePortNames();
