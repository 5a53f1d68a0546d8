#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Keychain.h"
#include "platform/WorkQueue.h"

namespace daverost {

// The bearer token of the last active phone, kept in the keychain (never in the settings file).
// The cable path and the installed-app list read it when no phone is active. One instance is
// shared by every reader and writer, so a save reads back everywhere at once. Any thread.
class LastAuthToken {
  public:
    static constexpr const char* itemName = "daverost_last_auth_token";

    // Without a keychain nothing is kept: every read is empty once the saves are done.
    explicit LastAuthToken(std::shared_ptr<platform::Keychain> keychain);
    LastAuthToken(const LastAuthToken&) = delete;
    LastAuthToken& operator=(const LastAuthToken&) = delete;

    // The saved token; nothing when none is saved, it is empty or the keychain can't be read.
    // A token just saved reads back at once, before the keychain write has finished.
    std::optional<std::string> read();
    // Replaces the saved token. The keychain may block, so the write runs on a background queue,
    // in the order of the saves; a token the keychain already holds is not written again.
    void save(const std::string& token);

  private:
    std::shared_ptr<platform::Keychain> keychain_;
    std::mutex lock_;
    std::optional<std::string> pending_;  // saved, keychain write not yet done
    // Last: destruction finishes the queued writes while the fields they use still exist.
    platform::WorkQueue writes_{"daverost.keychain"};
};

}  // namespace daverost
