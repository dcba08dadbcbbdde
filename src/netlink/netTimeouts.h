#pragma once

// The waits of a link over the network, all in one place. A reply crosses the site's network,
// often a cellular router, and a serial device server or gateway in front of the line, so each
// is longer than the serial line's.
namespace net {

// A server that neither accepts nor refuses (a host gone, a firewall dropping packets) is given
// up after this.
inline constexpr int kConnectTimeoutMs = 2500;
// The first byte of a reply; the serial line waits one second.
inline constexpr int kResponseTimeoutMs = 2000;
// A started reply may pause this long between two bytes: a network splits frames into packets.
inline constexpr int kByteTimeoutMs = 1000;

// After a connection failed, the poll worker waits this long before it connects again, doubling
// at each failure in a row up to the cap, so that a server that is down is not hammered and one
// that came back is found within the cap.
inline constexpr int kFirstReconnectDelayMs = 500;
inline constexpr int kMaxReconnectDelayMs = 8000;

} // namespace net
