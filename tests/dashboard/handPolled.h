#pragma once

#include "app/mainwindow.h"
#include "link/QORD_Dicts.h"
#include "link/commands_QORD.h"
#include "records/QORD_Class.h"
#include "support/files.h"
#include "support/savedInstruments.h"
#include "support/testHome.h"

#include <QByteArray>
#include <QDir>
#include <QTimer>

#include <memory>

// A window on the main screen whose polls the test hands over one at a time: nothing polls on
// its own, so what the screen shows is the poll's the test made.
struct HandPolled {
    std::unique_ptr<MainWindow> w;
    QORD* record = nullptr;
    instrumentPage* page = nullptr;
    commThread* worker = nullptr;

    // `recordLines` are added to the saved record before the window reads it.
    bool open(const TestHome& home, const saved::Record& saved, const QByteArray& recordLines = {})
    {
        if (!saved::writeInstruments(home, {saved}))
            return false;
        if (!recordLines.isEmpty() && !appendFile(saved::recordPath(home, saved), recordLines))
            return false;
        w = std::make_unique<MainWindow>(1920, 1080);
        if (w->arrayOfInstruments.empty())
            return false;
        record = w->arrayOfInstruments.front().get();
        page = w->arrayOfInstPages.value(0);
        worker = record->commThread.get();
        QDir().mkpath(record->instrumentDataFolder());
        w->skipFlag = true;
        w->mainScreenInit();
        w->set_UTC_Time_Timer->stop();
        w->skipFlag = false;
        return page && w->stack2;
    }
    void poll(const ValueTable& values, bool logging = false, bool errorFlag = false)
    {
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            worker->readValuesDict.insert(it.key(), it.value());
        worker->errorFlag = errorFlag;
        worker->tries = errorFlag ? commThread::kHiddenFailures + 1 : 0;
        w->DNI_update = logging;
        w->updateDashValues(record, {}, {}, errorFlag);
    }
};
