/*
 * Two worker threads question an instrument over one serial port, register by register, through a
 * ModbusMaster that lives only inside the guarded block. An exception there becomes a failure
 * text, and an empty text stands for success. Results and error fields are written before notBusy
 * is emitted, and by then the port is closed on either outcome.
 */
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

    QString failureKind;
    const QString failure = failureText([&] {
        try {
            ModbusMaster master(comport, *this);
            firmwareVersion = QString::number(master.readRegister(0));
            serialNo = QString::number(master.readRegister(1));
            sensorModel = QString::number(master.readRegister(2));
            master.close();
        } catch (const TesselError& e) {
            // Only the text leaves failureText, so the kind is saved on the way, and the rethrow
            // lets the text still be made.
            failureKind = e.kind();
            throw;
        }
    });

    permissionDenied = deniedByPermissions(failure);
    if (failure.isEmpty()) {
        errorFlag = false;
        detailedResponse.clear();
        if (!exitFlag)
            emit notBusy();
        return;
    }
    // A write timeout still ends as an error below, but it leaves latestError as it was and
    // records nothing.
    if (failureKind != kind::SerialTimeoutException) {
        latestError = failure;
        // Absent and busy ports are what autodetect meets on most ports: console only.
        record(failure.contains(QStringLiteral("could not open")) ? Recording::ConsoleOnly
                                                                 : Recording::Logged,
               failure);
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
    // Read last and cleared first, baudrateResponse is non-empty only if all six reads of this run
    // succeeded. The fields not cleared here keep their earlier text until read again.
    baudrateResponse.clear();
    nodeResponse.clear();

    QString failureKind;
    const QString failure = failureText([&] {
        try {
            ModbusMaster master(comport, *this);
            modelResponse = QString::number(master.readRegister(2));
            firmwareVersion = QString::number(master.readRegister(0));
            serialNumber = QString::number(master.readRegister(1));
            nodeResponse = QString::number(master.readRegister(67));
            paritySB = QString::number(master.readRegister(66));
            baudrateResponse = QString::number(master.readRegister(65));
            master.close();
        } catch (const TesselError& e) {
            failureKind = e.kind();
            throw;
        }
    });

    permissionDenied = deniedByPermissions(failure);
    if (!failure.isEmpty()) {
        errorFlag = true;
        QString line;
        // The text is tested as well as the kind because rejected line settings come as a
        // ValueError whose text also says "could not open".
        if (failure.contains(QStringLiteral("could not open")) ||
            failureKind == kind::PermissionError || failureKind == kind::SerialException) {
            detailedResponse = QStringLiteral("Connection Error");
            line = QStringLiteral("Application and Spectroradiometer are not communicating. Check "
                                  "connections and try again.");
        } else if (failureKind == kind::NoResponseError ||
                   failureKind == kind::SerialTimeoutException) {
            detailedResponse = QStringLiteral("Connection Error");
            line = QStringLiteral("Timeout Error Occurred connecting to Instrument.");
        } else if (failureKind == kind::UnicodeDecodeError) {
            detailedResponse = QStringLiteral("Decoding Error");
            line = QStringLiteral("Decoding Error Occurred");
        } else {
            detailedResponse = QStringLiteral("Connection Error");
            line = QStringLiteral("Application and Spectroradiometer not communicating. Check "
                                  "connections and try again.");
        }
        record(Recording::ConsoleOnly, failure);
        errorlog::console(line);
    }
    if (!exitFlag)
        emit notBusy();
}
