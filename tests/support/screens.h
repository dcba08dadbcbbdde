#pragma once

#include "app/customWidgets.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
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

// Catches what the desktop is asked to open, instead of starting a file manager.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};
