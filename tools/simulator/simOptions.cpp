#include "simOptions.h"

#include "link/lineOptions.h"
#include "skyModel.h"

using lineoptions::wholeNumber;

QString usageText()
{
    return QStringLiteral(
        "Usage: tessel-sim --model vq27|vq38 [--link PATH] [--tcp PORT] [--modbus-tcp PORT]\n"
        "                  [options]\n"
        "\n"
        "A simulated QORD control unit on a pseudo-terminal: a Modbus RTU slave whose device\n"
        "is linked from PATH, and/or on the network of 127.0.0.1. Prints 'ready' followed by\n"
        "PATH and the network addresses once it serves; runs until SIGTERM, SIGINT or the\n"
        "control command 'quit'.\n"
        "\n"
        "  --model vq27|vq38    shadowband unit (VQ-27SR Plus+, 90 registers) or\n"
        "                       direct and diffuse sensor system (VQ38-Plus+, 66 registers)\n"
        "  --link PATH          symbolic link to the line's device (an old link is replaced)\n"
        "  --tcp PORT           RTU frames over TCP on 127.0.0.1:PORT, as a serial device\n"
        "                       server passes them on (0: a free port)\n"
        "  --modbus-tcp PORT    Modbus TCP on 127.0.0.1:PORT; the unit id is the node\n"
        "                       (0: a free port)\n"
        "  --serial N           serial number, 0-65535 (default 1234)\n"
        "  --firmware N         firmware version, 0-65535 (default 105)\n"
        "  --node N             Modbus slave address, 1-247 (default 1)\n"
        "  --baud N             1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200\n"
        "                       (default 19200)\n"
        "  --parity N|E|O       parity the unit is configured for (default E)\n"
        "  --stopbits 1|2       stop bits (default 1)\n"
        "  --no-wire-time       answer at once instead of after the exchange's real wire time\n"
        "  --control PATH       also take control commands on this UNIX socket\n"
        "  --site auto|LAT,LON  where the unit stands, in degrees north and east; auto picks a\n"
        "                       place where the sun is up now, mid-morning, so that a\n"
        "                       demonstration shows daylight at any hour (default 46.95,7.45)\n"
        "  --help               this text\n"
        "\n"
        "It answers only when the other end's line speed matches its own. Parity cannot be\n"
        "checked: this machine's pseudo-terminals drop the parity bits, so the simulator sees\n"
        "the application's line speed but not its parity. Parity and stop bits still count in\n"
        "the wire time.\n"
        "\n"
        "Control commands, one per line on standard input or the control socket; each reply\n"
        "ends with a line 'end', a failure reads 'error: ...':\n"
        "  set NAME VALUE | get NAME | dump | writes | clear-writes | freeze on|off\n"
        "  power-cycle | fault none|silent|crc|exception CODE|slow MS|wrong-slave\n"
        "  unplug | replug | quit\n"
        "  (unplug also stops the network servers, so that connecting is refused; replug\n"
        "  listens again on the same ports)\n"
        "\n"
        "The bootloader (after resetAll 2 and update 1, at 115200 baud, 8N1, until its reset\n"
        "command):\n"
        "  boot-fault none|erase STATUS|write STATUS [CHUNK]|silent [ANSWERED]\n"
        "                       a status for the erase, or for memory write CHUNK (from 1);\n"
        "                       silence at once, or after ANSWERED memory writes\n"
        "  boot-erase-time MS   how long the erase takes (default 2000)\n"
        "  boot-firmware N      the firmware version the unit reports after the reset\n"
        "  boot-image PATH      writes the image received since the last erase to PATH\n"
        "  boot-state           mode, erased, received bytes, writes, resets, bad packets\n");
}

