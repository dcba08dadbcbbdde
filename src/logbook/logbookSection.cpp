#include "logbook/logbookSection.h"

#include "configuration/instrumentSettings.h"
#include "configuration/sectionKit.h"
#include "errors/errorLog.h"
#include "logbook/logbookExtension.h"
#include "records/QORD_Class.h"

#include <QGridLayout>
#include <QVBoxLayout>

namespace logbook {

namespace {

constexpr int kFieldMaxWidth = instrumentPage::kFieldMaxWidth;
// An operator's note is a sentence or two; a pasted page would not be read in a log line.
constexpr int kLongestText = 300;
constexpr int kListRowGap = 12;

// A free text wants more room than a setting's value.
constexpr int kTextFieldWidth = 2 * kFieldMaxWidth;

QString listedText(const Entry& e)
{
    const QString text =
        QStringLiteral("%1  %2: %3")
            .arg(e.utc.toString(QStringLiteral("yyyy-MM-dd HH:mm")), e.kind, e.text);
    return e.who.isEmpty() ? text : text + QStringLiteral(" (%1)").arg(e.who);
}

} // namespace

using namespace sectionkit;

LogbookSection::LogbookSection(QORD& record, LogbookExtension& logbook, QWidget* parent)
    : QWidget(parent), record_(&record), logbook_(&logbook)
{
    QWidget* body = this;
    auto* grid = new gridLayout(this);
    setUpColumns(grid);
    grid->addWidget(new settingsSubCategoryLabel(QStringLiteral("New entry"), body), 0, cName, 1,
                    2);
    grid->addWidget(new settingsSubCategoryLabel(QStringLiteral("Latest entries (UTC)"), body), 0,
                    cRightName, 1, 2);
    addVerticalGap(grid, 1, kSubTitleToRows);

    grid->addWidget(nameLabel(QStringLiteral("Kind:"), body), 2, cName);
    logbookKind_CB = new MyQComboBox(nullptr, body);
    logbookKind_CB->addItems(operatorKinds());
    logbookKind_CB->setMaximumWidth(kFieldMaxWidth);
    grid->addWidget(logbookKind_CB, 2, cValue, Qt::AlignVCenter);
    grid->addWidget(nameLabel(QStringLiteral("What was done:"), body), 3, cName);
    logbookText_LE = new QLineEdit(body);
    logbookText_LE->setMaxLength(kLongestText);
    logbookText_LE->setPlaceholderText(QStringLiteral("e.g. domes cleaned"));
    logbookText_LE->setStyleSheet(plainFieldStyle(kTextFieldWidth));
    grid->addWidget(logbookText_LE, 3, cValue, 1, 2);
    logbookError_Lbl = new QLabel(body);
    logbookError_Lbl->setTextFormat(Qt::PlainText);
    logbookError_Lbl->setStyleSheet(textStyle(14, kit::red));
    grid->addWidget(logbookError_Lbl, 4, cName, 1, 3);
    logbookAdd_Btn = new greenButton(QStringLiteral("ADD"), QString(), body);
    addVerticalGap(grid, 5, kButtonGap);
    grid->addWidget(logbookAdd_Btn, 6, cName, Qt::AlignLeft);

    // The list has rows of its own, so it keeps even spacing whatever the rows on the left hold.
    auto* list = new QWidget(body);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(kListRowGap);
    for (int i = 0; i < LogbookExtension::kListedEntries; ++i) {
        auto* line = reading(QString(), list);
        line->setElideMode(Qt::ElideRight);
        line->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        rows->addWidget(line);
        logbookLatest_Lbls.append(line);
    }
    grid->addWidget(list, 2, cRightName, 5, 2, Qt::AlignTop);

    connect(logbookAdd_Btn, &QPushButton::clicked, this, [this] { addTypedEntry(); });
    connect(logbookText_LE, &QLineEdit::returnPressed, this, [this] { addTypedEntry(); });
    showLatest();
}

bool LogbookSection::addTypedEntry()
{
    bool added = false;
    guarded(Recording::Full, [&] {
        const QString text = logbookText_LE->text().simplified();
        if (text.isEmpty()) {
            logbookText_LE->setStyleSheet(errorFieldStyle(kTextFieldWidth));
            logbookError_Lbl->setText(QStringLiteral("Say what was done"));
            return;
        }
        logbookText_LE->setStyleSheet(plainFieldStyle(kTextFieldWidth));
        const QString why =
            logbook_->addEntry(*record_, {QDateTime::currentDateTimeUtc(),
                                          logbookKind_CB->currentText(), text, computerUser()});
        logbookError_Lbl->setText(why.isEmpty() ? QString()
                                                : QStringLiteral("Not written: ") + why);
        if (why.isEmpty())
            logbookText_LE->clear();
        added = why.isEmpty();
    });
    return added;
}

void LogbookSection::showLatest()
{
    guarded(Recording::ConsoleOnly, [&] {
        const QList<Entry> latest =
            logbook_->latestEntries(*record_, LogbookExtension::kListedEntries);
        for (qsizetype i = 0; i < logbookLatest_Lbls.size(); ++i) {
            const QString text = i < latest.size() ? listedText(latest[i]) : QString();
            // A blank keeps an empty row as tall as a filled one.
            const QString shown = i == 0 && latest.isEmpty() ? QStringLiteral("No entries yet")
                                  : text.isEmpty()           ? QStringLiteral(" ")
                                                             : text;
            logbookLatest_Lbls[i]->setText(shown);
            logbookLatest_Lbls[i]->setToolTip(text);
        }
    });
}

} // namespace logbook
