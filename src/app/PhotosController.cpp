/*
 * Fetches pictures from the phone and puts them on the clipboard, into a folder or into the strip.
 * Each public action checks and sets the state on the main thread, copies what the worker needs,
 * and does its network, adb and decoding work in the background. The result returns to the main
 * thread, where a weak pointer drops it if the controller is gone. The busy flags in AppState keep
 * a screenshot, a camera wait or a strip refresh from running twice at once; they are set before
 * the work starts and cleared on the main thread when it ends.
 */
#include "app/PhotosController.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/ActivePhoneEndpoint.h"
#include "app/AppState.h"
#include "app/PhoneImage.h"
#include "app/PhotoFileName.h"
#include "app/RecentPhotosReply.h"
#include "link/VeskHttpClient.h"
#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/MainQueue.h"
#include "platform/MainThreadRead.h"
#include "platform/Pasteboard.h"
#include "platform/ScreenInfo.h"
#include "platform/SystemSound.h"
#include "platform/UrlOpener.h"
#include "platform/WorkQueue.h"
#include "sync/ReceivedFileName.h"
#include "usb/UsbBridgeManager.h"

namespace daverost {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr const char* cameraTimeout = "Przekroczono czas oczekiwania na zdjęcie";

// The phone's recent-photos list, parsed; nothing when the reply is missing, too large or no
// JSON object.
std::optional<json> recentPhotosReply(const sync::PhoneEndpoint& endpoint) {
    const auto reply = VeskHttpClient::postForData(endpoint.host, endpoint.port, "/mirel-api/recent-photos",
                                                   endpoint.token, sync::jsonContentType, {}, 8);
    // The size is checked before parsing, because the parsed tree would take memory on top of the
    // text.
    if (!reply || reply->data.size() > PhotosController::maxRecentPhotosReplyBytes) return std::nullopt;
    // With exceptions off, malformed text gives a discarded value. That is no object either, so
    // the next check catches both it and a reply such as "[]".
    auto body = json::parse(reply->data.begin(), reply->data.end(), nullptr, false);
    if (!body.is_object()) return std::nullopt;
    return body;
}

// Android's media store keeps ".pending-" in the name of a file that is still being written. The
// case is folded first, and through unsigned char, since std::tolower is undefined for the
// negative values a UTF-8 byte can have as a plain char.
bool isPending(const std::string& name) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return lower.find(".pending") != std::string::npos;
}

