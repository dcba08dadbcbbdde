#pragma once

#include <QPointer>
#include <QSize>
#include <QString>
#include <functional>

class fadedBackgroundScreen;
class gridLayout;
class popupWindow;

// The error popup: one message that another handler hands over ("There was an error writing to
// the QORD"), over the screen veil. It neither logs nor blinks; the failure behind it has been
// recorded by then.

inline const QString kDefaultErrorPopupMessage =
    QStringLiteral("It seems like something went wrong.");

// The popup's content on a kit grid; the message may hold a line break.
gridLayout* buildErrorPopupLayout(const QString& message, std::function<void()> onClose);

// The main window's errorPopup: unless an error popup is open (`showing`, the main window's
// errorPopupShowing), shows `message` and returns once the popup has closed. A message asked for
// while one is open is dropped, so failures in a row leave one popup. Returns false then.
// `dialogSlot` should be the error popup's own slot: it may open over another popup, whose
// veil the kit hands back afterwards. `onClose` is the Close button's action, the main window's
// errorPopup_close, which calls closeErrorPopup.
bool runErrorPopup(bool& showing, QPointer<fadedBackgroundScreen>& veilSlot,
                   QPointer<popupWindow>& dialogSlot, const QString& message,
                   std::function<void()> onClose, QSize screen = {});
void closeErrorPopup(bool& showing, QPointer<popupWindow>& dialogSlot,
                     QPointer<fadedBackgroundScreen>& veilSlot);
