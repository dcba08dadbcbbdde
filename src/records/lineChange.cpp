#include "records/lineChange.h"

#include "records/textFiles.h"

namespace {

// The two sets' keys differ by their start only, so a file says in words which one it holds.
QString prefixOf(OtherLine::Role role)
{
    return role == OtherLine::Role::Previous ? QStringLiteral("previous") : QStringLiteral("new");
}

std::optional<Parity> parityFromName(const QString& text)
{
    for (Parity p : {Parity::None, Parity::Even, Parity::Odd})
        if (text == parityName(p))
            return p;
    return std::nullopt;
}

// One family of keys: absent (nullopt, no problem), complete and sound, or a problem.
std::optional<OtherLine> familyFromRecord(const QMap<QString, QString>& file, OtherLine::Role role,
                                          QString* problem)
{
    const QString prefix = prefixOf(role);
    const QStringList keys = {prefix + QStringLiteral("Baudrate"),
                              prefix + QStringLiteral("Parity"),
                              prefix + QStringLiteral("Stopbits"), prefix + QStringLiteral("Node")};
    QStringList missing;
    for (const QString& key : keys)
        if (!file.contains(key))
            missing << key;
    if (missing.size() == keys.size())
        return std::nullopt;
    if (!missing.isEmpty()) {
        *problem = QStringLiteral("lack %1").arg(missing.join(QStringLiteral(", ")));
        return std::nullopt;
    }

    bool baudOk = false;
    bool nodeOk = false;
    const int baud = file.value(keys[0]).toInt(&baudOk);
    const std::optional<Parity> parity = parityFromName(file.value(keys[1]));
    const QString stopText = file.value(keys[2]);
    const int node = file.value(keys[3]).toInt(&nodeOk);
    QStringList bad;
    if (!baudOk || baud <= 0)
        bad << keys[0];
    if (!parity)
        bad << keys[1];
    if (stopText != u"1" && stopText != u"2")
        bad << keys[2];
    if (!nodeOk || node <= 0)
        bad << keys[3];
    if (!bad.isEmpty()) {
        *problem = QStringLiteral("have no usable %1").arg(bad.join(QStringLiteral(", ")));
        return std::nullopt;
    }
    OtherLine other;
    other.role = role;
    other.line.baudrate = baud;
    other.line.parity = *parity;
    other.line.stopbits = stopText == u"2" ? StopBits::Two : StopBits::One;
    other.line.node = node;
    return other;
}

QString parityWords(Parity parity)
{
    switch (parity) {
    case Parity::None:
        return QStringLiteral("no parity");
    case Parity::Even:
        return QStringLiteral("even parity");
    case Parity::Odd:
        return QStringLiteral("odd parity");
    }
    return {};
}

} // namespace

namespace linechange {

QByteArray recordLines(const std::optional<OtherLine>& other)
{
    if (!other)
        return {};
    using textfile::settingsLine;
    const QString prefix = prefixOf(other->role);
    const LineSettings& l = other->line;
    return settingsLine(prefix + QStringLiteral("Baudrate"), QString::number(l.baudrate)) +
           settingsLine(prefix + QStringLiteral("Parity"), parityName(l.parity)) +
           settingsLine(prefix + QStringLiteral("Stopbits"), QString::number(int(l.stopbits))) +
           settingsLine(prefix + QStringLiteral("Node"), QString::number(l.node));
}

QStringList recordKeys()
{
    QStringList keys;
    for (OtherLine::Role role : {OtherLine::Role::Previous, OtherLine::Role::New})
        for (const char* name : {"Baudrate", "Parity", "Stopbits", "Node"})
            keys << prefixOf(role) + QLatin1String(name);
    return keys;
}

std::optional<OtherLine> fromRecord(const QMap<QString, QString>& file, QString* problem)
{
    QStringList problems;
    std::optional<OtherLine> found;
    for (OtherLine::Role role : {OtherLine::Role::Previous, OtherLine::Role::New}) {
        QString why;
        std::optional<OtherLine> other = familyFromRecord(file, role, &why);
        if (!why.isEmpty())
            problems << QStringLiteral("the %1 line settings %2").arg(prefixOf(role), why);
        // Only one set is ever written; a file with both was edited, and the first one wins.
        if (other && !found)
            found = other;
    }
    if (problem)
        *problem = problems.join(QStringLiteral("; "));
    return found;
}

std::optional<LineSettings> reportedLine(const ValueTable& values)
{
    bool baudOk = false;
    bool nodeOk = false;
    int baud = values.value(QStringLiteral("baudrate")).toInt(&baudOk);
    const int node = values.value(QStringLiteral("NODE_ID")).toInt(&nodeOk);
    const auto code = paritySB_Dict().constFind(values.value(QStringLiteral("parityStopbits")));
    if (!baudOk || !nodeOk || code == paritySB_Dict().cend())
        return std::nullopt;
    const std::optional<Parity> parity = parityFromName(code->first);
    if (!parity)
        return std::nullopt; // the table's "N/A" row
    // The register holds rates above 65535 divided by ten.
    if (baud == 11520)
        baud = 115200;
    return LineSettings{baud, *parity, code->second == u"2" ? StopBits::Two : StopBits::One, node};
}

QString settingsText(const LineSettings& line, bool withNode)
{
    QString text = QStringLiteral("%1 baud, %2, %3")
                       .arg(line.baudrate)
                       .arg(parityWords(line.parity), line.stopbits == StopBits::Two
                                                          ? QStringLiteral("2 stop bits")
                                                          : QStringLiteral("1 stop bit"));
    if (withNode)
        text += QStringLiteral(", node %1").arg(line.node);
    return text;
}

QString answeredText(const QString& port, const LineSettings& unanswered, const OtherLine& answered)
{
    // The node is named only when it is part of the difference; otherwise it is noise.
    const bool withNode = unanswered.node != answered.line.node;
    const QString tried = settingsText(unanswered, withNode);
    const QString found = settingsText(answered.line, withNode);
    if (answered.role == OtherLine::Role::Previous)
        return QStringLiteral("No answer from the instrument on %1 at %2; the instrument answered "
                              "at its previous settings %3, which the record holds again")
            .arg(port, tried, found);
    return QStringLiteral("No answer from the instrument on %1 at %2; the instrument answered at "
                          "the new settings %3 that were sent to it, which the record now holds")
        .arg(port, tried, found);
}

} // namespace linechange
