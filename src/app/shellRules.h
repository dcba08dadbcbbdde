#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

class QORD;

// The rules of the main window's shell, without a widget: what the menu, the header clock and
// the communication lists of a page show.

// The eight menu looks: buttons and their containers, normal and selected, expanded and
// collapsed. The containers' looks match the property selector kMenuEntryProperty, so that they
// leave the button inside alone.
struct MenuLooks {
    QString menuBtnsStyle;
    QString menuBtnSelStyle;
    QString menuBtnsStyleClps;
    QString menuBtnSelStyleClps;
    QString menuWgtStyle;
    QString menuWgtSelStyle;
    QString menuWgtStyleClps;
    QString menuWgtSelStyleClps;
};

inline constexpr char kMenuEntryProperty[] = "menuEntry";
// The "Hide Menu" entry stands out from the others in every state.
inline constexpr char kHideMenuBackground[] = "#004C8D";

// menuWidth is the screen class's style-sheet fragment, such as "200px;".
MenuLooks menuLooks(const QString& menuWidth);
// A look with the "Hide Menu" background laid over it; `selector` is the look's own selector.
QString withHideMenuBackground(const QString& look, const QString& selector);

// Every menu text starts with two blanks, which keep it clear of its icon.
QString menuEntryText(const QString& text);
QString addEntryText(int registeredInstruments);

// The header clock: UTC when the label's text says UTC, local time otherwise.
QString clockText(const QString& labelText, const QDateTime& now);

// Positions in a page's lists for a record's line settings; -1 where a value has no item.
struct CommListPositions {
    int node;
    int baudrate;
    int parity;
    int stopbits;
};
CommListPositions commListPositions(const QORD& record, const QStringList& baudTexts);

// Saved instruments as the settings file lists them: names and serial numbers pair up by
// position. Lists of different lengths keep the pairs both hold; `mismatch` tells the caller
// to report it.
struct SavedInstruments {
    QStringList names;
    QStringList serialNumbers;
    bool mismatch = false;
};
SavedInstruments pairedInstruments(const QStringList& names, const QStringList& serialNumbers);
