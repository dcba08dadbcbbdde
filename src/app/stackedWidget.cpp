#include "app/stackedWidget.h"

#include <QPainter>

FaderWidget::FaderWidget(QWidget* oldWidget, QWidget* newWidget)
    : QWidget(newWidget), timeLine_(new QTimeLine(kFadeMs, this))
{
    resize(newWidget->size());
    // The snapshot is taken before the fader is shown, so that a page faded into itself does not
    // draw the fader into its own snapshot.
    const qreal ratio = newWidget->devicePixelRatioF();
    snapshot_ = QPixmap(newWidget->size() * ratio);
    snapshot_.setDevicePixelRatio(ratio);
    snapshot_.fill(Qt::transparent);
    oldWidget->render(&snapshot_, QPoint(), QRegion(),
                      QWidget::DrawWindowBackground | QWidget::DrawChildren);
    currentOpacity_ = 1.0;

    connect(timeLine_, &QTimeLine::valueChanged, this, [this](qreal value) {
        currentOpacity_ = 1.0 - value;
        repaint();
    });
    // The snapshot is a whole page's pixels; the fader stays until the next switch, the
    // snapshot need not.
    connect(timeLine_, &QTimeLine::finished, this, [this] {
        close();
        snapshot_ = QPixmap();
    });
    raise();
    show();
    timeLine_->start();
}

void FaderWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setOpacity(currentOpacity_);
    painter.drawPixmap(0, 0, snapshot_);
}

fadingStackedWidget::fadingStackedWidget(QWidget* parent) : QStackedWidget(parent)
{
    setContentsMargins(0, 0, 0, 0);
}

void fadingStackedWidget::setCurrentIndex(int index)
{
    QWidget* shown = currentWidget();
    QWidget* next = widget(index);
    if (shown && next) {
        // A page not shown yet still has its old size; it gets the place of the page it replaces
        // now, so that the fader covers it whole.
        if (next != shown)
            next->setGeometry(shown->geometry());
        delete fader_widget;
        fader_widget = new FaderWidget(shown, next);
    }
    QStackedWidget::setCurrentIndex(index);
}
