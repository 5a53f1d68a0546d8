#pragma once

#include <optional>

#include "link/DeviceModels.h"

namespace daverost {

// What the phone screen window reads of the application when it connects: the active phone and
// whether the USB tunnel is up. Read on the main thread.
class PhoneScreenContext {
  public:
    virtual ~PhoneScreenContext() = default;
    virtual std::optional<DiscoveredDevice> activeDevice() const = 0;
    virtual bool isUSBTunnelActive() const = 0;
};

}  // namespace daverost
