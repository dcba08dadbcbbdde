#pragma once

#include "app/customWidgets.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPainter>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>

// Helpers of the widget tests: modal popups, pictures on labels, list choices, screenshots.

// Runs `step` once the event loop of the next modal popup is running.
inline void whenModal(std::function<void()> step)
{
    QTimer::singleShot(0, qApp, std::move(step));
}

// Runs `step` on the next popup that shows modally, also one that a timer or a worker's report
// opens later (whenModal serves a popup the test itself opens next). Looking stops when the step
// has run, after timeoutMs, or when context goes, so a popup that never came is not taken for
// a later one.
inline void whenPopupShows(QObject* context, std::function<void(popupWindow&)> step,
                           int timeoutMs = 60000)
{
    auto* timer = new QTimer(context);
    timer->setInterval(10);
    const QDeadlineTimer deadline(timeoutMs);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, deadline, step = std::move(step)] {
        auto* dialog = qobject_cast<popupWindow*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible()) {
            timer->stop();
            timer->deleteLater();
            step(*dialog);
        } else if (deadline.hasExpired()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// Whether the label shows the installed picture of that name.
inline bool showsPicture(const QLabel* label, const QString& picture)
{
    return label && label->pixmap().toImage() == QPixmap(kit::imagePath(picture)).toImage();
}

inline void selectItem(QComboBox* list, const QString& text)
{
    const int at = list->findText(text);
    QVERIFY2(at >= 0, qPrintable(text));
    list->setCurrentIndex(at);
}

// With TESSEL_SCREENSHOTS set, the widget's picture is kept there as NAME.png, to look at.
inline void saveShot(QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("TESSEL_SCREENSHOTS");
    if (folder.isEmpty() || !widget)
        return;
    QDir().mkpath(folder);
    widget->grab().save(folder + u'/' + name + QStringLiteral(".png"));
}

// The popup as it shows over its veil, laid out at its own size; kept like saveShot.
inline QImage shot(popupWindow& dialog, const QString& name)
{
    dialog.adjustSize();
    dialog.show();
    QCoreApplication::processEvents();
    const QImage image = dialog.grab().toImage();
    saveShot(&dialog, name);
    return image;
}

// With TESSEL_SCREENSHOTS set: the window with the popup over its veil, as the screen shows them
// (the popup centred, as the kit places it).
inline void saveScreenShot(QWidget* window, popupWindow& dialog, const QString& name)
{
    if (qEnvironmentVariable("TESSEL_SCREENSHOTS").isEmpty() || !window)
        return;
    dialog.adjustSize();
    QCoreApplication::processEvents(); // the popup's style is applied on the way
    QImage screen = window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage popup = dialog.grab().toImage();
    {
        QPainter painter(&screen);
        painter.setOpacity(0.6);
        painter.fillRect(screen.rect(), QColor(0x8C, 0xBF, 0xD6));
        painter.setOpacity(1.0);
        painter.drawImage((screen.width() - popup.width()) / 2,
                          (screen.height() - popup.height()) / 2, popup);
    }
    const QString folder = qEnvironmentVariable("TESSEL_SCREENSHOTS");
    QDir().mkpath(folder);
    screen.save(folder + u'/' + name + QStringLiteral(".png"));
}

// Catches what the desktop is asked to open, instead of starting a file manager.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};
