#include "sync/MacSyncManager.h"

#include "platform/Folders.h"
#include "platform/Pasteboard.h"
#include "sync/ClipboardTimer.h"
#include "sync/PlainPhoneClient.h"
#include "sync/ReceiverServer.h"

namespace daverost {

MacSyncManager& MacSyncManager::shared() {
    static MacSyncManager* instance = new MacSyncManager();  // lives until the process ends
    return *instance;
}

MacSyncManager::MacSyncManager(std::uint16_t receiverPort)
    : downloadsFolder([] { return platform::downloadsDirectory(); }), configuredPort_(receiverPort) {
    lastChangeCount = platform::Pasteboard::general().changeCount();
}

MacSyncManager::~MacSyncManager() = default;

void MacSyncManager::startReceiverServer() {
    if (receiver_ && receiver_->isRunning()) return;
    receiver_.reset();  // a stopped receiver still holds its port
    auto receiver = std::make_unique<sync::ReceiverServer>(*this);
    if (!receiver->start(configuredPort_)) return;
    receiver_ = std::move(receiver);
}

void MacSyncManager::stop() {
    if (receiver_) receiver_->stopAccepting();
    stopClipboardMonitor();
}

bool MacSyncManager::isRunning() const {
    return receiver_ && receiver_->isRunning();
}

std::uint16_t MacSyncManager::receiverPort() const {
    return receiver_ ? receiver_->port() : configuredPort_;
}

void MacSyncManager::cancelTransfer(const Uuid& id) {
    std::shared_ptr<sync::PlainUpload> upload;
    {
        std::lock_guard guard(stateLock);
        cancelledTransferIds.insert(id);
        if (auto it = activeUploadTasks.find(id); it != activeUploadTasks.end()) {
            upload = std::move(it->second);
            activeUploadTasks.erase(it);
        }
    }
    if (upload) upload->cancel();  // outside the lock: it touches the socket
}

bool MacSyncManager::isTransferCancelled(const Uuid& id) {
    std::lock_guard guard(stateLock);
    return cancelledTransferIds.count(id) > 0;
}

}  // namespace daverost
