// The computer-to-phone half of clipboard sync: the poll of the pasteboard and its two senders.
#include <chrono>

#include "link/AppStateServices.h"
#include "link/VeskHttpClient.h"
#include "platform/MainQueue.h"
#include "platform/Pasteboard.h"
#include "platform/WorkQueue.h"
#include "sync/ClipboardTimer.h"
#include "sync/MacSyncManager.h"
#include "sync/ReceiverRoutes.h"

namespace daverost {

// Stopping first lets a repeated call replace the timer, so two polls never run side by side.
void MacSyncManager::startClipboardMonitor() {
    stopClipboardMonitor();
    clipboardTimer = std::make_unique<sync::ClipboardTimer>(
        std::chrono::milliseconds(1000), std::chrono::milliseconds(900), [this] { checkLocalClipboard(); });
}

// Does nothing when no timer exists, so it can be called before a start or twice in a row.
void MacSyncManager::stopClipboardMonitor() {
    if (clipboardTimer) clipboardTimer->cancel();
    clipboardTimer.reset();
}

void MacSyncManager::checkLocalClipboard() {
    auto* state = deps_.appState;
    if (!state || !state->clipboardSyncEnabled()) return;
    auto& pasteboard = *deps_.pasteboard;
    // With sync off the method has already returned without recording the count, so a copy made
    // meanwhile is picked up by the first poll after sync is on again.
    const auto changeCount = pasteboard.changeCount();
    if (changeCount == lastChangeCount_) return;
    lastChangeCount_ = changeCount;  // handled from here on, whatever follows

    if (auto text = pasteboard.readText(); text && !text->empty()) {
        std::optional<std::string> fromPhone;
        { fromPhone = lastClipboardFromPhone(); }
        // Text equal to what last came from the phone is not sent back, otherwise each side would
        // keep echoing the other.
        if (!fromPhone || *fromPhone != *text) sendClipboardToPhone(*text);
        return;  // with text on it, images are not looked at
    }
    const std::size_t limit = sync::bodyLimitFor(sync::route::clipboardImage);
    if (auto png = pasteboard.readPng(); png && !png->empty() && png->size() <= limit) {
        sendClipboardImageToPhone(*png);
        return;
    }
    // Also reached when the PNG is over the limit. An empty conversion passes this test but is
    // dropped by the sender.
    if (auto converted = pasteboard.readOtherImageAsPng(); converted && converted->size() <= limit)
        sendClipboardImageToPhone(*converted);
}

void MacSyncManager::sendClipboardToPhone(const std::string& text, sync::PhoneDelivery delivered) {
    const auto endpoint = currentPhoneEndpoint();
    if (!endpoint) {
        // The refusal is posted as well, so the callback never runs inside the caller's own call.
        if (delivered) platform::postToMain([delivered = std::move(delivered)] { delivered(false); });
        return;
    }
    sync::sendSmallPhonePost(*endpoint, sync::route::clipboard, {{"text", text}}, 4, storedKey().has_value(),
                             std::move(delivered));
}

void MacSyncManager::sendClipboardImageToPhone(const Bytes& pngData) {
    const auto endpoint = currentPhoneEndpoint();
    // The task below gets its own copies of the endpoint and the image, so it needs neither the
    // manager nor the caller's buffer.
    if (!endpoint || pngData.empty()) return;
    // Images go only through the tunnel: without a key nothing is sent.
    platform::WorkPool::global().async([endpoint = *endpoint, pngData] {
        VeskHttpClient::postForStatus(endpoint.host, endpoint.port, sync::route::clipboardImage,
                                      endpoint.token, "image/png", pngData, 8);
    });
}

}  // namespace daverost
