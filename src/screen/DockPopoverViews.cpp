/*
 * Builds the dock's two popovers, a list of the phone's notifications and a month calendar, both
 * in plain Qt widgets over a painted glass panel. Each constructor lays out the fixed parts once
 * and ends by filling the changing part, which showRows() or rebuild() later empties and fills
 * again in the same container. The list refreshes when the host reports a change that affects its
 * rows, the calendar when its month is set. Both hold the host by reference, so it must outlive
 * them. An action that opens something on the phone closes the popover first and calls the host
 * afterwards.
 */
#include "screen/DockPopoverViews.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/qt/EscapeKeystroke.h"
#include "screen/CalendarMonth.h"
#include "screen/DockPalette.h"
#include "screen/NavBarGlassBackground.h"
#include "screen/PhoneWindowsHost.h"
#include "screen/SymbolButton.h"

namespace daverost {

namespace {

// The parent owns the returned label, so callers may drop the pointer once it is in a layout.
QLabel* label(const QString& text, const QString& style, QWidget* parent) {
    auto* result = new QLabel(text, parent);
    result->setStyleSheet(style);
    return result;
}

// Opacity is a fraction from 0 to 1, turned into the 0 to 255 alpha of the style sheet and cut
// down to a whole number: 0.18 gives 45 and 0.12 gives 30.
QFrame* rule(double opacity, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,%1);").arg(int(opacity * 255)));
    return line;
}

// Whether two lists give the same rows: every field a row shows or opens with.
bool sameRows(const std::vector<PhoneNotificationItem>& a, const std::vector<PhoneNotificationItem>& b) {
    // With both end iterators given, lists of different length compare as unequal, so an added or
    // removed row is noticed without a separate size check.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        // A field that a row starts to show or to pass on when clicked has to be added here too,
        // or a change in it alone would leave the old row standing.
        return x.app == y.app && x.title == y.title && x.text == y.text && x.notifKey == y.notifKey &&
               x.packageName == y.packageName;
    });
}

}  // namespace

// The empty notice and the scroll area are both added with stretch 1 and share the same place:
// showRows() leaves just one of them visible, and that one takes all the height under the header.
NotificationsPopoverView::NotificationsPopoverView(PhoneWindowsHost& host, std::function<void()> onClose,
                                                   QWidget* parent)
    : QWidget(parent), host_(host), onClose_(std::move(onClose)) {
    setAttribute(Qt::WA_TranslucentBackground);
    if (onClose_) platform::onEscape(this, onClose_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 10, 0, 8);
    column->setSpacing(6);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 0, 12, 0);
    auto* bell = new SymbolButton(this);
    bell->setSymbol("bell.fill", 11, dockColor(DockColor::blue));
    bell->setFixedBox(16, 16);
    header->addWidget(bell);
    header->addWidget(label(QStringLiteral("Powiadomienia z telefonu"),
                            QStringLiteral("color: white; font-size: 12px; font-weight: 600;"), this));
    header->addStretch(1);
    auto* close = new SymbolButton(this);
    close->setSymbol("xmark", 10, whiteAt(0.7));
    close->setFixedBox(18, 18);
    close->setAccessibleName(QStringLiteral("Zamknij"));
    connect(close, &QAbstractButton::clicked, this, [this] { onClose_(); });
    header->addWidget(close);
    column->addLayout(header);
    column->addWidget(rule(0.18, this));
    empty_ = label(QStringLiteral("Brak ostatnich powiadomień"),
                   QStringLiteral("color: rgba(255,255,255,153); font-size: 11px;"), this);
    empty_->setAlignment(Qt::AlignCenter);
    column->addWidget(empty_, 1);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Lets the row container follow the width of the viewport instead of keeping a size of its
    // own.
    scroll_->setWidgetResizable(true);
    scroll_->setStyleSheet(QStringLiteral("background: transparent;"));
    auto* rows = new QWidget;
    auto* rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(10, 0, 10, 0);
    rowsLayout->setSpacing(6);
    // This stretch stays the last item for the life of the view. It pushes a short list to the
    // top, and showRows() relies on it when it counts what to remove.
    rowsLayout->addStretch(1);
    scroll_->setWidget(rows);
    column->addWidget(scroll_, 1);
    // The state publishes far more than notifications; the rows are replaced only when what they
    // show or open changed, so the reader's place in the list holds.
    host_.observe(this, [this] {
        if (!sameRows(host_.recentNotifications(), shown_)) showRows();
    });
    // The first filling comes last because it uses empty_ and scroll_, which have no value until
    // the lines above have set them.
    showRows();
}

