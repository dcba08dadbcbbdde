#pragma once

#include "support/files.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

// A backup file with some of its fields changed, as a hand or a damaged disk would leave it; a
// null value removes the setting. `top` sets fields beside the settings.
inline void editBackup(const QString& path, const QJsonObject& settings,
                       const QJsonObject& top = {})
{
    QJsonObject root = QJsonDocument::fromJson(readBytes(path)).object();
    QJsonObject s = root.value("settings").toObject();
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        if (it.value().isNull())
            s.remove(it.key());
        else
            s.insert(it.key(), it.value());
    }
    root.insert("settings", s);
    for (auto it = top.begin(); it != top.end(); ++it)
        root.insert(it.key(), it.value());
    QVERIFY(writeFile(path, QJsonDocument(root).toJson()));
}
