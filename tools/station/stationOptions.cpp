#include "stationOptions.h"

namespace {

bool wholeNumberIn(const QString& text, int low, int high)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value >= low && value <= high;
}

} // namespace

QString stationUsageText()
{
    return QStringLiteral(
        "Usage: tessel-station [--home DIR]                 poll and log every registered instrument\n"
        "       tessel-station [--home DIR] --add PORT [--node N] [--baud N] [--parity N|E|O]\n"
        "                                              [--stopbits 1|2]\n"
        "       tessel-station [--home DIR] --autodetect\n"
        "       tessel-station [--home DIR] --remove SERIAL\n"
        "       tessel-station [--home DIR] --status [--json]\n"
        "--status exits 0 when every instrument is in contact, 1 when one is not, 2 when no\n"
        "service runs on the folder.\n");
}

StationOptionsOutcome parseStationOptions(const QStringList& arguments, StationOptions* options,
                                          QString* error)
{
    StationOptions o;
    int actions = 0;
    bool lineGiven = false;
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return StationOptionsOutcome::Error;
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        const auto value = [&](QString* into) {
            if (i + 1 >= arguments.size() || arguments[i + 1].startsWith(QStringLiteral("--")))
                return false;
            *into = arguments[++i];
            return true;
        };
        if (a == u"--help" || a == u"-h")
            return StationOptionsOutcome::Help;
        if (a == u"--json") {
            o.json = true;
        } else if (a == u"--status") {
            o.action = StationOptions::Action::Status;
            ++actions;
        } else if (a == u"--autodetect") {
            o.action = StationOptions::Action::Autodetect;
            ++actions;
        } else if (a == u"--home") {
            if (!value(&o.home) || o.home.isEmpty())
                return fail(QStringLiteral("--home needs a folder"));
        } else if (a == u"--add") {
            if (!value(&o.port) || o.port.isEmpty())
                return fail(QStringLiteral("--add needs a port, such as /dev/ttyUSB0"));
            o.action = StationOptions::Action::Add;
            ++actions;
        } else if (a == u"--remove") {
            if (!value(&o.serial) || o.serial.isEmpty())
                return fail(QStringLiteral("--remove needs the instrument's serial number"));
            o.action = StationOptions::Action::Remove;
            ++actions;
        } else if (a == u"--node") {
            if (!value(&o.node) || !wholeNumberIn(o.node, 1, 247))
                return fail(QStringLiteral("--node is an address from 1 to 247"));
            lineGiven = true;
        } else if (a == u"--baud") {
            static const QStringList rates{QStringLiteral("9600"), QStringLiteral("19200"),
                                           QStringLiteral("38400"), QStringLiteral("57600"),
                                           QStringLiteral("115200")};
            if (!value(&o.baud) || !rates.contains(o.baud))
                return fail(QStringLiteral("--baud is one of %1").arg(rates.join(u' ')));
            lineGiven = true;
        } else if (a == u"--parity") {
            QString letter;
            if (!value(&letter))
                return fail(QStringLiteral("--parity is N, E or O"));
            letter = letter.toUpper();
            if (letter == u"N")
                o.parity = QStringLiteral("NONE");
            else if (letter == u"E")
                o.parity = QStringLiteral("EVEN");
            else if (letter == u"O")
                o.parity = QStringLiteral("ODD");
            else
                return fail(QStringLiteral("--parity is N, E or O"));
            lineGiven = true;
        } else if (a == u"--stopbits") {
            if (!value(&o.stopbits) || (o.stopbits != u"1" && o.stopbits != u"2"))
                return fail(QStringLiteral("--stopbits is 1 or 2"));
            lineGiven = true;
        } else {
            return fail(QStringLiteral("unknown argument '%1'").arg(a));
        }
    }
    if (actions > 1)
        return fail(QStringLiteral("--add, --autodetect, --remove and --status go one at a time"));
    if (lineGiven && o.action != StationOptions::Action::Add)
        return fail(QStringLiteral("--node, --baud, --parity and --stopbits go with --add"));
    if (o.json && o.action != StationOptions::Action::Status)
        return fail(QStringLiteral("--json goes with --status"));
    if (options)
        *options = o;
    return StationOptionsOutcome::Run;
}
