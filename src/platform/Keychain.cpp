#include "platform/Keychain.h"

#include "platform/Installed.h"

namespace daverost::platform {

namespace {

Installed<Keychain> installed;

// Until the application installs the Secret Service one: nothing is kept.
class AbsentKeychain : public Keychain {
  public:
    std::optional<std::string> read(const std::string&) override { return std::nullopt; }
    bool write(const std::string&, const std::string&) override { return false; }
};

}  // namespace

Keychain& Keychain::standard() {
    return installed.getOrInstall<AbsentKeychain>();
}

void Keychain::install(std::shared_ptr<Keychain> keychain) {
    installed.install(std::move(keychain));
}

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
