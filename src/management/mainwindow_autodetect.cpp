#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "app/stackedWidget.h"
#include "errors/errorLog.h"
#include "link/autodetectThread.h"
#include "link/serialLine.h"
#include "management/addDialog.h"
#include "management/connectRules.h"
#include "records/QORD_Class.h"

#include <QDeadlineTimer>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>

namespace {

constexpr int kCardGap = 30;
constexpr int kArrowIconSize = 30;
constexpr int kArrowWidth = 40;
constexpr int kCardPictureWidth = 260;
constexpr int kCardPictureHeight = 180;

QString arrowStyle()
{
    return QStringLiteral("QPushButton { background-color: white; border: none; "
                          "border-radius: 0px; min-width: 24px; min-height: 0px; padding: 0px; }");
}

void setArrow(QPushButton* arrow, bool enabled, const QString& picture)
{
    if (!arrow)
        return;
    arrow->setEnabled(enabled);
    arrow->setIcon(QIcon(kit::imagePath(picture)));
    arrow->setIconSize(QSize(kArrowIconSize, kArrowIconSize));
}

QPushButton* arrowButton(const QString& picture, const QString& objectName)
{
    auto* arrow = new QPushButton;
    arrow->setObjectName(objectName);
    arrow->setStyleSheet(arrowStyle());
    arrow->setFixedWidth(kArrowWidth);
    arrow->setCursor(Qt::PointingHandCursor);
    setArrow(arrow, false, picture);
    return arrow;
}

QLabel* cardText(const QString& text)
{
    return adddialog::text(text, 14, 400);
}

// Card N: the picture on top and the four rows of name and value inside the framed inner widget.
results_widget* makeCard(MainWindow& w, int card)
{
    MainWindow::ResultCardWidgets& c = w.autodetectCards[size_t(card - 1)];
    // A new dialog's cards start free, whatever the last dialog's held.
    c.instrument.reset();
    auto* outer = new results_widget(w.resultsCardHost_.get(), card);
    outer->setObjectName(QStringLiteral("autodetect_inst%1_Widget").arg(card));
    auto* outerGrid = new gridLayout(outer);

    auto* inner = new QWidget;
    inner->setObjectName(QStringLiteral("inst%1_widget_inner").arg(card));
    inner->setAttribute(Qt::WA_StyledBackground);
    inner->setStyleSheet(
        QStringLiteral("#inst%1_widget_inner { border: 1px solid gray; }").arg(card));
    outerGrid->addWidget(inner, 0, 0);
    auto* grid = new gridLayout(inner);
    grid->setContentsMargins(14, 10, 14, 14);

    auto* picture = new QLabel;
    picture->setObjectName(QStringLiteral("autodetect_inst%1_Img").arg(card));
    picture->setFixedSize(kCardPictureWidth, kCardPictureHeight);
    picture->setAlignment(Qt::AlignCenter);
    picture->setStyleSheet(QStringLiteral("QLabel { background-color: white; border: none; }"));
    picture->setPixmap(QPixmap(kit::imagePath(QStringLiteral("blank.png"))));
    grid->addWidget(picture, 0, 0, 1, 2, Qt::AlignHCenter);
    grid->addItem(kit::fixedSpace(10, 8), 1, 0);

    const QList<std::pair<QString, QPointer<QLabel>*>> rows = {
        {QStringLiteral("Model: "), &c.model_LE},
        {QStringLiteral("Serial #: "), &c.SN_LE},
        {QStringLiteral("Firmware Version: "), &c.FV_LE},
        {QStringLiteral("Comport: "), &c.comport_LE}};
    const QStringList names = {QStringLiteral("model_LE"), QStringLiteral("SN_LE"),
                               QStringLiteral("FV_LE"), QStringLiteral("comport_LE")};
    for (int i = 0; i < int(rows.size()); ++i) {
        auto* value = new cardValueLabel;
        value->setObjectName(QStringLiteral("autodetect_inst%1_%2").arg(card).arg(names[i]));
        value->setMinimumWidth(110);
        grid->addWidget(cardText(rows[i].first), 2 + i, 0, Qt::AlignLeft);
        grid->addWidget(value, 2 + i, 1, Qt::AlignLeft);
        *rows[i].second = value;
    }
    grid->setColumnStretch(1, 1);

    c.Img = picture;
    c.widget_inner = inner;
    c.Widget = outer;
    return outer;
}

QWidget* cardPage(MainWindow& w, int firstCard)
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("resultsPage%1").arg(firstCard == 1 ? 1 : 2));
    page->setAttribute(Qt::WA_StyledBackground);
    page->setStyleSheet(QStringLiteral("#%1 { background-color: white; }").arg(page->objectName()));
    auto* grid = new gridLayout(page);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 0);
    grid->addWidget(makeCard(w, firstCard), 0, 1, Qt::AlignTop);
    grid->addItem(kit::fixedSpace(kCardGap, 10), 0, 2);
    grid->addWidget(makeCard(w, firstCard + 1), 0, 3, Qt::AlignTop);
    grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 4);
    return page;
}

