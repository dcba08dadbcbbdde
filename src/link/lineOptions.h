#pragma once

#include "link/serialLine.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Command-line pieces that the programs talking to a serial line share.
namespace lineoptions {

// The baud rates an instrument can be set to.
const QList<int>& baudRates();
bool wholeNumber(const QString& text, int low, int high, int* value);
// "N", "E", "O" in either case.
std::optional<Parity> parityFromLetter(const QString& text);
// "1" or "2".
std::optional<StopBits> stopBitsFromText(const QString& text);

// One option of `arguments` at `*index`, as "--name value" or "--name=value". Advances *index
// past what it took. Returns false with a message when a value-taking option has none.
struct Option {
    QString name;
    QString value;
};
bool nextOption(const QStringList& arguments, int* index, const QStringList& withValue,
                Option* option, QString* error);

} // namespace lineoptions
