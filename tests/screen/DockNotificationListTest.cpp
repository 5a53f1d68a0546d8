// The dock's notification list while the reader scrolls it: the state publishes a change every
// moment (battery, clock, transfers), and the list keeps its place through those and through a
// new list, showing the new rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "FakeDockParts.h"
#include "screen/DockPopoverViews.h"

namespace daverost {
namespace {

using testing::FakeHost;

// Drives the notification popover against a fake host and checks what its rows show, where the
// list is scrolled and what a click opens. A test edits the host's fields, publishes, and lets the
// event loop settle, then builds a fresh reader over the widget tree to see the outcome. Expected
// texts are computed from the host's own items, so they follow whatever a test changed. Items
// built from different numbers differ in every field set here, so a mixed-up row shows in the
// comparison.
PhoneNotificationItem notification(int number) {
    PhoneNotificationItem item;
    item.app = "Aplikacja " + std::to_string(number);
    item.title = "Tytuł " + std::to_string(number);
    item.text = "Treść " + std::to_string(number);
    item.notifKey = "key" + std::to_string(number);
    item.packageName = "com.example.app" + std::to_string(number);
    return item;
}

// Handling one event can post another, hence several turns. Deferred deletes are sent explicitly
// because processEvents() does not deliver them; without that, rows dropped with deleteLater()
// would linger and still be found as children.
void settle() {
    for (int turn = 0; turn < 5; ++turn) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The list the reader sees: its scroll bar and the texts of its rows, top to bottom.
struct ShownList {
    // Looks the area up once and keeps a plain pointer, so build a new one after a publish, which
    // may replace widgets. If several areas are visible, the last one found wins.
    explicit ShownList(QWidget& view) {
        for (auto* area : view.findChildren<QScrollArea*>()) {
            if (area->isVisible()) scroll = area;
        }
    }
    QScrollBar* bar() const { return scroll ? scroll->verticalScrollBar() : nullptr; }
    // -1 stands for no list, which keeps it distinct from 0, a list at its top.
    int position() const { return bar() ? bar()->value() : -1; }
    QStringList texts() const {
        QStringList result;
        if (!scroll) return result;
        auto rows = scroll->widget()->findChildren<QPushButton*>();
        rows.removeIf([](QPushButton* row) { return !row->isVisible(); });
        // findChildren() follows the object tree, not the screen, so the rows are put in order by
        // their y.
        std::sort(rows.begin(), rows.end(), [](QPushButton* a, QPushButton* b) { return a->y() < b->y(); });
        for (auto* row : rows) {
            for (auto* label : row->findChildren<QLabel*>()) result << label->text();
        }
        return result;
    }
    QScrollArea* scroll = nullptr;
};

struct NotificationList : ::testing::Test {
    NotificationList() {
        view.resize(340, 320);
        view.show();
        for (int i = 0; i < 30; ++i) host.notifications.push_back(notification(i));
        publish();
    }
    // The host's changed signal, as the view meets it between two turns of the event loop.
    void publish() {
        host.publish();
        settle();
    }
    // Declared before the view, which is built from it: members are constructed in this order and
    // destroyed in reverse, so the host outlives the view.
    FakeHost host;
    NotificationsPopoverView view{host, [] {}};
};

// Two strings per item, in the order a row's labels are read: item 0 gives "Aplikacja 0 • Tytuł
// 0", then "Treść 0".
QStringList textsOf(const std::vector<PhoneNotificationItem>& items) {
    QStringList result;
    for (const auto& item : items) {
        result << QString::fromStdString(item.app + " • " + item.title) << QString::fromStdString(item.text);
    }
    return result;
}

TEST_F(NotificationList, KeepsTheReadersPlaceThroughOtherChangesAndANewList) {
    QScrollBar* bar = ShownList(view).bar();
    ASSERT_NE(bar, nullptr);
    ASSERT_GT(bar->maximum(), 200) << "more rows than fit";
    // Halfway is over 100 here, away from both ends, so a jump to the top or the bottom would
    // change the value.
    bar->setValue(bar->maximum() / 2);
    const int place = bar->value();

    host.device = DiscoveredDevice{};
    host.device->batteryPct = 40;
    publish();
    host.device->batteryPct = 39;
    host.tunnel = true;
    publish();
    EXPECT_EQ(ShownList(view).position(), place) << "after changes that aren't the notifications";

    host.notifications[0].text = "Nowa treść";
    // Inserted second, so the list grows to 31 rows and the later ones shift down, while the
    // scroll value must stay the same.
    host.notifications.insert(host.notifications.begin() + 1, notification(30));
    publish();
    const ShownList shown(view);
    EXPECT_EQ(shown.position(), place) << "after a new list";
    EXPECT_EQ(shown.texts(), textsOf(host.notifications));
}

// A change in any field a row shows or opens with gives the rows of the new list.
TEST_F(NotificationList, EachFieldOfARowFollowsTheList) {
    const struct {
        const char* field;
        std::function<void(PhoneNotificationItem&)> change;
    } cases[] = {
        {"app", [](PhoneNotificationItem& item) { item.app = "Poczta"; }},
        {"title", [](PhoneNotificationItem& item) { item.title = "Nowy tytuł"; }},
        {"text", [](PhoneNotificationItem& item) { item.text = "Nowa treść"; }},
        {"key", [](PhoneNotificationItem& item) { item.notifKey = "newKey"; }},
        {"no key", [](PhoneNotificationItem& item) { item.notifKey.reset(); }},
        {"package", [](PhoneNotificationItem& item) { item.packageName = "com.example.mail"; }},
    };
    for (const auto& c : cases) {
        // Each case starts again from one published, unchanged item, so the second publish differs
        // from the first in a single field.
        host.notifications = {notification(0)};
        publish();
        c.change(host.notifications[0]);
        publish();
        const ShownList shown(view);
        EXPECT_EQ(shown.texts(), textsOf(host.notifications)) << c.field;
        // Hidden buttons count here too, so a leftover row from the earlier list fails the size
        // check.
        const auto rows = shown.scroll->widget()->findChildren<QPushButton*>();
        ASSERT_EQ(rows.size(), 1) << c.field;
        host.openedNotifications.clear();
        rows.front()->click();
        const auto& item = host.notifications[0];
        // The labels don't show the key or the package, so the click checks those. With the key
        // reset, the expected entry is "- Aplikacja 0 com.example.app0".
        EXPECT_EQ(host.openedNotifications,
                  std::vector<std::string>{item.notifKey.value_or("-") + " " + item.app + " " +
                                           item.packageName.value_or("-")})
            << c.field;
    }
}

// A click whose press and release come on either side of a publish that leaves the rows as they
// were opens the row's notification: the row the press went to is still there for the release.
TEST_F(NotificationList, AClickAcrossAPublishOfTheSameRowsOpensItsNotification) {
    const ShownList shown(view);
    ASSERT_NE(shown.scroll, nullptr);
    auto rows = shown.scroll->widget()->findChildren<QPushButton*>();
    ASSERT_FALSE(rows.isEmpty());
    const auto top = std::min_element(rows.begin(), rows.end(),
                                      [](QPushButton* a, QPushButton* b) { return a->y() < b->y(); });
    // Turns null if the button is deleted, which is how the check after the publish notices a
    // replaced row.
    const QPointer<QPushButton> row = *top;
    const QPointF centre = QRectF(row->rect()).center();
    QMouseEvent press(QEvent::MouseButtonPress, centre, row->mapToGlobal(centre), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &press);

    host.device = DiscoveredDevice{};
    host.device->batteryPct = 40;
    publish();
    ASSERT_TRUE(row) << "the publish replaced the row under the pointer";
    QMouseEvent release(QEvent::MouseButtonRelease, centre, row->mapToGlobal(centre), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(row, &release);
    EXPECT_EQ(host.openedNotifications, std::vector<std::string>{"key0 Aplikacja 0 com.example.app0"});
}

TEST_F(NotificationList, TheWheelMovesItAndItStays) {
    const ShownList shown(view);
    ASSERT_NE(shown.scroll, nullptr);
    QWidget* viewport = shown.scroll->viewport();
    const QPointF inside(viewport->width() / 2.0, viewport->height() / 2.0);
    for (int notch = 0; notch < 3; ++notch) {
        // An angle delta of 120 is one standard wheel notch, and negative scrolls down.
        QWheelEvent wheel(inside, viewport->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &wheel);
    }
    const int place = shown.position();
    // Without this, a list that never moved would pass the comparison below with 0 on both sides.
    EXPECT_GT(place, 0);
    publish();
    EXPECT_EQ(ShownList(view).position(), place);
}

}  // namespace
}  // namespace daverost
