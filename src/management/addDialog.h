#pragma once

#include "app/customWidgets.h"

#include <QLabel>
#include <QString>

class MainWindow;
class autodetectThread;
class QComboBox;
class QLabel;
class QWidget;

// Pieces of the add-instrument dialog that its screens (mainwindow_addInstrument.cpp) and the
// results screen (mainwindow_autodetect.cpp) share.
namespace adddialog {

// Plain popup text in the kit's font.
QLabel* text(const QString& text, int sizePx, int weight, const QString& colour = "black");
// A centred list of the dialog: the kit's combo box with each item centred.
MyQComboBox* choiceList(const QStringList& items);
// "- Select -" and then every port the system lists now.
QStringList portChoices();
// A list of those, as wide as a usual port name: a long path is cut in the field and shown
// whole in the open list.
MyQComboBox* portList();

// Screen 3: the title, the four cards on their two pages between the arrows, Close and Save.
QWidget* buildResultsScreen(MainWindow& window);

// The probe's answer goes to the result handler, which reads the probe's fields when it runs.
// The probe is the connection's context, so an answer still queued when the probe is dropped
// goes with it; an answer of an earlier pass counts for nothing.
void answerTo(MainWindow& window, autodetectThread* probe, const QStringList& ports, int pass);
// The search's overall time-out, from now.
void armAbortTimer(MainWindow& window);

// Empties a card: its instrument, its four texts and its picture ("blank.png").
void clearCard(MainWindow& window, int card);
bool cardFilled(const MainWindow& window, int card);

} // namespace adddialog

// A card's value: shortened in the middle when it is wider than the card allows (a long port
// path), the whole text in its tooltip. text() stays the whole value, which Save registers.
class cardValueLabel : public QLabel {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 220;
    explicit cardValueLabel(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;
};

// The result cards answer to the main window through this: a click selects a card.
class windowResultCards : public resultsCardHost {
public:
    explicit windowResultCards(MainWindow& window) : window_(window) {}
    void setResultsIndexSelected(int instIndex) override;
    QWidget* resultCardInner(int instIndex) const override;

private:
    MainWindow& window_;
};
