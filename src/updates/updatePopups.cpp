#include "updates/updatePopups.h"

#include "app/customWidgets.h"
#include "records/directories.h"

#include <QFileInfo>
#include <QLabel>

namespace updatepopups {

QString statusStyle(bool error)
{
    return QStringLiteral("color: %1; font-family: 'Open Sans', sans-serif;")
        .arg(error ? QStringLiteral("red") : QStringLiteral("black"));
}

gridLayout* infoLayout(const QString& title, const QStringList& notes,
                       std::function<void()> onClose, std::function<void()> onDownload)
{
    auto* grid = new gridLayout;
    int row = kit::openPopupGrid(grid);
    grid->addWidget(kit::popupLine(title, 24, 600, kLineHeight, Qt::AlignHCenter,
                                   QStringLiteral("updateInfoTitle")),
                    row++, 1);
    grid->addItem(kit::fixedSpace(0, kBlockGap), row++, 1);
    int index = 0;
    for (QString note : notes) {
        // The feed's CR LF line ends leave a carriage return on each note.
        if (note.endsWith(u'\r'))
            note.chop(1);
        grid->addWidget(kit::popupLine(note, 14, 500, kLineHeight, Qt::AlignLeft,
                                       QStringLiteral("updateNote_%1").arg(index++)),
                        row++, 1);
    }
    grid->addItem(kit::fixedSpace(0, kBlockGap), row++, 1);
    grid->addLayout(
        new buttonLayout({kit::popupButton(QStringLiteral("Close"), QStringLiteral("white"),
                                           QStringLiteral("updateInfoClose"), onClose),
                          kit::popupButton(QStringLiteral("Download"), QStringLiteral("blue"),
                                           QStringLiteral("updateInfoDownload"), onDownload)}),
        row++, 1);
    kit::closePopupGrid(grid, row);
    return grid;
}

// For "2.1" the title reads "Install Tessel Version 2.1"; an empty version leaves the wording
// without a number.
QString installTitle(const QString& version)
{
    return version.isEmpty() ? QStringLiteral("Install Tessel")
                             : QStringLiteral("Install Tessel Version ") + version;
}

gridLayout* installLayout(const QString& version, std::function<void()> onClose,
                          std::function<void()> onInstall)
{
    auto* grid = new gridLayout;
    int row = kit::openPopupGrid(grid);
    grid->addWidget(kit::popupLine(installTitle(version), 24, 600, kLineHeight, Qt::AlignHCenter,
                                   QStringLiteral("installTitle")),
                    row++, 1);
    grid->addItem(kit::fixedSpace(0, kBlockGap), row++, 1);
    grid->addWidget(
        kit::popupLine(QStringLiteral("Clicking Install will close the application and start "
                                      "the installation wizard."),
                       18, 600, kLineHeight, Qt::AlignHCenter, QStringLiteral("installText1")),
        row++, 1);
    grid->addWidget(
        kit::popupLine(QStringLiteral("The new application will start up automatically after "
                                      "install is complete."),
                       18, 600, kLineHeight, Qt::AlignHCenter, QStringLiteral("installText2")),
        row++, 1);
    grid->addItem(kit::fixedSpace(0, kBlockGap), row++, 1);
    grid->addLayout(
        new buttonLayout({kit::popupButton(QStringLiteral("Close"), QStringLiteral("white"),
                                           QStringLiteral("installClose"), onClose),
                          kit::popupButton(QStringLiteral("Install"), QStringLiteral("blue"),
                                           QStringLiteral("installStart"), onInstall)}),
        row++, 1);
    kit::closePopupGrid(grid, row);
    return grid;
}

// The match is a case-sensitive substring test, so text around the model name does not matter. The
// number of lines differs, two for this model and three otherwise, and firmwareWarningLayout takes
// its rows from the list.
QStringList firmwareWarningLines(const QString& instrumentName)
{
    if (instrumentName.contains(QStringLiteral("VQ38-Plus+")))
        return {QStringLiteral("Are you sure you want to"),
                QStringLiteral("proceed with the update?")};
    return {QStringLiteral("Please disconnect the cord that"),
            QStringLiteral("connects the QORD to the RSB."),
            QStringLiteral("Then press continue.")};
}

gridLayout* firmwareWarningLayout(const QString& instrumentName, std::function<void()> onClose,
                                  std::function<void()> onContinue)
{
    auto* grid = new gridLayout;
    int row = kit::openPopupGrid(grid);
    int index = 0;
    for (const QString& text : firmwareWarningLines(instrumentName))
        grid->addWidget(kit::popupLine(text, 20, 500, kWarningLineHeight, Qt::AlignHCenter,
                                       QStringLiteral("firmwareWarning_%1").arg(index++)),
                        row++, 1);
    grid->addItem(kit::fixedSpace(0, kBlockGap), row++, 1);
    auto* buttons = new gridLayout;
    buttons->addWidget(kit::popupButton(QStringLiteral("Close"), QStringLiteral("white"),
                                        QStringLiteral("firmwareWarningClose"), onClose),
                       0, 1);
    buttons->addItem(kit::fixedSpace(kWarningButtonGap, 0), 0, 2);
    buttons->addWidget(kit::popupButton(QStringLiteral("Continue"), QStringLiteral("blue"),
                                        QStringLiteral("firmwareWarningContinue"), onContinue),
                       0, 3);
    buttons->setColumnStretch(0, 1);
    buttons->setColumnStretch(4, 1);
    grid->addLayout(buttons, row++, 1);
    kit::closePopupGrid(grid, row);
    return grid;
}

QString feedNotConfiguredTip(const QString& why)
{
    QString tip = QStringLiteral("No access settings for the update feed in the system keychain "
                                 "or in Settings/updateAccess.txt.\nSee the README, section '%1'.")
                      .arg(kFeedReadmeSection);
    if (!why.isEmpty())
        tip += QStringLiteral("\n(") + why + u')';
    return tip;
}

bool failureAsksPowerCycle(const QString& message)
{
    return !message.contains(QStringLiteral("update file"));
}

QString flashStatusText(bool errorFlag, const QString& message)
{
    if (!errorFlag)
        return QStringLiteral("Status: ") + message;
    if (!failureAsksPowerCycle(message))
        return QStringLiteral("Error: ") + message;
    return QStringLiteral("Error: ") + message + QStringLiteral(". Power cycle and try again.");
}

gridLayout* flashResultLayout(const QString& title, const QStringList& lines,
                              std::function<void()> onOk)
{
    auto* grid = new gridLayout;
    int row = kit::openPopupGrid(grid);
    grid->addWidget(kit::popupLine(title, 24, 600, kLineHeight, Qt::AlignHCenter,
                                   QStringLiteral("flashResultTitle")),
                    row++, 1);
    grid->addItem(kit::fixedSpace(0, kBlockGap), row++, 1);
    int index = 0;
    for (const QString& text : lines)
        grid->addWidget(kit::popupLine(text, 20, 500, kWarningLineHeight, Qt::AlignHCenter,
                                       QStringLiteral("flashResult_%1").arg(index++)),
                        row++, 1);
    if (!lines.isEmpty())
        grid->addItem(kit::fixedSpace(0, kBlockGap), row++, 1);
    grid->addLayout(new buttonLayout({kit::popupButton(QStringLiteral("OK"), QStringLiteral("blue"),
                                                       QStringLiteral("flashResultOk"), onOk)}),
                    row++, 1);
    kit::closePopupGrid(grid, row);
    return grid;
}

QString downloadedFileText(const QString& downloadPath)
{
    // remove edits in place, so it works on a copy: "Tessel_Setup_2.1.exe.zip" gives
    // "Tessel_Setup_2.1.exe".
    return QString(downloadPath).remove(QStringLiteral(".zip"));
}

bool updateFileUsable(const QString& path)
{
    // isFile is false for a folder and for a path that does not exist, so one test covers both.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QString chooseFileStart()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:/");
#else
    return downloadDirec();
#endif
}

// Decided at compile time, so the answer is fixed for a given build.
bool canRunInstaller()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

} // namespace updatepopups
