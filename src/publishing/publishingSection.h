#pragma once

#include "app/customWidgets.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

class QORD;

namespace publishing {

// The PUBLISHING section of an instrument's settings page: the station network's MQTT broker
// on the left, the publisher's state on the right.
class PublishingSection : public QWidget {
    Q_OBJECT
public:
    PublishingSection(QORD& record, QWidget* parent = nullptr);

    QCheckBox* publishEnabled_CB = nullptr;
    QLineEdit* publishHost_LE = nullptr;
    QLineEdit* publishPort_LE = nullptr;
    QCheckBox* publishTls_CB = nullptr;
    QLineEdit* publishCaFile_LE = nullptr;
    QLineEdit* publishUser_LE = nullptr;
    QLineEdit* publishPassword_LE = nullptr; // empty on save: the stored password stays
    QLineEdit* publishPrefix_LE = nullptr;
    greenButton* publishSave_Btn = nullptr;
    readingLabel* publishState_Lbl = nullptr;
    readingLabel* publishQueue_Lbl = nullptr;
    QLabel* publishError_Lbl = nullptr;

    // Takes the fields into the record, saves it and restarts publishing; false (with the reason
    // in the section) when a field is wrong.
    bool savePublishing();
    // Connection state, queue length and last error of the record's publisher.
    void showPublishingState();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QORD* record_;
    QTimer* refresh_ = nullptr;
};

} // namespace publishing
