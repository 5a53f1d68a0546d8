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

    // What is wrong with a typed "host:port" pairing address, in Polish; empty when it will do.
    // A host of letters, digits, dots, dashes or a bracketed IPv6 address (one of digits and
    // dots only must be an IPv4 address), and a port 1-65535.
    static std::string addressProblem(const std::string& hostPort);

  private:
    // Why an adb without the "pair" command can't pair, and where another one is looked for.
    std::string tooOldForPairing(const std::string& adbPath) const;

    const AdbRunner& adb_;
};

}  // namespace daverost
