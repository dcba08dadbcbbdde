#include "link/autodetectThread.h"

#include "errors/errorLog.h"
#include "link/modbusMaster.h"

autodetectThread::autodetectThread(QObject* parent) : probeThread(parent) {}

autodetectThread::~autodetectThread()
{
    // Waits here, not in a base class, because run still uses the members declared in this class.
    // A stop does not interrupt a transaction, so this can block until the present one times out.
    wait();
}

void autodetectThread::run()
{
    serialNo.clear();
    firmwareVersion.clear();
    sensorModel.clear();
    exitFlag = false;

    const Failure failure = failureOf([&] {
        ModbusMaster master(comport, *this);
        firmwareVersion = QString::number(master.readRegister(0));
        serialNo = QString::number(master.readRegister(1));
        sensorModel = QString::number(master.readRegister(2));
        master.close();
    });

    permissionDenied = deniedByPermissions(failure);
    if (failure.isEmpty()) {
        errorFlag = false;
        detailedResponse.clear();
        if (!exitFlag)
            emit notBusy();
        return;
    }
    if (failure.kind != kind::SerialTimeoutException) {
        latestError = failure.text;
        // Absent and busy ports are what autodetect meets on most ports: console only.
        record(failure.text.contains(QStringLiteral("could not open")) ? Recording::ConsoleOnly
                                                                       : Recording::Logged,
               failure.text);
    }
    errorFlag = true;
    detailedResponse = QStringLiteral("Error");
    emit notBusy();
}

listenThread::listenThread(QObject* parent) : probeThread(parent) {}

listenThread::~listenThread()
{
    wait();
}

void listenThread::run()
{
    errorFlag = false;
    baudrateResponse.clear();
    nodeResponse.clear();

    const Failure failure = failureOf([&] {
        ModbusMaster master(comport, *this);
        modelResponse = QString::number(master.readRegister(2));
        firmwareVersion = QString::number(master.readRegister(0));
        serialNumber = QString::number(master.readRegister(1));
        nodeResponse = QString::number(master.readRegister(67));
        paritySB = QString::number(master.readRegister(66));
        baudrateResponse = QString::number(master.readRegister(65));
        master.close();
    });

    permissionDenied = deniedByPermissions(failure);
    if (!failure.isEmpty()) {
        errorFlag = true;
        QString line;
        if (failure.text.contains(QStringLiteral("could not open")) ||
            failure.kind == kind::PermissionError || failure.kind == kind::SerialException) {
            detailedResponse = QStringLiteral("Connection Error");
            line = QStringLiteral("Application and Spectroradiometer are not communicating. Check "
                                  "connections and try again.");
        } else if (failure.kind == kind::NoResponseError ||
                   failure.kind == kind::SerialTimeoutException) {
            detailedResponse = QStringLiteral("Connection Error");
            line = QStringLiteral("Timeout Error Occurred connecting to Instrument.");
        } else if (failure.kind == kind::UnicodeDecodeError) {
            detailedResponse = QStringLiteral("Decoding Error");
            line = QStringLiteral("Decoding Error Occurred");
        } else {
            detailedResponse = QStringLiteral("Connection Error");
            line = QStringLiteral("Application and Spectroradiometer not communicating. Check "
                                  "connections and try again.");
        }
        record(Recording::ConsoleOnly, failure.text);
        errorlog::console(line);
    }
    if (!exitFlag)
        emit notBusy();
}
