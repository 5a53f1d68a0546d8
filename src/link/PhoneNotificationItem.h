#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "link/DeviceModels.h"
#include "platform/Uuid.h"

namespace daverost {

// One phone notification as the computer keeps it. Fixed once made.
struct PhoneNotificationItem {
    Uuid id;
    std::string app;
    std::string title;
    std::string text;
    TimePoint date{};                        // when the computer made the record
    std::optional<std::string> notifKey;     // the phone's key; absent for records from a summary
    std::optional<std::string> packageName;  // absent when the phone sent none or an empty one
};

// Number of the phone's notifications of one app.
struct NotificationCount {
    std::string app;
    std::int64_t count = 0;
    bool operator==(const NotificationCount&) const = default;
};

}  // namespace daverost
