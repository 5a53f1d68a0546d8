#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

namespace daverost::bridge {

// A bridge connection whose request hasn't passed the checks yet.
struct WaitingConnection {
    std::optional<uid_t> owner;  // the local user at the other end; nothing when it can't be read
    std::uint64_t order = 0;     // lower is older
    bool closing = false;        // already closed to make room, its slot not given back yet
};

// What a newly accepted connection gets: let in or closed at once, and the waiting connection
// (by descriptor) closed to make room for it, if any.
struct SlotChoice {
    bool admitted = false;
    std::optional<int> closed;

    bool operator==(const SlotChoice&) const = default;
};

// The bridge's rule for its slots. Another user (or one that can't be read) keeps at most
// `otherUserQuota` connections waiting: its next one closes its own oldest. When every slot is
// taken, the oldest waiting connection of another user makes room; the owner's own (`self`) make
// room only for the owner's newest. With nothing to close, the newcomer is refused.
SlotChoice slotFor(const std::map<int, WaitingConnection>& waiting, const std::optional<uid_t>& newcomer,
                   uid_t self, bool slotsFull, std::size_t otherUserQuota);

}  // namespace daverost::bridge
