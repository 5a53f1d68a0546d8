#pragma once

#include <string>

#include "platform/Bytes.h"
#include "sync/PhoneEndpoint.h"

namespace daverost {

// One POST to the phone's API through a fresh encrypted tunnel: the head lines Host,
// Authorization, Content-Type, Content-Length and Connection: close, then the body; the sending
// side is shut down afterwards except towards 127.0.0.1. Blocks; run it on the work pool.
// The reply's status, or 0 for every failure: no stored key (nothing is sent), a host or token
// holding CR, LF or NUL (a header could be slipped in), no connection, no status line.
int sendPhoneApiRequest(const sync::PhoneEndpoint& endpoint, const std::string& path,
                        const std::string& contentType, const Bytes& body, int timeoutSeconds);

}  // namespace daverost
