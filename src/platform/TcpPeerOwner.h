#pragma once

#include <sys/types.h>

#include <optional>

namespace daverost::platform {

// The user owning the other end of a TCP connection made on this computer (loopback), read from
// the kernel's socket table; nothing when the peer is not a local socket or the table can't be
// asked.
std::optional<uid_t> localTcpPeerOwner(int connectedFd);

}  // namespace daverost::platform
