#include "netlink/reconnectBackoff.h"

#include "netlink/netTimeouts.h"

#include <algorithm>

Failure ReconnectBackoff::waiting() const
{
    if (last_.isEmpty() || !since_.isValid() || since_.elapsed() >= delayMs_)
        return {};
    return last_;
}

void ReconnectBackoff::failed(const Failure& failure)
{
    last_ = failure;
    delayMs_ = delayMs_ == 0 ? net::kFirstReconnectDelayMs
                             : std::min(delayMs_ * 2, net::kMaxReconnectDelayMs);
    since_.start();
}

void ReconnectBackoff::reset()
{
    last_ = {};
    delayMs_ = 0;
    since_.invalidate();
}
