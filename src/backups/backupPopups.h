#pragma once

#include "backups/settingsBackup.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class gridLayout;

// The popups of settings backups, in the look of the update popups.
namespace backups {

inline constexpr int kCornerWidth = 150;
inline constexpr int kCornerHeight = 50;
inline constexpr int kBlockGap = 40;
inline constexpr int kTitleHeight = 42;
inline constexpr int kRowHeight = 34;
inline constexpr int kColumnGap = 40;

inline const QString kRestoreTitle = QStringLiteral("Restore Settings");

// The differences view: a title, the question when the file is another unit's, a line on the
// file, one row per difference (setting, now, from the file), Cancel and Restore.
gridLayout* differencesLayout(const QString& title, const QString& question,
                              const QString& fileLine, const QList<Difference>& diffs,
                              std::function<void()> onCancel, std::function<void()> onRestore);
// A title over lines, and OK.
gridLayout* messageLayout(const QString& title, const QStringList& lines,
                          std::function<void()> onOk);
// The bootloader notice: Close, and "Flash an image" when it can be offered.
gridLayout* bootloaderLayout(const QString& port, std::function<void()> onClose,
                             std::function<void()> onFlash);

} // namespace backups
