#pragma once

#include "link/QORD_Dicts.h"
#include "link/serialLine.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <utility>

enum class SimModel { VQ27, VQ38 };

// The model code each kind of unit reports in register 2.
constexpr quint16 kModelCodeVQ27 = 3;
constexpr quint16 kModelCodeVQ38 = 9002;

// What the unit answers on after a power cycle, whatever it is configured for: the settings
// every listening master starts with.
inline constexpr LineSettings kListenLine{19200, Parity::Even, StopBits::One, 1};

// Where the unit stands unless told otherwise, in degrees (north and east positive).
inline constexpr double kStationLatitude = 46.95;
inline constexpr double kStationLongitude = 7.45;

struct InstrumentSetup {
    SimModel model = SimModel::VQ27;
    quint16 serialNo = 1234;
    quint16 firmwareVersion = 105;
    LineSettings line;
    double latitude = kStationLatitude;
    double longitude = kStationLongitude;
};

// The unit behind the line: its register image, the sky it measures, and what it does with the
// registers a master writes. It never touches a port, so every rule here runs without one; the
// caller hands in the monotonic time of each event.
class Instrument {
public:
    using Clock = std::chrono::steady_clock;

    // A power-cycled unit listens on the fixed settings this long before it takes its own.
    static constexpr auto kListenWindow = std::chrono::seconds(10);

    // utcAtStartMs: the simulated clock's reading at `start`, in milliseconds since 1970.
    Instrument(const InstrumentSetup& setup, Clock::time_point start, qint64 utcAtStartMs);

    const RegisterMap& map() const { return *map_; }
    SimModel model() const { return model_; }

    // The settings it answers on now: the listen settings within a power cycle's window,
    // otherwise the ones last committed.
    LineSettings activeLine(Clock::time_point now) const;
    // The settings its communication registers hold.
    LineSettings configuredLine() const;
    // Makes the configured settings the active ones; called once the reply to a request has
    // gone out, so that a change never cuts off the acknowledgement of the write that made it.
    void commitLine() { committedLine_ = configuredLine(); }
    void powerCycle(Clock::time_point now);

    // Modbus access; 0 or an exception code.
    quint8 read(int start, int count, Clock::time_point now, QList<quint16>* words);
    quint8 write(int start, const QList<quint16>& words, Clock::time_point now);

    // Control access, registers in their raw form (see rawText).
    bool set(const QString& name, const QString& value, Clock::time_point now, QString* error);
    std::optional<QString> get(const QString& name, Clock::time_point now);
    QStringList dump(Clock::time_point now);
    // One "NAME VALUE" per map row written, in the order received.
    const QStringList& writes() const { return writes_; }
    void clearWrites() { writes_.clear(); }
    void setFrozen(bool frozen, Clock::time_point now);
    bool bootloaderRequested() const { return bootloaderRequested_; }
    // True once after resetAll 2 and update 1: the unit is to start its bootloader.
    bool takeBootloaderRequest() { return std::exchange(bootloaderRequested_, false); }

    // Simulated UTC, in milliseconds since 1970.
    qint64 utcMs(Clock::time_point now) const;
    // The image as the registers stand now, evolving values brought up to date.
    QList<quint16> image(Clock::time_point now);

private:
    struct SimClock {
        qint64 utcMs = 0;
        Clock::time_point anchor{};
        qint64 at(Clock::time_point now) const;
    };

    const RegisterRow* rowStartingAt(int address) const;
    const RegisterRow* rowCovering(int address) const;
    QString rawText(const RegisterRow& row, const QList<quint16>& words) const;
    QList<quint16> rowWords(const RegisterRow& row) const;
    bool acceptable(const RegisterRow& row, const QList<quint16>& words) const;
    void applyWrite(const RegisterRow& row, const QList<quint16>& words, Clock::time_point now);
    void applyUpdate(Clock::time_point now);
    void setMode(quint16 mode);
    void factoryReset(Clock::time_point now);
    void setManualClock(Clock::time_point now);
    SimClock& activeClock();
    const SimClock& activeClock() const;
    Clock::time_point clockNow(Clock::time_point now) const { return frozen_ ? frozenAt_ : now; }

    quint16 word(const QString& name) const;
    void setWord(const QString& name, quint16 value);
    // Evolving values: skipped for a row a test has set, and for rows the model lacks.
    void putMeasured(const QString& name, double value);
    void putMeasuredWord(const QString& name, quint32 value);
    void refresh(Clock::time_point now);
    void refreshBand(qint64 second, double elevation, double azimuth);

    SimModel model_;
    double siteLatitude_;
    double siteLongitude_;
    const RegisterMap* map_;
    QList<quint16> image_;
    // Written values the unit takes only on (update, 1), by address.
    QMap<int, quint16> staged_;
    QSet<QString> pinned_;
    QStringList writes_;
    LineSettings committedLine_;
    std::optional<Clock::time_point> listenUntil_;

    SimClock gpsClock_;
    SimClock manualClock_;
    bool frozen_ = false;
    Clock::time_point frozenAt_{};

    bool workModePending_ = false;
    quint16 modeBeforeCalibration_ = 1;
    quint16 manualAngleTenths_ = 900;
    bool bootloaderRequested_ = false;
    qint64 daylightDay_ = -1;
    qint64 sunrise_ = 0;
    qint64 sunset_ = 0;
};
