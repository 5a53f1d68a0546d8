#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace daverost {

// A proxy announcement through the Avahi daemon: a WebDAV service named `name` on `port` of
// `host`, and `host` resolving to `address`. Withdrawn when the object goes.
class BonjourRegistration {
  public:
    // Nothing (after one log line) when no Avahi daemon answers; nothing else depends on it.
    static std::unique_ptr<BonjourRegistration> publish(const std::string& name, const std::string& host,
                                                        std::uint16_t port, const std::string& address);
    ~BonjourRegistration();
    BonjourRegistration(const BonjourRegistration&) = delete;
    BonjourRegistration& operator=(const BonjourRegistration&) = delete;

  private:
    BonjourRegistration() = default;
    struct Avahi;
    std::unique_ptr<Avahi> avahi_;
};

}  // namespace daverost
