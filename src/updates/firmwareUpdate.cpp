#include "updates/firmwareUpdate.h"

#include "errors/errorLog.h"
#include "errors/logCategories.h"
#include "link/modbusMaster.h"
#include "netlink/netAddress.h"
#include "updates/bootloaderClient.h"
#include "updates/bootloaderPackets.h"

#include <QFile>

namespace {

const QString kUpdateFileIssue = QStringLiteral("There was an issue with the update file.");

} // namespace

QString networkFlashRefusal(const QString& comport)
{
    return QStringLiteral("Firmware cannot be updated over the network link %1: the instrument's "
                          "bootloader speaks only on its serial line. Connect the instrument to "
                          "this computer by cable to update it.")
        .arg(linkName(comport));
}

firmwareUpdateThread::firmwareUpdateThread(QObject* parent) : QThread(parent) {}

firmwareUpdateThread::~firmwareUpdateThread()
{
    wait();
}

quint32 firmwareUpdateThread::get_crc(const QByteArray& buff, qsizetype length)
{
    return bootloader::crc32(buff.constData(), qMin(length, buff.size()));
}

quint8 firmwareUpdateThread::word_to_byte(quint32 addr, int index, bool)
{
    return bootloader::wordByte(addr, index);
}

void firmwareUpdateThread::report(const QString& text)
{
    if (!text.isEmpty())
        message = text;
    emit progressSignal();
}

void firmwareUpdateThread::run()
{
    // Failures are the run's outcome, reported through the fields; they are only printed.
    const QString failure = failureText([&] { flash(); });
    if (!failure.isEmpty()) {
        qCWarning(lcUpdates).noquote() << failure;
        // The run stopped somewhere in its steps: whatever the unit holds now, it is not the
        // whole image.
        errorFlag = true;
    }
    if (!errorFlag)
        message = QStringLiteral("Update Complete");
    emit progressSignal();
}

bool firmwareUpdateThread::enterUpdateMode()
{
    for (int attempt = 1; attempt <= kUpdateModeTries; ++attempt) {
        const QString failure = failureText([&] {
            if (!registerDict)
                throw TesselError(kind::KeyError,
                                  QStringLiteral("no register map for the update-mode writes"));
            const RegisterRow& resetAll = registerDict->row(QStringLiteral("resetAll"));
            const RegisterRow& update = registerDict->row(QStringLiteral("update"));
            ModbusMaster master(comport, node);
            master.setLine(baudrate, parity, stopbits);
            master.setSlave(node);
            master.writeRegister(resetAll.address, kResetAllBootloader, resetAll.signedValue);
            master.writeRegister(update.address, 1, update.signedValue);
            master.close();
        });
        if (failure.isEmpty())
            return true;
        qCWarning(lcUpdates).noquote() << "update mode, try" << attempt << "failed:" << failure;
    }
    return false;
}

void firmwareUpdateThread::flash()
{
    // The bootloader speaks only on the serial line; a network link would take the unit out of
    // its measurements into a bootloader that nothing can reach.
    if (isNetAddress(comport)) {
        errorFlag = true;
        qCWarning(lcUpdates).noquote() << "no firmware update over the network link" << comport;
        report(networkFlashRefusal(comport));
        return;
    }
    QByteArray image;
    {
        QFile file(updateFile);
        errorFlag = updateFile.isEmpty() || !file.open(QIODevice::ReadOnly);
        if (!errorFlag) {
            image = file.readAll();
            // An empty or half-read image would end in a unit without firmware.
            errorFlag = image.isEmpty() || image.size() != file.size();
        }
    }
    if (errorFlag) {
        qCWarning(lcUpdates).noquote() << "cannot read the image" << updateFile;
        report(kUpdateFileIssue);
        return;
    }

    report(QStringLiteral("Connecting..."));
    errorFlag = !recover && !enterUpdateMode();
    if (errorFlag)
        return;

    BootloaderClient client(comport);
    QString openError;
    errorFlag = !client.open(&openError);
    if (errorFlag) {
        qCWarning(lcUpdates).noquote() << openError;
        return;
    }
    if (!recover)
        msleep(kBootloaderStartMs);

    const auto settle = [&] {
        msleep(kSettleMs);
        client.discardInput();
    };
    // A failed step reports its message, if it has one of its own, and ends the run.
    const auto apply = [&](const BootloaderClient::Step& step) {
        errorFlag = !step.ok;
        if (!step.ok && !step.message.isEmpty())
            report(step.message);
        return step.ok;
    };

    BootloaderClient::Step step = client.getVersion();
    if (!apply(step))
        return;
    qCDebug(lcUpdates) << "bootloader version" << client.version();
    report(step.message);
    settle();

    report(QStringLiteral("Erasing Flash"));
    step = client.eraseFlash();
    if (!apply(step))
        return;
    if (!step.message.isEmpty())
        report(step.message);
    settle();

    qsizetype sent = 0;
    for (const bootloader::Chunk& chunk : bootloader::chunksOf(image.size())) {
        if (!apply(client.sendMemoryWrite(chunk.address, image.mid(chunk.offset, chunk.length))))
            return;
        sent += chunk.length;
        report(QStringLiteral("Writing complete: %1%")
                   .arg(bootloader::percentSent(sent, image.size())));
        if (!apply(client.memoryWriteStatus()))
            return;
        client.discardInput();
    }

    if (!apply(client.reset()))
        return;
    // Closing at once could cut the reset packet off on the way out: some adapters drop what
    // they still hold, and a closing port goes back to its old line speed.
    settle();
    client.close();
}
