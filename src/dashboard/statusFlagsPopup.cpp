/*
 * Builds the status popup's grid from top to bottom, with one running row number, so the popup
 * grows with the number of flags in the text.
 */
#include "dashboard/statusFlagsPopup.h"

#include "app/customWidgets.h"
#include "dashboard/dashboardTexts.h"

#include <QLabel>
#include <QSpacerItem>

namespace {

constexpr int kCornerWidth = 150;
constexpr int kTopHeight = 80;
constexpr int kBottomHeight = 50;
constexpr int kLineHeight = 42;
constexpr int kTitleGap = 70;
constexpr int kFlagGap = 30;
constexpr int kCloseGap = 40;

// Title and flags share one fixed height, so the row spacing does not depend on the font size.
QLabel* centredLabel(const QString& text, int sizePx, int weight, const QString& colour)
{
    QLabel* label = kit::textLabel(text, sizePx, weight, colour);
    label->setAlignment(Qt::AlignCenter);
    label->setFixedHeight(kLineHeight);
    return label;
}

} // namespace

gridLayout* buildStatusFlagsLayout(const QString& statusFlags, std::function<void()> onClose)
{
    auto* grid = new gridLayout;
    // With two flags the corner takes row 0, the title 1, its gap 2, flags and gaps 3 to 6, the
    // gap before Close 7, Close 8 and the last corner 9. With none, Close lands on row 4.
    int row = 0;
    grid->addItem(kit::fixedSpace(kCornerWidth, kTopHeight), row++, 0);
    QLabel* title =
        centredLabel(QStringLiteral("System Status Flags"), 24, 600, QStringLiteral("black"));
    title->setObjectName(QStringLiteral("statusFlagsTitle"));
    grid->addWidget(title, row++, 1);
    grid->addItem(kit::fixedSpace(0, kTitleGap), row++, 1);
    for (const QString& flag : statusFlagsList(statusFlags)) {
        QLabel* line = centredLabel(flag, 14, 400, QString::fromLatin1(kit::red));
        line->setObjectName(QStringLiteral("statusFlag"));
        grid->addWidget(line, row++, 1);
        grid->addItem(kit::fixedSpace(0, kFlagGap), row++, 1);
    }
    grid->addItem(kit::fixedSpace(0, kCloseGap), row++, 1);
    auto* close = new button(QStringLiteral("Close"), QStringLiteral("white"));
    close->setObjectName(QStringLiteral("statusFlagsClose"));
    // Calling an empty std::function throws, so Close is connected only when there is a callback.
    if (onClose)
        QObject::connect(close, &QPushButton::clicked, close, [f = std::move(onClose)] { f(); });
    grid->addLayout(new buttonLayout({close}), row++, 1);
    grid->addItem(kit::fixedSpace(kCornerWidth, kBottomHeight), row, 2);
    return grid;
}
