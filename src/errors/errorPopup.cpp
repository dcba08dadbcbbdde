/*
 * Builds the content of the error popup and keeps error popups to one at a time. The caller's
 * `showing` flag is the shared state: runErrorPopup sets it before the dialog opens, and
 * closeErrorPopup clears it when Close is pressed. Once the dialog is gone, runErrorPopup looks at
 * the slot to clear the flag for the other ways of closing.
 */
#include "errors/errorPopup.h"

#include "app/customWidgets.h"

#include <QLabel>
#include <QPixmap>
#include <QSpacerItem>

namespace {

constexpr int kTopLeftWidth = 150;
constexpr int kTopLeftHeight = 120;
constexpr int kGap = 40;
constexpr int kHeadingHeight = 50;
constexpr int kBottomRightWidth = 150;
constexpr int kBottomRightHeight = 50;

} // namespace

gridLayout* buildErrorPopupLayout(const QString& message, std::function<void()> onClose)
{
    auto* grid = new gridLayout;
    grid->addItem(kit::fixedSpace(kTopLeftWidth, kTopLeftHeight), 0, 0);

    auto* symbol = new QLabel;
    symbol->setObjectName(QStringLiteral("errorPopupSymbol"));
    symbol->setPixmap(QPixmap(kit::imagePath(QStringLiteral("Error_Symbol.png"))));
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setStyleSheet(kit::textStyle(14, 400));
    grid->addWidget(symbol, 1, 1);
    grid->addItem(kit::fixedSpace(0, kGap), 2, 1);

    auto* heading = new QLabel(QStringLiteral("Oops..."));
    heading->setObjectName(QStringLiteral("errorPopupHeading"));
    heading->setStyleSheet(kit::textStyle(24, 600));
    heading->setFixedHeight(kHeadingHeight);
    heading->setAlignment(Qt::AlignCenter);
    grid->addWidget(heading, 3, 1);
    grid->addItem(kit::fixedSpace(0, kGap), 4, 1);

    auto* text = new QLabel(message);
    text->setObjectName(QStringLiteral("errorPopupMessage"));
    text->setStyleSheet(kit::textStyle(16, 400));
    text->setAlignment(Qt::AlignCenter);
    // Error texts can hold "<class 'KeyError'>", which automatic detection could take for markup
    // and hide. As plain text it shows literally, and a line break still works.
    text->setTextFormat(Qt::PlainText);
    grid->addWidget(text, 5, 1);
    grid->addItem(kit::fixedSpace(0, kGap), 6, 1);

    auto* close = new button(QStringLiteral("Close"), QStringLiteral("white"));
    close->setObjectName(QStringLiteral("errorPopupClose"));
    if (onClose)
        QObject::connect(close, &QPushButton::clicked, close, [f = std::move(onClose)] { f(); });
    grid->addLayout(new buttonLayout({close}), 7, 1);
    grid->addItem(kit::fixedSpace(kBottomRightWidth, kBottomRightHeight), 8, 2);
    return grid;
}

bool runErrorPopup(bool& showing, QPointer<fadedBackgroundScreen>& veilSlot,
                   QPointer<popupWindow>& dialogSlot, const QString& message,
                   std::function<void()> onClose, QSize screen)
{
    if (showing)
        return false;
    // Set before runPopup, which returns only after the popup has closed, so that a message
    // arriving meanwhile is turned away.
    showing = true;
    try {
        runPopup(veilSlot, dialogSlot, buildErrorPopupLayout(message, std::move(onClose)), screen);
    } catch (...) {
        // Left set after a failed opening, the flag would shut out every later message. The
        // failure goes on to the caller's guard.
        showing = false;
        throw;
    }
    // However the dialog went (Close, or the window closing it), a popup no longer shown must not
    // keep every later message out. A newer popup that opened after this one's Close holds the
    // slot and keeps the flag.
    if (!dialogSlot || !dialogSlot->isVisible())
        showing = false;
    return true;
}

void closeErrorPopup(bool& showing, QPointer<popupWindow>& dialogSlot,
                     QPointer<fadedBackgroundScreen>& veilSlot)
{
    // The flag goes first, so a message that comes up while the popup is closing can open the next
    // one.
    showing = false;
    closePopup(dialogSlot, veilSlot);
}
