#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace daverost::sync {

// A receiver connection that has not shown its request head yet.
struct UnauthenticatedConnection {
    std::string source;  // the peer's address
    std::chrono::steady_clock::time_point since;
};

// What happens to a newly accepted connection: admitted or closed at once, and the connection
// closed to make room for it, if any.
struct Admission {
    bool admitted = false;
    std::optional<int> evicted;

    bool operator==(const Admission&) const = default;
};

// The receiver's admission rule over the unauthenticated connections by descriptor: an address
// that already holds `maxPerSource` of them gets no more; when every slot is taken the oldest of
// them (from any address) makes room, and a newcomer is refused only when none is waiting.
Admission admissionFor(const std::map<int, UnauthenticatedConnection>& unauthenticated,
                       const std::string& source, bool slotsFull, int maxPerSource);

}  // namespace daverost::sync
