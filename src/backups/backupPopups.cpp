#include "backups/backupPopups.h"

#include "app/customWidgets.h"
#include "backups/bootloaderProbe.h"

#include <QLabel>

namespace backups {

gridLayout* differencesLayout(const QString& title, const QString& question,
                              const QString& fileLine, const QList<Difference>& diffs,
                              std::function<void()> onCancel, std::function<void()> onRestore)
{
    auto* grid = new gridLayout;
    int row = kit::openPopupGrid(grid);
    grid->addWidget(kit::popupLine(title, 24, 600, kTitleHeight, Qt::AlignHCenter,
                                   QStringLiteral("backupDiffTitle")),
                    row++, 1);
    if (!question.isEmpty())
        grid->addWidget(kit::popupLine(question, 18, 600, kTitleHeight, Qt::AlignHCenter,
                                       QStringLiteral("backupDiffQuestion")),
                        row++, 1);
    QLabel* file = kit::popupLine(fileLine, 14, 400, kRowHeight, Qt::AlignHCenter,
                                  QStringLiteral("backupDiffFile"));
    file->setWordWrap(true);
    grid->addWidget(file, row++, 1);
    grid->addItem(kit::fixedSpace(0, kBlockGap / 2), row++, 1);

    auto* table = new gridLayout;
    const auto cell = [&](const QString& text, int r, int c, int weight) {
        table->addWidget(kit::popupLine(text, 16, weight, kRowHeight, Qt::AlignLeft,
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
        table->addWidget(
            kit::popupLine(QStringLiteral("The unit holds the file's settings already."), 16, 400,
                           kRowHeight, Qt::AlignLeft, QStringLiteral("backupDiffNone")),
            1, 0, 1, 5);
    auto* tableHolder = new QWidget;
    tableHolder->setLayout(table);
    grid->addWidget(tableHolder, row++, 1, Qt::AlignHCenter);
    grid->addItem(kit::fixedSpace(0, kBlockGap), row++, 1);

    QList<QPushButton*> buttons{kit::popupButton(QStringLiteral("Cancel"), QStringLiteral("white"),
                                                 QStringLiteral("backupDiffCancel"), onCancel)};
    if (!diffs.isEmpty())
        buttons << kit::popupButton(QStringLiteral("Restore"), QStringLiteral("blue"),
                                    QStringLiteral("backupDiffRestore"), onRestore);
    grid->addLayout(new buttonLayout(buttons), row++, 1);
    kit::closePopupGrid(grid, row);
    return grid;
}

gridLayout* messageLayout(const QString& title, const QStringList& lines,
                          std::function<void()> onOk)
{
    auto* grid = new gridLayout;
    int row = kit::openPopupGrid(grid);
    grid->addWidget(kit::popupLine(title, 24, 600, kTitleHeight, Qt::AlignHCenter,
                                   QStringLiteral("backupMessageTitle")),
                    row++, 1);
    grid->addItem(kit::fixedSpace(0, kBlockGap), row++, 1);
    int index = 0;
    for (const QString& text : lines) {
        QLabel* l = kit::popupLine(text, 18, 400, kRowHeight, Qt::AlignHCenter,
                                   QStringLiteral("backupMessage_%1").arg(index++));
        l->setWordWrap(true);
        l->setMinimumHeight(kRowHeight);
        l->setMaximumHeight(QWIDGETSIZE_MAX);
        grid->addWidget(l, row++, 1);
    }
    grid->addItem(kit::fixedSpace(0, kBlockGap), row++, 1);
    grid->addLayout(new buttonLayout({kit::popupButton(QStringLiteral("OK"), QStringLiteral("blue"),
                                                       QStringLiteral("backupMessageOk"), onOk)}),
                    row++, 1);
    kit::closePopupGrid(grid, row);
    return grid;
}

gridLayout* bootloaderLayout(const QString& port, std::function<void()> onClose,
                             std::function<void()> onFlash)
{
    auto* grid = new gridLayout;
    int row = kit::openPopupGrid(grid);
    grid->addWidget(kit::popupLine(QStringLiteral("No Modbus Answer"), 24, 600, kTitleHeight,
                                   Qt::AlignHCenter, QStringLiteral("bootloaderTitle")),
                    row++, 1);
    grid->addItem(kit::fixedSpace(0, kBlockGap), row++, 1);
    grid->addWidget(kit::popupLine(kWaitingInBootloader, 18, 400, kRowHeight, Qt::AlignHCenter,
                                   QStringLiteral("bootloaderNotice")),
                    row++, 1);
    grid->addWidget(
        kit::popupLine(QStringLiteral("Flash a firmware image on %1 to bring it back.").arg(port),
                       16, 400, kRowHeight, Qt::AlignHCenter, QStringLiteral("bootloaderHint")),
        row++, 1);
    grid->addItem(kit::fixedSpace(0, kBlockGap), row++, 1);
    QList<QPushButton*> buttons{kit::popupButton(QStringLiteral("Close"), QStringLiteral("white"),
                                                 QStringLiteral("bootloaderClose"), onClose)};
    if (onFlash)
        buttons << kit::popupButton(QStringLiteral("Flash"), QStringLiteral("blue"),
                                    QStringLiteral("bootloaderFlash"), onFlash);
    grid->addLayout(new buttonLayout(buttons), row++, 1);
    kit::closePopupGrid(grid, row);
    return grid;
}

} // namespace backups
