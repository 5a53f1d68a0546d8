#include "usb/WirelessAdbPairing.h"
#include "usb/AdbOutput.h"

namespace daverost {

WirelessAdbPairing::Result WirelessAdbPairing::pair(const std::string& hostPort,
                                                    const std::string& pairingCode) const {
    const auto adbPath = adb_.findAdbPath();
    if (!adbPath) return {false, "Brak wbudowanego narzędzia adb"};
    const auto address = adb::trimmed(hostPort);
    const auto code = adb::trimmed(pairingCode);
    // An address that begins with "-" would reach adb as one of its options.
    if (address.empty() || code.empty() || address.front() == '-')
        return {false, "Podaj adres IP:port oraz 6-cyfrowy kod parowania"};
    const auto paired = adb_.run(*adbPath, {"pair", address, code});
    if (paired.exitCode == 0 &&
        adb::lowercased(paired.output).find("successfully paired") != std::string::npos)
        return {true, "Sparowano bezprzewodowe ADB!"};
    return {false, paired.output.empty() ? "Nie udało się sparować ADB" : paired.output};
}

}  // namespace daverost
