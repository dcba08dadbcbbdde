#include "flashOptions.h"

#include "link/QORD_Dicts.h"
#include "link/lineOptions.h"

using lineoptions::wholeNumber;

namespace {

// The slave addresses an instrument can be given.
constexpr int kHighestNode = 247;

} // namespace

QString flashUsageText()
{
    return QStringLiteral(
        "Usage: tessel-flash --port PATH --image FILE [options]\n"
        "       tessel-flash --port PATH --recover --image FILE\n"
        "       tessel-flash --port PATH --backup FILE | --restore FILE [options]\n"
        "\n"
        "Writes a firmware image into a QORD control unit through its bootloader: puts the unit\n"
        "into its bootloader over Modbus, erases the application flash, writes the image and\n"
        "restarts the unit. Prints each step on its own line (the write progress as a bar when\n"
        "standard output is a terminal); exits 0 after 'Update Complete', 1 when the update\n"
        "failed (the last message says why), 2 on a usage error. Before a flash the unit's\n"
        "settings are saved in Backups/ of the program folder; after it, the settings the new\n"
        "firmware changed are listed with the command that restores them.\n"
        "\n"
        "  --port PATH          serial port of the unit (e.g. /dev/ttyUSB0)\n"
        "  --image FILE         firmware image to write\n"
        "  --node N             the unit's Modbus slave address, 1-247 (default 1)\n"
        "  --baud N             the unit's Modbus baud rate (default 19200)\n"
        "  --parity N|E|O       its parity (default E)\n"
        "  --stopbits 1|2       its stop bits (default 1)\n"
        "  --model vq27|vq38    the unit's model; asked from the unit when not given\n"
        "  --recover            the unit waits in its bootloader (an update cut off): flash it\n"
        "                       without the Modbus step\n"
        "  --backup FILE        save the unit's settings in FILE (JSON) instead of flashing\n"
        "  --restore FILE       write the settings of FILE that differ onto the unit and read\n"
        "                       them back; exits 1 when one did not take\n"
        "  --other-serial       let --restore put another unit's settings onto this one\n"
        "  --help               this text\n");
}

FlashOptionsOutcome parseFlashOptions(const QStringList& arguments, FlashOptions* options,
                                      QString* error)
{
    static const QStringList withValue = {"--port",   "--image",    "--node", "--baud",
                                          "--parity", "--stopbits", "--model",
                                          "--backup", "--restore"};
    for (int i = 0; i < arguments.size();) {
        const QString given = arguments[i];
        lineoptions::Option next;
        if (!lineoptions::nextOption(arguments, &i, withValue, &next, error))
            return FlashOptionsOutcome::Error;
        const QString& option = next.name;
        const QString& value = next.value;
        if (option == QLatin1String("--help") || option == QLatin1String("-h"))
            return FlashOptionsOutcome::Help;
        if (option == QLatin1String("--recover")) {
            options->recover = true;
            continue;
        }
        if (option == QLatin1String("--other-serial")) {
            options->otherSerial = true;
            continue;
        }
        if (!withValue.contains(option)) {
            *error = QStringLiteral("unknown option '%1'").arg(given);
            return FlashOptionsOutcome::Error;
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
            if (!wholeNumber(value, 1, 1000000, &baud) || !lineoptions::baudRates().contains(baud))
                return bad(
                    QStringLiteral("one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200"));
            options->baud = baud;
        } else if (option == QLatin1String("--parity")) {
            const auto parity = lineoptions::parityFromLetter(value);
            if (!parity)
                return bad(QStringLiteral("N, E or O"));
            options->parity = *parity;
        } else if (option == QLatin1String("--stopbits")) {
            const auto stopbits = lineoptions::stopBitsFromText(value);
            if (!stopbits)
                return bad(QStringLiteral("1 or 2"));
            options->stopbits = *stopbits;
        } else if (option == QLatin1String("--backup") || option == QLatin1String("--restore")) {
            if (value.isEmpty())
                return bad(QStringLiteral("a path"));
            (option == QLatin1String("--backup") ? options->backupFile : options->restoreFile) =
                value;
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
    const bool settingsOnly = !options->backupFile.isEmpty() || !options->restoreFile.isEmpty();
    if (!options->backupFile.isEmpty() && !options->restoreFile.isEmpty()) {
        *error = QStringLiteral("--backup and --restore go in separate runs");
        return FlashOptionsOutcome::Error;
    }
    if (settingsOnly && (!options->image.isEmpty() || options->recover)) {
        *error = QStringLiteral("--backup and --restore do not go with --image or --recover");
        return FlashOptionsOutcome::Error;
    }
    if (options->otherSerial && options->restoreFile.isEmpty()) {
        *error = QStringLiteral("--other-serial goes with --restore");
        return FlashOptionsOutcome::Error;
    }
    if (settingsOnly)
        return FlashOptionsOutcome::Run;
    if (options->image.isEmpty()) {
        *error = QStringLiteral("--image is required");
        return FlashOptionsOutcome::Error;
    }
    return FlashOptionsOutcome::Run;
}
