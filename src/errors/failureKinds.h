#pragma once

#include <QString>

// The kinds a TesselError carries: the name its error text shows and the name callers classify
// failures by. One spelling each, so a thrower and the code that looks for its kind cannot drift.
namespace kind {

// The instrument link.
inline const QString NoResponseError = QStringLiteral("NoResponseError");
inline const QString InvalidResponseError = QStringLiteral("InvalidResponseError");
inline const QString PermissionError = QStringLiteral("PermissionError");
inline const QString SerialException = QStringLiteral("SerialException");
inline const QString SerialTimeoutException = QStringLiteral("SerialTimeoutException");
inline const QString TimeoutError = QStringLiteral("TimeoutError");
inline const QString UnicodeDecodeError = QStringLiteral("UnicodeDecodeError");
// A network link: the connection failed (its errno tells how), or the host's name did not resolve.
inline const QString ConnectionError = QStringLiteral("ConnectionError");
inline const QString NameResolutionError = QStringLiteral("NameResolutionError");

// Files and folders.
inline const QString FileNotFoundError = QStringLiteral("FileNotFoundError");
inline const QString OSError = QStringLiteral("OSError");

// Values, look-ups and arithmetic.
inline const QString ValueError = QStringLiteral("ValueError");
inline const QString KeyError = QStringLiteral("KeyError");
inline const QString IndexError = QStringLiteral("IndexError");
inline const QString ZeroDivisionError = QStringLiteral("ZeroDivisionError");
inline const QString OverflowError = QStringLiteral("OverflowError");
inline const QString TypeError = QStringLiteral("TypeError");
inline const QString MemoryError = QStringLiteral("MemoryError");
inline const QString RuntimeError = QStringLiteral("RuntimeError");

// Whatever a guard caught that names no kind of its own.
inline const QString Exception = QStringLiteral("Exception");

} // namespace kind
