/*
 * Helpers that check and convert command-line text for serial settings, reporting bad input
 * through their return value instead of throwing. nextOption walks the argument list one option
 * per call, with the caller holding the index.
 */
#include "link/lineOptions.h"

namespace lineoptions {

const QList<int>& baudRates()
{
    static const QList<int> rates = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
    return rates;
}

bool wholeNumber(const QString& text, int low, int high, int* value)
{
    bool ok = false;
    const int v = text.toInt(&ok);
    // The output is left untouched on failure, so a default stored there survives bad input.
    if (!ok || v < low || v > high)
        return false;
    *value = v;
    return true;
}

std::optional<Parity> parityFromLetter(const QString& text)
{
    const QString p = text.toUpper();
    if (p == QLatin1String("N"))
        return Parity::None;
    if (p == QLatin1String("E"))
        return Parity::Even;
    if (p == QLatin1String("O"))
        return Parity::Odd;
    return std::nullopt;
}

std::optional<StopBits> stopBitsFromText(const QString& text)
{
    if (text == QLatin1String("1"))
        return StopBits::One;
    if (text == QLatin1String("2"))
        return StopBits::Two;
    return std::nullopt;
}

bool nextOption(const QStringList& arguments, int* index, const QStringList& withValue,
                Option* option, QString* error)
{
    option->name = arguments[*index];
    option->value.clear();
    bool inlineValue = false;
    // "--node=5" splits into "--node" and "5", while "-n=5" stays whole because it lacks the
    // double dash.
    if (const qsizetype eq = option->name.indexOf(u'=');
        option->name.startsWith(QLatin1String("--")) && eq > 0) {
        option->value = option->name.mid(eq + 1);
        option->name.truncate(eq);
        inlineValue = true;
    }
    ++*index;
    if (!withValue.contains(option->name) || inlineValue)
        return true;
    if (*index >= arguments.size()) {
        *error = QStringLiteral("%1 needs a value").arg(option->name);
        return false;
    }
    // The next argument is taken as it is, even if it looks like an option itself.
    option->value = arguments[(*index)++];
    return true;
}

} // namespace lineoptions
