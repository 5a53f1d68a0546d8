/*
 * Builds the phone's app list from either of two sources and decides where the first one is asked.
 * candidateEndpoints and insertForwardedPortFirst order the addresses; the reply body then goes to
 * appsFromApiReply, which gives nothing on failure so that it can be told from a list.
 * appsFromLauncherQuery reads component lines instead and gives a list that may be empty. Both
 * sort by display name at the end.
 */
#include "usb/InstalledAppList.h"

#include <memory>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/Base64.h"
#include "usb/AppNameOrder.h"
#include "usb/FriendlyAppName.h"
#include "usb/TextTools.h"

namespace daverost::installedapps {

namespace {

constexpr const char* loopback = "127.0.0.1";

bool startsWith(const Bytes& bytes, std::string_view prefix, std::size_t offset = 0) {
    if (bytes.size() < offset + prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (bytes[offset + i] != static_cast<std::uint8_t>(prefix[i])) return false;
    }
    return true;
}

// The formats the icon views decode: PNG, JPEG, WebP, GIF and BMP.
bool looksLikeImage(const Bytes& bytes) {
    // WebP is a RIFF container: the format name stands at offset 8, after four bytes of size, so
    // both marks are tested.
    return startsWith(bytes, "\x89PNG\r\n\x1a\n") || startsWith(bytes, "\xff\xd8\xff") ||
           (startsWith(bytes, "RIFF") && startsWith(bytes, "WEBP", 8)) || startsWith(bytes, "GIF87a") ||
           startsWith(bytes, "GIF89a") || startsWith(bytes, "BM");
}

// The pointer leads into the JSON value and holds only while that value lives. A missing key and a
// value of another type both give null.
const std::string* stringMember(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return nullptr;
    return found->get_ptr<const std::string*>();
}

}  // namespace

std::vector<Endpoint> candidateEndpoints(const std::optional<DiscoveredDevice>& activeDevice,
                                         bool usbTunnelActive, bool usbConnected,
                                         const std::string& fallbackToken, std::int64_t tunnelLocalPort) {
    std::vector<Endpoint> endpoints;
    if (!activeDevice) {
        // Without an active phone there is no address but the forwarded port, and no token but the
        // saved one.
        if (usbTunnelActive || usbConnected) endpoints.push_back({loopback, tunnelLocalPort, fallbackToken});
        return endpoints;
    }
    const std::string& token = activeDevice->authToken;
    if (usbTunnelActive) endpoints.push_back({loopback, tunnelLocalPort, token});
    // A phone whose own address is loopback is left out here; the tunnel entries already stand for
    // it.
    if (!activeDevice->ipAddress.empty() && activeDevice->ipAddress != loopback) {
        endpoints.push_back({activeDevice->ipAddress, activeDevice->port, token});
    }
    if (!usbTunnelActive && usbConnected) endpoints.push_back({loopback, tunnelLocalPort, token});
    return endpoints;
}

void insertForwardedPortFirst(std::vector<Endpoint>& endpoints, const std::string& token,
                              std::int64_t tunnelLocalPort) {
    // A forwarded port already in the list keeps its place and its token, so calling this twice
    // adds nothing.
    for (const auto& endpoint : endpoints) {
        if (endpoint.host == loopback && endpoint.port == tunnelLocalPort) return;
    }
    endpoints.insert(endpoints.begin(), Endpoint{loopback, tunnelLocalPort, token});
}

ImageData iconFromBase64(std::string_view text) {
    if (text.empty()) return nullptr;
    auto bytes = platform::base64Decode(text);
    // The bytes are checked by their opening marks only; a damaged image with a good start passes.
    if (!bytes || !looksLikeImage(*bytes)) return nullptr;
    return std::make_shared<const Bytes>(std::move(*bytes));
}

std::optional<std::vector<VirtualAppTask>> appsFromApiReply(std::string_view body) {
    // Tested before parsing, so an oversized body is never turned into a JSON tree.
    if (body.size() > maxReplyBytes) return std::nullopt;
    // The false turns exceptions off; bad JSON comes back as a discarded value.
    const nlohmann::json reply = nlohmann::json::parse(body, nullptr, false);
    if (reply.is_discarded() || !reply.is_array()) return std::nullopt;
    // One element that is not an object rejects the whole reply, whereas an object lacking a
    // needed text is merely skipped below.
    for (const auto& element : reply) {
        if (!element.is_object()) return std::nullopt;
    }
    std::vector<VirtualAppTask> apps;
    for (const auto& element : reply) {
        const std::string* package = stringMember(element, "package");
        const std::string* component = stringMember(element, "component");
        const std::string* label = stringMember(element, "label");
        // The icon is not needed: an app without a usable one is listed with a null image.
        if (!package || !component || !label) continue;
        const std::string* icon = stringMember(element, "icon");
        apps.push_back(VirtualAppTask{*component, *package, *label, icon ? iconFromBase64(*icon) : nullptr,
                                      std::nullopt, std::nullopt, false, false});
    }
    if (apps.empty()) return std::nullopt;
    sortAppsByDisplayName(apps);
    return apps;
}

std::vector<VirtualAppTask> appsFromLauncherQuery(std::string_view output) {
    std::vector<VirtualAppTask> apps;
    std::set<std::string, std::less<>> seen;
    for (std::string_view raw : text::lines(output)) {
        const std::string_view line = text::trimmed(raw);
        if (line.empty()) continue;
        const auto pieces = text::splitOnceDroppingEmpty(line, '/');
        if (pieces.size() != 2) continue;
        const std::string package(pieces[0]);
        // The first activity of a package stands for it: after "com.foo/.Main", the line
        // "com.foo/.Alt" is dropped. The kept line becomes the id whole.
        if (!seen.insert(package).second) continue;
        apps.push_back(VirtualAppTask{std::string(line), package, friendlyAppName(package, pieces[1]),
                                      nullptr, std::nullopt, std::nullopt, false, false});
    }
    sortAppsByDisplayName(apps);
    return apps;
}

}  // namespace daverost::installedapps
