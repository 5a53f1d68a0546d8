#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/RecentPhonePhoto.h"
#include "sync/PhoneEndpoint.h"

namespace daverost {

class AppState;
class UsbBridgeManager;

// Pictures from the phone: a screenshot over adb onto the clipboard (and the Desktop), a photo
// taken with the phone's camera straight onto the clipboard, the recent-photos strip, and one
// photo of it copied, saved and opened, or revealed. Main thread only; adb and the phone's API
// are used from the work pool.
class PhotosController : public std::enable_shared_from_this<PhotosController> {
  public:
    struct Dependencies {
        std::shared_ptr<UsbBridgeManager> bridge;  // the shared one when null
        // The camera wait's clock and its pause between polls; real time when empty.
        std::function<std::chrono::steady_clock::time_point()> now;
        std::function<void(std::chrono::milliseconds)> pause;
        std::function<void()> playPhotoSound;  // the sound theme's camera shutter when empty
    };

    static constexpr std::chrono::seconds cameraWait{45};
    // Far beyond any real phone's reply; a larger one is refused.
    static constexpr std::size_t maxRecentPhotosReplyBytes = std::size_t{64} << 20;
    static constexpr std::size_t maxPhotoReplyBytes = std::size_t{256} << 20;
    // The strip shows a handful; entries past these are not decoded.
    static constexpr std::size_t maxRecentPhotos = 12;

    static std::shared_ptr<PhotosController> create(AppState& state, Dependencies dependencies);

    void capturePhoneScreenshotToClipboard(bool saveToDesktop);
    void capturePhotoToClipboard();
    void fetchRecentPhotos();
    void openRecentPhoto(const RecentPhonePhoto& photo, bool copyOnly, bool revealInFinder);

    // The newest entry of the phone's recent photos: (name, webPath). Blocks.
    static std::optional<std::pair<std::string, std::string>> fetchNewestPhotoEntry(const std::string& host,
                                                                                    std::int64_t port,
                                                                                    const std::string& token);

  private:
    PhotosController(AppState& state, Dependencies dependencies);
    std::shared_ptr<UsbBridgeManager> phoneBridge() const;
    void runCameraWait(const sync::PhoneEndpoint& endpoint);

    AppState& state_;
    Dependencies dependencies_;
};

}  // namespace daverost
