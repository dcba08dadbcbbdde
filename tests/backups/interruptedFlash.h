#pragma once

#include "support/simProcess.h"

#include <QProcess>
#include <QTest>

// A unit left as a flash cut off after the erase leaves it: tessel-flash killed once it has
// written 4 % of `image`, then a power cycle, after which the unit waits in its bootloader.
inline bool interruptFlash(SimProcess& sim, const QString& image, int timeoutMs = 60000)
{
    QProcess tool;
    tool.start(QStringLiteral(TESSEL_FLASH_PATH), {"--port", sim.link(), "--image", image});
    QByteArray out;
    const bool cut = QTest::qWaitFor(
        [&] {
            tool.waitForReadyRead(20);
            out += tool.readAllStandardOutput();
            return out.contains("Writing complete: 4%");
        },
        timeoutMs);
    tool.kill();
    tool.waitForFinished();
    return cut && sim.command(QStringLiteral("power-cycle")).isEmpty();
}
