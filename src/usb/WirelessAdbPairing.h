#pragma once

#include <string>

#include "usb/AdbRunner.h"

namespace daverost {

// Pairs wireless adb with the phone by its pairing address and six-digit code.
class WirelessAdbPairing {
  public:
    struct Result {
        bool ok = false;
        std::string message;
        bool operator==(const Result&) const = default;
    };

    explicit WirelessAdbPairing(const AdbRunner& adb) : adb_(adb) {}
    Result pair(const std::string& hostPort, const std::string& pairingCode) const;

  private:
    const AdbRunner& adb_;
};

}  // namespace daverost
