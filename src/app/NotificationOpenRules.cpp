/*
 * Finds the package behind a phone notification and builds the JSON request to open it, treating
 * an empty key or name like an absent one.
 */
#include "app/NotificationOpenRules.h"

#include <nlohmann/json.hpp>

#include "app/HandoffChoice.h"

namespace daverost {

namespace {

bool present(const std::optional<std::string>& text) {
    return text && !text->empty();
}

}  // namespace

std::optional<std::string> notificationPackage(const std::vector<PhoneNotificationItem>& recent,
                                               const std::optional<std::string>& notifKey,
                                               const std::optional<std::string>& appName) {
    for (const auto& item : recent) {
        // Without the present test, an empty key would equal the empty key of an unrelated item.
        const bool sameKey = present(notifKey) && item.notifKey == notifKey;
        const bool sameApp = present(appName) && sameAppNameIgnoringCase(item.app, *appName);
        // List order outranks the kind of match: a name match at index 0 wins over a key match at
        // index 1.
        if (sameKey || sameApp) return item.packageName;
    }
    return std::nullopt;
}

std::optional<std::string> openNotificationBody(const std::optional<std::string>& notifKey,
                                                const std::optional<std::string>& appName) {
    nlohmann::json body = nlohmann::json::object();
    if (present(notifKey)) body["notifKey"] = *notifKey;
    if (present(appName)) body["app"] = *appName;
    if (body.empty()) return std::nullopt;
    return body.dump();
}

}  // namespace daverost
