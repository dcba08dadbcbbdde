#pragma once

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

// How the bootloader is to misbehave once the unit runs it.
struct BootFault {
    enum class Kind { None, Erase, Write, Silent };
    Kind kind = Kind::None;
    int status = 0; // status byte for Erase and Write
};

// The line protocol a test drives the simulated unit with; see usageText() for the commands.
class ControlInterpreter {
public:
    ControlInterpreter(Instrument& instrument, ModbusSlave& slave, LinkControl& link)
        : instrument_(instrument), slave_(slave), link_(link)
    {
    }

    // The reply lines of one command, without the closing "end"; a failure is one line
    // "error: ...".
    QStringList execute(const QString& line, Instrument::Clock::time_point now);
    const BootFault& bootFault() const { return bootFault_; }

private:
    Instrument& instrument_;
    ModbusSlave& slave_;
    LinkControl& link_;
    BootFault bootFault_;
};
