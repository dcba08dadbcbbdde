#pragma once

// What a failed open or transaction of the instrument link tells about the port and the
// instrument, for callers that act on it (linkFailureOf in modbusMaster.h makes it).
enum class LinkFailure {
    None,
    PortBusy,   // held by another program, or refused to this user
    PortAbsent, // no device under the port's name
    NoAnswer,
    BadReplies,
    // A network link: the server refused the connection, could not be reached in time, dropped
    // the connection, or its name does not resolve.
    Refused,
    Unreachable,
    ConnectionLost,
    NameUnresolved,
    Other
};