OptionsOutcome parseOptions(const QStringList& arguments, SimOptions* options, QString* error)
{
    bool haveModel = false;
    static const QStringList withValue = {"--model",   "--link", "--serial", "--firmware",
                                          "--node",    "--baud", "--parity", "--stopbits",
                                          "--control", "--site", "--tcp",    "--modbus-tcp"};
    for (int i = 0; i < arguments.size();) {
        const QString given = arguments[i];
        lineoptions::Option next;
        if (!lineoptions::nextOption(arguments, &i, withValue, &next, error))
            return OptionsOutcome::Error;
        const QString& option = next.name;
        const QString& value = next.value;
        if (option == QLatin1String("--help") || option == QLatin1String("-h"))
            return OptionsOutcome::Help;
        if (option == QLatin1String("--no-wire-time")) {
            options->paceWireTime = false;
            continue;
        }
        if (!withValue.contains(option)) {
            *error = QStringLiteral("unknown option '%1'").arg(given);
            return OptionsOutcome::Error;
        }

        InstrumentSetup& setup = options->setup;
        int number = 0;
        const auto bad = [&](const QString& expected) {
            *error = QStringLiteral("%1 takes %2, not '%3'").arg(option, expected, value);
            return OptionsOutcome::Error;
        };
        if (option == QLatin1String("--model")) {
            if (value == QLatin1String("vq27"))
                setup.model = SimModel::VQ27;
            else if (value == QLatin1String("vq38"))
                setup.model = SimModel::VQ38;
            else
                return bad(QStringLiteral("vq27 or vq38"));
            haveModel = true;
        } else if (option == QLatin1String("--link")) {
            if (value.isEmpty())
                return bad(QStringLiteral("a path"));
            options->linkPath = value;
        } else if (option == QLatin1String("--site")) {
            if (value == QLatin1String("auto")) {
                options->sunlitSite = true;
            } else if (parseSite(value, &setup.latitude, &setup.longitude)) {
                options->sunlitSite = false;
            } else {
                return bad(QStringLiteral("auto or LAT,LON in degrees (-90 to 90, -180 to 180)"));
            }
        } else if (option == QLatin1String("--control")) {
            if (value.isEmpty())
                return bad(QStringLiteral("a path"));
            options->controlPath = value;
        } else if (option == QLatin1String("--tcp") || option == QLatin1String("--modbus-tcp")) {
            if (!wholeNumber(value, 0, 65535, &number))
                return bad(QStringLiteral("a TCP port from 0 to 65535"));
            (option == QLatin1String("--tcp") ? options->tcpPort : options->modbusTcpPort) = number;
        } else if (option == QLatin1String("--serial")) {
            if (!wholeNumber(value, 0, 65535, &number))
                return bad(QStringLiteral("a number from 0 to 65535"));
            setup.serialNo = quint16(number);
        } else if (option == QLatin1String("--firmware")) {
            if (!wholeNumber(value, 0, 65535, &number))
                return bad(QStringLiteral("a number from 0 to 65535"));
            setup.firmwareVersion = quint16(number);
        } else if (option == QLatin1String("--node")) {
            if (!wholeNumber(value, 1, 247, &number))
                return bad(QStringLiteral("a slave address from 1 to 247"));
            setup.line.node = number;
        } else if (option == QLatin1String("--baud")) {
            if (!wholeNumber(value, 1, 1000000, &number) || !lineoptions::baudRates().contains(number))
                return bad(
                    QStringLiteral("one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200"));
            setup.line.baudrate = number;
        } else if (option == QLatin1String("--parity")) {
            const auto parity = lineoptions::parityFromLetter(value);
            if (!parity)
                return bad(QStringLiteral("N, E or O"));
            setup.line.parity = *parity;
        } else if (option == QLatin1String("--stopbits")) {
            const auto stopbits = lineoptions::stopBitsFromText(value);
            if (!stopbits)
                return bad(QStringLiteral("1 or 2"));
            setup.line.stopbits = *stopbits;
        }
    }
    if (!haveModel) {
        *error = QStringLiteral("--model is required");
        return OptionsOutcome::Error;
    }
    if (options->linkPath.isEmpty() && options->tcpPort < 0 && options->modbusTcpPort < 0) {
        *error = QStringLiteral("--link, --tcp or --modbus-tcp is required");
        return OptionsOutcome::Error;
    }
    return OptionsOutcome::Run;
}

// Writes both results or neither, so a rejected text leaves the caller's coordinates as they were.
// '46.95, 7.45' passes, since each half is trimmed; '46.95' and '1,2,3' fail on the number of
// parts.
bool parseSite(const QString& text, double* latitude, double* longitude)
{
    const QStringList parts = text.split(u',');
    if (parts.size() != 2)
        return false;
    bool latOk = false;
    bool lonOk = false;
    const double lat = parts[0].trimmed().toDouble(&latOk);
    const double lon = parts[1].trimmed().toDouble(&lonOk);
    if (!latOk || !lonOk || !(lat >= -90.0 && lat <= 90.0) || !(lon >= -180.0 && lon <= 180.0))
        return false;
    *latitude = lat;
    *longitude = lon;
    return true;
}

// Has to run before the options go to Simulator, whose constructor builds the instrument from the
// setup.
void resolveSite(SimOptions* options, qint64 utcMs)
{
    if (!options->sunlitSite)
        return;
    // Milliseconds become seconds after the conversion to double, which keeps the fraction: 1500
    // gives 1.5.
    const sky::Site site = sky::sunlitSite(double(utcMs) / 1000.0);
    options->setup.latitude = site.latitude;
    options->setup.longitude = site.longitude;
}
