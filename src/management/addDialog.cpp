#include "management/addDialog.h"

#include "app/mainwindow.h"
#include "link/autodetectThread.h"
#include "link/serialLine.h"
#include "management/connectRules.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QToolTip>

namespace adddialog {

namespace {
// Room for "/dev/ttyUSB10" and a little more; the dialog keeps its size for longer names.
constexpr int kPortChars = 18;
} // namespace

QLabel* text(const QString& text, int sizePx, int weight, const QString& colour)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("QLabel { font-family: %1; font-size: %2px; "
                                        "font-weight: %3; color: %4; border: none; "
                                        "background-color: white; }")
                             .arg(QLatin1String(kit::fontFamily))
                             .arg(sizePx)
                             .arg(weight)
                             .arg(colour));
    return label;
}

MyQComboBox* choiceList(const QStringList& items)
{
    auto* list = new MyQComboBox;
    list->addItems(items);
    for (int i = 0; i < list->count(); ++i)
        list->setItemData(i, Qt::AlignCenter, Qt::TextAlignmentRole);
    list->setMinimumWidth(220);
    list->setMinimumHeight(32);
    return list;
}

QStringList portChoices()
{
    return QStringList{kSelectPort} + availablePortNames();
}

MyQComboBox* portList()
{
    MyQComboBox* list = choiceList(portChoices());
    list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    list->setMinimumContentsLength(kPortChars);
    list->view()->setMinimumWidth(list->view()->sizeHintForColumn(0) + 24);
    return list;
}

void answerTo(MainWindow& window, autodetectThread* probe, const QStringList& ports, int pass)
{
    QObject::connect(probe, &autodetectThread::notBusy, probe, [&window, probe, ports, pass] {
        if (pass != window.autodetectPass)
            return;
        window.autoDetectResult(probe->comport, ports, probe->serialNo, probe->firmwareVersion,
                                probe->sensorModel, probe->errorFlag, probe->detailedResponse);
    });
}

void armAbortTimer(MainWindow& window)
{
    QTimer* timer = window.abortAutodetectTimer;
    if (!timer)
        return;
    QObject::connect(timer, &QTimer::timeout, &window, &MainWindow::abortAutodetect,
                     Qt::UniqueConnection);
    timer->setSingleShot(true);
    timer->start(kAbortAutodetectMs);
}

void clearCard(MainWindow& window, int card)
{
    MainWindow::ResultCardWidgets& c = window.autodetectCards[size_t(card - 1)];
    for (QLabel* value : {c.model_LE.data(), c.SN_LE.data(), c.FV_LE.data(), c.comport_LE.data()})
        if (value)
            value->clear();
    if (c.Img)
        c.Img->setPixmap(QPixmap(kit::imagePath(QStringLiteral("blank.png"))));
    c.instrument.reset();
}

bool cardFilled(const MainWindow& window, int card)
{
    return window.autodetectCards[size_t(card - 1)].instrument.has_value();
}

} // namespace adddialog

cardValueLabel::cardValueLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setStyleSheet(QStringLiteral("QLabel { font-family: %1; font-size: 14px; font-weight: 400; "
                                 "color: black; border: none; background-color: white; }")
                      .arg(QLatin1String(kit::fontFamily)));
}

QSize cardValueLabel::sizeHint() const
{
    const QSize whole = QLabel::sizeHint();
    return {qMin(whole.width(), kMaxWidth), whole.height()};
}

QSize cardValueLabel::minimumSizeHint() const
{
    return {qMin(QLabel::minimumSizeHint().width(), kMaxWidth), QLabel::minimumSizeHint().height()};
}

void cardValueLabel::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QRect area = contentsRect();
    painter.drawText(area, int(alignment()),
                     fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
}

bool cardValueLabel::event(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QLabel::event(event);
    // Only a value that does not fit needs its whole text shown.
    if (fontMetrics().horizontalAdvance(text()) > contentsRect().width())
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text(), this);
    else
        QToolTip::hideText();
    return true;
}

void windowResultCards::setResultsIndexSelected(int instIndex)
{
    window_.resultsIndexSelected = instIndex;
}

QWidget* windowResultCards::resultCardInner(int instIndex) const
{
    if (instIndex < 1 || instIndex > kResultCards)
        return nullptr;
    return window_.autodetectCards[size_t(instIndex - 1)].widget_inner;
}
