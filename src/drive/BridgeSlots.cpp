/*
 * Chooses which waiting connection, if any, gives way to a newcomer; the map is only read, so the
 * closing is left to the caller. A non-owner's quota is settled first, then a free slot, then
 * eviction by age. Entries already closing are skipped throughout, so one connection isn't picked
 * twice.
 */
#include "drive/BridgeSlots.h"

namespace daverost::bridge {

namespace {

// The oldest waiting connection, not closing already, whose owner passes `pick`.
template <typename Pick>
std::optional<int> oldestWaiting(const std::map<int, WaitingConnection>& waiting, Pick pick) {
    std::optional<int> oldest;
    std::uint64_t oldestOrder = 0;
    for (const auto& [fd, entry] : waiting) {
        if (entry.closing || !pick(entry.owner)) continue;
        if (!oldest || entry.order < oldestOrder) {
            oldest = fd;
            oldestOrder = entry.order;
        }
    }
    return oldest;
}

}  // namespace

SlotChoice slotFor(const std::map<int, WaitingConnection>& waiting, const std::optional<uid_t>& newcomer,
                   uid_t self, bool slotsFull, std::size_t otherUserQuota) {
    const auto isOwner = [&](const std::optional<uid_t>& owner) { return owner == self; };
    if (!isOwner(newcomer)) {
        std::size_t own = 0;
        // Empty owners compare equal, so all unreadable users share one quota: at 2, their third
        // connection closes the oldest.
        for (const auto& [fd, entry] : waiting) own += !entry.closing && entry.owner == newcomer;
        if (own >= otherUserQuota)
            return {true, oldestWaiting(waiting, [&](const auto& owner) { return owner == newcomer; })};
    }
    if (!slotsFull) return {true, std::nullopt};
    // Other users' connections never take the place of the owner's.
    auto closed = oldestWaiting(waiting, [&](const auto& owner) { return !isOwner(owner); });
    if (!closed && isOwner(newcomer)) closed = oldestWaiting(waiting, isOwner);
    // Here a non-owner found only the owner's connections, or everything was closing.
    if (!closed) return {};
    return {true, closed};
}

}  // namespace daverost::bridge
