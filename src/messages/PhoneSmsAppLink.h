#pragma once

#include <functional>
#include <optional>
#include <string>

#include "link/DeviceModels.h"

namespace daverost {

// What the messages window needs of the application: the active phone, whether the cable's
// tunnel is up, and dialling through the adb bridge. Main thread only.
class PhoneSmsAppLink {
  public:
    virtual ~PhoneSmsAppLink() = default;

    virtual std::optional<DiscoveredDevice> activeDevice() const = 0;
    virtual bool isUSBTunnelActive() const = 0;
    // Has the phone call the number; `done` gets whether it did, on the main thread.
    virtual void dialPhoneNumber(const std::string& number, std::function<void(bool)> done) = 0;
};

}  // namespace daverost
