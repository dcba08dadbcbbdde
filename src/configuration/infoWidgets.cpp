/*
 * Draws two panels of explanatory text, each a white card with a drop shadow. The base constructor
 * makes the empty card before the derived constructor runs, so modeInfo and edgeAngleInfo only put
 * a layout on it and fill it. Both take their text from a fixed list of lines, which addTextColumn
 * turns into one label per line and also records in the panel's own list.
 */
#include "configuration/infoWidgets.h"

#include "app/customWidgets.h"

#include <QGridLayout>
#include <QPixmap>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

// Between the drawing and the text of the edge-angle panel.
constexpr int kPictureGap = 20;

} // namespace

infoWgt_Label::infoWgt_Label(const QString& text, QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setText(text);
    setStyleSheet(QStringLiteral("QLabel { font-family: %1; font-size: 14px; color: black; "
                                 "background-color: transparent; border: none; max-height: %2px; }")
                      .arg(QString::fromLatin1(kit::fontFamily))
                      .arg(kLineHeight));
    // Empty lines are the panels' paragraph breaks, so every line keeps the full height.
    setFixedHeight(kLineHeight);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

infoPanelCard::infoPanelCard(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(kShadowRoom, 0, kShadowRoom, kShadowRoom);
    outer->setSpacing(0);
    inner = kit::panel(QStringLiteral("infoPanelInner"), QStringLiteral("white"));
    inner->setGraphicsEffect(new shadow(30, 0, 5, inner));
    outer->addWidget(inner);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The column is a child of the card but in no layout yet; the caller places it. The lines are
// stacked without spacing, so the height is 20 px per entry: 6 entries make 120 px, 10 make 200
// px.
QWidget* infoPanelCard::addTextColumn(const QStringList& texts)
{
    auto* column = new QWidget(inner);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (const QString& text : texts) {
        auto* line = new infoWgt_Label(text, column);
        lines.append(line);
        layout->addWidget(line);
    }
    return column;
}

const QStringList& modeInfo::texts()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QStringList lines = {
        QStringLiteral("- RSB: Measures GHI, DHI, & DNI"),
        QStringLiteral("            every 15 seconds."),
        QString(),
        QStringLiteral("- TSB: Measures DHI every second."),
        QString(),
        QStringLiteral("- Manual: manually set the band angle."),
    };
    return lines;
}

modeInfo::modeInfo(QWidget* parent) : infoPanelCard(parent)
{
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(kTextPadding, kTextPadding, kTextPadding, kTextPadding);
    layout->setSpacing(0);
    layout->addWidget(addTextColumn(texts()));
}

const QStringList& edgeAngleInfo::texts()
{
    static const QStringList lines = {
        QStringLiteral("The 1st and 3rd position of the"),
        QStringLiteral("RSB are used respectively to"),
        QStringLiteral("measure the spectral GHI and DHI,"),
        QStringLiteral("while the 2nd and 4th positions"),
        QStringLiteral("are then used to estimate the"),
        QStringLiteral("amount of diffuse irradiance lost"),
        QStringLiteral("due to the RSB sky coverage."),
        QStringLiteral("This value must be between"),
        QStringLiteral("5-15 or 0 to skip the"),
        QStringLiteral("2nd and 4th measurements."),
    };
    return lines;
}

edgeAngleInfo::edgeAngleInfo(QWidget* parent) : infoPanelCard(parent)
{
    auto* layout = new QGridLayout(inner);
    layout->setContentsMargins(kTextPadding, kTextPadding, kTextPadding, kTextPadding);
    layout->setSpacing(0);

    picture = new QLabel(inner);
    picture->setStyleSheet(
        QStringLiteral("QLabel { border: none; background-color: transparent; }"));
    // If the image cannot be loaded, the pixmap is null and the label stays empty; the text column
    // is placed all the same.
    const QPixmap drawing(kit::imagePath(QStringLiteral("edgeAngleImg.png")));
    if (!drawing.isNull())
        picture->setPixmap(drawing.scaledToHeight(kPictureHeight, Qt::SmoothTransformation));
    picture->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture, 0, 0, Qt::AlignVCenter);
    layout->addItem(new QSpacerItem(kPictureGap, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 0,
                    1);
    // The row is as tall as its taller cell: ten lines of 20 px give 200 px, so the 150 px drawing
    // stands centred with 25 px above and below it.
    layout->addWidget(addTextColumn(texts()), 0, 2);
}