// Only the rows are replaced, in the one area and container there is, so the scroll bar keeps the
// reader's place (a shorter list only bounds it).
void NotificationsPopoverView::showRows() {
    // What is stored here is what the next host notification is compared with, so it has to be
    // updated together with the rows.
    shown_ = host_.recentNotifications();
    // The cast holds because the constructor gives the container a QVBoxLayout; another kind of
    // layout there needs a change here.
    auto* layout = static_cast<QVBoxLayout*>(scroll_->widget()->layout());
    while (layout->count() > 1) {  // the rows, above the closing stretch
        QLayoutItem* item = layout->takeAt(0);
        // Deleted later, as the row may be the one whose click is being handled; hidden now.
        item->widget()->hide();
        item->widget()->deleteLater();
        // takeAt() hands the layout item to the caller. Deleting it frees only the item, not the
        // row widget, which still belongs to the container.
        delete item;
    }
    // Inserting at the row's own index keeps the list's order and leaves the stretch last: three
    // rows take places 0 to 2 and the stretch moves to 3.
    for (std::size_t i = 0; i < shown_.size(); ++i) layout->insertWidget(int(i), makeRow(shown_[i]));
    empty_->setVisible(shown_.empty());
    scroll_->setVisible(!shown_.empty());
}

// Makes a button that carries its texts as child labels. It is created without a parent; the
// layout that showRows() inserts it into gives it one.
QWidget* NotificationsPopoverView::makeRow(const PhoneNotificationItem& item) {
    auto* row = new QPushButton;
    row->setFocusPolicy(Qt::NoFocus);
    row->setCursor(Qt::PointingHandCursor);
    row->setStyleSheet(
        QStringLiteral("QPushButton { background: rgba(255,255,255,20); border: none; "
                       "border-radius: 8px; text-align: left; padding: 8px; }"));
    auto* rowLayout = new QVBoxLayout(row);
    rowLayout->setContentsMargins(8, 8, 8, 8);
    rowLayout->setSpacing(2);
    auto* first = label(QString::fromStdString(item.app + " • " + item.title),
                        QStringLiteral("color: white; font-size: 11px; font-weight: 600;"), row);
    // The text comes from the phone's apps, so anything that looks like markup is shown as written
    // instead of being rendered as rich text.
    first->setTextFormat(Qt::PlainText);
    first->setMaximumWidth(270);
    // A longer line is cut to 270 pixels and ends in an ellipsis, rather than being clipped in the
    // middle of a letter.
    first->setText(first->fontMetrics().elidedText(first->text(), Qt::ElideRight, 270));
    rowLayout->addWidget(first);
    // The height is summed by hand because a QPushButton takes its size hint from its own text and
    // icon, not from a layout inside it. With a line spacing of 13, a row with body text gets 34 +
    // 26 = 60, one without stays at 34.
    int height = 34;
    if (!item.text.empty()) {
        auto* second = label(QString::fromStdString(item.text),
                             QStringLiteral("color: rgba(255,255,255,184); font-size: 10px;"), row);
        second->setTextFormat(Qt::PlainText);
        second->setWordWrap(true);
        // Room for two wrapped lines and 2 pixels to spare; further lines are cut off.
        second->setMaximumHeight(2 * second->fontMetrics().lineSpacing() + 2);
        rowLayout->addWidget(second);
        height += 2 * second->fontMetrics().lineSpacing();
    }
    row->setMinimumHeight(height);
    // The click handler needs copies: item refers to an element of shown_, which the next
    // showRows() replaces.
    const auto notifKey = item.notifKey;
    const auto app = item.app;
    const auto packageName = item.packageName;
    connect(row, &QPushButton::clicked, this, [this, notifKey, app, packageName] {
        // Taken before closing, since host_ can no longer be read once the view is gone.
        PhoneWindowsHost& host = host_;
        onClose_();  // may delete this view
        host.openPhoneNotification(notifKey, app, packageName, true);
    });
    return row;
}

// The widget's own background is translucent, so this panel is what the child widgets are seen
// against.
void NotificationsPopoverView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    NavBarGlassBackground::paint(painter, QRectF(rect()), 16, QColor(0, 0, 0, 107), whiteAt(0.22), 1);
}

