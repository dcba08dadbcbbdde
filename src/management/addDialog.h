#pragma once

#include "app/customWidgets.h"

#include <QLabel>
#include <QString>

class MainWindow;
class autodetectThread;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

// Pieces of the add-instrument dialog that its screens (mainwindow_addInstrument.cpp) and the
// results screen (mainwindow_autodetect.cpp) share.
namespace adddialog {

// A centred list of the dialog: the kit's combo box with each item centred.
MyQComboBox* choiceList(const QStringList& items);
// A list of the kit's port choices, as wide as a usual port name: a long path is cut in the
// field and shown whole in the open list.
MyQComboBox* portList();

// Screen 3: the title, the four cards on their two pages between the arrows, Close and Save.
QWidget* buildResultsScreen(MainWindow& window);
// A paging arrow of the results screen, enabled or not, showing picture.
void setArrow(QPushButton* arrow, bool enabled, const QString& picture);

// The probe's answer goes to the result handler, which reads the probe's fields when it runs.
// The probe is the connection's context, so an answer still queued when the probe is dropped
// goes with it; an answer of an earlier pass counts for nothing.
void answerTo(MainWindow& window, autodetectThread* probe, const QStringList& ports, int pass);
// The search's overall time-out, from now.
void armAbortTimer(MainWindow& window);

// What the dialog and the log say for a port the system refuses this user.
inline const QString kPermissionAdvice = QStringLiteral(
    "Permission denied: add your user to the 'dialout' group and log in again");
inline const QString kPermissionAdviceName = QStringLiteral("permissionAdvice_Lbl");
// The advice line of a dialog screen: hidden until a port is refused.
QLabel* permissionAdviceLabel();
// A probe of `port` was refused for want of rights: the log gets the fix, and the screens the
// search can end on show it.
void reportPermissionDenied(MainWindow& window, const QString& port);

// Empties a card: its instrument, its four texts and its picture ("blank.png").
void clearCard(MainWindow& window, int card);
bool cardFilled(const MainWindow& window, int card);

} // namespace adddialog

// The result cards answer to the main window through this: a click selects a card.
class windowResultCards : public resultsCardHost {
public:
    explicit windowResultCards(MainWindow& window) : window_(window) {}
    void setResultsIndexSelected(int instIndex) override;
    QWidget* resultCardInner(int instIndex) const override;

private:
    MainWindow& window_;
};
