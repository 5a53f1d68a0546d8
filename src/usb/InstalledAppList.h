#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/DeviceModels.h"
#include "link/VirtualAppTask.h"

namespace daverost {

// The phone's launchable apps: from the companion app's API (names and icons), else from
// Android's package manager over adb (names derived from the package, no icons).
namespace installedapps {

inline constexpr const char* apiPath = "/mirel-api/apps";
inline constexpr int requestTimeoutSeconds = 12;
// A reply larger than this (icons included) counts as a failed endpoint.
inline constexpr std::size_t maxReplyBytes = 24u * 1024 * 1024;
inline constexpr const char* launcherQueryLine =
    "cmd package query-activities --components -a android.intent.action.MAIN -c "
    "android.intent.category.LAUNCHER";

// Where the phone API is tried, with which bearer token.
struct Endpoint {
    std::string host;
    std::int64_t port = 0;
    std::string token;
    bool operator==(const Endpoint&) const = default;
};

// The endpoints in the order they are tried: the forwarded port first while the USB tunnel is
// up, after the phone's own address while only the cable is present, alone (with the last
// saved token) when no phone is active.
std::vector<Endpoint> candidateEndpoints(const std::optional<DiscoveredDevice>& activeDevice,
                                         bool usbTunnelActive, bool usbConnected,
                                         const std::string& fallbackToken, std::int64_t tunnelLocalPort);
// With the cable present the forwarded port is tried first when it isn't a candidate yet.
void insertForwardedPortFirst(std::vector<Endpoint>& endpoints, const std::string& token,
                              std::int64_t tunnelLocalPort);

// The apps of a phone API reply body, sorted; nothing when the body isn't a JSON array of
// objects, exceeds the size bound or gives no app.
std::optional<std::vector<VirtualAppTask>> appsFromApiReply(std::string_view body);
// The icon of a reply element: strict Base64 of image bytes in a format the views draw.
ImageData iconFromBase64(std::string_view text);
// The apps of the package manager's launcher activities, one per package, sorted.
std::vector<VirtualAppTask> appsFromLauncherQuery(std::string_view output);

}  // namespace installedapps
}  // namespace daverost
