#pragma once

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

// Debian's mosquitto on 127.0.0.1 at a free port, with its own configuration file and a
// persistent store in a temporary folder, so that a stop and a start keep a subscriber's
// session (the messages published meanwhile reach it). No system service is involved.
class MqttBroker {
public:
    // A broker that does not listen within this time is not going to.
    static constexpr int kStartTimeoutMs = 10000;

    MqttBroker()
    {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, 0))
            port_ = probe.serverPort();
    }
    ~MqttBroker() { stop(); }

    int port() const { return port_; }
    QString dir() const { return dir_.path(); }

    // Extra configuration lines (users, TLS) before start().
    QStringList extraConfig;

    // Only `user` with `password` may connect: call before start().
    bool requireLogin(const QString& user, const QString& password)
    {
        const QString passwords = dir() + QStringLiteral("/passwords");
        if (QProcess::execute(QStringLiteral("mosquitto_passwd"),
                              {QStringLiteral("-b"), QStringLiteral("-c"), passwords, user,
                               password}) != 0)
            return false;
        extraConfig << QStringLiteral("allow_anonymous false")
                    << QStringLiteral("password_file ") + passwords;
        return true;
    }

    bool start()
    {
        QFile conf(dir_.filePath(QStringLiteral("mosquitto.conf")));
        if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        QStringList lines{
            QStringLiteral("listener %1 127.0.0.1").arg(port_),
            QStringLiteral("persistence true"),
            QStringLiteral("persistence_location %1/").arg(dir_.path()),
            QStringLiteral("max_queued_messages 0"),
            QStringLiteral("max_inflight_messages 0"),
            QStringLiteral("log_dest stderr"),
        };
        // Started by root (a container), mosquitto would switch to a user that cannot write here.
        if (::getuid() == 0)
            lines << QStringLiteral("user root");
        if (extraConfig.isEmpty())
            lines << QStringLiteral("allow_anonymous true");
        lines << extraConfig;
        conf.write(lines.join(u'\n').toUtf8() + '\n');
        conf.close();
        process_.setStandardErrorFile(dir_.filePath(QStringLiteral("broker.log")),
                                      QIODevice::Append);
        process_.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), conf.fileName()});
        if (!process_.waitForStarted(kStartTimeoutMs))
            return false;
        QDeadlineTimer deadline(kStartTimeoutMs);
        while (!deadline.hasExpired()) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, quint16(port_));
            if (s.waitForConnected(200))
                return true;
            if (process_.state() != QProcess::Running)
                return false;
            QTest::qWait(50);
        }
        return false;
    }

    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(kStartTimeoutMs))
            process_.kill();
        process_.waitForFinished();
    }

private:
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
};

// Delivery is at least once: a repeat may come, but the first arrival of each message is there,
// in the order they were published.
inline QStringList firstArrivals(const QStringList& received)
{
    QStringList out;
    for (const QString& r : received)
        if (!out.contains(r))
            out << r;
    return out;
}

// mosquitto_sub on a topic filter with a persistent session (QoS 1), printing "topic payload"
// lines; it reconnects by itself when the broker comes back.
class MqttSubscriber {
public:
    static constexpr int kReadyTimeoutMs = 10000;

    MqttSubscriber(int port, const QString& filter, const QString& id,
                   const QStringList& extraArgs = {})
    {
        process_.start(QStringLiteral("mosquitto_sub"),
                       QStringList{QStringLiteral("-h"), QStringLiteral("127.0.0.1"),
                                   QStringLiteral("-p"), QString::number(port),
                                   QStringLiteral("-t"), filter, QStringLiteral("-q"),
                                   QStringLiteral("1"), QStringLiteral("-c"), QStringLiteral("-i"),
                                   id, QStringLiteral("-v")} +
                           extraArgs);
    }
    ~MqttSubscriber()
    {
        process_.kill();
        process_.waitForFinished();
    }

    // Every line received so far.
    QStringList lines()
    {
        buffer_ += process_.readAllStandardOutput();
        const qsizetype end = buffer_.lastIndexOf('\n');
        if (end >= 0) {
            for (const QByteArray& l : buffer_.left(end).split('\n'))
                lines_ << QString::fromUtf8(l);
            buffer_ = buffer_.mid(end + 1);
        }
        return lines_;
    }
    // Lines of one topic, payload only.
    QStringList payloads(const QString& topic)
    {
        QStringList out;
        for (const QString& l : lines())
            if (l.startsWith(topic + u' '))
                out << l.mid(topic.size() + 1);
        return out;
    }
    bool running() const { return process_.state() == QProcess::Running; }

private:
    QProcess process_;
    QByteArray buffer_;
    QStringList lines_;
};

// Waits until the subscriber's subscription is in place: a probe it sees proves it.
inline bool subscribed(MqttSubscriber& sub, int port, const QString& prefix)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        QProcess::execute(QStringLiteral("mosquitto_pub"),
                          {QStringLiteral("-h"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                           QString::number(port), QStringLiteral("-t"),
                           prefix + QStringLiteral("/probe"), QStringLiteral("-m"),
                           QStringLiteral("x")});
        QTest::qWait(100);
        if (!sub.payloads(prefix + QStringLiteral("/probe")).isEmpty())
            return true;
    }
    return false;
}
