/*
 * Checks the pictures and style sheets found in a fresh program folder. initTestCase prepares one
 * folder in home_ for the whole run, and the tests just read from it, so they do not depend on
 * each other's order. Each _data method fills a table whose rows Qt Test feeds, one at a time, to
 * the slot of the same base name, which fetches its columns by name. Pictures are decoded and
 * their pixels counted or sampled; style sheets are applied to a page of real widgets while Qt's
 * parse warning is turned into a failure.
 */
#include "records/directories.h"
#include "support/savedInstruments.h"
#include "support/testHome.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Every picture a screen loads by name, as the screens name them.
QStringList pictureNames()
{
    // clang-format off
    QStringList names = {
        "Calb_Banner2.png", "DHI_mode_info.png", "Error_Symbol.png", "GradientLine.png",
        "Installation_Loading.png", "LOGO-ORVANEwhite.png", "VQ27Plus.jpg", "VQ38Plus.png",
        "TESSEL.png", "Tessel_Menu.png", "PointToEquator.png", "PoweredByORVANE.png",
        "RSBFrontView.png", "RSBTopView.png", "Step1.png", "Step2.png", "Step3.png",
        "addInstWhite.png", "arrowLeft.png", "arrowLeft_disabled.png", "arrowRight.png",
        "arrowRight_disabled.png", "autodetect.png", "baseline-contact_support-24px.png",
        "baseline-expand_more-1.png", "baseline-expand_more-24px.png", "blank.png",
        "branch_down.png", "calibrating_banner.png", "checkSave.png", "compass.png",
        "compatible1.png", "compatible2.png", "descriptionWelcome.png", "deviation.png", "dl.png",
        "downArrow.png", "edit.png", "edgeAngleImg.png", "gray_disconnected_icon.png",
        "greenCheck.png", "green_connected_icon.png", "iconsVQ.png", "important_Banner.png",
        "infoBtnImg.png", "levelingScrews.png", "listIconBlue.png", "matchSquare.png",
        "menuLines.png", "openFolder.png", "tesselToolbarIcon.png", "tesselToolbarLarge.png",
        "red_error_icon.png", "refresh.png", "rightArrow.png", "screw.png", "setup.png",
        "sharp-dashboard-24px.png", "sharp-settings-24px.png", "visOffGray.png", "visOnBlue.png",
        "welcomePic.png", "xClose.png", "SVCB_Unchecked.png", "SVCB_Checked.png"};
    // clang-format on
    for (int i = 1; i <= 12; ++i)
        names << QStringLiteral("ColorSquare%1.png").arg(i)
              << QStringLiteral("ColorSquare%1Large.png").arg(i);
    return names;
}

// Entry i is the colour of ColorSquare(i + 1), so the order matters. The values are 0xRRGGBB with
// no alpha byte; QColor ignores that byte when built from a QRgb and makes the colour opaque.
const QRgb kCurvePalette[12] = {0x0333FF, 0x01DE83, 0xFF40FF, 0x00B0FF, 0xFF9400, 0xC30000,
                                0x8F7CF8, 0x005D34, 0xF5BFFF, 0x00EFDC, 0xA24D10, 0x810054};

// Counts pixels with an alpha above 128; exactly 128 does not count. A picture without an alpha
// channel, such as a JPEG, reads as alpha 255 throughout, so its count is width times height.
int opaquePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128)
                ++count;
    return count;
}

} // namespace

class tst_installationData : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void installedAfterFirstStart_data();
    void installedAfterFirstStart();
    void colourSquaresShowThePalette_data();
    void colourSquaresShowThePalette();
    void styleSheetsParse_data();
    void styleSheetsParse();

private:
    TestHome home_;
};

void tst_installationData::initTestCase()
{
    // If this fails, Qt Test skips the tests that follow, so none of them runs on a half-made
    // folder.
    QVERIFY(freshProgramFolder(home_));
}

void tst_installationData::installedAfterFirstStart_data()
{
    QTest::addColumn<QString>("name");
    // One row per picture, so a bad file is reported by its name and the others are still checked.
    for (const QString& name : pictureNames())
        QTest::newRow(qPrintable(name)) << name;
}

