#include "backups/backupPopups.h"

#include "app/customWidgets.h"
#include "backups/bootloaderProbe.h"

#include <QLabel>

namespace backups {

namespace {

QLabel* line(const QString& text, int px, int weight, int height, Qt::Alignment align,
             const QString& name)
{
    QLabel* label = kit::textLabel(text, px, weight);
    label->setFixedHeight(height);
    label->setAlignment(align | Qt::AlignVCenter);
    label->setObjectName(name);
    return label;
}

button* makeButton(const QString& text, const QString& colour, const QString& name,
                   std::function<void()> onClick)
{
    auto* b = new button(text, colour);
    b->setObjectName(name);
    if (onClick)
        QObject::connect(b, &QPushButton::clicked, b, [f = std::move(onClick)] { f(); });
    return b;
}

int openGrid(gridLayout* grid)
{
    grid->addItem(kit::fixedSpace(kCornerWidth, kCornerHeight), 0, 0);
    return 1;
}

void closeGrid(gridLayout* grid, int row)
{
    grid->addItem(kit::fixedSpace(kCornerWidth, kCornerHeight), row, 2);
}

} // namespace

gridLayout* differencesLayout(const QString& title, const QString& question,
                              const QString& fileLine, const QList<Difference>& diffs,
                              std::function<void()> onCancel, std::function<void()> onRestore)
{
    auto* grid = new gridLayout;
    int row = openGrid(grid);
    grid->addWidget(line(title, 24, 600, kTitleHeight, Qt::AlignHCenter,
                         QStringLiteral("backupDiffTitle")),
                    row++, 1);
    if (!question.isEmpty())
        grid->addWidget(line(question, 18, 600, kTitleHeight, Qt::AlignHCenter,
                             QStringLiteral("backupDiffQuestion")),
                        row++, 1);
    QLabel* file = line(fileLine, 14, 400, kRowHeight, Qt::AlignHCenter,
                        QStringLiteral("backupDiffFile"));
    file->setWordWrap(true);
    grid->addWidget(file, row++, 1);
    grid->addItem(kit::fixedSpace(0, kBlockGap / 2), row++, 1);

    auto* table = new gridLayout;
    const auto cell = [&](const QString& text, int r, int c, int weight) {
        table->addWidget(line(text, 16, weight, kRowHeight, Qt::AlignLeft,
                              QStringLiteral("backupDiff_%1_%2").arg(r).arg(c)),
                         r, c * 2);
    };
    cell(QStringLiteral("Setting"), 0, 0, 600);
    cell(QStringLiteral("Now"), 0, 1, 600);
    cell(QStringLiteral("From the file"), 0, 2, 600);
    for (int c = 0; c < 2; ++c)
        table->addItem(kit::fixedSpace(kColumnGap, 0), 0, c * 2 + 1);
    int r = 1;
    for (const Difference& d : diffs) {
        cell(settingLabel(d.name), r, 0, 400);
        cell(d.now, r, 1, 400);
        cell(d.fromFile, r, 2, 400);
        ++r;
    }
    if (diffs.isEmpty())
        table->addWidget(line(QStringLiteral("The unit holds the file's settings already."), 16,
                              400, kRowHeight, Qt::AlignLeft, QStringLiteral("backupDiffNone")),
                         1, 0, 1, 5);
    auto* tableHolder = new QWidget;
    tableHolder->setLayout(table);
    grid->addWidget(tableHolder, row++, 1, Qt::AlignHCenter);
    grid->addItem(kit::fixedSpace(0, kBlockGap), row++, 1);

    QList<QPushButton*> buttons{makeButton(QStringLiteral("Cancel"), QStringLiteral("white"),
                                           QStringLiteral("backupDiffCancel"), onCancel)};
    if (!diffs.isEmpty())
        buttons << makeButton(QStringLiteral("Restore"), QStringLiteral("blue"),
                              QStringLiteral("backupDiffRestore"), onRestore);
    grid->addLayout(new buttonLayout(buttons), row++, 1);
    closeGrid(grid, row);
    return grid;
}

gridLayout* messageLayout(const QString& title, const QStringList& lines,
                          std::function<void()> onOk)
{
    auto* grid = new gridLayout;
    int row = openGrid(grid);
    grid->addWidget(line(title, 24, 600, kTitleHeight, Qt::AlignHCenter,
                         QStringLiteral("backupMessageTitle")),
                    row++, 1);
    grid->addItem(kit::fixedSpace(0, kBlockGap), row++, 1);
    int index = 0;
    for (const QString& text : lines) {
        QLabel* l = line(text, 18, 400, kRowHeight, Qt::AlignHCenter,
                         QStringLiteral("backupMessage_%1").arg(index++));
        l->setWordWrap(true);
        l->setMinimumHeight(kRowHeight);
        l->setMaximumHeight(QWIDGETSIZE_MAX);
        grid->addWidget(l, row++, 1);
    }
    grid->addItem(kit::fixedSpace(0, kBlockGap), row++, 1);
    grid->addLayout(new buttonLayout({makeButton(QStringLiteral("OK"), QStringLiteral("blue"),
                                                 QStringLiteral("backupMessageOk"), onOk)}),
                    row++, 1);
    closeGrid(grid, row);
    return grid;
}

gridLayout* bootloaderLayout(const QString& port, std::function<void()> onClose,
                             std::function<void()> onFlash)
{
    auto* grid = new gridLayout;
    int row = openGrid(grid);
    grid->addWidget(line(QStringLiteral("No Modbus Answer"), 24, 600, kTitleHeight,
                         Qt::AlignHCenter, QStringLiteral("bootloaderTitle")),
                    row++, 1);
    grid->addItem(kit::fixedSpace(0, kBlockGap), row++, 1);
    grid->addWidget(line(kWaitingInBootloader, 18, 400, kRowHeight, Qt::AlignHCenter,
                         QStringLiteral("bootloaderNotice")),
                    row++, 1);
    grid->addWidget(line(QStringLiteral("Flash a firmware image on %1 to bring it back.").arg(port),
                         16, 400, kRowHeight, Qt::AlignHCenter,
                         QStringLiteral("bootloaderHint")),
                    row++, 1);
    grid->addItem(kit::fixedSpace(0, kBlockGap), row++, 1);
    QList<QPushButton*> buttons{makeButton(QStringLiteral("Close"), QStringLiteral("white"),
                                           QStringLiteral("bootloaderClose"), onClose)};
    if (onFlash)
        buttons << makeButton(QStringLiteral("Flash"), QStringLiteral("blue"),
                              QStringLiteral("bootloaderFlash"), onFlash);
    grid->addLayout(new buttonLayout(buttons), row++, 1);
    closeGrid(grid, row);
    return grid;
}

} // namespace backups