// Writes the bytes into a new file of the folder (never over an existing one); its path.
std::optional<fs::path> saveNewFile(const fs::path& folder, const std::string& name, const Bytes& bytes) {
    auto created = sync::createReceivedFile(folder, name);
    if (!created) return std::nullopt;
    std::size_t written = 0;
    while (written < bytes.size()) {
        // write may take fewer bytes than it is given, so each turn goes on from what is already
        // written. An interrupted call is repeated; any other error ends the loop and shows up
        // below as a short count.
        const auto n = ::write(created->fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // The path is returned only once fsync has succeeded. Otherwise the file is removed, so that a
    // truncated photo is not left behind under a proper name.
    if (written != bytes.size() || ::fsync(created->fd.get()) != 0) {
        std::error_code ignored;
        fs::remove(created->path, ignored);
        return std::nullopt;
    }
    return created->path;
}

// The worker's report on a saved file. No path means that neither folder took it, inDownloads is
// true only together with a path, and isImage later decides between opening the file and merely
// showing it.
struct SavedPhoto {
    std::optional<fs::path> path;
    bool inDownloads = false;
    bool isImage = false;
};

// Saves the bytes whether or not they decode; the outcome of the decoding is only recorded. Blocks
// on the disk, so it belongs on a worker.
SavedPhoto savePhoto(const std::string& name, const Bytes& bytes) {
    SavedPhoto saved;
    saved.isImage = decodesAsImage(bytes, photoDecodeLimitMiB);
    const std::string fileName = photoFileName(name);
    std::error_code error;
    const fs::path downloads = platform::downloadsDirectory();
    if (fs::is_directory(downloads, error)) {
        saved.path = saveNewFile(downloads, fileName, bytes);
        saved.inDownloads = saved.path.has_value();
    }
    // Reached when there is no Downloads folder and also when writing there failed, for instance
    // on a full disk.
    if (!saved.path)
        saved.path = saveNewFile(fs::temp_directory_path(error) / "Daverost_Photos", fileName, bytes);
    return saved;
}

// Made ready on the worker: nothing is decoded or encoded here.
void writePicture(platform::Pasteboard& pasteboard, const ClipboardPicture& picture, const Bytes& original) {
    // No original type means the phone's bytes are the PNG itself, so there is no second format to
    // offer.
    if (picture.originalType.empty()) return pasteboard.writeImage(picture.png, std::nullopt);
    pasteboard.writeImage(picture.png, platform::EncodedImage{picture.originalType, original});
}

}  // namespace

// The constructor is private, which rules out std::make_shared. The object must still be owned by
// a shared_ptr, since the methods rely on weak_from_this and shared_from_this.
std::shared_ptr<PhotosController> PhotosController::create(AppState& state, Dependencies dependencies) {
    return std::shared_ptr<PhotosController>(new PhotosController(state, std::move(dependencies)));
}

PhotosController::PhotosController(AppState& state, Dependencies dependencies)
    : state_(state), dependencies_(std::move(dependencies)) {
    // Empty hooks are filled in once here, so the rest of the code calls them without a check. The
    // bridge may stay null; phoneBridge resolves it on each call.
    if (!dependencies_.now) dependencies_.now = [] { return std::chrono::steady_clock::now(); };
    if (!dependencies_.pause)
        dependencies_.pause = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
    if (!dependencies_.playPhotoSound)
        dependencies_.playPhotoSound = [] { platform::playSystemSound("camera-shutter"); };
}

std::shared_ptr<UsbBridgeManager> PhotosController::phoneBridge() const {
    return dependencies_.bridge ? dependencies_.bridge : UsbBridgeManager::shared().shared_from_this();
}

// Takes the screenshot on a worker and finishes on the main thread: clipboard first, then the
// optional file. The request is ignored while an earlier one is running.
void PhotosController::capturePhoneScreenshotToClipboard(bool saveToDesktop) {
    if (state_.isCapturingScreenshot) return;
    state_.isCapturingScreenshot = true;
    state_.lastTransferStatus = "Wykonywanie zrzutu ekranu telefonu...";
    const auto& device = state_.activeDevice.get();
    // Copied here because the worker may not read the state. Without an active device the capture
    // is still tried, with no address.
    const auto ip = device ? std::optional(device->ipAddress) : std::nullopt;
    platform::runInBackground<UsbBridgeManager::Screenshot>(
        [bridge = phoneBridge(), ip] {
            auto shot = bridge->capturePhoneScreenshot(ip);
            // Bytes that are no picture are dropped here, so the completion has a single failure
            // case: no data.
            if (shot.data && !decodesAsImage(*shot.data, photoDecodeLimitMiB)) shot.data.reset();
            return shot;
        },
        [weak = weak_from_this(), saveToDesktop](UsbBridgeManager::Screenshot shot) {
            const auto self = weak.lock();
            if (!self) return;
            auto& state = self->state_;
            // Cleared before the branches below, so that a failed capture doesn't block the next
            // one.
            state.isCapturingScreenshot = false;
            if (!shot.data) {
                state.lastTransferStatus = shot.error.value_or("Nie udało się wykonać zrzutu ekranu");
                return;
            }
            state.pasteboard().writeImage(*shot.data, std::nullopt);
            std::error_code error;
            const fs::path desktop = platform::desktopDirectory();
            // Without a Desktop folder this falls through to the text that mentions the clipboard
            // alone.
            if (saveToDesktop && fs::is_directory(desktop, error)) {
                const auto stamp =
                    QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
                // The picture is already on the clipboard, so a failed save changes only the text.
                const bool saved = platform::writeFileAtomically(
                    desktop / ("Daverost_Zrzut_" + stamp.toStdString() + ".png"),
                    std::string_view(reinterpret_cast<const char*>(shot.data->data()), shot.data->size()),
                    0644);
                state.lastTransferStatus =
                    saved ? "Zrzut ekranu (" + shot.transport + ") w schowku i na Pulpicie"
                          : "Zrzut ekranu (" + shot.transport +
                                ") w schowku; nie udało się zapisać go na Pulpicie";
                return;
            }
            state.lastTransferStatus =
                "Zrzut ekranu telefonu (" + shot.transport + ") skopiowano do schowka Ctrl+V";
        });
}

// Looks at the first element alone, relying on the phone listing its newest photo first. If that
// entry is malformed the answer is nothing, not the second entry, which would pass an older photo
// off as the newest.
std::optional<std::pair<std::string, std::string>> PhotosController::fetchNewestPhotoEntry(
    const std::string& host, std::int64_t port, const std::string& token) {
    const auto body = recentPhotosReply({host, port, token});
    if (!body) return std::nullopt;
    const auto photos = body->find("photos");
    if (photos == body->end() || !photos->is_array() || photos->empty()) return std::nullopt;
    const json& first = (*photos)[0];
    if (!first.is_object()) return std::nullopt;
    const auto name = first.find("name");
    const auto webPath = first.find("webPath");
    if (name == first.end() || !name->is_string() || webPath == first.end() || !webPath->is_string())
        return std::nullopt;
    return std::pair{name->get<std::string>(), webPath->get<std::string>()};
}

void PhotosController::capturePhotoToClipboard() {
    if (!state_.activeDevice.get() || state_.isCapturingPhoto) return;
    state_.isCapturingPhoto = true;
    // Read on the main thread before the work is queued; the worker then uses this copy for the
    // whole wait, even if another device becomes active.
    const auto endpoint = *activePhoneEndpoint(state_);
    state_.lastTransferStatus = "Otwieram aparat na telefonie...";
    // Unlike the other actions, this one holds the controller strongly, because the loop uses
    // dependencies_ throughout. The controller therefore lives at least until the wait is over.
    platform::WorkPool::global().async(
        [self = shared_from_this(), endpoint] { self->runCameraWait(endpoint); });
}

// Off the main thread: every state read and write hops there.
void PhotosController::runCameraWait(const sync::PhoneEndpoint& endpoint) {
    std::weak_ptr<PhotosController> weak = weak_from_this();
    const auto onMain = [weak](std::function<void(PhotosController&)> work) {
        platform::postToMain([weak, work = std::move(work)] {
            if (const auto self = weak.lock()) work(*self);
        });
    };
    // Always the last act, after the final text.
    const auto finish = [onMain] {
        onMain([](PhotosController& self) { self.state_.isCapturingPhoto = false; });
    };

    // Taken before the camera opens; a photo shot right away would otherwise become the baseline
    // and never count as new. A phone without photos gives no baseline, and then the first entry
    // to appear counts.
    const auto baseline = fetchNewestPhotoEntry(endpoint.host, endpoint.port, endpoint.token);
    // A failed launch doesn't end the wait, since the user can open the camera by hand; only the
    // text differs.
    const bool cameraStarted = phoneBridge()->launchPhoneCamera();
    onMain([cameraStarted](PhotosController& self) {
        self.state_.lastTransferStatus = cameraStarted
                                             ? "Zrób zdjęcie telefonem — trafi do schowka komputera..."
                                             : "Otwórz aparat i zrób zdjęcie — czekam...";
    });
    // The 45 seconds start after the two calls above, so a slow phone doesn't use them up. The
    // deadline is checked only between rounds: a download begun at second 44 still runs to its end
    // and is used.
    const auto deadline = dependencies_.now() + cameraWait;
    while (dependencies_.now() < deadline) {
        // Also false when the controller is gone, so the loop ends in that case as well.
        const bool phoneActive = platform::readOnMain([weak] {
            const auto self = weak.lock();
            return self && self->state_.activeDevice.get().has_value();
        });
        if (!phoneActive) return finish();
        // The pause stands before the request, so every "continue" below costs a second and a
        // failing phone isn't polled without a break.
        dependencies_.pause(std::chrono::seconds(1));
        const auto entry = fetchNewestPhotoEntry(endpoint.host, endpoint.port, endpoint.token);
        if (!entry) continue;
        // Photos are told apart by name: with baseline "IMG_1.jpg", the wait goes on until another
        // name, say "IMG_2.jpg", comes first.
        if (baseline && baseline->first == entry->first) continue;
        if (isPending(entry->first)) continue;
        auto bytes =
            VeskHttpClient::getBytes(endpoint.host, endpoint.port, sync::percentEncodePath(entry->second),
                                     endpoint.token, 30, maxPhotoReplyBytes);
        // A failed download or decode is not final. The baseline stays as it was, so the next
        // round tries the same photo again.
        if (!bytes) continue;
        auto picture = clipboardPicture(*bytes, photoDecodeLimitMiB);
        if (!picture) continue;
        // Both buffers are moved, as the original may be up to 256 MiB. The strip is refreshed
        // last, so that it shows the new photo too.
        onMain([picture = std::move(*picture), original = std::move(*bytes)](PhotosController& self) {
            writePicture(self.state_.pasteboard(), picture, original);
            self.dependencies_.playPhotoSound();
            self.state_.lastTransferStatus = "Zdjęcie w schowku komputera — wklej (Ctrl+V)";
            self.fetchRecentPhotos();
        });
        return finish();
    }
    onMain([](PhotosController& self) { self.state_.lastTransferStatus = cameraTimeout; });
    finish();
}

// Replaces the whole strip. A failed request gives an empty list, and the loading flag is cleared
// either way.
void PhotosController::fetchRecentPhotos() {
    if (!state_.activeDevice.get() || state_.isLoadingPhotos) return;
    state_.isLoadingPhotos = true;
    const auto screen = platform::ScreenInfo::current();
    const auto metrics = screen ? screen->mainScreen() : std::nullopt;
    // Read here because the worker gets only plain values. Without a screen the scale is 1; the
    // upper bound of 4 keeps a thumbnail's side at 200 pixels at most.
    const double scale = metrics ? std::clamp(metrics->scale, 1.0, 4.0) : 1.0;
    platform::runInBackground<std::vector<RecentPhonePhoto>>(
        [endpoint = *activePhoneEndpoint(state_), scale] {
            const auto body = recentPhotosReply(endpoint);
            return body ? recentPhotosFrom(*body, maxRecentPhotos, scale) : std::vector<RecentPhonePhoto>{};
        },
        [weak = weak_from_this()](std::vector<RecentPhonePhoto> photos) {
            const auto self = weak.lock();
            if (!self) return;
            self->state_.recentPhotos = std::move(photos);
            self->state_.isLoadingPhotos = false;
        });
}

// Downloads the photo on a worker, then either copies it or saves it and hands the file to the
// desktop. With copyOnly no file is written and revealInFinder has no effect.
void PhotosController::openRecentPhoto(const RecentPhonePhoto& photo, bool copyOnly, bool revealInFinder) {
    const auto endpoint = activePhoneEndpoint(state_);
    if (!endpoint) return;
    std::string path = photo.webPath.starts_with("/") ? photo.webPath : "/" + photo.webPath;
    path = sync::percentEncodePath(path);
    // A server that decodes paths like form data reads "+" as a space, so "a+b.jpg" is requested
    // as "a%2Bb.jpg". This comes after the general encoding, which could otherwise turn the new
    // "%" into "%25". The step of 3 skips the text just inserted.
    for (std::size_t at = 0; (at = path.find('+', at)) != std::string::npos; at += 3)
        path.replace(at, 1, "%2B");
    const std::string name = photo.name;
    // The name as it is saved: the phone's raw one may carry direction marks and controls.
    const std::string shown = photoFileName(name);
    state_.lastTransferStatus = "Pobieranie " + shown + "...";
    struct Outcome {
        bool downloaded = false;
        std::optional<ClipboardPicture> picture;  // copy only
        Bytes original;
        SavedPhoto saved;
    };
    platform::runInBackground<Outcome>(
        [endpoint = *endpoint, path, name, copyOnly] {
            Outcome outcome;
            auto bytes = VeskHttpClient::getBytes(endpoint.host, endpoint.port, path, endpoint.token, 30,
                                                  maxPhotoReplyBytes);
            // An empty body counts as a failed download, so no file of zero bytes is saved.
            if (!bytes || bytes->empty()) return outcome;
            outcome.downloaded = true;
            if (copyOnly) {
                outcome.picture = clipboardPicture(*bytes, photoDecodeLimitMiB);
                // Moved only after a successful decode, so the clipboard gets the picture and the
                // bytes it came from together.
                if (outcome.picture) outcome.original = std::move(*bytes);
            } else {
                outcome.saved = savePhoto(name, *bytes);
            }
            return outcome;
        },
        [weak = weak_from_this(), shown, copyOnly, revealInFinder](Outcome outcome) {
            const auto self = weak.lock();
            if (!self) return;
            auto& state = self->state_;
            if (!outcome.downloaded) {
                state.lastTransferStatus = "Nie udało się pobrać " + shown;
                return;
            }
            if (copyOnly) {
                if (!outcome.picture) {
                    state.lastTransferStatus = "Nie udało się odczytać obrazu " + shown;
                    return;
                }
                writePicture(state.pasteboard(), *outcome.picture, outcome.original);
                state.lastTransferStatus = "Skopiowano " + shown + " do schowka (Ctrl+V)";
                return;
            }
            const auto& saved = outcome.saved;
            if (!saved.path) {
                state.lastTransferStatus = "Nie udało się zapisać " + shown;
                return;
            }
            const fs::path path = *saved.path;
            const std::string fileName = path.filename().string();
            // In Downloads the text is final before the file is opened, and the callback below
            // leaves it alone.
            if (saved.inDownloads) state.lastTransferStatus = "Zapisano " + fileName + " w Pobranych";
            // A file saved elsewhere is named as opened only once the desktop took it.
            auto done = [weak, inDownloads = saved.inDownloads, path, fileName](bool opened) {
                // The desktop may answer after the controller is gone, so the weak pointer is
                // locked again here.
                const auto self = weak.lock();
                if (!self || inDownloads) return;
                self->state_.lastTransferStatus = opened ? "Otwarto " + fileName
                                                         : "Nie udało się otworzyć " + fileName +
                                                               " (zapisano w " + path.parent_path().string() +
                                                               ")";
            };
            // Only a picture is handed to an application; anything else is merely shown.
            auto& opener = state.urlOpener();
            if (revealInFinder || !saved.isImage) {
                opener.reveal(path, std::move(done));
            } else {
                // Building the URL through QUrl escapes characters with a meaning of their own: in
                // "a #1.jpg" the "#" becomes "%23" and doesn't start a fragment.
                opener.open(QUrl::fromLocalFile(QString::fromStdString(path.string()))
                                .toString(QUrl::FullyEncoded)
                                .toStdString(),
                            std::move(done));
            }
        });
}

}  // namespace daverost
