#include "flashOptions.h"

#include "link/QORD_Dicts.h"

namespace {

const QList<int> kBaudRates = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
// The slave addresses an instrument can be given.
constexpr int kHighestNode = 247;

bool wholeNumber(const QString& text, int low, int high, int* value)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    if (!ok || v < low || v > high)
        return false;
    *value = v;
    return true;
}

} // namespace

QString flashUsageText()
{
    return QStringLiteral(
        "Usage: tessel-flash --port PATH --image FILE [options]\n"
        "\n"
        "Writes a firmware image into a QORD control unit through its bootloader: puts the unit\n"
        "into its bootloader over Modbus, erases the application flash, writes the image and\n"
        "restarts the unit. Prints each step on its own line (the write progress as a bar when\n"
        "standard output is a terminal); exits 0 after 'Update Complete', 1 when the update\n"
        "failed (the last message says why), 2 on a usage error.\n"
        "\n"
        "  --port PATH          serial port of the unit (e.g. /dev/ttyUSB0)\n"
        "  --image FILE         firmware image to write\n"
        "  --node N             the unit's Modbus slave address, 1-247 (default 1)\n"
        "  --baud N             the unit's Modbus baud rate (default 19200)\n"
        "  --parity N|E|O       its parity (default E)\n"
        "  --stopbits 1|2       its stop bits (default 1)\n"
        "  --model vq27|vq38    the unit's model; asked from the unit when not given\n"
        "  --help               this text\n");
}

FlashOptionsOutcome parseFlashOptions(const QStringList& arguments, FlashOptions* options,
                                      QString* error)
{
    static const QStringList withValue = {"--port",   "--image",    "--node", "--baud",
                                          "--parity", "--stopbits", "--model"};
    for (int i = 0; i < arguments.size(); ++i) {
        QString option = arguments[i];
        QString value;
        bool inlineValue = false;
        if (const qsizetype eq = option.indexOf(u'=');
            option.startsWith(QLatin1String("--")) && eq > 0) {
            value = option.mid(eq + 1);
            option.truncate(eq);
            inlineValue = true;
        }
        if (option == QLatin1String("--help") || option == QLatin1String("-h"))
            return FlashOptionsOutcome::Help;
        if (!withValue.contains(option)) {
            *error = QStringLiteral("unknown option '%1'").arg(arguments[i]);
            return FlashOptionsOutcome::Error;
        }
        if (!inlineValue) {
            if (i + 1 >= arguments.size()) {
                *error = QStringLiteral("%1 needs a value").arg(option);
                return FlashOptionsOutcome::Error;
            }
            value = arguments[++i];
        }
        const auto bad = [&](const QString& expected) {
            *error = QStringLiteral("%1 takes %2, not '%3'").arg(option, expected, value);
            return FlashOptionsOutcome::Error;
        };
        if (option == QLatin1String("--port")) {
            if (value.isEmpty())
                return bad(QStringLiteral("a path"));
            options->port = value;
        } else if (option == QLatin1String("--image")) {
            if (value.isEmpty())
                return bad(QStringLiteral("a path"));
            options->image = value;
        } else if (option == QLatin1String("--node")) {
            if (!wholeNumber(value, 1, kHighestNode, &options->node))
                return bad(QStringLiteral("a slave address from 1 to 247"));
        } else if (option == QLatin1String("--baud")) {
            int baud = 0;
            if (!wholeNumber(value, 1, 1000000, &baud) || !kBaudRates.contains(baud))
                return bad(
                    QStringLiteral("one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200"));
            options->baud = baud;
        } else if (option == QLatin1String("--parity")) {
            const QString p = value.toUpper();
            if (p == QLatin1String("N"))
                options->parity = Parity::None;
            else if (p == QLatin1String("E"))
                options->parity = Parity::Even;
            else if (p == QLatin1String("O"))
                options->parity = Parity::Odd;
            else
                return bad(QStringLiteral("N, E or O"));
        } else if (option == QLatin1String("--stopbits")) {
            if (value == QLatin1String("1"))
                options->stopbits = StopBits::One;
            else if (value == QLatin1String("2"))
                options->stopbits = StopBits::Two;
            else
                return bad(QStringLiteral("1 or 2"));
        } else if (option == QLatin1String("--model")) {
            if (value == QLatin1String("vq27"))
                options->model = kModelVQ27;
            else if (value == QLatin1String("vq38"))
                options->model = kModelVQ38;
            else
                return bad(QStringLiteral("vq27 or vq38"));
        }
    }
    if (options->port.isEmpty()) {
        *error = QStringLiteral("--port is required");
        return FlashOptionsOutcome::Error;
    }
    if (options->image.isEmpty()) {
        *error = QStringLiteral("--image is required");
        return FlashOptionsOutcome::Error;
    }
    return FlashOptionsOutcome::Run;
}
