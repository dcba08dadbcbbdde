#include "configuration/instrumentSettings.h"
#include "errors/errorLog.h"
#include "publishing/livePublishing.h"
#include "publishing/publishingSettings.h"
#include "publishing/samplePublisher.h"
#include "records/QORD_Class.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <utility>

namespace {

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

bool instrumentPage::savePublishing()
{
    // Becomes true only once saveSettings has returned, so a missing record or a rejected field
    // gives false. It doesn't wait for the password: a store that fails later is only logged.
    bool saved = false;
    guarded(Recording::Full, [&] {
        if (!record || !publishEnabled_CB)
            return;
        publishing::PublishingSettings s;
        s.enabled = publishEnabled_CB->isChecked();
        s.host = publishHost_LE->text().trimmed();
        s.tls = publishTls_CB->isChecked();
        s.caFile = publishCaFile_LE->text().trimmed();
        s.user = publishUser_LE->text().trimmed();
        s.topicPrefix = publishPrefix_LE->text().trimmed();
        bool ok = false;
        // An empty or non-numeric text leaves ok false; 70000 parses but fails the range check.
        // The port must be valid even with publishing off, whereas the host may then stay empty.
        s.port = publishPort_LE->text().trimmed().toInt(&ok);
        const bool portWrong = !ok || s.port < 1 || s.port > 65535;
        publishPort_LE->setStyleSheet(portWrong ? errorFieldStyle(kFieldMaxWidth)
                                                : plainFieldStyle(kFieldMaxWidth));
        const bool hostWrong = s.enabled && s.host.isEmpty();
        publishHost_LE->setStyleSheet(hostWrong ? errorFieldStyle(kFieldMaxWidth)
                                                : plainFieldStyle(kFieldMaxWidth));
        // Returning here leaves the record untouched. Both fields are marked when both are wrong,
        // but the one label shows the port's message.
        if (portWrong || hostWrong) {
            publishError_Lbl->setText(portWrong ? QStringLiteral("The port is a number from 1 to 65535")
                                                : QStringLiteral("Publishing needs a broker host"));
            return;
        }
        record->publishing = s;
        record->saveSettings();
        const QString password = publishPassword_LE->text();
        publishPassword_LE->clear();
        saved = true;
        // An empty field means no new password: the restart loads the one stored for this record.
        if (password.isEmpty()) {
            publishing::restartPublisher(*record);
            showPublishingState();
            return;
        }
        // The publisher starts once the password is stored, so it connects with the new one.
        QPointer<instrumentPage> page = this;
        publishing::savePassword(this, record->fileName(), password,
                                 [page](bool stored, const QString& why) {
                                     // The answer may come after the page is deleted; the QPointer
                                     // is null then.
                                     if (!page || !page->record)
                                         return;
                                     if (!stored)
                                         ::record(Recording::Logged,
                                                QStringLiteral("The broker password was not "
                                                               "stored: ") +
                                                    why);
                                     // Restarted even when the store failed, because the record
                                     // already holds the other new settings.
                                     publishing::restartPublisher(*page->record);
                                     page->showPublishingState();
                                 });
    });
    return saved;
}

void instrumentPage::showPublishingState()
{
    guarded(Recording::ConsoleOnly, [&] {
        if (!record || !publishState_Lbl)
            return;
        const publishing::SamplePublisher* p = record->publisher.get();
        if (!p) {
            publishState_Lbl->setText(record->publishing.enabled ? QStringLiteral("Not started")
                                                                 : QStringLiteral("Off"));
            publishQueue_Lbl->setText(QStringLiteral("-"));
            return;
        }
        publishState_Lbl->setText(publishing::stateText(p->state()));
        publishQueue_Lbl->setText(QString::number(p->queueLength()));
        // The client's texts are parts of log lines; on the page each starts a sentence.
        QString error = p->state() == publishing::MqttClient::State::Connected ? QString()
                                                                               : p->lastError();
        if (!error.isEmpty())
            error[0] = error[0].toUpper();
        publishError_Lbl->ensurePolished();
        const ShownText shown = shownOnPage(error, publishError_Lbl->fontMetrics());
        publishError_Lbl->setText(shown.text);
        publishError_Lbl->setToolTip(shown.tooltip);
    });
}
