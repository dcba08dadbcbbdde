// Draws every installed picture with its name and size on one sheet, so that the whole set can be
// reviewed at a glance. Without a folder argument it draws the set built into the program, which
// is what the first start installs.
#include "app/customWidgets.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>

namespace {

// Eight cells of 300 plus two margins of 24 make the sheet 2448 pixels wide, however many pictures
// there are; the picture count changes its height alone.
constexpr int kColumns = 8;
constexpr int kCellWidth = 300;
constexpr int kCellHeight = 250;
// Taken out of the cell height: 250 less two insets of 6 and this caption leaves 194 pixels for
// the picture.
constexpr int kCaptionHeight = 44;
constexpr int kMargin = 24;
constexpr int kTitleHeight = 70;
// Icons this small are shown at their own size and enlarged beside it, so their drawing can be
// judged as well as their look at the size the screens use.
constexpr int kSmallPicture = 48;
// Tied to kSmallPicture: a 48 pixel icon, a gap of 24 and its 144 pixel enlargement take 216 of
// the 272 pixels inside a cell. At a zoom of 4 the 192 pixel height would exceed the 178
// available.
constexpr int kZoom = 3;

// Pictures drawn mostly in white on transparency are menu artwork; they are shown on the menu
// blue they are made for.
bool drawnForDarkBackground(const QImage& image)
{
    // A null image has no alpha channel either, so it leaves here and gets the checkerboard.
    if (!image.hasAlphaChannel())
        return false;
    qint64 opaque = 0;
    qint64 white = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Pixels less than half opaque count in neither total, so soft edges and empty areas
            // do not sway the ratio.
            if (c.alphaF() < 0.5)
                continue;
            ++opaque;
            if (qMin(c.red(), qMin(c.green(), c.blue())) >= 250)
                ++white;
        }
    // More than 60 percent in whole numbers: of 100 opaque pixels, 61 white ones pass (610 > 600)
    // and 60 do not.
    return opaque > 0 && white * 10 > opaque * 6;
}

void drawCheckerboard(QPainter& painter, const QRect& area)
{
    constexpr int square = 8;
    painter.save();
    // The squares overrun an area whose side is not a multiple of 8: with a height of 194 the last
    // row starts at 192 and would reach 200. The save and restore around the drawing keep this
    // clip from cutting off later cells.
    painter.setClipRect(area);
    for (int y = area.top(); y < area.bottom(); y += square)
        for (int x = area.left(); x < area.right(); x += square) {
            // Adding the column and row numbers makes the shade alternate in both directions,
            // starting with a light square in the area's own corner.
            const bool dark = ((x - area.left()) / square + (y - area.top()) / square) % 2;
            painter.fillRect(QRect(x, y, square, square),
                             dark ? QColor(0xE4E4E4) : QColor(0xF8F8F8));
        }
    painter.restore();
}

