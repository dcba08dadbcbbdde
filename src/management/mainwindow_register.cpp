#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "app/stackedWidget.h"
#include "configuration/instrumentSettings.h"
#include "errors/errorLog.h"
#include "graphs/dashGraphFeed.h"
#include "graphs/data_vis_popupGraph.h"
#include "management/addDialog.h"
#include "management/connectRules.h"
#include "records/QORD_Class.h"
#include "records/preferences.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

namespace {

const QString kMenuIcon = QStringLiteral("/sharp-settings-24px.png");

// The QPointer turns null when the list is destroyed, so a dialog that is gone gives an empty text
// instead of a dangling read.
QString currentText(const QPointer<QComboBox>& list)
{
    return list ? list->currentText() : QString();
}

} // namespace

void MainWindow::saveAutodetectInstruments()
{
    guarded(Recording::Full, [&] {
        // Cards count from 1 and the array from 0: card 1 is element 0. An index below 1 or above
        // kResultCards means that no card is chosen, and the addition is cancelled.
        if (resultsIndexSelected < 1 || resultsIndexSelected > kResultCards) {
            cancelNewInstrument();
        } else {
            // A card that holds no instrument yields a default CardInstrument here; calling
            // value() on the empty optional would throw instead.
            const CardInstrument held =
                autodetectCards[size_t(resultsIndexSelected - 1)].instrument.value_or(
                    CardInstrument{});
            const ListenSettings listened{listen_Node, listen_Baudrate, listen_Parity,
                                          listen_Stopbits};
            const LineSettings typed = manualLineSettings(
                currentText(manualAddBaudrate_CB), currentText(manualAddParity_CB),
                currentText(manualAddStopbits_CB), currentText(manualAddNode_CB));
            const LineSettings line = settingsForSave(addingCheckpoint, listened, typed);
            saveInstrument(held.model, held.serialNo, held.firmwareVersion, held.comport,
                           line.baudrate, line.parity, line.stopbits, line.node);
        }
        for (int card = 1; card <= kResultCards; ++card)
            adddialog::clearCard(*this, card);
    });
}

void MainWindow::saveInstrument(const QString& model, const QString& serialNo,
                                const QString& firmwareVersion, const QString& port, int baudrate,
                                Parity parity, StopBits stopbits, int node)
{
    guarded(Recording::ConsoleOnly, [&] {
        closePopup(addInstrument_Window, fadedBackgroundScreen);
        // A second record of one instrument would poll it twice and share its files.
        if (serialNoList.contains(serialNo)) {
            errorlog::console(QStringLiteral("QORD %1 is registered already; it is not "
                                             "registered a second time")
                                  .arg(serialNo));
            return;
        }

        instrumentList.append(model);
        serialNoList.append(serialNo);
        numberOfInstruments += 1;

        arrayOfInstruments.push_back(std::make_unique<QORD>(model, serialNo));
        QORD* record = arrayOfInstruments.back().get();

        // With its one instrument the switch shows the logging preference, as at a start with
        // a saved instrument; left unchecked, the settings saved below would turn logging off.
        if (loggingToggle_CB && numberOfInstruments == 1) {
            const QSignalBlocker quiet(loggingToggle_CB);
            loggingToggle_CB->setChecked(preferences::loggingEnabled);
        }
        connectLoggingToggle();

        record->model = model;
        record->comport = storedPort(port);
        record->baudrate = baudrate;
        record->parity = parity;
        record->stopbits = stopbits;
        record->node = node;
        record->firmwareVersion = firmwareVersion;
        record->menuIconPath = imageDir + kMenuIcon;
        record->menuIconLitePath = imageDir + kMenuIcon;
        record->menuIcon = QIcon(record->menuIconPath);
        record->menuIcon_lite = QIcon(record->menuIconLitePath);

        const bool first = numberOfInstruments == 1;
        if (first) {
            if (inst1BtnWidget)
                inst1BtnWidget->show();
            if (inst1Btn) {
                inst1Btn->setText(menuCollapsed ? QString() : menuEntryText(model));
                inst1Btn->setToolTip(menuCollapsed ? model : QString());
            }
            if (QLabel* name = arrayOfInstLbls.value(0))
                name->setText(model);
            if (QLabel* dot = arrayOfStatusDots.value(0))
                dot->setPixmap(
                    QPixmap(kit::imagePath(QStringLiteral("gray_disconnected_icon.png"))));
            btnSelected = QStringLiteral("Inst1");
        }

        for (const auto& extension : extensions)
            extension->recordLoaded(*record, {});
        auto* page = new instrumentPage(record, stand2PadSize, stand4SpacerSize, designColumnSize,
                                        &extensions);
        arrayOfInstPages.append(page);

        page->showSavedLineSettings();

        // The first instrument's wiring covers its workers and the first page, so it waits for
        // the page to exist.
        if (first)
            makeInstpageSignalConnections(record);
        else
            connectManagementControls(page, numberOfInstruments - 1);
        page->CommStatus_LE->setText(QStringLiteral("Connecting..."));

        makeReadWidgetDict(record, page);

        stack2->addWidget(page);
        stack2->numberOfWidgets += 1;
        instPageInit(numberOfInstruments);

        makeDataFolder(programDir, model, serialNo);
        saveSettings();
        record->saveSettings();
        setAddButtonAction();

        if (lastmeasImg)
            setInstrumentCurves(*lastmeasImg, serialNo,
                                dataFolderPath(programDir, model, serialNo) +
                                    QStringLiteral("graphFile.txt"),
                                preferences::graphTime, colorArray);
        changedStoredVariables = true;
    });
}

// saveInstrument and removeInstrument call this after changing the count, which selects the popup.
// The old connection must go first: Qt connections add up, and one click would otherwise open both
// popups.
void MainWindow::setAddButtonAction()
{
    if (!addInstBtn)
        return;
    // Collapsed, the menu shows no texts; expanding it puts the right one back.
    if (!menuCollapsed)
        addInstBtn->setText(addEntryText(numberOfInstruments));
    disconnect(addInstBtn, &QPushButton::clicked, this, nullptr);
    if (numberOfInstruments > 0)
        connect(addInstBtn, &QPushButton::clicked, this, &MainWindow::removeAndAddPopup);
    else
        connect(addInstBtn, &QPushButton::clicked, this, &MainWindow::addInstrumentPopup);
}

// The remove button keeps the index it was wired with, so the pages behind a removed one have to
// be wired again: after instrument 0 goes, the page that was index 1 must ask for index 0. Each
// disconnect drops all the window's slots on that click, including one connected elsewhere.
void MainWindow::connectManagementControls(instrumentPage* page, int index)
{
    if (!page)
        return;
    if (page->refreshBtn) {
        disconnect(page->refreshBtn, &QPushButton::clicked, this, nullptr);
        connect(page->refreshBtn, &QPushButton::clicked, this,
                [this, page] { refreshComports(page->comport_CB); });
    }
    if (page->removeInstrument_Btn) {
        disconnect(page->removeInstrument_Btn, &QPushButton::clicked, this, nullptr);
        connect(page->removeInstrument_Btn, &QPushButton::clicked, this,
                [this, index] { removeInstrumentPopup(index); });
    }
}
