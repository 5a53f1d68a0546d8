#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Bytes.h"

namespace daverost::platform {

// Browses the local network for one DNS-SD service type and resolves found services. Every
// callback runs on the main thread; none runs after stop() or after the browser is gone.
class ServiceBrowser {
  public:
    struct Resolution {
        std::string hostName;  // may end with "."
        std::int64_t port = 0;
        std::vector<Bytes> addresses;  // socket addresses (sockaddr_in / sockaddr_in6 bytes)
    };
    struct Callbacks {
        std::function<void(const std::string& name)> found;
        std::function<void(const std::string& name, const Resolution&)> resolved;
        std::function<void(const std::string& name)> resolveFailed;
    };

    virtual ~ServiceBrowser() = default;
    // Starts browsing `type` ("_adb-tls-pairing._tcp") in `domain` ("local"). False, with a
    // description in `error`, when browsing is unavailable (no mDNS daemon).
    virtual bool start(const std::string& type, const std::string& domain, Callbacks callbacks,
                       std::string* error) = 0;
    // Resolves a service reported through `found`; reports resolved or resolveFailed once.
    virtual void resolve(const std::string& name, std::chrono::milliseconds timeout) = 0;
    // Stops browsing and every resolution.
    virtual void stop() = 0;

    // A browser backed by the Avahi daemon.
    static std::unique_ptr<ServiceBrowser> avahi();
};

}  // namespace daverost::platform
