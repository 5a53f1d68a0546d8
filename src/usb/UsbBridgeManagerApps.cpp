/*
 * Builds the list of apps that can be opened on the phone from three sources in turn: the cached
 * list, an HTTP request to each candidate endpoint, and a launcher query through adb. The first
 * source that delivers ends the search. A list from an endpoint is stored in the cache for later
 * calls, while the adb result goes straight to the caller. App state is read on the main thread,
 * and cacheLock_ guards both the cache and the flag that launcherListReachedAdb reports.
 */
#include "link/AppStateServices.h"
#include "link/LastAuthToken.h"
#include "link/VeskHttpClient.h"
#include "platform/MainThreadRead.h"
#include "usb/InstalledAppList.h"
#include "usb/UsbBridgeManager.h"

namespace daverost {

namespace {

struct CableState {
    bool connected = false;
    std::int64_t remotePort = UsbBridgeManager::defaultPhoneApiPort;
    std::string token;
};

}  // namespace

std::vector<VirtualAppTask> UsbBridgeManager::listAllLauncherApps() {
    {
        std::lock_guard guard(cacheLock_);
        // One entry with an icon is enough to accept the whole cache. A list without any icons is
        // fetched again.
        for (const auto& app : cachedInstalledApps) {
            if (app.iconImage) return cachedInstalledApps;
        }
    }

    const std::int64_t forwardedPort = configuration_.apiForwardPort;
    const auto fallbackToken = [this] {
        return configuration_.savedToken ? configuration_.savedToken->read().value_or("") : "";
    };
    auto endpoints = platform::readOnMain([&] {
        const auto* state = configuration_.appState;
        if (!state) return std::vector<installedapps::Endpoint>{};
        return installedapps::candidateEndpoints(state->activeDevice(), state->isUSBTunnelActive(),
                                                 state->isUSBConnected(), fallbackToken(), forwardedPort);
    });

    const auto cable = platform::readOnMain([&] {
        CableState cable;
        const auto* state = configuration_.appState;
        if (!state || !state->isUSBConnected()) return cable;
        cable.connected = true;
        const auto device = state->activeDevice();
        if (device) {
            // Without an active device the default port stays and the saved token is used instead.
            cable.remotePort = device->port;
            cable.token = device->authToken;
        } else {
            cable.token = fallbackToken();
        }
        return cable;
    });
    // The forward must exist before the loop below tries its port. It runs after the main-thread
    // read, so its series of adb commands does not run inside that read.
    if (cable.connected) {
        setupForward(cable.remotePort);
        installedapps::insertForwardedPortFirst(endpoints, cable.token, forwardedPort);
    }

    for (const auto& endpoint : endpoints) {
        if (endpoint.port < 0 || endpoint.port > 65535) continue;
        const auto reply = VeskHttpClient::postForData(endpoint.host, endpoint.port, installedapps::apiPath,
                                                       endpoint.token, "application/json; charset=utf-8",
                                                       Bytes{}, installedapps::requestTimeoutSeconds);
        if (!reply || reply->status != 200) continue;
        auto apps = installedapps::appsFromApiReply(
            std::string_view(reinterpret_cast<const char*>(reply->data.data()), reply->data.size()));
        // A failed request, a status other than 200 or an unreadable reply just moves on to the
        // next endpoint.
        if (!apps) continue;
        std::lock_guard guard(cacheLock_);
        cachedInstalledApps = *apps;
        return std::move(*apps);
    }

    const auto reachedAdb = [this](bool reached) {
        std::lock_guard guard(cacheLock_);
        launcherListReachedAdb_ = reached;
    };
    const auto adbPath = findAdbPath();
    if (!adbPath) {
        reachedAdb(false);
        return {};
    }
    std::optional<std::string> serial = windows_.display().serial;
    if (!serial) {
        const auto address = platform::readOnMain([this]() -> std::optional<std::string> {
            const auto* state = configuration_.appState;
            const auto device = state ? state->activeDevice() : std::nullopt;
            if (!device) return std::nullopt;
            return device->ipAddress;
        });
        serial = resolveTargetSerial(*adbPath, address).serial;
        if (!serial) {
            reachedAdb(false);
            return {};
        }
    }
    // Set before the query runs, so true means that a target was found, not that the query
    // succeeded. Calls answered by the cache or an endpoint leave the earlier value in place.
    reachedAdb(true);
    const auto result = runAdb(*adbPath, {"-s", *serial, "shell", installedapps::launcherQueryLine});
    return installedapps::appsFromLauncherQuery(result.output);
}

bool UsbBridgeManager::launcherListReachedAdb() {
    std::lock_guard guard(cacheLock_);
    return launcherListReachedAdb_;
}

}  // namespace daverost
