#include "link/LastAuthToken.h"

#include <mutex>

#include "platform/Keychain.h"
#include "platform/WorkQueue.h"

namespace daverost {

namespace {

struct TokenState {
    std::mutex lock;
    std::optional<std::string> pending;  // saved, keychain write not yet done
};

// Writes in the order of the saves, so the last save is what the keychain keeps.
platform::WorkQueue& keychainQueue() {
    static auto* queue = new platform::WorkQueue("daverost.keychain");  // kept until the process ends
    return *queue;
}

TokenState& tokenState() {
    static auto* state = new TokenState();  // used by work that may outlive static destruction
    return *state;
}

}  // namespace

std::optional<std::string> LastAuthToken::read() {
    auto& state = tokenState();
    {
        std::lock_guard guard(state.lock);
        if (state.pending) return state.pending->empty() ? std::nullopt : state.pending;
    }
    auto token = platform::Keychain::standard().read(itemName);
    if (!token || token->empty()) return std::nullopt;
    return token;
}

void LastAuthToken::save(const std::string& token) {
    auto& state = tokenState();
    {
        std::lock_guard guard(state.lock);
        if (state.pending == token) return;
        state.pending = token;
    }
    keychainQueue().async([token] {
        // Beacons repeat the same token every few seconds: write only a change.
        auto& keychain = platform::Keychain::standard();
        if (keychain.read(itemName) != token) keychain.write(itemName, token);
        auto& state = tokenState();
        std::lock_guard guard(state.lock);
        // A later save supersedes this one and stays the one that reads back until its write.
        if (state.pending == token) state.pending.reset();
    });
}

}  // namespace daverost
