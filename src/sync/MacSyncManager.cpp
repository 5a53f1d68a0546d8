/*
 * Holds the state that the parts of the sync service share and owns the receiver. The constructor
 * fills in missing dependencies, after which startReceiverServer() and stop() control the
 * receiver. Connection slots, cancelled transfers, the token and the last clipboard text from the
 * phone sit behind one mutex, which the accessors take for one short step each.
 */
#include "sync/MacSyncManager.h"

#include <algorithm>

#include "platform/Folders.h"
#include "platform/Pasteboard.h"
#include "platform/SharedInstance.h"
#include "platform/UrlOpener.h"
#include "sync/ClipboardTimer.h"
#include "sync/PlainPhoneClient.h"
#include "sync/ReceiverServer.h"

namespace daverost {

MacSyncManager& MacSyncManager::shared() {
    return *platform::SharedInstance<MacSyncManager>::process().get(
        [] { return std::make_shared<MacSyncManager>(); });
}

bool MacSyncManager::configureShared(Dependencies dependencies) {
    return platform::SharedInstance<MacSyncManager>::process().build(
        "MacSyncManager", [&] { return std::make_shared<MacSyncManager>(std::move(dependencies)); });
}

MacSyncManager::MacSyncManager() : MacSyncManager(Dependencies{}) {}

MacSyncManager::MacSyncManager(Dependencies dependencies) : deps_(std::move(dependencies)) {
    if (!deps_.downloadsFolder) deps_.downloadsFolder = [] { return platform::downloadsDirectory(); };
    if (!deps_.urlOpener) deps_.urlOpener = std::make_shared<platform::RecordingUrlOpener>();
    if (!deps_.pasteboard) deps_.pasteboard = std::make_shared<platform::MemoryPasteboard>();
    // The present count is the starting point, so what is already on the clipboard counts as
    // handled. The default pasteboard must be in place by now.
    lastChangeCount_ = deps_.pasteboard->changeCount();
}

// Defined here because the unique_ptr members need complete types to delete what they own.
MacSyncManager::~MacSyncManager() = default;

void MacSyncManager::startReceiverServer() {
    if (receiver_ && receiver_->isRunning()) return;
    receiver_.reset();  // a stopped receiver still holds its port
    // Built in a local first: if start() fails, receiver_ stays empty and a later call can try
    // again.
    auto receiver = std::make_unique<sync::ReceiverServer>(*this);
    if (!receiver->start(deps_.receiverPort)) return;
    receiver_ = std::move(receiver);
}

void MacSyncManager::stop() {
    // The receiver object is kept, so receiverPort() goes on asking it until the next start
    // replaces it.
    if (receiver_) receiver_->stopAccepting();
    stopClipboardMonitor();
}

bool MacSyncManager::isRunning() const {
    return receiver_ && receiver_->isRunning();
}

std::uint16_t MacSyncManager::receiverPort() const {
    return receiver_ ? receiver_->port() : deps_.receiverPort;
}

void MacSyncManager::cancelTransfer(const Uuid& id) {
    std::shared_ptr<sync::PlainUpload> upload;
    {
        std::lock_guard guard(stateLock_);
        // Done under the same lock as the removal below, so the id is marked by the time its
        // upload leaves the map. An id without an upload is marked as well.
        cancelledTransferIds_.insert(id);
        if (auto it = activeUploadTasks_.find(id); it != activeUploadTasks_.end()) {
            upload = std::move(it->second);
            activeUploadTasks_.erase(it);
        }
    }
    if (upload) upload->cancel();  // outside the lock: it touches the socket
}

bool MacSyncManager::isTransferCancelled(const Uuid& id) {
    std::lock_guard guard(stateLock_);
    return cancelledTransferIds_.count(id) > 0;
}

std::string MacSyncManager::currentToken() const {
    std::lock_guard guard(stateLock_);
    return currentToken_;
}

bool MacSyncManager::takeConnectionSlot(std::int64_t maxConnections) {
    std::lock_guard guard(stateLock_);
    // Test and increment share one lock; with one slot left, two connections cannot both get it.
    if (activeIncomingConnections_ >= maxConnections) return false;
    ++activeIncomingConnections_;
    return true;
}

void MacSyncManager::takeConnectionSlot() {
    std::lock_guard guard(stateLock_);
    ++activeIncomingConnections_;
}

void MacSyncManager::releaseConnectionSlot() {
    std::lock_guard guard(stateLock_);
    // Stops at 0, as a negative count would let later connections exceed the limit.
    activeIncomingConnections_ = std::max<std::int64_t>(0, activeIncomingConnections_ - 1);
}

std::int64_t MacSyncManager::activeIncomingConnections() const {
    std::lock_guard guard(stateLock_);
    return activeIncomingConnections_;
}

void MacSyncManager::rememberClipboardFromPhone(const std::string& text) {
    std::lock_guard guard(stateLock_);
    lastClipboardFromPhone_ = text;
}

std::optional<std::string> MacSyncManager::lastClipboardFromPhone() const {
    std::lock_guard guard(stateLock_);
    return lastClipboardFromPhone_;
}

std::size_t MacSyncManager::activeUploadCount() const {
    std::lock_guard guard(stateLock_);
    return activeUploadTasks_.size();
}

}  // namespace daverost
