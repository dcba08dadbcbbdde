#include "graphs/graphRaster.h"

#include <algorithm>
#include <cmath>
#include <limits>

void CurveRaster::reset(QSize size, double devicePixelRatio)
{
    size = size.expandedTo(QSize(0, 0));
    if (image_.size() != size)
        image_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(devicePixelRatio);
    image_.fill(Qt::transparent);
    width_ = image_.isNull() ? 0 : size.width();
    height_ = image_.isNull() ? 0 : size.height();
    owner_.assign(std::size_t(width_) * std::size_t(height_), 0);
    rows_ = image_.isNull() ? nullptr : image_.bits();
    stride_ = image_.bytesPerLine();
    takeChanged();
}

QRect CurveRaster::takeChanged()
{
    const QRect changed =
        changedRight_ < changedLeft_
            ? QRect()
            : QRect(QPoint(changedLeft_, changedTop_), QPoint(changedRight_, changedBottom_));
    changedLeft_ = std::numeric_limits<int>::max();
    changedRight_ = -1;
    changedTop_ = std::numeric_limits<int>::max();
    changedBottom_ = -1;
    return changed;
}

void CurveRaster::setPen(int curve, const QColor& color, Qt::PenStyle style)
{
    curveRank_ = quint16(std::clamp(curve + 1, 1, int(std::numeric_limits<quint16>::max())));
    pixel_ = qPremultiply(color.rgba());
    drawing_ = style != Qt::NoPen && color.alpha() > 0 && rows_;
    // The patterns a cosmetic one-pixel pen draws with.
    switch (style) {
    case Qt::DashLine:
        dashes_ = {4, 2};
        break;
    case Qt::DotLine:
        dashes_ = {1, 2};
        break;
    case Qt::DashDotLine:
        dashes_ = {4, 2, 1, 2};
        break;
    case Qt::DashDotDotLine:
        dashes_ = {4, 2, 1, 2, 1, 2};
        break;
    default:
        dashes_.clear();
        break;
    }
    solid_ = dashes_.empty();
    dashPeriod_ = 0;
    for (int d : dashes_)
        dashPeriod_ += d;
}

bool CurveRaster::dashOn(int step) const
{
    if (dashes_.empty())
        return true;
    // With {4, 2} the period is 6: step 10 gives 4, past the first run, then 0 in the second, so
    // off.
    int at = step % dashPeriod_;
    for (std::size_t k = 0; k < dashes_.size(); ++k) {
        if (at < dashes_[k])
            return k % 2 == 0;
        at -= dashes_[k];
    }
    return true;
}

void CurveRaster::longLine(double x0, double y0, double x1, double y1)
{
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return;
    if (std::fabs(x1 - x0) >= std::fabs(y1 - y0))
        steps<true>(x0, y0, x1, y1);
    else
        steps<false>(y0, x0, y1, x1);
}

// One pixel per step along the longer axis a; at the two ends the end points' own pixels, in
// between the line's pixel at that step.
template <bool alongX> void CurveRaster::steps(double a0, double b0, double a1, double b1)
{
    const int limitA = alongX ? width_ : height_;
    const int limitB = alongX ? height_ : width_;
    const int start = pixelOf(a0);
    const int end = pixelOf(a1);
    // Checks only b; callers must keep a on the image.
    auto at = [&](int a, int b) {
        if (unsigned(b) < unsigned(limitB))
            alongX ? plot(a, b) : plot(b, a);
    };
    if (start == end) {
        if (unsigned(start) < unsigned(limitA)) {
            at(start, pixelOf(b0));
            at(end, pixelOf(b1));
        }
        return;
    }
    const int dir = end > start ? 1 : -1;
    // Different pixels mean a1 differs from a0, so this never divides by zero.
    const double perStep = (b1 - b0) / (a1 - a0);
    // Only the steps that fall on the image are walked, however far outside the ends lie.
    const int first = dir > 0 ? std::max(start, 0) : std::min(start, limitA - 1);
    const int last = dir > 0 ? std::min(end, limitA - 1) : std::max(end, 0);
    // A line wholly off one side: from -5 to -2, first is 0 and last -2.
    if ((last - first) * dir < 0)
        return;
    for (int a = first;; a += dir) {
        // Counted from the line's own start, so clipping does not shift the dashes.
        if (solid_ || dashOn((a - start) * dir)) {
            const double b = a == start ? b0 : (a == end ? b1 : b0 + (a - a0) * perStep);
            at(a, pixelOf(b));
        }
        if (a == last)
            break;
    }
}
