/*
 * Joins id and link: "a1" over the tunnel gives "a1|usb"; no device or tunnel, "|net".
 */
#include "screen/PhoneWindowsHost.h"

namespace daverost {

std::string PhoneWindowsHost::phoneTag() const {
    const auto& device = activeDevice();
    return (device ? device->id : std::string()) + (isUSBTunnelActive() ? "|usb" : "|net");
}

}  // namespace daverost
