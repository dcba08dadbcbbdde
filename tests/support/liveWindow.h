#pragma once

#include "app/mainwindow.h"
#include "configuration/instrumentSettings.h"
#include "link/commands_QORD.h"
#include "records/QORD_Class.h"
#include "support/savedInstruments.h"
#include "support/simProcess.h"
#include "support/testHome.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSize>
#include <QTest>
#include <memory>

// Tests that drive the real main window against a simulator: one saved instrument on the
// simulator's port, the main screen built and the instrument's page shown, or the dashboard
// as CONNECT leaves it.
class liveWindowFixture {
public:
    // homeBelow: the program folder that far down in the temporary folder (downloads land in
    // the folder above it).
    explicit liveWindowFixture(const QString& homeBelow = {}) : home_(homeBelow) {}

protected:
    // A first poll after start-up, the port's lock and the simulator's start included.
    static constexpr int kConnectMs = 15000;

    bool startSim(SimProcess::Options options = {})
    {
        sim_ = std::make_unique<SimProcess>(options);
        if (!sim_->start()) {
            qWarning("%s", qPrintable(sim_->error()));
            return false;
        }
        // The simulated port is listed as a station's ports are.
        qputenv("TESSEL_EXTRA_PORTS", sim_->link().toUtf8());
        return true;
    }

    // The record saved on the simulator's port; with no simulator, on the port it names.
    bool saveRecord(const saved::Record& r)
    {
        record_ = r;
        if (sim_)
            record_.comport = sim_->link();
        return saved::writeInstruments(home_, {record_});
    }

    // The window on the saved record, on the instrument's page.
    bool openWindow(const saved::Record& r, QSize screen = QSize(1920, 1080))
    {
        if (!saveRecord(r))
            return false;
        screen_ = screen;
        onPage_ = true;
        return startWindow();
    }

    // The window on what saveRecord left, started as a user starts it: shown, CONNECT pressed,
    // the dashboard in view.
    bool connectWindow()
    {
        onPage_ = false;
        return startWindow();
    }

    // The program started again on the folder the window before it left, as after a crash.
    bool reopenWindow()
    {
        record = nullptr;
        page = nullptr;
        worker = nullptr;
        w_.reset();
        return startWindow();
    }

    // The page shows a poll of the instrument, not a change under way.
    bool connected()
    {
        return QTest::qWaitFor(
            [&] {
                return page->CommStatus_LE->text() == u"Connected" &&
                       !page->MODBUSReading_Lbl->text().isEmpty() &&
                       page->MODBUSReading_Lbl->text() != u"Updating...";
            },
            kConnectMs);
    }

    // Between test functions: the window first, as its worker may be polling the simulator.
    void closeLive()
    {
        w_.reset();
        sim_.reset();
    }

private:
    bool startWindow()
    {
        w_ = std::make_unique<MainWindow>(screen_.width(), screen_.height());
        if (w_->arrayOfInstruments.empty())
            return false;
        record = w_->arrayOfInstruments.front().get();
        page = w_->arrayOfInstPages.value(0);
        worker = record->commThread.get();
        // Made when the instrument was registered.
        QDir().mkpath(record->instrumentDataFolder());
        if (!onPage_) {
            w_->resize(screen_);
            w_->show();
            QTest::mouseClick(w_->connect_Btn, Qt::LeftButton);
            return page != nullptr && w_->stack2 != nullptr;
        }
        w_->mainScreenInit();
        w_->show();
        w_->instPageInit(1);
        return page != nullptr;
    }

protected:
    TestHome home_;
    std::unique_ptr<SimProcess> sim_;
    std::unique_ptr<MainWindow> w_;
    QSize screen_{1920, 1080};
    bool onPage_ = true; // the instrument's page, or the dashboard CONNECT shows
    saved::Record record_;
    QORD* record = nullptr;
    instrumentPage* page = nullptr;
    commThread* worker = nullptr;
};
