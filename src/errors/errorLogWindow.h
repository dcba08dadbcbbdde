#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

class QListWidget;
class QPushButton;
class gridLayout;

// The error-log window that the header's error icon opens: the log newest first, with Close,
// Clear and "Open In Folder". The main window's openErrorNotifications builds it with
// buildErrorLogLayout and runs it with the kit's runPopup; its buttons call the main window's
// errorNotifications_close, clearErrorLog and openErrorLogFolderLocation.

// The text of log bytes with every byte that is not part of a well-formed UTF-8 sequence left
// out, so that a line written in another encoding shows what it can, without replacement marks.
QString withoutUndecodableBytes(const QByteArray& bytes);

// The log's records, the last line of the file first; lines that hold nothing are left out.
// `exists` tells a missing file (no entries) from an empty one. OSError when the file exists but
// cannot be read.
QStringList errorLogEntries(const QString& path, bool* exists = nullptr);

// Empties the log in place: the file stays, with length zero, and later records are appended to
// it. A missing file stays missing. OSError when it cannot be emptied; the file is then as it was.
void emptyErrorLog(const QString& path);

// Opens a folder, as an absolute path, in the desktop's file manager. OSError when the desktop
// cannot open it.
void openFolderInFileManager(const QString& folder);

struct ErrorLogWindow {
    gridLayout* layout = nullptr;
    QListWidget* list = nullptr;
    QPushButton* close = nullptr;
    QPushButton* clear = nullptr;
    QPushButton* openFolder = nullptr;
};
// The window's content on a kit grid; entries in the order given.
ErrorLogWindow buildErrorLogLayout(const QStringList& entries, std::function<void()> onClose,
                                   std::function<void()> onClear,
                                   std::function<void()> onOpenFolder);
// Clear: the file emptied, then the list; when the file cannot be emptied the list keeps its
// entries, so the window never shows a log as cleared that is not. Throws as emptyErrorLog.
void clearErrorLogView(const QString& path, QListWidget* list);

// The header's error icon: opening the window stops the clock tick's blinking and shows the
// symbol steadily; closing it shows the blank picture until a full-level record sets
// blinkingFlag again.
namespace errorIcon {

inline const QString kSymbol = QStringLiteral("/Error_Symbol.png");
inline const QString kBlank = QStringLiteral("/blank.png");
inline constexpr int kIconSide = 24;

QString windowOpened(bool& blinkingFlag);
QString windowClosed(bool& errorON);

} // namespace errorIcon
