#pragma once

#include <memory>
#include <mutex>

namespace daverost::platform {

// The one process-wide instance of a service: the application installs the real one at start,
// tests install their own. Any thread may ask for it.
template <typename Service>
class Installed {
  public:
    void install(std::shared_ptr<Service> service) {
        std::lock_guard lock(lock_);
        service_ = std::move(service);
    }

    // The installed service; null when there is none.
    std::shared_ptr<Service> get() const {
        std::lock_guard lock(lock_);
        return service_;
    }

    // The installed service; a `Fallback` is made and installed first when there is none.
    template <typename Fallback>
    Service& getOrInstall() {
        std::lock_guard lock(lock_);
        if (!service_) service_ = std::make_shared<Fallback>();
        return *service_;
    }

  private:
    mutable std::mutex lock_;
    std::shared_ptr<Service> service_;
};

}  // namespace daverost::platform
