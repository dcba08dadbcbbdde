#pragma once

// Driving the modal popups of the main window from a test: a popup's exec() blocks the caller,
// so the test's steps run inside the popup's own event loop, started once the popup shows.

#include "app/customWidgets.h"
#include "app/mainwindow.h"
#include "app/stackedWidget.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

namespace drive {

constexpr int kPollMs = 10;

// Runs `steps` once `slot` holds a visible popup. Whatever the steps leave open is closed
// afterwards (also when a check failed and returned early), so the modal call returns and the
// test goes on. `done` becomes true when the steps have run.
inline void whenOpen(QPointer<popupWindow>& slot, bool& done, std::function<void()> steps,
                     std::function<void()> closeIt)
{
    auto* poll = new QTimer(qApp);
    poll->setInterval(kPollMs);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, &slot, &done, steps, closeIt] {
        if (!slot || !slot->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        steps();
        done = true;
        if (slot && slot->isVisible())
            closeIt();
    });
    poll->start();
}

// The add dialog's steps; Close ends it when the steps leave it open.
inline void whenAddDialogOpen(MainWindow& w, bool& done, std::function<void()> steps)
{
    whenOpen(w.addInstrument_Window, done, std::move(steps), [&w] { w.cancelNewInstrument(); });
}

// A closed popup goes when its loop has ended; until then it is only hidden.
inline bool closed(const QPointer<popupWindow>& slot)
{
    return !slot || !slot->isVisible();
}

inline int screen(const MainWindow& w)
{
    return w.newInstPopupLayout ? w.newInstPopupLayout->currentIndex() : -1;
}

// The visible push button of the widget's tree with this text.
inline QPushButton* buttonNamed(QWidget* top, const QString& text)
{
    if (!top)
        return nullptr;
    const auto buttons = top->findChildren<QPushButton*>();
    for (QPushButton* b : buttons)
        if (b->text() == text && b->isVisible())
            return b;
    return nullptr;
}

inline bool click(QWidget* top, const QString& text)
{
    QPushButton* b = buttonNamed(top, text);
    if (!b)
        return false;
    QTest::mouseClick(b, Qt::LeftButton);
    return true;
}

inline bool clickNamed(QWidget* top, const QString& objectName)
{
    auto* b = top ? top->findChild<QAbstractButton*>(objectName) : nullptr;
    if (!b)
        return false;
    QTest::mouseClick(b, Qt::LeftButton);
    return true;
}

// With TESSEL_SCREENSHOTS set, the popup as it shows now is kept there to look at.
inline void shot(QWidget* popup, const QString& name)
{
    const QString folder = qEnvironmentVariable("TESSEL_SCREENSHOTS");
    if (folder.isEmpty() || !popup)
        return;
    QDir().mkpath(folder);
    QTest::qWait(400); // the page switch's fade has run out
    popup->grab().save(folder + u'/' + name + QStringLiteral(".png"));
}

} // namespace drive
