#pragma once

#include "link/QORD_Dicts.h"

#include <QList>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// tessel-sim on a pseudo-terminal and/or its network servers, driven through its control lines on
// standard input.
class SimProcess {
public:
    struct Options {
        QString model = QStringLiteral("vq27");
        int serial = -1;
        int firmware = -1;
        int node = -1;
        int baud = -1;
        char parity = 0; // 'N', 'E', 'O'; 0 leaves the simulator's default
        int stopbits = -1;
        bool wireTime = false; // tests run without wire-time pacing unless they measure it
        QString linkPath;      // empty: a link in a temporary folder
        QString site;          // --site: "auto" or "LAT,LON"; empty leaves the default place
        // The network servers on 127.0.0.1: -1 none, 0 a free port, else that port.
        int tcpPort = -1;
        int modbusTcpPort = -1;
        bool pty = true; // false: the network servers alone, no pseudo-terminal
    };

    explicit SimProcess(Options options);
    SimProcess() : SimProcess(Options{}) {}
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts the simulator and waits for its "ready" line. False (with a reason in error())
    // when it did not come up.
    bool start(int timeoutMs = 10000);
    void stop();
    const QString& link() const { return link_; }
    // "tcp://127.0.0.1:P" and "modbus-tcp://127.0.0.1:P" as the ready line told them; empty
    // when not asked for.
    const QString& tcpAddress() const { return tcpAddress_; }
    const QString& modbusTcpAddress() const { return modbusTcpAddress_; }
    const QString& error() const { return error_; }

    // Sends one control line and returns the reply lines before "end". A reply starting with
    // "error:" is returned as it is.
    QStringList command(const QString& line, int timeoutMs = 10000);
    QString get(const QString& name);
    QMap<QString, QString> dump();
    QStringList writes();

    // The register image the simulator holds now, rebuilt from dump() for the rows the poll
    // decodes, so that a test can compare a poll with what the simulator serves.
    QList<quint16> image(const RegisterMap& map);

private:
    Options options_;
    QTemporaryDir dir_;
    QProcess process_;
    QString link_;
    QString tcpAddress_;
    QString modbusTcpAddress_;
    QString error_;
    QByteArray pending_;
};
