#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class gridLayout;

// The popups of the update dialogs and the rules behind their texts, apart from the window so
// that tests read them directly.
namespace updatepopups {

// Corner spacers, block gaps and text sizes every update popup shares.
inline constexpr int kCornerWidth = 150;
inline constexpr int kCornerHeight = 50;
inline constexpr int kBlockGap = 40;
inline constexpr int kLineHeight = 42;
inline constexpr int kWarningLineHeight = 50;
inline constexpr int kWarningButtonGap = 20;

inline const QString kDownloadError = QStringLiteral("Download Error");
inline const QString kDownloading = QStringLiteral("Downloading...");
inline const QString kUpdateAvailable = QStringLiteral("Software Update Available!");
inline const QString kUpdateComplete = QStringLiteral("Update Complete");
inline const QString kPowerCycleRsb =
    QStringLiteral("Power off the QORD. Reconnect the cable to the RSB and power back on.");
inline const QString kUpdateFailed = QStringLiteral("Update Failed");

// The updates rows without access settings for the feed, and where the operator learns more.
inline const QString kFeedNotConfigured = QStringLiteral("Update feed not configured");
inline const QString kFeedReadmeSection =
    QStringLiteral("Updates: the feed, its access settings and signed releases");
// The rows' tooltip; why is the reason the access settings were not found (paths, no values).
QString feedNotConfiguredTip(const QString& why);

// The page's download status labels: black, or red for an error.
QString statusStyle(bool error);

// "Tessel Version: V" / "Firmware Version: V" over one line per note, Close and Download.
gridLayout* infoLayout(const QString& title, const QStringList& notes,
                       std::function<void()> onClose, std::function<void()> onDownload);
// The install popup; version empty when the installer was chosen by hand.
QString installTitle(const QString& version);
gridLayout* installLayout(const QString& version, std::function<void()> onClose,
                          std::function<void()> onInstall);
// The firmware warning of the model.
QStringList firmwareWarningLines(const QString& instrumentName);
gridLayout* firmwareWarningLayout(const QString& instrumentName, std::function<void()> onClose,
                                  std::function<void()> onContinue);

// The firmware worker's report as the page's status label shows it.
QString flashStatusText(bool errorFlag, const QString& message);
// Whether a failed run's final message asks for a power cycle. The next good poll empties such a
// status (as it does the completion texts), so it is shown in a popup until acknowledged; the
// update file's issue stays on the page by itself.
bool failureAsksPowerCycle(const QString& message);
// The end of a flash, held until OK: the title, then one line per text.
gridLayout* flashResultLayout(const QString& title, const QStringList& lines,
                              std::function<void()> onOk);
// The path the file field shows after a download: the installer unpacked beside the archive.
QString downloadedFileText(const QString& downloadPath);
// A file the begin button may act on: named, existing, a file.
bool updateFileUsable(const QString& path);
// Where an open-file dialog starts: the download folder ("C:/" on Windows).
QString chooseFileStart();
// Whether this system can run the Windows installer.
bool canRunInstaller();

} // namespace updatepopups
