/*
 * Keeps secrets in a map under one lock; reads return copies, and writing an existing item
 * replaces its secret and always reports success.
 */
#include "platform/Keychain.h"

namespace daverost::platform {

std::optional<std::string> MemoryKeychain::read(const std::string& item) {
    std::lock_guard guard(lock_);
    const auto found = items_.find(item);
    if (found == items_.end()) return std::nullopt;
    return found->second;
}

bool MemoryKeychain::write(const std::string& item, const std::string& secret) {
    std::lock_guard guard(lock_);
    items_[item] = secret;
    return true;
}

}  // namespace daverost::platform