// Waits for every probe that still runs. One that does not end in time is left to end on its
// own and dropped from the list once it has, so that no thread object goes while it runs.
void settleProbes(MainWindow& w, bool dropEnded)
{
    QList<autodetectThread*> kept;
    for (autodetectThread* probe : std::as_const(w.arrayOfAutodetectThreads)) {
        if (probe->isRunning()) {
            probe->stop();
            if (!probe->wait(QDeadlineTimer(kProbeStopWaitMs))) {
                record(Recording::Logged,
                       errorText(TesselError(QStringLiteral("TimeoutError"),
                                             QStringLiteral("the probe of port %1 did not end "
                                                            "within %2 ms; it is left to end on "
                                                            "its own")
                                                 .arg(probe->comport)
                                                 .arg(kProbeStopWaitMs))));
                QObject::connect(probe, &QThread::finished, probe, &QObject::deleteLater);
                continue;
            }
        }
        if (dropEnded)
            delete probe;
        else
            kept.append(probe);
    }
    w.arrayOfAutodetectThreads = kept;
}

} // namespace

QWidget* adddialog::buildResultsScreen(MainWindow& w)
{
    auto* screen = new QWidget;
    screen->setObjectName(QStringLiteral("resultsScreen"));
    screen->setAttribute(Qt::WA_StyledBackground);
    screen->setStyleSheet(QStringLiteral("#resultsScreen { background-color: white; }"));
    auto* grid = new gridLayout(screen);
    grid->addItem(kit::fixedSpace(30, 36), 0, 0);
    grid->addWidget(adddialog::text(QStringLiteral("Select Instrument:"), 24, 600), 1, 1,
                    Qt::AlignHCenter);
    grid->addItem(kit::fixedSpace(10, 24), 2, 1);

    auto* row = new QWidget;
    auto* rowGrid = new gridLayout(row);
    w.autodetect_leftArrowBtn = arrowButton(QStringLiteral("arrowLeft_disabled.png"),
                                            QStringLiteral("autodetect_leftArrowBtn"));
    w.autodetect_rightArrowBtn = arrowButton(QStringLiteral("arrowRight_disabled.png"),
                                             QStringLiteral("autodetect_rightArrowBtn"));
    auto* cards = new autodetectResultsWidget;
    cards->setContentsMargins(0, 0, 0, 0);
    w.resultsWidget = cards;
    cards->addWidget(cardPage(w, 1));
    cards->addWidget(cardPage(w, 3));
    cards->setScreen1();
    rowGrid->addWidget(w.autodetect_leftArrowBtn, 0, 0, Qt::AlignVCenter);
    rowGrid->addItem(kit::fixedSpace(10, 10), 0, 1);
    rowGrid->addWidget(cards, 0, 2);
    rowGrid->addItem(kit::fixedSpace(10, 10), 0, 3);
    rowGrid->addWidget(w.autodetect_rightArrowBtn, 0, 4, Qt::AlignVCenter);
    rowGrid->setColumnStretch(2, 1);
    grid->addWidget(row, 3, 1);
    grid->addItem(new QSpacerItem(10, 10, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 1);

    auto* close = new ::button(QStringLiteral("Close"), QStringLiteral("white"));
    auto* save = new ::button(QStringLiteral("Save"), QStringLiteral("blue"));
    save->setObjectName(QStringLiteral("resultsSave_Btn"));
    QObject::connect(close, &QPushButton::clicked, &w, &MainWindow::cancelNewInstrument);
    QObject::connect(save, &QPushButton::clicked, &w, &MainWindow::saveAutodetectInstruments);
    QObject::connect(w.autodetect_leftArrowBtn, &QPushButton::clicked, &w,
                     &MainWindow::autodetect_scrollLeft);
    QObject::connect(w.autodetect_rightArrowBtn, &QPushButton::clicked, &w,
                     &MainWindow::autodetect_scrollRight);
    grid->addItem(kit::fixedSpace(10, 20), 5, 1);
    grid->addLayout(new buttonLayout({close, save}), 6, 1);
    grid->addItem(kit::fixedSpace(30, 30), 7, 2);
    grid->setColumnStretch(1, 1);
    return screen;
}

void MainWindow::autodetect()
{
    guarded(Recording::Full, [&] {
        // Autodetect shows its search and its results in the dialog; without one open there is
        // nowhere to show them.
        if (!newInstPopupLayout)
            return;
        addingCheckpoint = kCheckpointAuto;
        newInstPopupLayout->setDetectingScreen();
        autodetectStep2();
    });
}

void MainWindow::autodetectStep2()
{
    guarded(Recording::Full, [&] {
        if (!newInstPopupLayout)
            return;
        newInstPopupLayout->setDetectingScreen();

        QStringList registeredPorts;
        for (const auto& instrument : arrayOfInstruments)
            registeredPorts.append(instrument->comport);
        const QStringList ports = portsToCheck(availablePortNames(), registeredPorts);

        settleProbes(*this, true);
        comportsChecked = 0;
        const int pass = ++autodetectPass;

        if (ports.isEmpty()) {
            if (abortAutodetectTimer)
                abortAutodetectTimer->stop();
            QTimer::singleShot(kNoPortPauseMs, this, [this, pass] {
                if (pass == autodetectPass && newInstPopupLayout)
                    newInstPopupLayout->noInstrumentsDetectedScreen();
            });
            return;
        }

        for (const QString& port : ports) {
            auto* probe = new autodetectThread(this);
            probe->comport = port;
            arrayOfAutodetectThreads.append(probe);
            adddialog::answerTo(*this, probe, ports, pass);
            probe->start();
        }
        adddialog::armAbortTimer(*this);
    });
}

void MainWindow::autoDetectResult(const QString& port, const QStringList& ports,
                                  const QString& serialNo, const QString& firmwareVersion,
                                  const QString& modelCode, bool errorFlag,
                                  const QString& errorText)
{
    Q_UNUSED(errorText)
    guarded(Recording::Full, [&] {
        comportsChecked += 1;
        if (!errorFlag && newInstPopupLayout) {
            CardsFilled filled{};
            std::array<QString, 4> serials;
            for (int card = 1; card <= kResultCards; ++card) {
                const auto& held = autodetectCards[size_t(card - 1)].instrument;
                filled[size_t(card - 1)] = held.has_value();
                serials[size_t(card - 1)] = held ? held->serialNo : QString();
            }
            const int card = cardForAnswer(serialNo, serialNoList, serials, filled);
            if (card > 0) {
                const RecognisedModel model = recogniseModel(modelCode);
                ResultCardWidgets& c = autodetectCards[size_t(card - 1)];
                c.instrument = CardInstrument{model.name, serialNo, firmwareVersion, port};
                c.model_LE->setText(model.name);
                c.SN_LE->setText(serialNo);
                c.FV_LE->setText(firmwareVersion);
                c.comport_LE->setText(port);
                c.Img->setPixmap(QPixmap(kit::imagePath(model.picture)));
                if (card == 1 && resultsCardHost_)
                    selectResultCard(*resultsCardHost_, 1);
            }
        }

        if (comportsChecked < int(ports.size()))
            return;
        settleProbes(*this, false);
        if (abortAutodetectTimer)
            abortAutodetectTimer->stop();
        if (!newInstPopupLayout)
            return;
        const bool found = adddialog::cardFilled(*this, 1);
        switch (screenAfterPass(found, addingCheckpoint)) {
        case AddScreen::Results: {
            CardsFilled filled{};
            for (int card = 1; card <= kResultCards; ++card)
                filled[size_t(card - 1)] = adddialog::cardFilled(*this, card);
            const CardPaging paging = cardPaging(filled);
            if (autodetectCards[1].Widget)
                autodetectCards[1].Widget->setVisible(paging.card2Shown);
            if (autodetectCards[2].Widget)
                autodetectCards[2].Widget->setVisible(paging.card3Shown);
            if (autodetectCards[3].Widget)
                autodetectCards[3].Widget->setVisible(paging.card4Shown);
            setArrow(autodetect_rightArrowBtn, paging.rightArrowEnabled,
                     paging.rightArrowEnabled ? QStringLiteral("arrowRight.png")
                                              : QStringLiteral("arrowRight_disabled.png"));
            newInstPopupLayout->setAutodetectScreen();
            break;
        }
        case AddScreen::NoInstruments:
            newInstPopupLayout->noInstrumentsDetectedScreen();
            break;
        default:
            newInstPopupLayout->unplugReplugScreen();
            break;
        }
    });
}

void MainWindow::autodetect_scrollRight()
{
    guarded(Recording::Full, [&] {
        if (resultsWidget)
            resultsWidget->setScreen2();
        setArrow(autodetect_rightArrowBtn, false, QStringLiteral("arrowRight_disabled.png"));
        setArrow(autodetect_leftArrowBtn, true, QStringLiteral("arrowLeft.png"));
    });
}

void MainWindow::autodetect_scrollLeft()
{
    guarded(Recording::Full, [&] {
        if (resultsWidget)
            resultsWidget->setScreen1();
        setArrow(autodetect_rightArrowBtn, true, QStringLiteral("arrowRight.png"));
        setArrow(autodetect_leftArrowBtn, false, QStringLiteral("arrowLeft_disabled.png"));
    });
}

void MainWindow::abortAutodetect()
{
    guarded(Recording::Full, [&] {
        QStringList running;
        for (autodetectThread* probe : std::as_const(arrayOfAutodetectThreads))
            if (probe->isRunning())
                running.append(probe->comport);
        record(Recording::Full,
               errorText(TesselError(
                   QStringLiteral("TimeoutError"),
                   QStringLiteral("the search for instruments did not end within %1 ms (still "
                                  "waiting for: %2) and was stopped")
                       .arg(kAbortAutodetectMs)
                       .arg(running.isEmpty() ? QStringLiteral("none") : running.join(", ")))));
        settleProbes(*this, false);
        ++autodetectPass;
        closePopup(addInstrument_Window, fadedBackgroundScreen);
        cancelScreenChange = true;
    });
}
