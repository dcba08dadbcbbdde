#pragma once

#include "netlink/netAddress.h"

// A connected TCP socket to `address`, in blocking mode with Nagle's delay off (a request is one
// small write that must go at once), for a libmodbus context to talk on. Each address the name
// resolves to is tried in turn, each within timeoutMs. Throws a TesselError of kind
// NameResolutionError, or ConnectionError with the errno of the last attempt (ECONNREFUSED,
// ETIMEDOUT, EHOSTUNREACH, ...). Blocks the calling thread: workers only.
int connectTcp(const NetAddress& address, int timeoutMs);

// Drops whatever the peer sent that nobody asked for (the late reply to a request that timed
// out), so the next reply read is the next request's. Throws ConnectionError ECONNRESET when the
// peer has closed the connection.
void discardPending(int fd, const NetAddress& address);

// The prefixes of the failure texts of a network link: connecting, and once connected.
QString connectFailurePrefix(const NetAddress& address);
QString lostConnectionPrefix(const NetAddress& address);
