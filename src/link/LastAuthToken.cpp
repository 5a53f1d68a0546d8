#include "link/LastAuthToken.h"

namespace daverost {

LastAuthToken::LastAuthToken(std::shared_ptr<platform::Keychain> keychain) : keychain_(std::move(keychain)) {}

std::optional<std::string> LastAuthToken::read() {
    {
        std::lock_guard guard(lock_);
        if (pending_) return pending_->empty() ? std::nullopt : pending_;
    }
    auto token = keychain_ ? keychain_->read(itemName) : std::nullopt;
    if (!token || token->empty()) return std::nullopt;
    return token;
}

void LastAuthToken::save(const std::string& token) {
    {
        std::lock_guard guard(lock_);
        if (pending_ == token) return;
        pending_ = token;
    }
    // Writes in the order of the saves, so the last save is what the keychain keeps.
    writes_.async([this, token] {
        // Beacons repeat the same token every few seconds: write only a change.
        if (keychain_ && keychain_->read(itemName) != token) keychain_->write(itemName, token);
        std::lock_guard guard(lock_);
        // A later save supersedes this one and stays the one that reads back until its write.
        if (pending_ == token) pending_.reset();
    });
}

}  // namespace daverost
