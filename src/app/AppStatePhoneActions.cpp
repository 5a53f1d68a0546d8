/*
 * Sends call actions and quick replies to the active phone as JSON posts over HTTP. The address
 * and token are copied out of the state first, and the request then runs on a worker with that
 * copy, so a change of active phone does not redirect a request already on its way. A stored key
 * is required for both operations, and just the quick reply reports its outcome.
 */
#include <nlohmann/json.hpp>

#include "app/AppState.h"
#include "link/CryptoManager.h"
#include "link/VeskHttpClient.h"
#include "platform/WorkQueue.h"
#include "usb/UsbBridgeManager.h"

namespace daverost {

namespace {

struct PhoneEndpoint {
    std::string host;
    int port = 0;
    std::string token;
};

// The active phone's API: through the cable's forwarded port while the USB tunnel is up.
std::optional<PhoneEndpoint> phoneEndpoint(const AppState& state) {
    const auto& device = state.activeDevice.get();
    if (!device) return std::nullopt;
    if (state.isUSBTunnelActive) {
        return PhoneEndpoint{"127.0.0.1", static_cast<int>(UsbBridgeManager::tunnelLocalPort),
                             device->authToken};
    }
    return PhoneEndpoint{device->ipAddress, static_cast<int>(device->port), device->authToken};
}

// Serialises without extra spaces, for example {"action":"end"}.
Bytes jsonBody(const nlohmann::json& value) {
    return toBytes(value.dump());
}

}  // namespace

void AppState::sendCallAction(const std::string& action) {
    const auto endpoint = phoneEndpoint(*this);
    if (!endpoint || !CryptoManager::shared().getStoredPSK()) return;
    // The returned status is dropped, so a failed action leaves no message.
    platform::WorkPool::global().async([endpoint = *endpoint, action] {
        VeskHttpClient::postForStatus(endpoint.host, endpoint.port, "/mirel-api/call-action", endpoint.token,
                                      "application/json", jsonBody({{"action", action}}), 4);
    });
}

void AppState::sendQuickReply(const std::string& replyKey, const std::string& text) {
    const auto endpoint = phoneEndpoint(*this);
    // An empty key or text is ignored silently, with no failure line.
    if (!endpoint || replyKey.empty() || text.empty()) return;
    platform::runInBackground<bool>(
        [endpoint = *endpoint, replyKey, text] {
            // A missing key counts as a failed send: the second lambda gets false, as it does for
            // any status other than 200.
            if (!CryptoManager::shared().getStoredPSK()) return false;
            const auto status = VeskHttpClient::postForStatus(
                endpoint.host, endpoint.port, "/mirel-api/reply", endpoint.token, "application/json",
                jsonBody({{"replyKey", replyKey}, {"text", text}}), 5);
            return status == 200;
        },
        [this](bool sent) {
            lastTransferStatus = sent ? "Wysłano odpowiedź z komputera" : "Nie udało się wysłać odpowiedzi";
        });
}

}  // namespace daverost
