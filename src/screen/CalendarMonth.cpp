/*
 * Works out what a calendar page shows: a date in the wanted month, its day cells and its title.
 */
#include "screen/CalendarMonth.h"

#include <QLocale>

namespace daverost {

QDate displayedMonthDate(const QDate& today, int monthOffset) {
    // addMonths() clamps the day to the target month, so 31 January plus one month gives the last
    // day of February instead of spilling into March.
    const QDate moved = today.addMonths(monthOffset);
    return moved.isValid() ? moved : today;
}

std::vector<CalendarCell> dayCells(const QDate& displayed, const QDate& today) {
    std::vector<CalendarCell> cells;
    if (!displayed.isValid()) return cells;
    // A month starting on Wednesday (3) gets two blanks.
    const QDate first(displayed.year(), displayed.month(), 1);
    // Qt counts Monday as 1 … Sunday as 7, so the blanks are dayOfWeek − 1.
    for (int blank = 1; blank < first.dayOfWeek(); ++blank) cells.push_back({});
    for (int day = 1; day <= first.daysInMonth(); ++day) {
        cells.push_back({day, QDate(first.year(), first.month(), day) == today});
    }
    return cells;
}

QString monthTitle(const QDate& displayed) {
    const QLocale polish(QLocale::Polish, QLocale::Poland);
    QString name = polish.standaloneMonthName(displayed.month(), QLocale::LongFormat);
    if (!name.isEmpty()) name[0] = name[0].toUpper();
    return name + QLatin1Char(' ') + QString::number(displayed.year()).rightJustified(4, QLatin1Char('0'));
}

}  // namespace daverost
