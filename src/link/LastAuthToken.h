#pragma once

#include <optional>
#include <string>

namespace daverost {

// The bearer token of the last active phone, kept in the keychain (never in the settings file).
// The cable path and the installed-app list read it when no phone is active. Any thread.
class LastAuthToken {
  public:
    static constexpr const char* itemName = "daverost_last_auth_token";

    // The saved token; nothing when none is saved, it is empty or the keychain can't be read.
    // A token just saved reads back at once, before the keychain write has finished.
    static std::optional<std::string> read();
    // Replaces the saved token. The keychain may block, so the write runs on a background queue,
    // in the order of the saves; a token the keychain already holds is not written again.
    static void save(const std::string& token);
};

}  // namespace daverost
