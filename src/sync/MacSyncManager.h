#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "link/CryptoManager.h"
#include "platform/Uuid.h"

namespace daverost {

namespace sync {
class ReceiverServer;
}

// The process-wide sync service: the state its parts share (the receiver's bearer token, the
// clipboard echo guard, the connection count, the cancelled transfers) and the receiver that
// takes the phone's requests. Further parts (senders, clipboard monitor, notifications) live in
// their own files and use the members below.
class MacSyncManager {
public:
    static constexpr std::uint16_t defaultReceiverPort = 48154;

    static MacSyncManager& shared();

    // A service receiving on `receiverPort` (0 picks a free port; tests use that).
    explicit MacSyncManager(std::uint16_t receiverPort = defaultReceiverPort);
    ~MacSyncManager();
    MacSyncManager(const MacSyncManager&) = delete;
    MacSyncManager& operator=(const MacSyncManager&) = delete;

    // Starts the receiver (once; a second call while it runs does nothing). Main thread.
    void startReceiverServer();
    // Stops accepting; connections in progress finish on their own.
    void stop();
    bool isRunning() const;
    // The bound port while running (the configured one, or the free one picked for 0).
    std::uint16_t receiverPort() const;

    // Marks a transfer as cancelled for good; running transfers look at the mark.
    void cancelTransfer(const Uuid& id);
    bool isTransferCancelled(const Uuid& id);

    // The stored pre-shared key for the tunnel. Tests give their own source.
    std::function<std::optional<SymmetricKey>()> storedKey = [] { return CryptoManager::shared().getStoredPSK(); };
    // Where received files go. Tests give their own folder.
    std::function<std::filesystem::path()> downloadsFolder;

    // Guards the fields below. Held only for one read or update, never across I/O or another lock.
    std::mutex stateLock;
    std::optional<std::string> lastClipboardFromPhone;  // the clipboard echo guard
    std::string currentToken;                           // bearer token every request must carry
    std::int64_t activeIncomingConnections = 0;
    std::set<Uuid> cancelledTransferIds;

    // The pasteboard change count last handled by clipboard sync. Main thread only, no lock.
    std::int64_t lastChangeCount = 0;

private:
    std::uint16_t configuredPort_;
    std::unique_ptr<sync::ReceiverServer> receiver_;
};

}  // namespace daverost