void tst_installationData::installedAfterFirstStart()
{
    QFETCH(QString, name);
    const QString path = home_.filePath(QStringLiteral("Images/") + name);
    QVERIFY2(QFile::exists(path), qPrintable(path));

    // The file is what its name says it is, not just named so.
    QImageReader reader(path);
    // Without this the reader may go by the file extension. Deciding from the content, a PNG saved
    // under a .jpg name reports "png" and fails the comparison below.
    reader.setDecideFormatFromContent(true);
    QCOMPARE(QString::fromLatin1(reader.format()),
             name.endsWith(u".jpg") ? QStringLiteral("jpeg") : QStringLiteral("png"));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    // The threshold below uses integer division: a 4 by 4 picture gives 16 / 50 = 0 and needs one
    // opaque pixel, a 24 by 24 one gives 11 and needs 12.
    QVERIFY(image.width() >= 4 && image.height() >= 4);

    // Only the blank picture is empty; every other one shows a drawing.
    if (name == u"blank.png")
        QCOMPARE(opaquePixels(image), 0);
    else
        QVERIFY2(opaquePixels(image) > image.width() * image.height() / 50,
                 qPrintable(QStringLiteral("%1 is nearly empty").arg(name)));
}

void tst_installationData::colourSquaresShowThePalette_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<int>("side");
    for (int i = 0; i < 12; ++i) {
        // Files are numbered from 1 and the palette from 0: i = 0 pairs ColorSquare1.png with
        // 0x0333FF.
        QTest::addRow("ColorSquare%d", i + 1)
            << QStringLiteral("ColorSquare%1.png").arg(i + 1) << QColor(kCurvePalette[i]) << 14;
        QTest::addRow("ColorSquare%dLarge", i + 1)
            << QStringLiteral("ColorSquare%1Large.png").arg(i + 1) << QColor(kCurvePalette[i])
            << 24;
    }
}

void tst_installationData::colourSquaresShowThePalette()
{
    QFETCH(QString, name);
    QFETCH(QColor, colour);
    QFETCH(int, side);
    const QImage image(home_.filePath(QStringLiteral("Images/") + name));
    // A missing or undecodable file gives a null image of size 0 by 0, which stops here before a
    // pixel is read out of range.
    QCOMPARE(image.size(), QSize(side, side));
    // Samples the centre, (7, 7) for side 14 and (12, 12) for side 24. Alpha is compared too, so a
    // see-through centre fails.
    QCOMPARE(image.pixelColor(side / 2, side / 2), colour);
}

void tst_installationData::styleSheetsParse_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("main window") << QStringLiteral("mainwindow.stylesheet");
    QTest::newRow("popups") << QStringLiteral("popup.stylesheet");
}

// Qt drops a whole style sheet that does not parse, leaving every screen unstyled, and says so
// only in a warning.
void tst_installationData::styleSheetsParse()
{
    QFETCH(QString, name);
    QFile file(home_.filePath(QStringLiteral("Style/") + name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString sheet = QString::fromUtf8(file.readAll());
    // An empty file would parse without a warning, so some known content is required first.
    QVERIFY(sheet.contains(QStringLiteral("Open Sans")));

    // Must come before the sheet is applied, because warnings logged earlier would not fail the
    // test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("[Cc]ould not parse")));
    QWidget page;
    page.setStyleSheet(sheet);
    auto* layout = new QVBoxLayout(&page);
    // The widgets get no parent here; adding them to the layout makes them children of page, which
    // deletes them and passes its style sheet on to them.
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("19200"), QStringLiteral("38400")});
    layout->addWidget(combo);
    layout->addWidget(new QLineEdit(QStringLiteral("0.0")));
    layout->addWidget(new QCheckBox(QStringLiteral("Log Data")));
    layout->addWidget(new QRadioButton(QStringLiteral("RSB Mode")));
    layout->addWidget(new QListWidget);
    layout->addWidget(new QPushButton(QStringLiteral("Open In Folder")));
    layout->addWidget(new QScrollBar);
    // Showing and grabbing the page makes the widgets take up their style and paint with it,
    // rather than merely storing the text.
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(!page.grab().isNull());
}

QTEST_MAIN(tst_installationData)
#include "tst_installationData.moc"
