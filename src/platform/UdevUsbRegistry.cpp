/*
 * Lists the attached USB devices through libudev. Each call creates its own context and
 * enumeration, reads the ids and product name of every device found, and releases both again, so
 * the shared registry object holds no state between calls.
 */
#include <libudev.h>

#include <cerrno>
#include <cstdlib>

#include "platform/UsbRegistry.h"

namespace daverost::platform {

namespace {

// A sysfs attribute holding a hexadecimal id ("18d1"); nothing when absent or malformed.
std::optional<std::int64_t> hexAttribute(udev_device* device, const char* name) {
    // strtoll reports overflow only through errno, hence the reset before it. "18d1" followed by a
    // newline gives 6353; "18d1x", "-1" and text without digits give nothing.
    const char* text = udev_device_get_sysattr_value(device, name);
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 16);
    if (errno != 0 || end == text) return std::nullopt;
    while (*end == '\n' || *end == ' ') ++end;
    if (*end != '\0' || value < 0) return std::nullopt;
    return value;
}

class UdevUsbRegistry : public UsbRegistry {
  public:
    // Nothing means udev could not be asked; an empty list means the scan worked and found no
    // device.
    std::optional<std::vector<Device>> attachedDevices() override {
        udev* context = udev_new();
        if (!context) return std::nullopt;
        udev_enumerate* enumerate = udev_enumerate_new(context);
        std::optional<std::vector<Device>> result;
        // The DEVTYPE match leaves out the interfaces of a device, which udev lists in the same
        // subsystem as entries of their own.
        if (enumerate && udev_enumerate_add_match_subsystem(enumerate, "usb") >= 0 &&
            udev_enumerate_add_match_property(enumerate, "DEVTYPE", "usb_device") >= 0 &&
            udev_enumerate_scan_devices(enumerate) >= 0) {
            result.emplace();
            udev_list_entry* entry = nullptr;
            udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
                udev_device* device = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
                if (!device) continue;  // gone meanwhile, or unreadable
                Device found;
                // A device with an unreadable id is still listed, with that id empty.
                found.vendorId = hexAttribute(device, "idVendor");
                found.productId = hexAttribute(device, "idProduct");
                if (const char* product = udev_device_get_sysattr_value(device, "product"))
                    found.productName = product;
                result->push_back(std::move(found));
                udev_device_unref(device);
            }
        }
        // The list entries belong to the enumeration, so it is released only after the loop.
        if (enumerate) udev_enumerate_unref(enumerate);
        udev_unref(context);
        return result;
    }
};

}  // namespace

std::shared_ptr<UsbRegistry> UsbRegistry::system() {
    static const auto registry = std::make_shared<UdevUsbRegistry>();
    return registry;
}

}  // namespace daverost::platform
