#pragma once

#include "link/QORD_Dicts.h"
#include "link/serialLine.h"

#include <QString>
#include <QThread>

// The firmware worker of one instrument record: one run puts the unit into its bootloader over
// Modbus, then erases the application flash, writes the image in chunks and restarts the unit
// through the bootloader's packet protocol. Every step is reported through progressSignal; the
// slot reads errorFlag and message. The GUI sets the fields only while no run is under way.
class firmwareUpdateThread : public QThread {
    Q_OBJECT
public:
    // Update-mode attempts before the run gives up on the instrument.
    static constexpr int kUpdateModeTries = 3;
    // resetAll 2 then update 1 puts the unit into its bootloader.
    static constexpr int kResetAllBootloader = 2;
    // The unit restarts into its bootloader after the update-mode writes; it listens after this.
    static constexpr int kBootloaderStartMs = 1000;
    // Pause before pending input is discarded after a command's answer, so that a stray late
    // byte goes with it, and before the port closes after the reset, so that the packet is out:
    // a few characters' time at 115200 baud, with room for the host's latency.
    static constexpr int kSettleMs = 20;

    explicit firmwareUpdateThread(QObject* parent = nullptr);
    ~firmwareUpdateThread() override;

    QString comport;
    int node = 1;
    int baudrate = 19200;
    Parity parity = Parity::Even;
    StopBits stopbits = StopBits::One;
    RegisterMap* registerDict = nullptr;
    QString updateFile;
    // The unit waits in its bootloader already (an update cut off after the erase): the run
    // talks to the bootloader at once, without the Modbus step that unit cannot answer.
    bool recover = false;
    bool errorFlag = false;
    QString message;

    static quint32 get_crc(const QByteArray& buff, qsizetype length);
    // Byte `index` (1 = least significant) of a 32-bit word; the third argument has no effect.
    static quint8 word_to_byte(quint32 addr, int index, bool lowerfirst);

signals:
    void progressSignal();

protected:
    void run() override;

private:
    void flash();
    void report(const QString& text);
    bool enterUpdateMode();
};

// Why a firmware update is refused on a network link (a tcp:// or modbus-tcp:// comport).
QString networkFlashRefusal(const QString& comport);
