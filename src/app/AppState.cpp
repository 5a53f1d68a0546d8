#include "app/AppState.h"

#include <QMetaObject>

#include <mutex>

#include "app/AppStateServiceBridge.h"
#include "link/CryptoManager.h"
#include "platform/Defaults.h"

namespace daverost {

namespace {

constexpr const char* autoUsbKey = "daverost_auto_usb";
constexpr const char* clipboardSyncKey = "daverost_clipboard_sync";
constexpr const char* notificationSyncKey = "daverost_notif_sync";
constexpr const char* audioSyncKey = "daverost_audio_sync";

// A synchronisation setting: the stored Boolean, true when absent or of another type.
bool syncSetting(const char* key) {
    return platform::Defaults::standard().boolean(key).value_or(true);
}

Published<bool>::Observer storeBoolean(const char* key) {
    return [key](const bool& value) { platform::Defaults::standard().setBoolean(key, value); };
}

std::vector<PairedDeviceProfile> loadPairedDeviceProfiles() {
    auto& vault = CryptoManager::shared();
    std::lock_guard guard(vault.nonceLock);
    return CryptoManager::readProfileFile(vault.profilesFileURL).profiles;
}

}  // namespace

AppState& AppState::shared() {
    static AppState* instance = new AppState();  // kept until the process ends
    return *instance;
}

AppState::AppState()
    : pairedDeviceProfiles(this, loadPairedDeviceProfiles()),
      autoSwitchToUSB(this, platform::Defaults::standard().boolean(autoUsbKey).value_or(false),
                      storeBoolean(autoUsbKey)),
      clipboardSyncEnabled(this, syncSetting(clipboardSyncKey), storeBoolean(clipboardSyncKey)),
      notificationsEnabled(this, syncSetting(notificationSyncKey), storeBoolean(notificationSyncKey)),
      audioSyncEnabled(this, syncSetting(audioSyncKey), storeBoolean(audioSyncKey)),
      appLanguage(this, L10n::current(), [](const AppLanguage& language) { L10n::setCurrent(language); }),
      lastTransferStatus(this, std::nullopt,
                         [this](const std::optional<std::string>& text) {
                             if (text && !text->empty()) latestSystemMessage = *text;
                         }),
      desktopStatusMessage(this, std::nullopt,
                           [this](const std::optional<std::string>& text) {
                               if (text && !text->empty()) latestSystemMessage = *text;
                           }),
      services_(std::make_unique<AppStateServiceBridge>(*this)) {
    AppStateServices::install(services_.get());
}

AppState::~AppState() {
    if (AppStateServices::current() == services_.get()) AppStateServices::install(nullptr);
}

void AppState::publishChange() {
    if (changePending_) return;
    changePending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            changePending_ = false;
            emit changed();
        },
        Qt::QueuedConnection);
}

void AppState::clearSystemMessage() {
    latestSystemMessage = std::nullopt;
    lastTransferStatus = std::nullopt;
    desktopStatusMessage = std::nullopt;
}

void AppState::toggleLanguage() {
    appLanguage = appLanguage.get() == AppLanguage::pl ? AppLanguage::en : AppLanguage::pl;
}

std::string AppState::t(const std::string& polish, const std::string& english) const {
    return appLanguage.get() == AppLanguage::en ? english : polish;
}

}  // namespace daverost
