#pragma once

#include "app/customWidgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QWidget>

class QORD;

namespace logbook {

class LogbookExtension;

// The LOGBOOK section of an instrument's settings page: a new entry on the left (its kind and
// what was done), the latest entries on the right, in a fixed number of rows so the section
// never grows.
class LogbookSection : public QWidget {
    Q_OBJECT
public:
    LogbookSection(QORD& record, LogbookExtension& logbook, QWidget* parent = nullptr);

    MyQComboBox* logbookKind_CB = nullptr;
    QLineEdit* logbookText_LE = nullptr;
    greenButton* logbookAdd_Btn = nullptr;
    QLabel* logbookError_Lbl = nullptr;
    QList<readingLabel*> logbookLatest_Lbls;

    const QORD& record() const { return *record_; }
    // Adds the typed entry; false (with the reason in the section) when there is no text or the
    // file refused it.
    bool addTypedEntry();
    void showLatest();

private:
    QORD* record_;
    LogbookExtension* logbook_;
};

} // namespace logbook
