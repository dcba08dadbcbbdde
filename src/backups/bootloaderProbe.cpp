#include "backups/bootloaderProbe.h"

#include "netlink/netAddress.h"
#include "updates/bootloaderClient.h"

namespace backups {

BootloaderAnswer askForBootloader(const QString& port)
{
    BootloaderAnswer answer;
    // A bootloader speaks only on the unit's own serial line.
    if (isNetAddress(port)) {
        answer.failure = QStringLiteral("no bootloader is reached over the network link %1")
                             .arg(linkName(port));
        return answer;
    }
    BootloaderClient client(port);
    if (!client.open(&answer.failure))
        return answer;
    client.discardInput();
    const BootloaderClient::Step step = client.getVersion();
    answer.answered = step.ok;
    answer.version = client.version();
    client.close();
    return answer;
}

} // namespace backups
