/*
 * Searches the free serial ports for instruments and turns the answers into result cards.
 * autodetectStep2 starts one probe thread per port; autoDetectResult takes each answer, also those
 * of the manual connect and the listen, fills a card and chooses the next screen once
 * comportsChecked reaches the number of ports. abortAutodetect ends a pass that takes too long.
 * Old probes have to be settled before a new autodetect resets the count and raises
 * autodetectPass.
 */
#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "app/stackedWidget.h"
#include "errors/errorLog.h"
#include "errors/logCategories.h"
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

// Waits for every probe that still runs. One that does not end in time is left to end on its
// own and dropped from the list once it has, so that no thread object goes while it runs.
void settleProbes(MainWindow& w, bool dropEnded)
{
    // The probes to keep go into a new list that replaces the old one at the end, so the list is
    // not changed while it is walked.
    QList<autodetectThread*> kept;
    for (autodetectThread* probe : std::as_const(w.arrayOfAutodetectThreads)) {
        if (probe->isRunning()) {
            probe->stop();
            if (!probe->wait(QDeadlineTimer(kProbeStopWaitMs))) {
                record(Recording::Logged,
                       errorText(TesselError(kind::TimeoutError,
                                             QStringLiteral("the probe of port %1 did not end "
                                                            "within %2 ms; it is left to end on "
                                                            "its own")
                                                 .arg(probe->comport)
                                                 .arg(kProbeStopWaitMs))));
                // The thread now deletes itself when it finishes. It is not put into the kept
                // list, so nothing here touches it again.
                QObject::connect(probe, &QThread::finished, probe, &QObject::deleteLater);
                continue;
            }
        }
        // A probe that gets here has ended, which is what allows the delete: destroying a running
        // QThread ends the program. With dropEnded false the ended probes stay alive in the list
        // until the next autodetect removes them.
        if (dropEnded)
            delete probe;
        else
            kept.append(probe);
    }
    w.arrayOfAutodetectThreads = kept;
}

} // namespace

void MainWindow::autodetect()
{
    guarded(Recording::Full, [&] {
        // Autodetect shows its search and its results in the dialog; without one open there is
        // nowhere to show them.
        if (!newInstPopupLayout)
            return;
        // Makes a search without a result end on the power-cycle and listen screen, and makes Save
        // use the settings every instrument answers at after a power cycle.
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

        // Done before the count is reset, so the list holds only this pass's probes from here on.
        settleProbes(*this, true);
        comportsChecked = 0;
        const int pass = ++autodetectPass;
        qCDebug(lcManagement) << "autodetect pass" << pass << "probes" << ports;

        // Without a port there is no probe to answer, so autoDetectResult would never be called;
        // the closing screen has to be shown from here.
        if (ports.isEmpty()) {
            if (abortAutodetectTimer)
                abortAutodetectTimer->stop();
            QTimer::singleShot(kNoPortPauseMs, this, [this, pass] {
                // During the pause the user may close the dialog or start another search. Both
                // raise autodetectPass, so the captured number no longer matches and the screen is
                // left alone.
                if (pass == autodetectPass && newInstPopupLayout)
                    newInstPopupLayout->noInstrumentsDetectedScreen();
            });
            return;
        }

        for (const QString& port : ports) {
            auto* probe = new autodetectThread(this);
            probe->comport = port;
            arrayOfAutodetectThreads.append(probe);
            // Each probe gets the whole port list, because autoDetectResult needs its length to
            // know when the last answer is in.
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
        // Failures count as well, and so do answers that get no card; otherwise one silent port
        // would keep the pass open until the abort.
        comportsChecked += 1;
        if (!errorFlag && newInstPopupLayout) {
            // Rebuilt for each answer, since earlier answers of the same pass may have filled
            // cards. This is how an instrument seen on two ports is dropped the second time.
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
                // Cards are numbered from 1 and the array from 0, so card 2 is autodetectCards[1].
                // Setting its instrument is what marks the card as taken for the next answer.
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

        // With three ports the first two answers stop here and only the third goes on to end the
        // pass.
        if (comportsChecked < int(ports.size()))
            return;
        settleProbes(*this, false);
        if (abortAutodetectTimer)
            abortAutodetectTimer->stop();
        if (!newInstPopupLayout)
            return;
        // Card 1 alone decides whether anything was found.
        const bool found = adddialog::cardFilled(*this, 1);
        switch (screenAfterPass(found, addingCheckpoint)) {
        case AddScreen::Results: {
            // Read again, because the answer just handled may have filled another card.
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
            adddialog::setArrow(autodetect_rightArrowBtn, paging.rightArrowEnabled,
                                paging.rightArrowEnabled
                                    ? QStringLiteral("arrowRight.png")
                                    : QStringLiteral("arrowRight_disabled.png"));
            newInstPopupLayout->setAutodetectScreen();
            break;
        }
        case AddScreen::NoInstruments:
            newInstPopupLayout->noInstrumentsDetectedScreen();
            break;
        // Reached by an autodetect that found nothing; the user is then led to the listen.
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
        // There are two pages, so on the second one only the way back is open.
        adddialog::setArrow(autodetect_rightArrowBtn, false,
                            QStringLiteral("arrowRight_disabled.png"));
        adddialog::setArrow(autodetect_leftArrowBtn, true, QStringLiteral("arrowLeft.png"));
    });
}

void MainWindow::autodetect_scrollLeft()
{
    guarded(Recording::Full, [&] {
        if (resultsWidget)
            resultsWidget->setScreen1();
        // Enabled without asking cardPaging: coming back from the second page means card 3 holds
        // an instrument.
        adddialog::setArrow(autodetect_rightArrowBtn, true, QStringLiteral("arrowRight.png"));
        adddialog::setArrow(autodetect_leftArrowBtn, false,
                            QStringLiteral("arrowLeft_disabled.png"));
    });
}

void MainWindow::abortAutodetect()
{
    guarded(Recording::Full, [&] {
        // The ports are collected before settleProbes stops the probes; afterwards the message
        // could no longer tell which ones were late.
        QStringList running;
        for (autodetectThread* probe : std::as_const(arrayOfAutodetectThreads))
            if (probe->isRunning())
                running.append(probe->comport);
        record(Recording::Full,
               errorText(TesselError(
                   kind::TimeoutError,
                   QStringLiteral("the search for instruments did not end within %1 ms (still "
                                  "waiting for: %2) and was stopped")
                       .arg(kAbortAutodetectMs)
                       .arg(running.isEmpty() ? QStringLiteral("none") : running.join(", ")))));
        settleProbes(*this, false);
        // A probe that outlasted the wait may still answer; the new number marks that answer as
        // belonging to a pass that is over.
        ++autodetectPass;
        closePopup(addInstrument_Window, fadedBackgroundScreen);
        cancelScreenChange = true;
    });
}
