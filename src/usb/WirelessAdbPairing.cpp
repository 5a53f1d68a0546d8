/*
 * Checks a typed pairing address, hands it with the code to "adb pair" and turns the outcome into
 * a Polish message. addressProblem runs before adb is started, so a mistyped address gets a
 * specific explanation instead of adb's own error. Success needs both a zero exit code and adb's
 * confirming words. An adb without the pair command is told apart by its output and leads to
 * advice on a newer one.
 */
#include "usb/WirelessAdbPairing.h"
#include "usb/AdbOutput.h"

#include <algorithm>
#include <cctype>

namespace daverost {

namespace {

bool isHostCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
}

// Tests the shape only, starting from the shortest form "[::]". Letters beyond hex digits are let
// through because a zone name such as %wlan0 may follow the address.
bool isBracketedIPv6(const std::string& host) {
    if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
    return std::all_of(host.begin() + 1, host.end() - 1, [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.' || c == '%' ||
               std::isalnum(static_cast<unsigned char>(c));
    });
}

bool isDigitOrDot(char c) {
    return c == '.' || std::isdigit(static_cast<unsigned char>(c));
}

// A host of digits and dots only is an IPv4 address: four decimal octets up to 255, without
// leading zeros (which some resolvers read as octal).
bool isDottedQuadOrName(const std::string& host) {
    if (!std::all_of(host.begin(), host.end(), isDigitOrDot)) return true;
    int octets = 0;
    for (std::size_t start = 0; start <= host.size(); ++octets) {
        const auto end = std::min(host.find('.', start), host.size());
        const std::string octet = host.substr(start, end - start);
        // The length test comes before std::stoi, which therefore sees one to three digits and
        // can't overflow.
        if (octet.empty() || octet.size() > 3 || (octet.size() > 1 && octet.front() == '0') ||
            std::stoi(octet) > 255)
            return false;
        start = end + 1;
    }
    return octets == 4;
}

}  // namespace

std::string WirelessAdbPairing::addressProblem(const std::string& hostPort) {
    const std::string address = adb::trimmed(hostPort);
    // The last colon separates the port, since a bracketed IPv6 host has colons of its own. For
    // "[fe80::1]" without a port, that colon lies inside the brackets with no "]" before it, so
    // the port is asked for.
    const auto colon = address.rfind(':');
    const bool bracketed = !address.empty() && address.front() == '[';
    if (colon == std::string::npos || colon + 1 == address.size() || (bracketed && address[colon - 1] != ']'))
        return "Podaj port parowania po dwukropku, np. 192.168.1.35:37123.";
    const std::string host = address.substr(0, colon);
    const std::string port = address.substr(colon + 1);
    const bool hostOk = bracketed ? isBracketedIPv6(host)
                                  : !host.empty() && host.front() != '-' && host.front() != '.' &&
                                        std::all_of(host.begin(), host.end(), isHostCharacter) &&
                                        isDottedQuadOrName(host);
    if (!hostOk && !host.empty() && std::all_of(host.begin(), host.end(), isDigitOrDot))
        return "Nieprawidłowy adres IP: " + host + ".";
    if (!hostOk) return "Podaj adres IP telefonu przed dwukropkiem, np. 192.168.1.35:37123.";
    // Five digits at most keeps std::stoi in range, and the port can't be empty after the check
    // above.
    const bool digits = port.size() <= 5 && std::all_of(port.begin(), port.end(), [](char c) {
                            return std::isdigit(static_cast<unsigned char>(c));
                        });
    if (!digits || std::stoi(port) < 1 || std::stoi(port) > 65535)
        return "Port parowania musi być liczbą od 1 do 65535.";
    return {};
}

WirelessAdbPairing::Result WirelessAdbPairing::pair(const std::string& hostPort,
                                                    const std::string& pairingCode) const {
    const auto adbPath = adb_.findAdbPath();
    if (!adbPath) return {false, "Brak wbudowanego narzędzia adb"};
    const auto address = adb::trimmed(hostPort);
    const auto code = adb::trimmed(pairingCode);
    // An address that begins with "-" would reach adb as one of its options.
    if (address.empty() || code.empty() || address.front() == '-')
        return {false, "Podaj adres IP:port oraz 6-cyfrowy kod parowania"};
    if (auto problem = addressProblem(address); !problem.empty()) return {false, problem};
    const auto paired = adb_.run(*adbPath, {"pair", address, code});
    const std::string said = adb::lowercased(paired.output);
    if (paired.exitCode == 0 && said.find("successfully paired") != std::string::npos)
        return {true, "Sparowano bezprzewodowe ADB!"};
    // adb before platform-tools 30 (Debian 12 packages 29) has no "pair" command.
    if (paired.exitCode != 0 && said.find("unknown command pair") != std::string::npos)
        return {false, tooOldForPairing(*adbPath)};
    // Otherwise adb's own words are shown, with a fixed text when it said nothing.
    return {false, paired.output.empty() ? "Nie udało się sparować ADB" : paired.output};
}

// Names the adb in use and the places searched, in order, so the user can see where a newer one
// would be found.
std::string WirelessAdbPairing::tooOldForPairing(const std::string& adbPath) const {
    std::string places;
    for (const auto& place : adb_.adbSearchOrder()) places += (places.empty() ? "" : ", ") + place;
    return "Narzędzie adb (" + adbPath +
           ") jest za stare do parowania przez Wi-Fi: potrzebne są platform-tools 30 lub nowsze. "
           "Daverost szuka adb kolejno w: " +
           places + ".";
}

}  // namespace daverost
