#pragma once

#include <QDate>
#include <QString>

#include <optional>
#include <vector>

namespace daverost {

// The dock's month calendar: a Monday-first grid of one month, titled in Polish.
struct CalendarCell {
    std::optional<int> day;  // nothing for the blanks before day 1
    bool isToday = false;
    bool operator==(const CalendarCell&) const = default;
};

// The month `monthOffset` months from today's.
QDate displayedMonthDate(const QDate& today, int monthOffset);
// Blanks up to the month's first weekday (Monday first), then every day; no trailing blanks.
std::vector<CalendarCell> dayCells(const QDate& displayed, const QDate& today);
// The stand-alone Polish month name with an upper-case first letter, a blank and the year.
QString monthTitle(const QDate& displayed);

}  // namespace daverost
