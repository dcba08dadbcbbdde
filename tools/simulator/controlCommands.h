#pragma once

#include "bootloader.h"
#include "instrument.h"
#include "modbusSlave.h"

#include <QString>
#include <QStringList>

// What a control command may do to the line itself.
class LinkControl {
public:
    virtual ~LinkControl() = default;
    virtual bool unplug(QString* error) = 0;
    virtual bool replug(QString* error) = 0;
    virtual void quit() = 0;
};

// The line protocol a test drives the simulated unit with; see usageText() for the commands.
class ControlInterpreter {
public:
    ControlInterpreter(Instrument& instrument, ModbusSlave& slave, Bootloader& bootloader,
                       LinkControl& link)
        : instrument_(instrument), slave_(slave), bootloader_(bootloader), link_(link)
    {
    }

    // The reply lines of one command, without the closing "end"; a failure is one line
    // "error: ...".
    QStringList execute(const QString& line, Instrument::Clock::time_point now);

private:
    Instrument& instrument_;
    ModbusSlave& slave_;
    Bootloader& bootloader_;
    LinkControl& link_;
};