void drawCell(QPainter& painter, const QRect& cell, const QString& name, const QImage& image)
{
    // Six pixels on each side leave 12 between the frames of neighbouring cells.
    const QRect frame = cell.adjusted(6, 6, -6, -6);
    const QRect pictureArea(frame.left(), frame.top(), frame.width(),
                            frame.height() - kCaptionHeight);
    if (drawnForDarkBackground(image))
        painter.fillRect(pictureArea, QColor(QString::fromLatin1(kit::menuBlue)));
    else
        drawCheckerboard(painter, pictureArea);

    const QRect inner = pictureArea.adjusted(8, 8, -8, -8);
    // Must be tested before the size: a null image measures 0 by 0 and would pass as a small icon.
    if (image.isNull()) {
        painter.setPen(QColor(QString::fromLatin1(kit::red)));
        painter.drawText(inner, Qt::AlignCenter, QStringLiteral("cannot be read"));
    } else if (image.width() <= kSmallPicture && image.height() <= kSmallPicture) {
        const QSize zoomed = image.size() * kZoom;
        const int gap = 24;
        // The icon and its enlargement are centred as one group: for a 24 pixel icon 24 + 24 + 72
        // = 120, so it starts 60 left of the centre.
        const int total = image.width() + gap + zoomed.width();
        const int left = inner.center().x() - total / 2;
        painter.drawImage(QPoint(left, inner.center().y() - image.height() / 2), image);
        // Enlarged pixel by pixel, so that the drawing's own edges can be judged.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter.drawImage(
            QRect(QPoint(left + image.width() + gap, inner.center().y() - zoomed.height() / 2),
                  zoomed),
            image);
    } else {
        // boundedTo returns the size unchanged when the picture fits, so pictures are shrunk but
        // never enlarged. One of 400 by 100 becomes 272 by 68.
        const QSize fitted = image.size().boundedTo(inner.size()) == image.size()
                                 ? image.size()
                                 : image.size().scaled(inner.size(), Qt::KeepAspectRatio);
        const QRect target(inner.center().x() - fitted.width() / 2,
                           inner.center().y() - fitted.height() / 2, fitted.width(),
                           fitted.height());
        // Set again each time because the small icon branch switches it off on the painter that
        // all cells share.
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, image);
    }

    painter.setPen(QColor(0x202020));
    QFont nameFont(QStringLiteral("Open Sans"));
    nameFont.setPixelSize(13);
    nameFont.setWeight(QFont::DemiBold);
    painter.setFont(nameFont);
    const QRect caption(frame.left(), pictureArea.bottom() + 4, frame.width(), kCaptionHeight);
    painter.drawText(caption, Qt::AlignHCenter | Qt::AlignTop, name);
    QFont sizeFont = nameFont;
    sizeFont.setWeight(QFont::Normal);
    sizeFont.setPixelSize(12);
    painter.setFont(sizeFont);
    painter.setPen(QColor(0x707070));
    painter.drawText(caption.adjusted(0, 18, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
                     image.isNull()
                         ? QString()
                         : QStringLiteral("%1 × %2").arg(image.width()).arg(image.height()));
    painter.setPen(QColor(0xD0D0D0));
    painter.setBrush(Qt::NoBrush);
    // Drawn last and without a brush, so the outline lies over the finished cell and hides
    // nothing.
    painter.drawRect(frame);
}

} // namespace

// Returns 2 for wrong usage and 1 when there are no pictures, the sheet cannot be written or a
// picture could not be read.
int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: tessel-contactsheet OUT.png [PICTURE_FOLDER]\n");
        return 2;
    }
    // Placed after the application object, which Qt needs for fonts, and before any text is drawn.
    registerFonts();
    const QString folder =
        argc == 3 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(":/install/Images");
    // Files are taken whatever their suffix and subfolders are not searched, so a file that is no
    // picture gets a cell marked as unreadable.
    QStringList names = QDir(folder).entryList(QDir::Files);
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    if (names.isEmpty()) {
        std::fprintf(stderr, "tessel-contactsheet: no pictures in %s\n",
                     folder.toLocal8Bit().constData());
        return 1;
    }

    // Rounds up so that a part-filled last row gets its space: 17 names give (17 + 7) / 8 = 3
    // rows.
    const int rows = int((names.size() + kColumns - 1) / kColumns);
    QImage sheet(kMargin * 2 + kColumns * kCellWidth,
                 kMargin * 2 + kTitleHeight + rows * kCellHeight, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    QFont titleFont(QStringLiteral("Open Sans"));
    titleFont.setPixelSize(28);
    titleFont.setWeight(QFont::DemiBold);
    painter.setFont(titleFont);
    painter.setPen(QColor(QString::fromLatin1(kit::menuBlue)));
    painter.drawText(QRect(kMargin, kMargin, sheet.width() - 2 * kMargin, kTitleHeight),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Tessel pictures: %1 files").arg(names.size()));

    // An unreadable picture does not stop the run: the sheet is still saved, and the count decides
    // the exit code at the end.
    int unreadable = 0;
    for (int i = 0; i < names.size(); ++i) {
        const QImage image(folder + u'/' + names[i]);
        if (image.isNull())
            ++unreadable;
        const QRect cell(kMargin + (i % kColumns) * kCellWidth,
                         kMargin + kTitleHeight + (i / kColumns) * kCellHeight, kCellWidth,
                         kCellHeight);
        drawCell(painter, cell, names[i], image);
    }
    // The painter lives until main returns, so it is ended by hand to finish its work on the image
    // before the save.
    painter.end();

    const QString out = QString::fromLocal8Bit(argv[1]);
    // Qt chooses the file format from the suffix, so a name without a known one fails here.
    if (!sheet.save(out)) {
        std::fprintf(stderr, "tessel-contactsheet: cannot write %s\n",
                     out.toLocal8Bit().constData());
        return 1;
    }
    // The type of size() differs between Qt 5 and Qt 6; the cast makes it match the format.
    std::printf("%s: %lld pictures\n", QFileInfo(out).absoluteFilePath().toLocal8Bit().constData(),
                static_cast<long long>(names.size()));
    return unreadable == 0 ? 0 : 1;
}
