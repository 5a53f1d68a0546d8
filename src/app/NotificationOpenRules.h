#pragma once

#include <optional>
#include <string>
#include <vector>

#include "link/PhoneNotificationItem.h"

namespace daverost {

// The package of a notification being opened, looked up in the recent list: the first item with
// the same key (exactly) or, failing that test, the same app name ignoring case. That item's
// package, which may be absent; nothing when no item matches. An empty key or name matches nothing.
std::optional<std::string> notificationPackage(const std::vector<PhoneNotificationItem>& recent,
                                               const std::optional<std::string>& notifKey,
                                               const std::optional<std::string>& appName);

// The body asking the phone to open a notification on its desktop: "notifKey" and "app" where
// present and not empty; nothing to send when neither is.
std::optional<std::string> openNotificationBody(const std::optional<std::string>& notifKey,
                                                const std::optional<std::string>& appName);

}  // namespace daverost
