#pragma once

#include <QPixmap>
#include <QPointer>
#include <QStackedWidget>
#include <QTimeLine>

// The snapshot of the page that was shown, fading out over the page that replaces it.
class FaderWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 333;

    FaderWidget(QWidget* oldWidget, QWidget* newWidget);

    qreal opacity() const { return currentOpacity_; }
    QTimeLine* timeLine() const { return timeLine_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap snapshot_;
    qreal currentOpacity_ = 1.0;
    QTimeLine* timeLine_;
};

// A page stack without margins that cross-fades on every switch, also when the page shown is
// chosen again.
// setCurrentIndex hides QStackedWidget's; switch pages through the stack class (or a selector),
// not through a QStackedWidget pointer, or the fade is skipped.
class fadingStackedWidget : public QStackedWidget {
    Q_OBJECT
public:
    explicit fadingStackedWidget(QWidget* parent = nullptr);

    // The fader of the last switch; the next switch releases it.
    QPointer<FaderWidget> fader_widget;

public slots:
    void setCurrentIndex(int index);
};

class initStackedWidget : public fadingStackedWidget {
    Q_OBJECT
public:
    using fadingStackedWidget::fadingStackedWidget;
public slots:
    void setLogin() { setCurrentIndex(0); }
};

class mainStackedWidget : public fadingStackedWidget {
    Q_OBJECT
public:
    using fadingStackedWidget::fadingStackedWidget;

    // Pages added so far; the main window counts them as it adds instrument pages.
    int numberOfWidgets = 0;

public slots:
    void setHomePage() { setCurrentIndex(0); }
    void setInst1Page() { setCurrentIndex(1); }
    void setInst2Page() { setCurrentIndex(2); }
};

class newInstStackedWidget : public fadingStackedWidget {
    Q_OBJECT
public:
    using fadingStackedWidget::fadingStackedWidget;
public slots:
    void setInitialScreen() { setCurrentIndex(0); }
    void unplugReplugScreen() { setCurrentIndex(1); }
    void setManualAddScreen() { setCurrentIndex(2); }
    void setAutodetectScreen() { setCurrentIndex(3); }
    void noInstrumentsDetectedScreen() { setCurrentIndex(4); }
    void setDetectingScreen() { setCurrentIndex(5); }
};

class autodetectResultsWidget : public fadingStackedWidget {
    Q_OBJECT
public:
    using fadingStackedWidget::fadingStackedWidget;
public slots:
    void setScreen1() { setCurrentIndex(0); }
    void setScreen2() { setCurrentIndex(1); }
};

class installationGuide : public fadingStackedWidget {
    Q_OBJECT
public:
    using fadingStackedWidget::fadingStackedWidget;
public slots:
    void setup() { setCurrentIndex(0); }
    void loading() { setCurrentIndex(1); }
    void step1() { setCurrentIndex(2); }
    void step2() { setCurrentIndex(3); }
    void step3() { setCurrentIndex(4); }
};

class calibrationGuide : public fadingStackedWidget {
    Q_OBJECT
public:
    using fadingStackedWidget::fadingStackedWidget;
public slots:
    void proceedScreen() { setCurrentIndex(0); }
    void boltsScreen() { setCurrentIndex(1); }
    void alignment() { setCurrentIndex(2); }
    void finished() { setCurrentIndex(3); }
};
