#pragma once

#include <cstdint>
#include <string>

namespace daverost {

// The outcome of one attempt to set up the adb port tunnel over the cable.
struct UsbTunnelStatus {
    enum class Kind { ready, unauthorized, failed, noDevice, adbMissing };

    Kind kind = Kind::noDevice;
    std::string serial;          // ready, unauthorized
    std::int64_t localPort = 0;  // ready
    std::string message;         // failed: adb's output

    static UsbTunnelStatus ready(std::string serial, std::int64_t localPort) {
        return {Kind::ready, std::move(serial), localPort, {}};
    }
    static UsbTunnelStatus unauthorized(std::string serial) {
        return {Kind::unauthorized, std::move(serial), 0, {}};
    }
    static UsbTunnelStatus failed(std::string text) { return {Kind::failed, {}, 0, std::move(text)}; }
    static UsbTunnelStatus noDevice() { return {Kind::noDevice, {}, 0, {}}; }
    static UsbTunnelStatus adbMissing() { return {Kind::adbMissing, {}, 0, {}}; }

    bool operator==(const UsbTunnelStatus&) const = default;
};

}  // namespace daverost
