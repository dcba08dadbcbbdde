#pragma once

#include "link/serialLine.h"

#include <QThread>

#include <atomic>

// What both probes share: the port and line settings they talk with, the outcome fields the
// GUI reads in the slot of notBusy, and the stop that silences them.
class probeThread : public QThread, public LineSettings {
    Q_OBJECT
public:
    using QThread::QThread;

    QString comport = QStringLiteral("None");
    bool errorFlag = false;
    QString detailedResponse;
    // The last run failed because the system refused this user the port (deniedByPermissions).
    bool permissionDenied = false;
    // The identity probe clears it at the start of each run, so stop silences only the success
    // signal of the run under way; the listen never clears it, so a stopped listen stays silent.
    std::atomic<bool> exitFlag{false};

    void stop() { exitFlag = true; }

signals:
    void notBusy();
};

// The identity probe: reads firmware version, serial number and model code from one port.
class autodetectThread : public probeThread {
    Q_OBJECT
public:
    explicit autodetectThread(QObject* parent = nullptr);
    ~autodetectThread() override;

    QString firmwareVersion;
    QString serialNo;
    QString sensorModel;
    QString latestError;

protected:
    void run() override;
};

// The settings probe: the identity plus the node, parity/stop-bit code and baud rate the
// instrument is configured for, read at the listen settings after a power cycle.
class listenThread : public probeThread {
    Q_OBJECT
public:
    explicit listenThread(QObject* parent = nullptr);
    ~listenThread() override;

    QString modelResponse;
    QString firmwareVersion;
    QString serialNumber;
    QString nodeResponse;
    QString paritySB;
    QString baudrateResponse;

protected:
    void run() override;
};
