#include "configuration/sectionKit.h"

#include <QGridLayout>
#include <QSpacerItem>

namespace sectionkit {

QString textStyle(int px, const char* colour, int weight)
{
    return kit::textStyle(px, weight, QString::fromLatin1(colour),
                          QStringLiteral("background-color: transparent;"));
}

varLabel* nameLabel(const QString& text, QWidget* parent)
{
    auto* label = new varLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

readingLabel* reading(const QString& text, QWidget* parent)
{
    auto* label = new readingLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void addVerticalGap(QGridLayout* grid, int row, int height)
{
    grid->addItem(new QSpacerItem(0, height, QSizePolicy::Minimum, QSizePolicy::Fixed), row, 0);
}

void setUpColumns(QGridLayout* grid)
{
    const struct {
        int column;
        int width;
        int stretch;
    } plan[] = {{cName, kNameColumn, 2},      {cValue, kValueColumn, 3},
                {cTools, kToolsColumn, 0},    {cGap, kGroupGap, 1},
                {cRightName, kNameColumn, 2}, {cRightValue, kValueColumn, 3}};
    for (const auto& c : plan) {
        const auto policy = c.stretch > 0 ? QSizePolicy::Expanding : QSizePolicy::Fixed;
        grid->addItem(new QSpacerItem(c.width, 0, policy, QSizePolicy::Fixed), kColumnSpacerRow,
                      c.column);
        grid->setColumnStretch(c.column, c.stretch);
        grid->setColumnMinimumWidth(c.column, c.width);
    }
}

} // namespace sectionkit
