#include "messages/ShortTime.h"

#include <QLocale>

#include <cmath>

namespace daverost {

std::string shortTime(SmsDate date, const QDateTime& now) {
    // Dates beyond what a calendar shows are clamped rather than overflowed.
    constexpr double limit = 253402300799000.0;  // 9999-12-31 23:59:59 UTC
    const double ms = std::clamp(date.time_since_epoch().count(), -limit, limit);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(ms))).toLocalTime();
    const QLocale polish(QLocale::Polish, QLocale::Poland);
    const bool today = local.date() == now.toLocalTime().date();
    return polish.toString(local, today ? QStringLiteral("HH:mm") : QStringLiteral("dd.MM HH:mm"))
        .toStdString();
}

}  // namespace daverost
