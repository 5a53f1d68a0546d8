// The sync service's requests to the phone: registration, file notices and file transfers.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "link/AppStateServices.h"
#include "link/VeskHttpClient.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/WorkQueue.h"
#include "sync/MacSyncManager.h"
#include "sync/PlainPhoneClient.h"
#include "sync/UserNotifications.h"

namespace daverost {

namespace {

constexpr const char* logComponent = "MacSyncManager";

// "name • 42% (1.3/3.0 MB)"
std::string progressText(const std::string& fileName, std::int64_t sent, std::int64_t total,
                         double fraction) {
    // The buffer holds only the numbers. The name is joined outside it, so a long name cannot be
    // cut or overrun it.
    char numbers[96];
    // 1,572,864 of 3,145,728 bytes with fraction 0.5 gives " • 50% (1.5/3.0 MB)"; one MB is
    // 1,048,576 bytes here.
    std::snprintf(numbers, sizeof numbers, " • %d%% (%.1f/%.1f MB)",
                  static_cast<int>(std::lround(fraction * 100.0)), static_cast<double>(sent) / 1048576.0,
                  static_cast<double>(total) / 1048576.0);
    return fileName + numbers;
}

// Lets worker threads change the app state by moving the change to the main thread. The raw
// pointer is held until the posted task runs, so the state must outlive the queue's pending work.
// A null state makes the call do nothing.
void onMain(AppStateServices* state, std::function<void(AppStateServices&)> change) {
    if (!state) return;
    platform::postToMain([state, change = std::move(change)] { change(*state); });
}

enum class Outcome { sent, cancelled, failed };

// The last step of a transfer, whichever route it took. The lambda captures by value because the
// worker that calls this may be gone before the main thread runs it.
void applyOutcome(AppStateServices* appState, const Uuid& id, const std::string& fileName,
                  const std::string& transport, Outcome outcome) {
    onMain(appState, [=](AppStateServices& state) {
        switch (outcome) {
            case Outcome::sent:
                state.finishTransfer(id, TransferState::completed, std::nullopt);
                state.setLastTransferStatus("Wysłano " + fileName + " do Download (" + transport + ")");
                break;
            case Outcome::cancelled:
                state.finishTransfer(id, TransferState::cancelled, std::nullopt);
                state.setLastTransferStatus("Anulowano: " + fileName);
                break;
            case Outcome::failed:
                state.finishTransfer(id, TransferState::failed, std::nullopt);
                state.setLastTransferStatus("Błąd wysyłania " + fileName);
                break;
        }
    });
}

// Progress reports at a pace the panel can follow: at most one per 80 ms, the last always.
class ProgressThrottle {
  public:
    // Refusing a total below 1 also protects reportProgress, which divides by it.
    bool admit(std::int64_t sent, std::int64_t total) {
        if (total < 1) return false;
        const auto now = std::chrono::steady_clock::now();
        // Reports at 0, 50 and 90 ms: the first passes, the second is dropped, and the third
        // passes because a dropped report does not move lastReport_. Once sent reaches total the
        // pace no longer matters, so the panel gets its final figure.
        if (lastReport_ && now - *lastReport_ < std::chrono::milliseconds(80) && sent < total) return false;
        lastReport_ = now;
        return true;
    }

