#pragma once

#include "station/extension.h"

namespace publishing {

// Every logged sample to the station network's broker, through the record's journal, with what
// the checks before it found; the broker is the record's, set in the PUBLISHING section of its
// settings page.
class PublishingExtension : public station::Extension {
public:
    void recordLoaded(QORD& record, const QMap<QString, QString>& file) override;
    QString settingsTitle() const override;
    QWidget* buildSettings(QORD& record, QWidget* parent) override;
    void sampleLogged(const station::LoggedSample& sample) override;
    QJsonObject statusFields(const QORD& record) const override;
    void recordRemoved(QORD& record) override;
};

} // namespace publishing
