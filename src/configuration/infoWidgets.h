#pragma once

#include <QLabel>
#include <QList>
#include <QStringList>
#include <QWidget>

// One line of an info panel's text. Plain text, so the leading blanks that indent a wrapped line
// stay as typed.
class infoWgt_Label : public QLabel {
    Q_OBJECT
public:
    static constexpr int kLineHeight = 20;
    explicit infoWgt_Label(const QString& text, QWidget* parent = nullptr);
};

// The white card both panels are drawn on. The card keeps a margin free around itself inside the
// panel, so its drop shadow is not cut off by the panel's edge.
class infoPanelCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShadowRoom = 20;
    static constexpr int kTextPadding = 30;
    explicit infoPanelCard(QWidget* parent = nullptr);

    QWidget* inner = nullptr;
    QList<infoWgt_Label*> lines;

protected:
    QWidget* addTextColumn(const QStringList& texts);
};

// What the three measurement modes do.
class modeInfo : public infoPanelCard {
    Q_OBJECT
public:
    explicit modeInfo(QWidget* parent = nullptr);
    static const QStringList& texts();
};

// Why the band angle offset exists and which values it takes, beside a drawing of the band.
class edgeAngleInfo : public infoPanelCard {
    Q_OBJECT
public:
    static constexpr int kPictureHeight = 150;
    explicit edgeAngleInfo(QWidget* parent = nullptr);
    static const QStringList& texts();

    QLabel* picture = nullptr;
};
