#pragma once

#include <memory>
#include <mutex>
#include <string_view>

#include "platform/Log.h"

namespace daverost::platform {

// The process-wide instance of a service that main() builds once with its dependencies. Asked
// for before that (tests that don't care, tools), it is built with the default ones. Any thread.
template <typename Service>
class SharedInstance {
  public:
    // The one holder of `Service`'s instance. Never destroyed: work still running at exit (detached
    // clean-up, windows' late events) may use the service.
    static SharedInstance& process() {
        static auto* holder = new SharedInstance();
        return *holder;
    }

    // The instance; built by `make` (returning std::shared_ptr<Service>) when there is none yet.
    template <typename Make>
    std::shared_ptr<Service> get(Make&& make) {
        std::lock_guard guard(lock_);
        if (!instance_) instance_ = make();
        return instance_;
    }

    // Builds the instance from `make`; false, logged and nothing built, when one was asked for
    // before, which would leave it with the default dependencies.
    template <typename Make>
    bool build(std::string_view name, Make&& make) {
        std::lock_guard guard(lock_);
        if (instance_) {
            log(name, "built before its start-up dependencies were given");
            return false;
        }
        instance_ = make();
        return true;
    }

  private:
    std::mutex lock_;
    std::shared_ptr<Service> instance_;
};

}  // namespace daverost::platform
