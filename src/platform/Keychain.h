#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace daverost::platform {

// Named secrets of the user (the system keychain). Safe to call from any thread; a write may
// block on the secret store, so callers keep it off the main thread. main() makes the Secret
// Service one and hands it to its users; tests hand theirs.
class Keychain {
  public:
    virtual ~Keychain() = default;

    // The secret stored under `item`; nothing when it is missing or the store can't be read.
    virtual std::optional<std::string> read(const std::string& item) = 0;
    // Replaces the secret under `item`; false when the store refused or is absent.
    virtual bool write(const std::string& item, const std::string& secret) = 0;
};

// The freedesktop Secret Service through libsecret. Without a session bus or a running
// service every item reads as missing.
class SecretServiceKeychain : public Keychain {
  public:
    std::optional<std::string> read(const std::string& item) override;
    bool write(const std::string& item, const std::string& secret) override;

    // True when a session bus address is known; libsecret would otherwise try to autolaunch one.
    static bool sessionBusAvailable();
};

// A keychain in memory, for tests.
class MemoryKeychain : public Keychain {
  public:
    std::optional<std::string> read(const std::string& item) override;
    bool write(const std::string& item, const std::string& secret) override;

  private:
    std::mutex lock_;
    std::map<std::string, std::string> items_;
};

}  // namespace daverost::platform
