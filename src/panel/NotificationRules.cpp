/*
 * Works out what the notifications card shows: its count, which app names are equal, which
 * notification stands for an app, and whether a title adds anything to the app name.
 */
#include "panel/NotificationRules.h"

#include <QLocale>

#include <algorithm>

#include "app/HandoffChoice.h"

namespace daverost::panel {

std::int64_t notificationHeaderCount(std::int64_t total, std::size_t recentCount) {
    return std::max(total, static_cast<std::int64_t>(recentCount));
}

bool sameAppName(const QString& a, const QString& b) {
    const QLocale locale;
    return locale.toLower(a) == locale.toLower(b);
}

// The result points into recent, so it lasts only until that vector changes; null means no match.
const PhoneNotificationItem* matchingNotification(const std::vector<PhoneNotificationItem>& recent,
                                                  const std::string& app) {
    const QString name = QString::fromStdString(app);
    for (const auto& item : recent) {
        if (sameAppName(QString::fromStdString(item.app), name)) return &item;
    }
    return nullptr;
}

bool showsNotificationTitle(const PhoneNotificationItem& item) {
    return !item.title.empty() &&
           !sameAppName(QString::fromStdString(item.title), QString::fromStdString(item.app));
}

}  // namespace daverost::panel
