/*
 * Keeps file bodies in a map by path, with one mutex held through each operation, so threads may
 * share a store. Reads return copies.
 */
#include "drive/AppleDoubleStore.h"

namespace daverost {

void AppleDoubleStore::put(const std::string& path, Bytes body) {
    std::lock_guard lock(appleDoubleLock_);
    // Checked before inserting: 256 entries grow to 257, and the next put clears them and leaves
    // one.
    if (appleDoubleCache_.size() > maxEntries) appleDoubleCache_.clear();
    appleDoubleCache_[path] = std::move(body);
}

void AppleDoubleStore::remove(const std::string& path) {
    std::lock_guard lock(appleDoubleLock_);
    appleDoubleCache_.erase(path);
}

std::optional<Bytes> AppleDoubleStore::get(const std::string& path) const {
    std::lock_guard lock(appleDoubleLock_);
    const auto found = appleDoubleCache_.find(path);
    if (found == appleDoubleCache_.end()) return std::nullopt;
    return found->second;
}

std::size_t AppleDoubleStore::size() const {
    std::lock_guard lock(appleDoubleLock_);
    return appleDoubleCache_.size();
}

}  // namespace daverost