  private:
    std::optional<std::chrono::steady_clock::time_point> lastReport_;  // none: the distant past
};

void reportProgress(AppStateServices* appState, const Uuid& id, const std::string& fileName,
                    std::int64_t sent, std::int64_t total) {
    // The total is at least 1 here, because callers ask admit() first. The cap keeps the bar from
    // going past full if more bytes are reported than the total.
    const double fraction = std::min(static_cast<double>(sent) / static_cast<double>(total), 1.0);
    onMain(appState, [=](AppStateServices& state) {
        state.setTransferProgress(fraction);
        state.updateTransfer(id, sent, total);
        state.setLastTransferStatus(progressText(fileName, sent, total, fraction));
    });
}

}  // namespace

void MacSyncManager::start() {
    requestNotificationPermission();
    startReceiverServer();
    startClipboardMonitor();
}

void MacSyncManager::requestNotificationPermission() {
    if (deps_.notificationCenter) deps_.notificationCenter->registerCategoryAndRequestAuthorization();
}

// Builds a fresh copy on each call, so a transfer under way keeps its endpoint even if the active
// device changes. The USB route swaps host and port but keeps the device's own token.
std::optional<sync::PhoneEndpoint> MacSyncManager::currentPhoneEndpoint() const {
    auto* state = deps_.appState;
    if (!state) return std::nullopt;
    const auto device = state->activeDevice();
    if (!device) return std::nullopt;
    const bool usb = state->isUSBTunnelActive();
    return sync::PhoneEndpoint{usb ? "127.0.0.1" : device->ipAddress,
                               usb ? std::int64_t(deps_.usbTunnelLocalPort()) : device->port,
                               device->authToken};
}

void MacSyncManager::updateToken(const std::string& token) {
    // stateLock_ guards the token here and activeUploadTasks_ in sendFileToPhone.
    std::lock_guard guard(stateLock_);
    currentToken_ = token;
}

// Works from the device passed in, not from the active one, so it can serve a device that is not
// yet active. The token is stored before the address lookup and therefore takes effect even when
// there is no Wi-Fi address to register. The body carries the Wi-Fi address even when the request
// itself goes over USB.
void MacSyncManager::registerMacIPOnPhone(const DiscoveredDevice& device) {
    updateToken(device.authToken);  // the receiver accepts the phone's requests from now on
    const auto address = localWifiIP();
    if (!address) return;
    auto* state = deps_.appState;
    const bool usb = state && state->isUSBTunnelActive();
    const sync::PhoneEndpoint endpoint{usb ? "127.0.0.1" : device.ipAddress,
                                       usb ? std::int64_t(deps_.usbTunnelLocalPort()) : device.port,
                                       device.authToken};
    sync::sendSmallPhonePost(endpoint, "/mirel-api/register-mac", {{"ip", *address}}, 3,
                             storedKey().has_value());
}

// sendFileToPhone calls this from its worker once the file is accepted. No callback is passed, so
// a lost notice does not turn a finished transfer into a failed one.
void MacSyncManager::notifyPhoneAboutFile(const std::string& host, std::int64_t port,
                                          const std::string& token, const std::string& fileName) {
    sync::sendSmallPhonePost({host, port, token}, "/mirel-api/notify-file", {{"name", fileName}}, 4,
                             storedKey().has_value());
}

// Registers the transfer, then takes one of two routes: the encrypted PUT when a key is stored, or
// a PlainUpload over the cable when none is. Each route runs on the worker pool and ends in one
// applyOutcome with the id created here.
void MacSyncManager::sendFileToPhone(const std::filesystem::path& fileURL) {
    auto* state = deps_.appState;
    const auto endpoint = currentPhoneEndpoint();
    if (!state || !endpoint) {
        if (state) state->setLastTransferStatus("Brak połączonego telefonu");
        return;
    }
    const std::string fileName = fileURL.filename().string();
    // Only the name is encoded, not the folder: "a b.txt" becomes "/Download/a%20b.txt".
    const std::string remotePath = "/Download/" + sync::percentEncodePath(fileName);
    // The error code form does not throw. If the size cannot be read the total is 0, and it is
    // left to the sender to find out whether the file can be opened.
    std::error_code sizeError;
    const auto size = std::filesystem::file_size(fileURL, sizeError);
    const std::int64_t totalBytes = sizeError ? 0 : static_cast<std::int64_t>(size);
    const std::string transport = sync::transportLabel(*endpoint);
    const Uuid id;

    // Comes before any work is queued, because progress and outcome refer to the transfer by this
    // id.
    state->registerTransfer(TransferTaskItem{id, fileName, TransferDirection::toPhone, totalBytes, 0,
                                             TransferState::inProgress, transport,
                                             std::chrono::system_clock::now(), fileURL});
    state->setTransferProgress(0.0);
    state->setLastTransferStatus("Wysyłanie " + fileName + " (" + transport + ")...");

    if (storedKey()) {
        platform::WorkPool::global().async([this, endpoint = *endpoint, remotePath, fileURL, fileName,
                                            transport, id, totalBytes] {
            // Lives on the worker's stack and is captured by reference below, so the progress
            // callback must not be kept beyond the putFile call.
            ProgressThrottle throttle;
            const auto status = VeskHttpClient::putFile(
                endpoint.host, endpoint.port, remotePath, endpoint.token, fileURL, totalBytes,
                [this, id] { return isTransferCancelled(id); },
                [&](std::int64_t sent, std::int64_t total) {
                    if (throttle.admit(sent, total))
                        reportProgress(deps_.appState, id, fileName, sent, total);
                });
            // The second test catches a cancel that came after the sender last asked. It stands
            // before the status check, so a cancelled transfer is shown as cancelled even if the
            // phone answered 200.
            if (status == VeskHttpClient::cancelled || isTransferCancelled(id))
                return applyOutcome(deps_.appState, id, fileName, transport, Outcome::cancelled);
            // No status becomes 0, which is outside 200 to 299 and so ends as failed.
            const int code = status.value_or(0);
            // Any 2xx counts as success for a file, unlike PhoneDelivery, which accepts 200 alone.
            if (code >= 200 && code <= 299) {
                notifyPhoneAboutFile(endpoint.host, endpoint.port, endpoint.token, fileName);
                return applyOutcome(deps_.appState, id, fileName, transport, Outcome::sent);
            }
            platform::logf(logComponent, "Błąd szyfrowanego wysyłania %s: code=%d", fileName.c_str(), code);
            applyOutcome(deps_.appState, id, fileName, transport, Outcome::failed);
        });
        return;
    }

    const std::string url = "http://" + endpoint->host + ":" + std::to_string(endpoint->port) + remotePath;
    if (!sync::isPlainHttpAllowed(endpoint->host)) {
        // Without a key the token and the file would cross the network in clear.
        platform::logf(logComponent, "Błąd wysyłania %s (%s): code=0 err=%s", fileName.c_str(), url.c_str(),
                       "brak klucza szyfrowania, wysyłanie bez szyfrowania tylko przez USB-C");
        // The transfer is already registered, so it has to be closed as failed here or it would
        // stay in progress.
        applyOutcome(deps_.appState, id, fileName, transport, Outcome::failed);
        return;
    }
    // Shared by the map and the worker: erasing the map entry, or finding the upload through it,
    // cannot destroy the object while run() is using it.
    auto upload = std::make_shared<sync::PlainUpload>(endpoint->host, endpoint->port, remotePath,
                                                      endpoint->token, fileURL);
    {
        // Stored before the work is queued, so the upload can be found by id even while it waits
        // for a thread. A cancel that early is remembered by its flag and seen in run().
        std::lock_guard guard(stateLock_);
        activeUploadTasks_[id] = upload;
    }
    platform::WorkPool::global().async([this, upload, endpoint = *endpoint, url, fileName, transport, id] {
        ProgressThrottle throttle;
        const auto result = upload->run([&](std::int64_t sent, std::int64_t total) {
            if (throttle.admit(sent, total)) reportProgress(deps_.appState, id, fileName, sent, total);
        });
        {
            // The entry goes as soon as run() returns, on success and failure alike, so the map
            // holds only uploads that are queued or running.
            std::lock_guard guard(stateLock_);
            activeUploadTasks_.erase(id);
        }
        const int code = result.status.value_or(0);
        // Checked before the error, because a cancel that breaks off a write also leaves an error
        // text, and that must not be shown as a failure.
        if (isTransferCancelled(id) || result.cancelled)
            return applyOutcome(deps_.appState, id, fileName, transport, Outcome::cancelled);
        if (result.error.empty() && code >= 200 && code <= 299) {
            notifyPhoneAboutFile(endpoint.host, endpoint.port, endpoint.token, fileName);
            return applyOutcome(deps_.appState, id, fileName, transport, Outcome::sent);
        }
        platform::logf(logComponent, "Błąd wysyłania %s (%s): code=%d err=%s", fileName.c_str(), url.c_str(),
                       code, result.error.empty() ? "brak" : result.error.c_str());
        applyOutcome(deps_.appState, id, fileName, transport, Outcome::failed);
    });
}

}  // namespace daverost
