#pragma once

#include "support/simProcess.h"

#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

// A simulated unit to flash and the files a flashing run uses.
namespace flashfixture {

// Short enough to keep the tests quick, long enough that the status comes after its header.
constexpr int kTestEraseMs = 20;

inline bool startUnit(SimProcess& sim)
{
    if (!sim.start())
        return false;
    return sim.command(QStringLiteral("boot-erase-time %1").arg(kTestEraseMs)).isEmpty();
}

inline QString writeImage(const QTemporaryDir& dir, qsizetype size, QByteArray* content = nullptr)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator rng{quint32(size)};
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(rng.bounded(256));
    const QString path = dir.filePath(QStringLiteral("image-%1.bin").arg(size));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size)
        return {};
    if (content)
        *content = bytes;
    return path;
}

// The image the unit's bootloader received since its last erase.
inline QByteArray keptImage(SimProcess& sim, const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("kept.bin"));
    if (!sim.command(QStringLiteral("boot-image ") + path).isEmpty())
        return QByteArray("boot-image failed");
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("unreadable");
}

// mode, erased, received, writes, resets, bad-packets
inline QMap<QString, QString> bootState(SimProcess& sim)
{
    QMap<QString, QString> state;
    for (const QString& line : sim.command(QStringLiteral("boot-state")))
        state.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
    return state;
}

// The reports of a good run of an image of `size` bytes, in order.
inline QStringList goodRunReports(qsizetype size)
{
    QStringList reports = {"Connecting...", "Initiating update", "Erasing Flash",
                           "Erase Complete. Beginning Memory Write."};
    for (qsizetype sent = 0; sent < size;) {
        sent += qMin<qsizetype>(128, size - sent);
        reports.append(QStringLiteral("Writing complete: %1%").arg(sent * 100 / size));
    }
    reports.append(QStringLiteral("Update Complete"));
    return reports;
}

// The scripted bootloader faults both the worker's and the tool's tests run through.
struct FaultCase {
    const char* name;
    const char* command;
    qsizetype imageSize;
    const char* finalMessage;
    int received; // bytes the unit took
};

inline const QList<FaultCase>& faultCases()
{
    static const QList<FaultCase> cases = {
        {"erase status 4", "boot-fault erase 4", 300, "Erase Error: Invalid Sector", 0},
        {"write busy at the third chunk", "boot-fault write 2 3", 1024, "Write Error: Busy", 256},
        {"silence after the first chunk", "boot-fault silent 1", 1024, "Write Error: Timeout", 128},
    };
    return cases;
}

} // namespace flashfixture
