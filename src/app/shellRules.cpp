/*
 * Builds the menu's style sheets, the entry and clock texts, the list positions for a record's
 * line settings and the paired instrument lists. The functions keep no state between calls, so
 * callers pass in whatever a result depends on, the current time included. menuLooks assembles its
 * set from buttonLook and containerLook, and withHideMenuBackground extends a finished look.
 */
#include "app/shellRules.h"

#include "app/customWidgets.h"
#include "records/QORD_Class.h"

namespace {

// The narrowest an expanded entry gets; a longer text widens it.
constexpr int kExpandedButtonWidth = 156;
constexpr int kCollapsedButtonWidth = 24;
constexpr int kButtonMinHeight = 36;
constexpr int kCollapsedEntryWidth = 60;
constexpr int kSelectedMarkerWidth = 4;

// Expanded buttons may grow past their width for a long entry text, which would otherwise be
// cut; collapsed ones are exactly as wide as their icon.
QString buttonLook(const char* background, int width, bool exact)
{
    // Each arg call fills the lowest-numbered markers still open, so the order of the calls must
    // follow %1 to %5. The max-width text gets its own number before it is inserted.
    return QStringLiteral("QPushButton { font-family: %1; font-size: 16px; font-weight: 400; "
                          "color: white; text-align: left; border: none; padding: 0px; "
                          "background-color: %2; min-height: %3px; min-width: %4px; %5 }")
        .arg(QLatin1String(kit::fontFamily), QLatin1String(background))
        .arg(kButtonMinHeight)
        .arg(width)
        .arg(exact ? QStringLiteral("max-width: %1px;").arg(width) : QString());
}

QString containerLook(const QString& size, bool selected)
{
    const QString background = QLatin1String(selected ? kit::primaryBlue : kit::menuBlue);
    const QString borders =
        selected ? QStringLiteral("border: none; border-top: 5px solid %1; "
                                  "border-bottom: 5px solid %1; border-left: %2px solid white;")
                       .arg(QLatin1String(kit::primaryBlue))
                       .arg(kSelectedMarkerWidth)
                 : QStringLiteral("border: none;");
    // The size must bring its own semicolon, because the border declarations follow it directly; a
    // menuWidth of "200px;" does.
    return QStringLiteral("QWidget[%1=\"true\"] { %2 %3 background-color: %4; }")
        .arg(QLatin1String(kMenuEntryProperty), size, borders, background);
}

} // namespace

MenuLooks menuLooks(const QString& menuWidth)
{
    const QString expanded = QStringLiteral("min-width: ") + menuWidth;
    const QString collapsed = QStringLiteral("max-width: %1px;").arg(kCollapsedEntryWidth);
    // A style sheet's width leaves out the border, and the selected entry has its white marker
    // on the left: without it, the collapsed menu would be wider while an entry is selected.
    const QString collapsedSelected =
        QStringLiteral("max-width: %1px;").arg(kCollapsedEntryWidth - kSelectedMarkerWidth);
    // The values fill the fields of MenuLooks by position, and all are strings, so a swapped pair
    // would still compile. The collapsed selected container comes to 56px plus the 4px marker, the
    // same 60px as the unselected one.
    return {
        buttonLook(kit::menuBlue, kExpandedButtonWidth, false),
        buttonLook(kit::primaryBlue, kExpandedButtonWidth, false),
        buttonLook(kit::menuBlue, kCollapsedButtonWidth, true),
        buttonLook(kit::primaryBlue, kCollapsedButtonWidth, true),
        containerLook(expanded, false),
        containerLook(expanded, true),
        containerLook(collapsed, false),
        containerLook(collapsedSelected, true),
    };
}

QString withHideMenuBackground(const QString& look, const QString& selector)
{
    // The rule is appended because the later of two equally specific rules wins: only the
    // background changes, and the rest of the look stays.
    return look + QStringLiteral(" %1 { background-color: %2; }")
                      .arg(selector, QLatin1String(kHideMenuBackground));
}

QString menuEntryText(const QString& text)
{
    return QStringLiteral("  ") + text;
}

QString addEntryText(int registeredInstruments)
{
    return menuEntryText(registeredInstruments > 0 ? QStringLiteral("Add New System")
                                                   : QStringLiteral("Add System"));
}

QString clockText(const QString& labelText, const QDateTime& now)
{
    static const QString format = QStringLiteral("HH:mm:ss");
    // The result contains UTC again, so the choice survives when it is passed back as the label's
    // text.
    if (labelText.contains(QStringLiteral("UTC")))
        return QStringLiteral("UTC Time: ") + now.toUTC().toString(format);
    return QStringLiteral("Local Time: ") + now.toLocalTime().toString(format);
}

CommListPositions commListPositions(const QORD& record, const QStringList& baudTexts)
{
    // The node list holds the addresses 1 to 100.
    constexpr int kHighestNode = 100;
    // List positions start at 0: node 1 gives 0, node 100 gives 99, and 0 or 101 gives -1.
    const int node = record.node >= 1 && record.node <= kHighestNode ? record.node - 1 : -1;
    int parity = 0;
    switch (record.parity) {
    case Parity::None:
        parity = 0;
        break;
    case Parity::Even:
        parity = 1;
        break;
    case Parity::Odd:
        parity = 2;
        break;
    }
    // The baud rate must equal a whole item text, and indexOf supplies the -1 when none does. Stop
    // bits other than Two select position 0.
    return {node, int(baudTexts.indexOf(QString::number(record.baudrate))), parity,
            record.stopbits == StopBits::Two ? 1 : 0};
}

SavedInstruments pairedInstruments(const QStringList& names, const QStringList& serialNumbers)
{
    // Three names with two serial numbers keep the first two pairs and set mismatch; if one list
    // is empty, no pair remains.
    const qsizetype pairs = qMin(names.size(), serialNumbers.size());
    return {names.mid(0, pairs), serialNumbers.mid(0, pairs), names.size() != serialNumbers.size()};
}
