#include "publishing/publishingSection.h"

#include "configuration/instrumentSettings.h"
#include "configuration/sectionKit.h"
#include "errors/errorLog.h"
#include "publishing/livePublishing.h"
#include "publishing/publishingSettings.h"
#include "publishing/samplePublisher.h"
#include "records/QORD_Class.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <utility>

namespace {

// The state in the section follows the publisher this often: a person reads it, a drain of a
// backlog must not redraw it per message.
constexpr int kPublishingRefreshMs = 1000;
constexpr int kFieldMaxWidth = instrumentPage::kFieldMaxWidth;

// A garbled setting (a host name of thousands of characters) comes back in the client's error
// text as one word, which a wrapping label cannot break: the row would push the page wider than
// the window. Words wider than this are shortened in the middle, and the whole text to so many
// characters; the tooltip holds all of it.
constexpr int kLongestWordPx = 240;
constexpr qsizetype kLongestText = 160;
// The tooltip's lines: a plain tooltip does not wrap by itself.
constexpr qsizetype kTooltipLineChars = 100;

struct ShownText {
    QString text;
    QString tooltip; // empty when the text shows whole
};

// `text` broken into lines of at most `width` characters, at blanks where there are any.
QString wrappedLines(const QString& text, qsizetype width)
{
    QStringList lines;
    QString line;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        QString rest = word;
        // A word longer than a line takes lines of its own.
        while (rest.size() > width) {
            if (!line.isEmpty())
                lines.append(std::exchange(line, QString()));
            lines.append(rest.first(width));
            rest = rest.sliced(width);
        }
        if (rest.isEmpty())
            continue;
        if (!line.isEmpty() && line.size() + 1 + rest.size() > width)
            lines.append(std::exchange(line, QString()));
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + rest;
    }
    if (!line.isEmpty())
        lines.append(line);
    return lines.join(u'\n');
}

ShownText shownOnPage(const QString& raw, const QFontMetrics& metrics)
{
    const QString whole = errorlog::escapedControls(raw);
    QStringList words = whole.split(u' ');
    bool shortened = false;
    for (QString& word : words)
        if (metrics.horizontalAdvance(word) > kLongestWordPx) {
            word = metrics.elidedText(word, Qt::ElideMiddle, kLongestWordPx);
            shortened = true;
        }
    ShownText shown{words.join(u' '), {}};
    if (shown.text.size() > kLongestText) {
        shown.text = shown.text.first(kLongestText - 1) + QChar(0x2026);
        shortened = true;
    }
    if (shortened)
        shown.tooltip = wrappedLines(whole, kTooltipLineChars);
    return shown;
}

} // namespace

namespace publishing {

using namespace sectionkit;

PublishingSection::PublishingSection(QORD& record, QWidget* parent)
    : QWidget(parent), record_(&record)
{
    QWidget* body = this;
    auto* grid = new gridLayout(this);
    setUpColumns(grid);
    const PublishingSettings& s = settingsOf(record);
    grid->addWidget(new settingsSubCategoryLabel(QStringLiteral("Broker"), body), 0, cName, 1, 2);
    grid->addWidget(new settingsSubCategoryLabel(QStringLiteral("State"), body), 0, cRightName, 1,
                    2);
    addVerticalGap(grid, 1, kSubTitleToRows);

    const auto field = [&](const QString& text, int row, const QString& value) {
        grid->addWidget(nameLabel(text, body), row, cName);
        auto* f = new QLineEdit(value, body);
        f->setStyleSheet(plainFieldStyle(kFieldMaxWidth));
        grid->addWidget(f, row, cValue, 1, 2);
        return f;
    };
    const auto check = [&](const QString& text, int row, bool on) {
        grid->addWidget(nameLabel(text, body), row, cName);
        auto* box = new QCheckBox(body);
        box->setChecked(on);
        grid->addWidget(box, row, cValue, Qt::AlignLeft | Qt::AlignVCenter);
        return box;
    };
    publishEnabled_CB = check(QStringLiteral("Publish samples:"), 2, s.enabled);
    publishHost_LE = field(QStringLiteral("Host:"), 3, s.host);
    publishPort_LE = field(QStringLiteral("Port:"), 4, QString::number(s.port));
    publishTls_CB = check(QStringLiteral("TLS:"), 5, s.tls);
    publishCaFile_LE = field(QStringLiteral("CA file:"), 6, s.caFile);
    publishCaFile_LE->setPlaceholderText(QStringLiteral("system certificates"));
    publishUser_LE = field(QStringLiteral("User name:"), 7, s.user);
    publishPassword_LE = field(QStringLiteral("Password:"), 8, QString());
    publishPassword_LE->setEchoMode(QLineEdit::Password);
    publishPassword_LE->setPlaceholderText(QStringLiteral("unchanged"));
    publishPrefix_LE = field(QStringLiteral("Topic prefix:"), 9, s.topicPrefix);
    publishPrefix_LE->setPlaceholderText(defaultTopicPrefix(record.serialNo));
    publishSave_Btn = new greenButton(QStringLiteral("SAVE"), QString(), body);
    addVerticalGap(grid, 10, kButtonGap);
    grid->addWidget(publishSave_Btn, 11, cName, Qt::AlignLeft);

    grid->addWidget(nameLabel(QStringLiteral("Connection:"), body), 2, cRightName);
    publishState_Lbl = reading(QString(), body);
    grid->addWidget(publishState_Lbl, 2, cRightValue);
    grid->addWidget(nameLabel(QStringLiteral("Queued samples:"), body), 3, cRightName);
    publishQueue_Lbl = reading(QString(), body);
    grid->addWidget(publishQueue_Lbl, 3, cRightValue);
    grid->addWidget(nameLabel(QStringLiteral("Last error:"), body), 4, cRightName);
    publishError_Lbl = new QLabel(body);
    publishError_Lbl->setTextFormat(Qt::PlainText);
    publishError_Lbl->setWordWrap(true);
    publishError_Lbl->setStyleSheet(textStyle(14, kit::red));
    // The whole cell, so that a long text wraps at the column's width, not at a word's.
    publishError_Lbl->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(publishError_Lbl, 4, cRightValue);

    connect(publishSave_Btn, &QPushButton::clicked, this, [this] { savePublishing(); });
    // Followed only while somebody can see it: a station polls for months with the page hidden.
    refresh_ = new QTimer(this);
    refresh_->setInterval(kPublishingRefreshMs);
    connect(refresh_, &QTimer::timeout, this, &PublishingSection::showPublishingState);
    showPublishingState();
}

void PublishingSection::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    showPublishingState();
    refresh_->start();
}

