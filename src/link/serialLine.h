#pragma once

#include <QString>
#include <QStringList>

enum class Parity { None, Even, Odd };
enum class StopBits { One = 1, Two = 2 };

// 'N', 'E', 'O' as the line's set-up wants it.
char parityLetter(Parity parity);
QString parityName(Parity parity);

// Every serial port present now, followed by the extra ports of TESSEL_EXTRA_PORTS
// (pseudo-terminals of simulated instruments, which the platform does not list).
QStringList availablePortNames();
