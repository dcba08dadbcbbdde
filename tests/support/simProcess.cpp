#include "support/simProcess.h"

#include <QDeadlineTimer>

#include <cstring>

#include <sys/prctl.h>
#include <csignal>
#include <unistd.h>

SimProcess::SimProcess(Options options) : options_(std::move(options))
{
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A test that dies (a crash, a sanitizer's halt) runs no destructor: the simulator would live
    // on, holding the test's standard error, and ctest would wait for that until its timeout.
    const pid_t parent = ::getpid();
    process_.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
    });
}

SimProcess::~SimProcess()
{
    stop();
}

bool SimProcess::start(int timeoutMs)
{
    link_ = !options_.pty                 ? QString()
            : options_.linkPath.isEmpty() ? dir_.filePath(QStringLiteral("qord"))
                                          : options_.linkPath;
    QStringList args = {QStringLiteral("--model"), options_.model};
    if (options_.pty)
        args << QStringLiteral("--link") << link_;
    auto add = [&args](const char* flag, int value) {
        if (value >= 0)
            args << QString::fromLatin1(flag) << QString::number(value);
    };
    add("--serial", options_.serial);
    add("--firmware", options_.firmware);
    add("--node", options_.node);
    add("--baud", options_.baud);
    add("--stopbits", options_.stopbits);
    add("--tcp", options_.tcpPort);
    add("--modbus-tcp", options_.modbusTcpPort);
    if (options_.parity)
        args << QStringLiteral("--parity") << QString(QChar::fromLatin1(options_.parity));
    if (!options_.wireTime)
        args << QStringLiteral("--no-wire-time");
    if (!options_.site.isEmpty())
        args << QStringLiteral("--site") << options_.site;

    process_.start(QStringLiteral(TESSEL_SIM_PATH), args);
    if (!process_.waitForStarted(timeoutMs)) {
        error_ = QStringLiteral("tessel-sim did not start: ") + process_.errorString();
        return false;
    }
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const qsizetype newline = pending_.indexOf('\n');
        if (newline >= 0) {
            const QString line = QString::fromUtf8(pending_.left(newline)).trimmed();
            pending_.remove(0, newline + 1);
            if (line.startsWith(QStringLiteral("ready "))) {
                for (const QString& served : line.mid(6).split(u' ', Qt::SkipEmptyParts)) {
                    if (served.startsWith(QStringLiteral("tcp://")))
                        tcpAddress_ = served;
                    else if (served.startsWith(QStringLiteral("modbus-tcp://")))
                        modbusTcpAddress_ = served;
                }
                return true;
            }
            continue;
        }
        if (process_.state() != QProcess::Running) {
            error_ = QStringLiteral("tessel-sim exited with code %1").arg(process_.exitCode());
            return false;
        }
        process_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        pending_ += process_.readAllStandardOutput();
    }
    error_ = QStringLiteral("tessel-sim did not become ready");
    return false;
}

void SimProcess::stop()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // Asks first and forces later: quit with end of input, terminate after 3 s, kill after 3 s
    // more.
    process_.write("quit\n");
    process_.closeWriteChannel();
    if (!process_.waitForFinished(3000)) {
        process_.terminate();
        if (!process_.waitForFinished(3000))
            process_.kill();
        process_.waitForFinished(3000);
    }
}

QStringList SimProcess::command(const QString& line, int timeoutMs)
{
    process_.write(line.toUtf8() + '\n');
    process_.waitForBytesWritten(timeoutMs);
    QStringList reply;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        const qsizetype newline = pending_.indexOf('\n');
        if (newline >= 0) {
            const QString text = QString::fromUtf8(pending_.left(newline)).trimmed();
            pending_.remove(0, newline + 1);
            if (text == QStringLiteral("end"))
                return reply;
            reply.append(text);
            continue;
        }
        if (process_.state() != QProcess::Running)
            break;
        process_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        pending_ += process_.readAllStandardOutput();
    }
    // Reached on a timeout or when the process ends: the lines that did arrive stay in front, and
    // the error is the last entry.
    reply.append(QStringLiteral("error: no reply to '%1'").arg(line));
    return reply;
}

QString SimProcess::get(const QString& name)
{
    const QStringList reply = command(QStringLiteral("get ") + name);
    const QString prefix = name + u'=';
    // Anything but a single "name=value" line, an error included, gives a null string.
    return reply.size() == 1 && reply.first().startsWith(prefix) ? reply.first().mid(prefix.size())
                                                                 : QString();
}

QMap<QString, QString> SimProcess::dump()
{
    QMap<QString, QString> values;
    const QStringList reply = command(QStringLiteral("dump"));
    for (const QString& line : reply) {
        // The first '=' splits, so "a=b=c" maps a to "b=c". Lines without one are skipped, the
        // no-reply error among them, so an unanswered dump gives an empty map.
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0)
            values.insert(line.left(eq), line.mid(eq + 1));
    }
    return values;
}

QStringList SimProcess::writes()
{
    return command(QStringLiteral("writes"));
}

QList<quint16> SimProcess::image(const RegisterMap& map)
{
    const QMap<QString, QString> values = dump();
    QList<quint16> words(map.imageLength(), 0);
    for (int i = 0; i < map.size(); ++i) {
        const RegisterRow& row = map.at(i);
        // Rows the poll leaves "N/A" may overlap rows it decodes; they are left out.
        if (!map.isRead(i) && row.name != QStringLiteral("timeStamp"))
            continue;
        // A name the dump lacks gives empty text, which converts to 0.
        const QString text = values.value(row.name);
        switch (row.type) {
        case RegisterType::Word16:
            // Negative values wrap to their 16-bit pattern: "-1" becomes 65535.
            words[row.address] = quint16(text.toLongLong());
            break;
        case RegisterType::Int32: {
            const quint32 v = text.toUInt();
            // The low word comes first: 65538 (0x00010002) puts 2 at the address and 1 after it.
            words[row.address] = quint16(v & 0xFFFF);
            words[row.address + 1] = quint16(v >> 16);
            break;
        }
        case RegisterType::Float32: {
            const float f = text.toFloat();
            quint32 bits;
            // The float's bits are copied, not its value converted: 1.0 is 0x3F800000, stored as 0
            // and then 0x3F80.
            std::memcpy(&bits, &f, sizeof bits);
            words[row.address] = quint16(bits & 0xFFFF);
            words[row.address + 1] = quint16(bits >> 16);
            break;
        }
        }
    }
    return words;
}
