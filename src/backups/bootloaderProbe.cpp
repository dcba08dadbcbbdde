#include "backups/bootloaderProbe.h"

#include "updates/bootloaderClient.h"

namespace backups {

BootloaderAnswer askForBootloader(const QString& port)
{
    BootloaderAnswer answer;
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
