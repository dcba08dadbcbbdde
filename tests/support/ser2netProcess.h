#pragma once

#include <QDeadlineTimer>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

// Debian's ser2net as a serial device server on 127.0.0.1 in front of one serial line (the
// simulator's pseudo-terminal): RTU frames over raw TCP, with a config of its own in a
// temporary folder.
class Ser2netProcess {
public:
    static QString program()
    {
        return QStandardPaths::findExecutable(QStringLiteral("ser2net"),
                                              {QStringLiteral("/usr/sbin"),
                                               QStringLiteral("/usr/local/sbin"),
                                               QStringLiteral("/sbin")});
    }

    ~Ser2netProcess()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(3000))
            process_.kill();
        process_.waitForFinished(3000);
    }

    // Serves `device` at `baud` with 8 data bits, `parity` ('n', 'e', 'o') and one stop bit on a
    // free port, and waits until it takes connections. False with a reason in error().
    bool start(const QString& device, int baud, char parity, int timeoutMs = 10000)
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) {
            error_ = QStringLiteral("no free port: ") + probe.errorString();
            return false;
        }
        port_ = probe.serverPort();
        probe.close();
        QFile config(dir_.filePath(QStringLiteral("ser2net.yaml")));
        if (!config.open(QIODevice::WriteOnly)) {
            error_ = QStringLiteral("cannot write ") + config.fileName();
            return false;
        }
        config.write(
            QStringLiteral("connection: &qord\n"
                           "  accepter: tcp,127.0.0.1,%1\n"
                           "  connector: serialdev,%2,%3,local\n"
                           "  options:\n"
                           "    kickolduser: true\n")
                .arg(port_)
                .arg(device)
                .arg(QString::number(baud) + QChar::fromLatin1(parity) + QStringLiteral("81"))
                .toUtf8());
        config.close();
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program(), {QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-c"),
                                   config.fileName(), QStringLiteral("-P"),
                                   dir_.filePath(QStringLiteral("ser2net.pid"))});
        if (!process_.waitForStarted(timeoutMs)) {
            error_ = QStringLiteral("ser2net did not start: ") + process_.errorString();
            return false;
        }
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port_);
            if (socket.waitForConnected(200))
                return true;
            process_.waitForFinished(50);
        }
        error_ = QStringLiteral("ser2net does not take connections on 127.0.0.1:%1").arg(port_);
        return false;
    }
    QString address() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port_); }
    const QString& error() const { return error_; }

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
    QString error_;
};
