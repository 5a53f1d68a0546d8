#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "link/CryptoManager.h"
#include "link/DeviceModels.h"
#include "platform/Bytes.h"
#include "platform/Uuid.h"
#include "sync/PhoneEndpoint.h"

namespace daverost {

class AppStateServices;

namespace platform {
class Pasteboard;
class UrlOpener;
}  // namespace platform

namespace sync {
class BannerPresenter;
class ReceiverServer;
class ClipboardTimer;
class PlainUpload;
class UserNotificationCenter;
}  // namespace sync

// The process-wide sync service: the state its parts share (the receiver's bearer token, the
// clipboard echo guard, the connection count, the cancelled transfers) and the receiver that
// takes the phone's requests. Further parts (senders, clipboard monitor, notifications) live in
// their own files and use the members below.
class MacSyncManager {
  public:
    static constexpr std::uint16_t defaultReceiverPort = 48154;

    // Built by main() through configureShared(), or with the default dependencies on first use.
    static MacSyncManager& shared();

    // What the service reaches outside itself; tests give their own.
    struct Dependencies {
        // 0 picks a free port (tests use that).
        std::uint16_t receiverPort = defaultReceiverPort;
        // Where UsbBridgeManager's forward of the phone's API listens.
        std::function<std::uint16_t()> usbTunnelLocalPort = [] { return std::uint16_t(48153); };
        // This computer's Wi-Fi address for the registration.
        std::function<std::optional<std::string>()> localWifiIP = [] {
            return CryptoManager::shared().getLocalWifiIP();
        };
        // The key of a tunnel to the active phone.
        std::function<std::optional<SymmetricKey>()> storedKey = [] {
            return CryptoManager::shared().getTunnelKey();
        };
        // Every key a phone's tunnel to the receiver may be under: each paired phone's and the
        // active key.
        std::function<std::vector<Bytes>()> receiverKeys = [] {
            std::vector<Bytes> keys;
            for (const auto& paired : CryptoManager::shared().getAllPairedKeys())
                keys.push_back(paired.key.bytes());
            return keys;
        };
        // Where received files go; the user's Downloads folder when not given.
        std::function<std::filesystem::path()> downloadsFolder;
        // The application state the service reports to (main thread only); without one the
        // reports are dropped and no phone is active.
        AppStateServices* appState = nullptr;
        // The floating banner the receiver's cards go to (main thread only); none shown without one.
        std::shared_ptr<sync::BannerPresenter> banner;
        // The desktop's notification service; nothing is registered without one.
        std::shared_ptr<sync::UserNotificationCenter> notificationCenter;
        // Where the phone's links and received files are handed to the desktop; one that opens
        // nothing when not given.
        std::shared_ptr<platform::UrlOpener> urlOpener;
        // The desktop's clipboard; an in-memory one of its own when not given.
        std::shared_ptr<platform::Pasteboard> pasteboard;
    };
    // Builds the shared service; false when it was already asked for (and so built without these).
    static bool configureShared(Dependencies dependencies);

    MacSyncManager();
    explicit MacSyncManager(Dependencies dependencies);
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

    // The bearer token every request to the receiver must carry (set through updateToken()).
    std::string currentToken() const;

    // The receiver's connection count: one slot taken if fewer than `maxConnections` are, one
    // taken regardless (for a connection that replaces an evicted one), one given back.
    bool takeConnectionSlot(std::int64_t maxConnections);
    void takeConnectionSlot();
    void releaseConnectionSlot();
    std::int64_t activeIncomingConnections() const;

    // The clipboard echo guard: the text last put on this computer's clipboard by the phone.
    void rememberClipboardFromPhone(const std::string& text);
    std::optional<std::string> lastClipboardFromPhone() const;
    // The pasteboard change count last handled by clipboard sync. Main thread only.
    std::int64_t lastChangeCount() const { return lastChangeCount_; }
    void setLastChangeCount(std::int64_t changeCount) { lastChangeCount_ = changeCount; }

    // Plain uploads running, by transfer; a cancelled one is cancelled at once.
    std::size_t activeUploadCount() const;

    // Marks a transfer as cancelled for good; running transfers look at the mark.
    void cancelTransfer(const Uuid& id);
    bool isTransferCancelled(const Uuid& id);

    // Senders to the phone (MacSyncManagerSenders.cpp, MacSyncManagerClipboard.cpp). Main thread
    // unless noted; the network work runs in the background and reports through the app state.

    // Notification registration, the receiver and the clipboard monitor, in this order.
    void start();
    void requestNotificationPermission();
    // The phone's API as the app state sees it now; nothing while no phone is active.
    std::optional<sync::PhoneEndpoint> currentPhoneEndpoint() const;
    // Accepts the device's token at once, then tells the phone this computer's Wi-Fi address.
    void registerMacIPOnPhone(const DiscoveredDevice& device);
    void updateToken(const std::string& token);
    void notifyPhoneAboutFile(const std::string& host, std::int64_t port, const std::string& token,
                              const std::string& fileName);
    // Puts the file into the phone's Download folder, with a transfer record and status lines.
    void sendFileToPhone(const std::filesystem::path& fileURL);
    // `delivered` learns whether the active phone took it (no active phone: not taken).
    void sendClipboardToPhone(const std::string& text, sync::PhoneDelivery delivered = {});
    void sendClipboardImageToPhone(const Bytes& pngData);
    void startClipboardMonitor();
    void stopClipboardMonitor();
    // One poll of the pasteboard.
    void checkLocalClipboard();

    std::optional<std::string> localWifiIP() const { return deps_.localWifiIP(); }
    std::optional<SymmetricKey> storedKey() const {
        return deps_.storedKey ? deps_.storedKey() : std::nullopt;
    }
    std::vector<Bytes> receiverKeys() const {
        return deps_.receiverKeys ? deps_.receiverKeys() : std::vector<Bytes>{};
    }
    std::filesystem::path downloadsFolder() const { return deps_.downloadsFolder(); }
    // Handed to the receiver's routes and uploads; call its members on the main thread only.
    AppStateServices* appState() const { return deps_.appState; }
    // The receiver's routes take these (the banner is null when not given). Main thread only.
    const std::shared_ptr<sync::BannerPresenter>& banner() const { return deps_.banner; }
    const std::shared_ptr<platform::UrlOpener>& urlOpener() const { return deps_.urlOpener; }
    platform::Pasteboard& pasteboard() const { return *deps_.pasteboard; }

    std::unique_ptr<sync::ClipboardTimer> clipboardTimer;  // main thread

  private:
    Dependencies deps_;

    // Guards the fields below. Held only for one read or update, never across I/O or another lock.
    mutable std::mutex stateLock_;
    std::optional<std::string> lastClipboardFromPhone_;
    std::string currentToken_;
    std::int64_t activeIncomingConnections_ = 0;
    std::set<Uuid> cancelledTransferIds_;
    std::map<Uuid, std::shared_ptr<sync::PlainUpload>> activeUploadTasks_;

    std::int64_t lastChangeCount_ = 0;  // main thread only, no lock

    std::unique_ptr<sync::ReceiverServer> receiver_;
};

}  // namespace daverost
