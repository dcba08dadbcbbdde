#pragma once

#include "app/customWidgets.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QString>

// The popup as it shows over its veil, laid out at its own size. With TESSEL_SCREENSHOTS set the
// picture is kept there, to look at.
inline QImage shot(popupWindow& dialog, const QString& name)
{
    dialog.adjustSize();
    dialog.show();
    QCoreApplication::processEvents();
    const QImage image = dialog.grab().toImage();
    const QString folder = qEnvironmentVariable("TESSEL_SCREENSHOTS");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        image.save(folder + u'/' + name + QStringLiteral(".png"));
    }
    return image;
}
