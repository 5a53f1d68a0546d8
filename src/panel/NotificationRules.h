#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/PhoneNotificationItem.h"

namespace daverost::panel {

// The number in the card's header: the larger of the phone's total and the rows we hold.
std::int64_t notificationHeaderCount(std::int64_t total, std::size_t recentCount);

// Two app names that differ in letter case only (the user's locale rules) are the same.
bool sameAppName(const QString& a, const QString& b);

// The first of all recent notifications from the app of a count cell.
const PhoneNotificationItem* matchingNotification(const std::vector<PhoneNotificationItem>& recent,
                                                  const std::string& app);

// Whether a row shows its title: present, and not merely the app's name again.
bool showsNotificationTitle(const PhoneNotificationItem& item);

}  // namespace daverost::panel
