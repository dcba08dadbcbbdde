#pragma once

#include "link/serialLine.h"

#include <QThread>

#include <atomic>

// The identity probe: reads firmware version, serial number and model code from one port.
// The line settings (node, baudrate, parity, stopbits) are the inputs it talks with.
class autodetectThread : public QThread, public LineSettings {
    Q_OBJECT
public:
    explicit autodetectThread(QObject* parent = nullptr);
    ~autodetectThread() override;

    QString comport = QStringLiteral("None");

    QString firmwareVersion;
    QString serialNo;
    QString sensorModel;
    bool errorFlag = false;
    QString detailedResponse;
    QString latestError;
    std::atomic<bool> exitFlag{false};

    // Silences the success signal of the run under way; a failure still signals.
    void stop() { exitFlag = true; }

signals:
    void notBusy();

protected:
    void run() override;
};

// The settings probe: the identity plus the node, parity/stop-bit code and baud rate the
// instrument is configured for, read at the listen settings after a power cycle.
class listenThread : public QThread, public LineSettings {
    Q_OBJECT
public:
    explicit listenThread(QObject* parent = nullptr);
    ~listenThread() override;

    QString comport = QStringLiteral("None");

    QString modelResponse;
    QString firmwareVersion;
    QString serialNumber;
    QString nodeResponse;
    QString paritySB;
    QString baudrateResponse;
    bool errorFlag = false;
    QString detailedResponse;
    // Set once by stop and never cleared by a run: a stopped listen stays silent.
    std::atomic<bool> exitFlag{false};

    void stop() { exitFlag = true; }

signals:
    void notBusy();

protected:
    void run() override;
};
