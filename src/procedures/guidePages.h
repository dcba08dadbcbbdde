#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QLabel;
class QWidget;
class calibrationGuide;
class gridLayout;
class installationGuide;

// The pages of the installation and calibration guides and the reset popup, built with the
// actions their buttons call. Buttons are named for the tests and the screenshots: "guideClose",
// "guideBack", "guideNext", "guideSave", "guideFinish", "resetClose", "resetConfirm"; each
// picture label is named after its picture file.

// The five installation pages; Close on the first and Finish on the last call onClose, Back and
// Next only switch pages.
installationGuide* buildInstallationGuide(std::function<void()> onClose);

struct CalibrationGuideActions {
    std::function<void()> close;   // Close on pages 0 to 2, Finish on page 3
    std::function<void()> proceed; // Next on page 0: calibration mode
    std::function<void()> save;    // Save on page 2
};
calibrationGuide* buildCalibrationGuide(const CalibrationGuideActions& actions);

gridLayout* buildResetLayout(std::function<void()> onClose, std::function<void()> onReset);

// The popup's layout around a guide's stack.
gridLayout* guidePopupLayout(QWidget* stack);

// A picture of the program's Images folder at the height a page gives it (0: its own size).
QLabel* guidePicture(const QString& name, int height = 0);
