#include "controlCommands.h"

namespace {

QStringList failure(const QString& message)
{
    return {QStringLiteral("error: ") + message};
}

} // namespace

QStringList ControlInterpreter::execute(const QString& line, Instrument::Clock::time_point now)
{
    const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return failure(QStringLiteral("empty command"));
    const QString& command = words[0];
    const auto arguments = [&](int n) { return words.size() == n + 1; };
    const auto usage = [&](const char* form) {
        return failure(QStringLiteral("usage: %1").arg(QLatin1String(form)));
    };

    if (command == QLatin1String("set")) {
        if (!arguments(2))
            return usage("set NAME VALUE");
        QString error;
        if (!instrument_.set(words[1], words[2], now, &error))
            return failure(error);
        return {};
    }
    if (command == QLatin1String("get")) {
        if (!arguments(1))
            return usage("get NAME");
        if (const auto value = instrument_.get(words[1], now))
            return {*value};
        return failure(QStringLiteral("no register %1 in the %2 map")
                           .arg(words[1], instrument_.map().model()));
    }
    if (command == QLatin1String("dump")) {
        if (!arguments(0))
            return usage("dump");
        return instrument_.dump(now);
    }
    if (command == QLatin1String("writes")) {
        if (!arguments(0))
            return usage("writes");
        return instrument_.writes();
    }
    if (command == QLatin1String("clear-writes")) {
        if (!arguments(0))
            return usage("clear-writes");
        instrument_.clearWrites();
        return {};
    }
    if (command == QLatin1String("freeze")) {
        if (!arguments(1) || (words[1] != QLatin1String("on") && words[1] != QLatin1String("off")))
            return usage("freeze on|off");
        instrument_.setFrozen(words[1] == QLatin1String("on"), now);
        return {};
    }
    if (command == QLatin1String("power-cycle")) {
        if (!arguments(0))
            return usage("power-cycle");
        instrument_.powerCycle(now);
        bootloader_.powerCycle();
        return {};
    }
    if (command == QLatin1String("fault")) {
        const auto form = "fault none|silent|crc|exception CODE|slow MS|wrong-slave";
        if (words.size() < 2)
            return usage(form);
        const QString& kind = words[1];
        Fault fault;
        if (kind == QLatin1String("none") && arguments(1)) {
            fault.kind = Fault::Kind::None;
        } else if (kind == QLatin1String("silent") && arguments(1)) {
            fault.kind = Fault::Kind::Silent;
        } else if (kind == QLatin1String("crc") && arguments(1)) {
            fault.kind = Fault::Kind::BadCrc;
        } else if (kind == QLatin1String("wrong-slave") && arguments(1)) {
            fault.kind = Fault::Kind::WrongSlave;
        } else if (kind == QLatin1String("exception") && arguments(2)) {
            bool ok = false;
            fault.value = words[2].toInt(&ok);
            // Exception codes are 1 to 127: the reply's function byte already carries the top bit.
            if (!ok || fault.value < 1 || fault.value > 127)
                return failure(
                    QStringLiteral("an exception code is 1 to 127, not '%1'").arg(words[2]));
            fault.kind = Fault::Kind::Exception;
        } else if (kind == QLatin1String("slow") && arguments(2)) {
            bool ok = false;
            fault.value = words[2].toInt(&ok);
            if (!ok || fault.value < 0)
                return failure(QStringLiteral("slow takes milliseconds, not '%1'").arg(words[2]));
            fault.kind = Fault::Kind::Slow;
        } else {
            return usage(form);
        }
        slave_.setFault(fault);
        return {};
    }
    if (command.startsWith(QLatin1String("boot-")))
        return bootloader_.execute(words);
    if (command == QLatin1String("unplug") || command == QLatin1String("replug")) {
        if (!arguments(0))
            return failure(QStringLiteral("usage: %1").arg(command));
        QString error;
        const bool done =
            command == QLatin1String("unplug") ? link_.unplug(&error) : link_.replug(&error);
        return done ? QStringList() : failure(error);
    }
    if (command == QLatin1String("quit")) {
        if (!arguments(0))
            return usage("quit");
        link_.quit();
        return {};
    }
    return failure(QStringLiteral("unknown command '%1'").arg(command));
}
