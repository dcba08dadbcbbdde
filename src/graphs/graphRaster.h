#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <limits>
#include <vector>

// The curves' pixels. Curves are drawn into this image of the plot area instead of through a
// QPainter: a day of samples is a quarter of a million one-pixel segments, which a painter takes
// tens of milliseconds for, and the image can be kept between paints and grown sample by sample.
//
// Coordinates are the image's pixels: (0, 0) is the centre of the top-left pixel. A point
// covers the pixel nearest to it; a line covers both end points' pixels and, in between, one
// pixel per step along its longer axis.
//
// Every pixel remembers the highest curve that covered it, so that a curve drawn later always
// ends up on top, also when samples are added to an earlier curve after a later one was drawn.
class CurveRaster {
public:
    // Clears to transparent.
    void reset(QSize size, double devicePixelRatio);
    void setPen(int curve, const QColor& color, Qt::PenStyle style);
    // Off: later draws replace earlier ones whatever their curve, as a painter's do. That is
    // the same while curves are drawn in their order, and spares reading back every pixel's
    // curve, which costs more than the drawing on a freshly cleared image.
    void setKeepLaterCurvesOnTop(bool on) { checkOwner_ = on; }

    void point(double x, double y)
    {
        if (!drawing_)
            return;
        before_ = latest_;
        latest_ = {x, y, {pixelOf(x), pixelOf(y)}};
        plotIfInside(latest_.pixel.i, latest_.pixel.j);
    }
    void line(double x0, double y0, double x1, double y1)
    {
        if (!drawing_)
            return;
        // A curve draws each sample's point and then the line to it from the sample before,
        // whose point came just before: their pixels are known already.
        const Pixel p0 = before_.at(x0, y0) ? before_.pixel : Pixel{pixelOf(x0), pixelOf(y0)};
        const Pixel p1 = latest_.at(x1, y1) ? latest_.pixel : Pixel{pixelOf(x1), pixelOf(y1)};
        // Most lines of a day's curve join neighbouring pixels: they are just their two ends.
        if (solid_ && p1.i - p0.i <= 1 && p0.i - p1.i <= 1 && p1.j - p0.j <= 1 &&
            p0.j - p1.j <= 1) {
            plotIfInside(p0.i, p0.j);
            plotIfInside(p1.i, p1.j);
            return;
        }
        longLine(x0, y0, x1, y1);
    }

    const QImage& image() const { return image_; }
    // The image pixels whose colour the draws since the last call (or the reset) changed; empty
    // when none did. A day's curve gains a sample a second but a pixel only every minute or so,
    // and the widget repaints no more than this.
    QRect takeChanged();

    // The pixel whose centre is nearest, floor(v + 0.5), clamped far outside any image (a
    // number that is not one lands there too). Shifted to positive numbers first, so that
    // truncation is the floor: this runs for every sample of every curve.
    static int pixelOf(double v)
    {
        constexpr double kFar = 1e8;
        constexpr double kShift = 268435456.0; // 2^28, more than kFar, less than 2^31 - kFar
        v = v > -kFar ? (v < kFar ? v : kFar) : -kFar;
        return int(v + (0.5 + kShift)) - int(kShift);
    }

private:
    struct Pixel {
        int i;
        int j;
    };
    struct Placed {
        double x;
        double y;
        Pixel pixel;
        bool at(double px, double py) const { return px == x && py == y; }
    };
    // The last two points drawn.
    Placed latest_ = {0, 0, {0, 0}};
    Placed before_ = {0, 0, {0, 0}};

    void longLine(double x0, double y0, double x1, double y1);
    template <bool alongX> void steps(double a0, double b0, double a1, double b1);
    void plotIfInside(int i, int j)
    {
        if (unsigned(i) < unsigned(width_) && unsigned(j) < unsigned(height_))
            plot(i, j);
    }
    void plot(int i, int j)
    {
        const std::size_t at = std::size_t(j) * std::size_t(width_) + std::size_t(i);
        if (!checkOwner_ || owner_[at] <= curveRank_) {
            owner_[at] = curveRank_;
            quint32& pixel = reinterpret_cast<quint32*>(rows_ + std::ptrdiff_t(j) * stride_)[i];
            if (pixel != pixel_) {
                pixel = pixel_;
                changedLeft_ = std::min(changedLeft_, i);
                changedRight_ = std::max(changedRight_, i);
                changedTop_ = std::min(changedTop_, j);
                changedBottom_ = std::max(changedBottom_, j);
            }
        }
    }

    bool dashOn(int step) const;

    QImage image_;
    std::vector<quint16> owner_;
    uchar* rows_ = nullptr;
    qsizetype stride_ = 0;
    int width_ = 0;
    int height_ = 0;
    quint16 curveRank_ = 0;
    quint32 pixel_ = 0;
    bool drawing_ = false;
    bool solid_ = true;
    bool checkOwner_ = true;
    // The bounds of the pixels changed since takeChanged(); left past right while there is none.
    int changedLeft_ = std::numeric_limits<int>::max();
    int changedRight_ = -1;
    int changedTop_ = std::numeric_limits<int>::max();
    int changedBottom_ = -1;
    // On and off runs in pixels of the pen's dash pattern; empty for a solid line.
    std::vector<int> dashes_;
    int dashPeriod_ = 0;
};