// today is a function and not a date, so each rebuild() asks for the current day again and a
// caller can supply a fixed one.
CalendarPopoverView::CalendarPopoverView(PhoneWindowsHost& host, std::function<void()> onClose,
                                         std::function<QDate()> today, QWidget* parent)
    : QWidget(parent), host_(host), onClose_(std::move(onClose)), today_(std::move(today)) {
    setAttribute(Qt::WA_TranslucentBackground);
    if (onClose_) platform::onEscape(this, onClose_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 14, 0, 10);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 0, 16, 0);
    title_ = label(QString(), QStringLiteral("color: white; font-size: 14px; font-weight: 600;"), this);
    header->addWidget(title_);
    header->addStretch(1);
    auto navButton = [this](const char* symbol) {
        auto* button = new SymbolButton(this);
        button->setSymbol(symbol, 11, whiteAt(0.8));
        button->setBackground(SymbolButton::Shape::circle, whiteAt(0.1));
        button->setFixedBox(24, 24);
        return button;
    };
    auto* previous = navButton("chevron.left");
    previous->setAccessibleName(QStringLiteral("Poprzedni miesiąc"));
    auto* todayButton = new SymbolButton(this);
    todayButton->setFixedBox(20, 24);
    todayButton->setToolTip(QStringLiteral("Dzisiaj"));
    todayButton->setAccessibleName(QStringLiteral("Dzisiaj"));
    auto* next = navButton("chevron.right");
    next->setAccessibleName(QStringLiteral("Następny miesiąc"));
    // The handlers read monthOffset_ when clicked, so repeated clicks add up, with no limit in
    // either direction; the middle button goes straight back to 0.
    connect(previous, &QAbstractButton::clicked, this, [this] { setMonthOffset(monthOffset_ - 1); });
    connect(todayButton, &QAbstractButton::clicked, this, [this] { setMonthOffset(0); });
    connect(next, &QAbstractButton::clicked, this, [this] { setMonthOffset(monthOffset_ + 1); });
    // The "today" dot is drawn as a small blue circle inside its frame.
    auto* dot = new QWidget(todayButton);
    dot->setGeometry(6, 8, 7, 7);
    // The dot covers part of the button, so it lets mouse events through for the button to receive
    // them.
    dot->setAttribute(Qt::WA_TransparentForMouseEvents);
    dot->setStyleSheet(QStringLiteral("background: rgb(10,132,255); border-radius: 3px;"));
    auto* navigation = new QHBoxLayout;
    navigation->setSpacing(6);
    navigation->addWidget(previous);
    navigation->addWidget(todayButton);
    navigation->addWidget(next);
    header->addLayout(navigation);
    column->addLayout(header);
    grid_ = new QWidget(this);
    auto* gridLayout = new QGridLayout(grid_);
    gridLayout->setContentsMargins(12, 0, 12, 0);
    gridLayout->setHorizontalSpacing(4);
    gridLayout->setVerticalSpacing(6);
    column->addWidget(grid_, 1);
    column->addWidget(rule(0.12, this));
    auto* footer = new SymbolButton(this);
    const QColor link(10, 132, 255);
    footer->setSymbol("calendar", 11.5, link);
    footer->setLabel(QStringLiteral("Otwórz Kalendarz na telefonie"), 11.5, 500, link);
    footer->setPadding(12);
    footer->setCursor(Qt::PointingHandCursor);
    connect(footer, &SymbolButton::clicked, this, [this] {
        PhoneWindowsHost& host = host_;
        onClose_();
        // The arguments are those of a notification row: here there is no notification key and no
        // package name, so the phone's calendar is asked for by app name alone.
        host.openPhoneNotification(std::nullopt, std::string("Kalendarz"), std::nullopt, false);
    });
    column->addWidget(footer);
    // Needs title_, grid_ and the grid's layout, so it runs after they are made.
    rebuild();
}

// The offset counts months from the current one, not from the one displayed: 0 is this month and
// -1 the one before.
void CalendarPopoverView::setMonthOffset(int offset) {
    monthOffset_ = offset;
    rebuild();
}

// Refills the title and the whole grid from today's date and monthOffset_. The date is read once
// and used for both the month and the highlighted day, so the two agree even around midnight.
void CalendarPopoverView::rebuild() {
    const QDate today = today_();
    const QDate displayed = displayedMonthDate(today, monthOffset_);
    title_->setText(monthTitle(displayed));
    auto* layout = static_cast<QGridLayout*>(grid_->layout());
    // Unlike the notification list, the grid has no lasting item: everything goes, weekday titles
    // included, until takeAt() returns null.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    const char* weekdays[] = {"Pn", "Wt", "Śr", "Cz", "Pt", "So", "Nd"};
    for (int column = 0; column < 7; ++column) {
        auto* title = label(
            QString::fromUtf8(weekdays[column]),
            QStringLiteral("color: rgba(255,255,255,128); font-size: 10.5px; font-weight: 600;"), grid_);
        title->setAlignment(Qt::AlignCenter);
        layout->addWidget(title, 0, column);
    }
    const auto cells = dayCells(displayed, today);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        auto* cell = new QLabel(grid_);
        // Cells without a day get the same fixed box and stay blank, so they hold their place in
        // the week.
        cell->setFixedSize(28, 28);
        cell->setAlignment(Qt::AlignCenter);
        if (cells[i].day) {
            cell->setText(QString::number(*cells[i].day));
            // The radius is half of the 28 pixel cell, which makes today's background a full
            // circle.
            cell->setStyleSheet(cells[i].isToday
                                    ? QStringLiteral("color: white; font-size: 12px; font-weight: 700;"
                                                     " background: rgb(10,132,255); border-radius: 14px;")
                                    : QStringLiteral("color: rgba(255,255,255,230); font-size: 12px;"
                                                     " font-weight: 500;"));
        }
        // Row 0 holds the weekday titles, so days start at row 1. Index 9 goes to row 1 + 9 / 7 =
        // 2 and column 9 % 7 = 2, under the third weekday.
        layout->addWidget(cell, 1 + static_cast<int>(i / 7), static_cast<int>(i % 7), Qt::AlignCenter);
    }
}

void CalendarPopoverView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    NavBarGlassBackground::paint(painter, QRectF(rect()), 18, QColor(0, 0, 0, 107), whiteAt(0.22), 1);
}

}  // namespace daverost
