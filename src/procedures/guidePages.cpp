/*
 * Builds the pages of the installation guide, the calibration guide and the factory-reset
 * question. One helper, page(), lays out each of them from a list of parts and a list of buttons,
 * and namedButton ties each button to its action. Moves within a guide call members of its stack,
 * while closing, proceeding, saving and resetting go out through callbacks from the caller.
 * Nothing here shows a window: the functions return a widget or a layout, which the caller places.
 */
#include "procedures/guidePages.h"

#include "app/customWidgets.h"
#include "app/stackedWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QSpacerItem>

namespace {

// The banner's blue continues this far on each side of the installation pages' banner.
constexpr int kBannerBlockWidth = 100;
constexpr int kBannerBlockHeight = 40;
constexpr char kBannerBlue[] = "#2381E3";
// Room around a page's content and between its parts.
constexpr int kSideMargin = 40;
constexpr int kTopMargin = 30;
constexpr int kBottomMargin = 30;
constexpr int kGap = 20;
constexpr int kButtonGap = 30;
constexpr int kTitlePx = 28;
constexpr int kQuestionPx = 20;
constexpr int kTextPx = 18;
constexpr int kWeight = 600;

QLabel* centredText(const QString& text, int px)
{
    QLabel* label = kit::textLabel(text, px, kWeight, QString::fromLatin1(kit::primaryBlue));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

button* namedButton(const QString& text, const QString& colour, const QString& name,
                    std::function<void()> action)
{
    auto* b = new button(text, colour);
    b->setObjectName(name);
    // Calling an empty std::function throws std::bad_function_call, so a button without an action
    // stays unconnected. Otherwise the action moves into the connection, whose context is the
    // button itself, and it is released together with the button.
    if (action)
        QObject::connect(b, &QPushButton::clicked, b, [f = std::move(action)] { f(); });
    return b;
}

QWidget* bannerBlock()
{
    QWidget* block = kit::panel(QStringLiteral("bannerBlock"), QString::fromLatin1(kBannerBlue));
    block->setFixedSize(kBannerBlockWidth, kBannerBlockHeight);
    return block;
}

// The "important" banner with its blue running on to both sides.
QWidget* wideBanner()
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    // Without margins and spacing the blocks touch the picture and the blue runs on without a
    // seam. The stretches at both ends keep the three pieces together in the middle.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addStretch();
    layout->addWidget(bannerBlock());
    layout->addWidget(guidePicture(QStringLiteral("important_Banner.png")));
    layout->addWidget(bannerBlock());
    layout->addStretch();
    return row;
}

// One page: its parts top to bottom, centred, then its buttons.
QWidget* page(const QList<QWidget*>& parts, const QList<QPushButton*>& buttons,
              const QString& name)
{
    auto* w = new QWidget;
    kit::makePanel(*w, name, QStringLiteral("white"));
    // The parts arrive without a parent. Adding them to a grid that belongs to w makes them
    // children of w, so they are deleted with the page.
    auto* grid = new gridLayout(w);
    // With two parts the rows are: 0 top margin, 1 first part, 2 gap, 3 second part, 4 stretch, 5
    // buttons, 6 bottom margin. The first part gets no gap, as the top margin is already above it.
    int row = 0;
    grid->addItem(kit::fixedSpace(kSideMargin, kTopMargin), row++, 0);
    for (QWidget* part : parts) {
        if (row > 1)
            grid->addItem(kit::fixedSpace(0, kGap), row++, 1);
        grid->addWidget(part, row++, 1, Qt::AlignHCenter);
    }
    // The expanding policy lets this space take up spare height, which keeps the buttons at the
    // bottom of a page taller than its content.
    grid->addItem(new QSpacerItem(0, kButtonGap, QSizePolicy::Minimum, QSizePolicy::Expanding),
                  row++, 1);
    grid->addLayout(new buttonLayout(buttons), row++, 1);
    // The items in columns 0 and 2 hold the same side margin, which keeps column 1 with the
    // content in the middle. This is the last row, so the counter is not moved on.
    grid->addItem(kit::fixedSpace(kSideMargin, kBottomMargin), row, 2);
    return w;
}

} // namespace

