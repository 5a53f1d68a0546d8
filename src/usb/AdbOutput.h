#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/Bytes.h"
#include "platform/Utf8.h"

namespace daverost::adb {

// Leading and trailing spaces, tabs and line breaks removed.
std::string trimmed(std::string_view text);
// ASCII letters lowered; other bytes unchanged.
std::string lowercased(std::string_view text);
using platform::isValidUtf8;
// A run's output as callers see it: trimmed text, or "" when the bytes aren't UTF-8.
std::string decodeOutput(const Bytes& bytes);

// A serial that reaches the phone over the network: an address and port, or an mDNS name.
bool isWifiSerial(std::string_view serial);

struct DeviceEntry {
    std::string serial;
    std::string state;  // "device", "unauthorized", "offline"…
};
// The lines of `adb devices` that name a device, in order: the header and the server's own
// start-up lines ("* daemon …") are left out.
std::vector<DeviceEntry> parseDevices(std::string_view output);

// The text as one word of the phone's shell: in single quotes, a quote inside written '\''.
std::string quotedForDeviceShell(std::string_view text);

}  // namespace daverost::adb