void PublishingSection::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    refresh_->stop();
}

bool PublishingSection::savePublishing()
{
    bool saved = false;
    guarded(Recording::Full, [&] {
        if (!record_ || !publishEnabled_CB)
            return;
        PublishingSettings s;
        s.enabled = publishEnabled_CB->isChecked();
        s.host = publishHost_LE->text().trimmed();
        s.tls = publishTls_CB->isChecked();
        s.caFile = publishCaFile_LE->text().trimmed();
        s.user = publishUser_LE->text().trimmed();
        s.topicPrefix = publishPrefix_LE->text().trimmed();
        bool ok = false;
        s.port = publishPort_LE->text().trimmed().toInt(&ok);
        const bool portWrong = !ok || s.port < 1 || s.port > 65535;
        publishPort_LE->setStyleSheet(portWrong ? errorFieldStyle(kFieldMaxWidth)
                                                : plainFieldStyle(kFieldMaxWidth));
        const bool hostWrong = s.enabled && s.host.isEmpty();
        publishHost_LE->setStyleSheet(hostWrong ? errorFieldStyle(kFieldMaxWidth)
                                                : plainFieldStyle(kFieldMaxWidth));
        if (portWrong || hostWrong) {
            publishError_Lbl->setText(portWrong
                                          ? QStringLiteral("The port is a number from 1 to 65535")
                                          : QStringLiteral("Publishing needs a broker host"));
            return;
        }
        setSettings(*record_, s);
        record_->saveSettings();
        const QString password = publishPassword_LE->text();
        publishPassword_LE->clear();
        saved = true;
        if (password.isEmpty()) {
            restartPublisher(*record_);
            showPublishingState();
            return;
        }
        // The publisher starts once the password is stored, so it connects with the new one.
        QPointer<PublishingSection> section = this;
        savePassword(this, record_->fileName(), password,
                     [section](bool stored, const QString& why) {
                         if (!section || !section->record_)
                             return;
                         if (!stored)
                             ::record(Recording::Logged,
                                      QStringLiteral("The broker password was not stored: ") + why);
                         restartPublisher(*section->record_);
                         section->showPublishingState();
                     });
    });
    return saved;
}

void PublishingSection::showPublishingState()
{
    guarded(Recording::ConsoleOnly, [&] {
        if (!record_ || !publishState_Lbl)
            return;
        const SamplePublisher* p = publisherOf(*record_).get();
        if (!p) {
            publishState_Lbl->setText(settingsOf(*record_).enabled ? QStringLiteral("Not started")
                                                                   : QStringLiteral("Off"));
            publishQueue_Lbl->setText(QStringLiteral("-"));
            return;
        }
        publishState_Lbl->setText(stateText(p->state()));
        publishQueue_Lbl->setText(QString::number(p->queueLength()));
        // The client's texts are parts of log lines; on the page each starts a sentence.
        QString error = p->state() == MqttClient::State::Connected ? QString() : p->lastError();
        if (!error.isEmpty())
            error[0] = error[0].toUpper();
        publishError_Lbl->ensurePolished();
        const ShownText shown = shownOnPage(error, publishError_Lbl->fontMetrics());
        publishError_Lbl->setText(shown.text);
        publishError_Lbl->setToolTip(shown.tooltip);
    });
}

} // namespace publishing
