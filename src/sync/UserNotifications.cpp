/*
 * Turns the stored user info of a notification into typed values and routes the user's response to
 * the application state.
 */
#include "sync/UserNotifications.h"

#include "link/AppStateServices.h"
#include "link/VirtualAppTask.h"
#include "platform/MainQueue.h"

namespace daverost::sync {

namespace {
// A value that isn't an object, such as the discarded result of a failed parse, yields nothing
// instead of throwing.
std::optional<std::string> stringValue(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}
}  // namespace

NotificationUserInfo NotificationUserInfo::from(const nlohmann::json& userInfo) {
    NotificationUserInfo info;
    info.notifKey = stringValue(userInfo, "notifKey");
    info.packageName = stringValue(userInfo, "packageName");
    // Only an absent or mistyped name keeps the default; an empty string replaces it.
    if (auto appName = stringValue(userInfo, "appName")) info.appName = *appName;
    return info;
}

void handleNotificationResponse(AppStateServices* state, const std::string& actionIdentifier,
                                const NotificationUserInfo& info) {
    if (!state) return;
    // Without a usable package name this action falls through to the general opener below.
    if (actionIdentifier == openSingleAppActionIdentifier && info.packageName && !info.packageName->empty()) {
        VirtualAppTask app;
        app.id = *info.packageName;
        app.packageName = *info.packageName;
        app.displayName = info.appName;
        platform::postToMain([state, app] { state->openSingleAppWindow(app); });
        return;
    }
    // The info is copied because the work runs after this function returns; state is a bare
    // pointer and must still be alive then.
    platform::postToMain([state, info] {
        state->openPhoneNotification(info.notifKey, info.appName, info.packageName, false);
    });
}

}  // namespace daverost::sync
