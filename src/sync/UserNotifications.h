#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace daverost {
class AppStateServices;
}

namespace daverost::sync {

// The one category of the application's notifications and its one action.
inline constexpr const char* notificationCategoryIdentifier = "DAVEROST_NOTIF";
inline constexpr const char* openSingleAppActionIdentifier = "OPEN_SINGLE_APP";
inline constexpr const char* openSingleAppActionTitle = "Pokaż w aplikacji";
// What a plain click on a notification reports.
inline constexpr const char* defaultActionIdentifier = "default";

// The user-info values a response acts on; absent or mistyped values take the fallbacks.
struct NotificationUserInfo {
    std::optional<std::string> notifKey;
    std::optional<std::string> packageName;
    std::string appName = "Aplikacja";

    static NotificationUserInfo from(const nlohmann::json& userInfo);
};

// Acts on the user's response to a delivered notification: the action with a package name opens
// the app in its own window, anything else goes through the application state's notification
// opener, both of `state` (nothing happens without one). The work is posted to the main thread;
// this returns at once.
void handleNotificationResponse(AppStateServices* state, const std::string& actionIdentifier,
                                const NotificationUserInfo& info);

// The desktop's notification service. The application gives the sync service the D-Bus one;
// without one it registers nothing.
class UserNotificationCenter {
  public:
    virtual ~UserNotificationCenter() = default;

    // Registers the category and its action and starts listening for responses.
    virtual void registerCategoryAndRequestAuthorization() = 0;
    // Shows one notification of the category; `userInfo` comes back with the response.
    virtual void deliver(const std::string& title, const std::string& body,
                         const nlohmann::json& userInfo) = 0;
};

}  // namespace daverost::sync
