#include "app/AppState.h"
#include "platform/Log.h"

namespace daverost {

// Opening phone apps in windows of their own needs the USB bridge's phone windows; until they are
// wired in, the take-over finds no app and says so, and the other two only note the request.

void AppState::takeoverPhoneAppOnMac(bool forceRefresh) {
    (void)forceRefresh;
    lastTransferStatus = "Brak aktywnej aplikacji do przejęcia z telefonu";
}

void AppState::openPhoneNotification(const std::optional<std::string>& notifKey,
                                     const std::optional<std::string>& appName,
                                     const std::optional<std::string>& packageName, bool forceDesktop) {
    (void)notifKey;
    (void)packageName;
    (void)forceDesktop;
    platform::log("AppState", "Otwieranie powiadomienia telefonu: " + appName.value_or(""));
}

void AppState::openSingleAppWindow(const VirtualAppTask& app) {
    desktopStatusMessage = "Otwieranie " + app.displayName + "...";
}

}  // namespace daverost