// Makes a label with the picture of that file name, which also becomes the object name. A height
// of 0 or less keeps the picture's own size; otherwise the width follows in proportion, so a
// picture of 800 by 400 asked for at 200 becomes 400 by 200. A picture that cannot be loaded is
// null and is not scaled, and the label stays empty.
QLabel* guidePicture(const QString& name, int height)
{
    auto* label = new QLabel;
    label->setObjectName(name);
    label->setStyleSheet(QStringLiteral("QLabel { border: none; background: transparent; }"));
    QPixmap picture(kit::imagePath(name));
    if (height > 0 && !picture.isNull() && picture.height() != height)
        picture = picture.scaledToHeight(height, Qt::SmoothTransformation);
    label->setPixmap(picture);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The pages are added in the order in which the user walks through them: setup, loading, step 1,
// step 2, step 3. Back and Next name the stack's member for the neighbouring page, so a page put
// in or taken out means changing the buttons on both sides of it.
installationGuide* buildInstallationGuide(std::function<void()> onClose)
{
    auto* stack = new installationGuide;
    const QString white = QStringLiteral("white");
    const QString blue = QStringLiteral("blue");
    // `to` is a pointer to a member function, called on the stack at the click:
    // back(&installationGuide::setup) makes a button that runs stack->setup(). The pointer to the
    // stack is copied into the button, which sits on one of the stack's own pages and so does not
    // outlive it.
    const auto back = [stack](void (installationGuide::*to)()) {
        return namedButton(QStringLiteral("Back"), QStringLiteral("white"),
                           QStringLiteral("guideBack"), [stack, to] { (stack->*to)(); });
    };
    const auto next = [stack](void (installationGuide::*to)()) {
        return namedButton(QStringLiteral("Next"), QStringLiteral("blue"),
                           QStringLiteral("guideNext"), [stack, to] { (stack->*to)(); });
    };

    // page() sets its parts one below the other, so pictures that belong side by side need a
    // container that counts as one part. Both are scaled to a height of 200 to line up.
    auto* pictures = new QWidget;
    auto* pictureRow = new QHBoxLayout(pictures);
    pictureRow->setContentsMargins(0, 0, 0, 0);
    pictureRow->setSpacing(kGap);
    pictureRow->addWidget(guidePicture(QStringLiteral("PointToEquator.png"), 200));
    pictureRow->addWidget(guidePicture(QStringLiteral("compass.png"), 200));
    // The two lines are grouped into one part as well: they stand 10 pixels apart (kGap / 2)
    // instead of the 20 that page() leaves between parts.
    auto* setupLines = new QWidget;
    auto* lines = new QVBoxLayout(setupLines);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(kGap / 2);
    lines->addWidget(new instructionLabel(
        QStringLiteral("1. Prepare a set up base with fixing holes for the RSB plate.")));
    lines->addWidget(
        new instructionLabel(QStringLiteral("2. Make sure the motor is facing the equator.")));
    // onClose is copied and not moved here, because the Finish button on the last page needs it
    // too.
    stack->addWidget(page(
        {wideBanner(), setupLines, pictures,
         new instructionLabel(
             QStringLiteral("3. Perform the installation on a clear, sunny day if possible. In "
                            "the\nabsence of direct sunlight, you can use a compass but be aware "
                            "of\nmagnet declination."))},
        {namedButton(QStringLiteral("Close"), white, QStringLiteral("guideClose"), onClose),
         next(&installationGuide::loading)},
        QStringLiteral("installSetup")));

    // This page and the next two have no button that closes the guide; Back and Next lead to the
    // neighbouring pages only.
    stack->addWidget(page(
        {wideBanner(),
         centredText(QStringLiteral("Your equipment will be set in TSB mode for the installation "
                                    "now.\nIt will return to the previous mode when installation "
                                    "is completed."),
                     kTextPx),
         guidePicture(QStringLiteral("DHI_mode_info.png"), 400)},
        {back(&installationGuide::setup), next(&installationGuide::step1)},
        QStringLiteral("installLoading")));

    stack->addWidget(page(
        {centredText(QStringLiteral("Step 1"), kTitlePx),
         guidePicture(QStringLiteral("RSBFrontView.png"), 400),
         centredText(QStringLiteral("Position the band so that its shadow aligns with the center "
                                    "of\nthe pyranometer's dome."),
                     kTextPx)},
        {back(&installationGuide::loading), next(&installationGuide::step2)},
        QStringLiteral("installStep1")));

    stack->addWidget(page(
        {centredText(QStringLiteral("Step 2"), kTitlePx),
         centredText(QStringLiteral("Level the instrument, make sure the bubble is centered in "
                                    "the red\n circle and after make sure the shadow is still "
                                    "centered."),
                     kTextPx),
         guidePicture(QStringLiteral("levelingScrews.png"), 240),
         guidePicture(QStringLiteral("deviation.png"), 90)},
        {back(&installationGuide::step1), next(&installationGuide::step3)},
        QStringLiteral("installStep2")));

    stack->addWidget(page(
        {centredText(QStringLiteral("Step 3"), kTitlePx),
         centredText(QStringLiteral("Securing the VQ-27SR Plus+ main unit to the installation "
                                    "location with\nthe two bolts (Specified torque: 5.2 Nm)"),
                     kTextPx),
         guidePicture(QStringLiteral("RSBTopView.png"), 200)},
        {back(&installationGuide::step2),
         namedButton(QStringLiteral("Finish"), blue, QStringLiteral("guideFinish"), onClose)},
        QStringLiteral("installStep3")));
    // The stack has no parent yet, so the caller must place it in a layout, as guidePopupLayout
    // does, or delete it.
    return stack;
}

// Builds four pages: the question, the bolts, the alignment and the success message. Only the Next
// button on the bolts page switches pages by itself. After proceed and save nothing here moves the
// stack, so showing the bolts page and the success page is up to the caller, which can first wait
// for the instrument.
calibrationGuide* buildCalibrationGuide(const CalibrationGuideActions& actions)
{
    auto* stack = new calibrationGuide;
    const QString white = QStringLiteral("white");
    const QString blue = QStringLiteral("blue");
    // Each page needs a button of its own, since a widget has one parent. Capturing by reference
    // is enough, because the lambda is used only while this function runs and namedButton takes
    // its own copy of actions.close.
    const auto close = [&] {
        return namedButton(QStringLiteral("Close"), white, QStringLiteral("guideClose"),
                           actions.close);
    };

    stack->addWidget(page(
        {guidePicture(QStringLiteral("important_Banner.png")),
         centredText(QStringLiteral("You are changing a critical setting.\nAre you sure you "
                                    "would like to proceed?"),
                     kQuestionPx)},
        {close(), namedButton(QStringLiteral("Next"), blue, QStringLiteral("guideNext"),
                              actions.proceed)},
        QStringLiteral("calibProceed")));

    // The stack pointer is captured by value, as the local variable is gone by the time of the
    // click.
    stack->addWidget(page(
        {guidePicture(QStringLiteral("Calb_Banner2.png")),
         guidePicture(QStringLiteral("screw.png"), 200),
         centredText(QStringLiteral("Make sure the access bolts are well tightened."), kTextPx)},
        {close(), namedButton(QStringLiteral("Next"), blue, QStringLiteral("guideNext"),
                              [stack] { stack->alignment(); })},
        QStringLiteral("calibBolts")));

    stack->addWidget(page(
        {guidePicture(QStringLiteral("Calb_Banner2.png")),
         guidePicture(QStringLiteral("matchSquare.png"), 200),
         centredText(QStringLiteral("Place the band vertically at 90 degrees and match the "
                                    "squares."),
                     kTextPx)},
        {close(),
         namedButton(QStringLiteral("Save"), blue, QStringLiteral("guideSave"), actions.save)},
        QStringLiteral("calibAlignment")));

    // Finish runs the same callback as the Close buttons on the pages before it.
    stack->addWidget(page(
        {guidePicture(QStringLiteral("calibrating_banner.png")),
         guidePicture(QStringLiteral("greenCheck.png")),
         centredText(QStringLiteral("VQ-27SR Plus+ calibration successful."), kTextPx)},
        {namedButton(QStringLiteral("Finish"), blue, QStringLiteral("guideFinish"),
                     actions.close)},
        QStringLiteral("calibFinished")));
    return stack;
}

// Each callback serves one button, so both are moved. The page becomes a child of whatever widget
// the returned grid is later set on; until then it has no parent.
gridLayout* buildResetLayout(std::function<void()> onClose, std::function<void()> onReset)
{
    auto* grid = new gridLayout;
    grid->addWidget(
        page({guidePicture(QStringLiteral("important_Banner.png")),
              centredText(QStringLiteral("You are performing a factory reset.\nAre you sure you "
                                         "would like to proceed?"),
                          kQuestionPx)},
             {namedButton(QStringLiteral("Close"), QStringLiteral("white"),
                          QStringLiteral("resetClose"), std::move(onClose)),
              namedButton(QStringLiteral("Reset"), QStringLiteral("blue"),
                          QStringLiteral("resetConfirm"), std::move(onReset))},
             QStringLiteral("resetPage")),
        0, 0);
    return grid;
}

// A layout does not own the widgets in it. The stack gets its parent when the grid is set on a
// widget, and deleting the grid before that leaves the stack to the caller.
gridLayout* guidePopupLayout(QWidget* stack)
{
    auto* grid = new gridLayout;
    grid->addWidget(stack, 0, 0);
    return grid;
}
