#pragma once

#include <QDateTime>

#include <string>

#include "messages/SmsMessageItem.h"

namespace daverost {

// The time label of conversation rows and bubbles, in local time: "HH:mm" for a date on the
// same day as `now`, else "dd.MM HH:mm"; never the year.
std::string shortTime(SmsDate date, const QDateTime& now);

}  // namespace daverost
