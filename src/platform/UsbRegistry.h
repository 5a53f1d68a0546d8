#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace daverost::platform {

// The computer's list of attached USB devices.
class UsbRegistry {
  public:
    struct Device {
        std::optional<std::int64_t> vendorId;  // absent when the device doesn't tell it
        std::optional<std::int64_t> productId;
        std::optional<std::string> productName;  // the USB product string
    };

    virtual ~UsbRegistry() = default;
    // Every attached USB device, or nothing when the list can't be read at all.
    virtual std::optional<std::vector<Device>> attachedDevices() = 0;

    // The system's registry (libudev's "usb" subsystem, devices of type "usb_device").
    static std::shared_ptr<UsbRegistry> system();
};

}  // namespace daverost::platform
