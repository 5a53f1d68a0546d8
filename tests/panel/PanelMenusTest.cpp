// The panel's context menus, open while the list under them is rebuilt: the phone dismisses a
// notification, a newer one pushes it off the list, the photo strip is refreshed, the per-app
// counts change, the panel is built again.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QVBoxLayout>

#include <functional>
#include <optional>

#include "PanelTestApp.h"
#include "RecordingActions.h"
#include "panel/FilesToolsSection.h"
#include "panel/NotificationCountCell.h"
#include "panel/NotificationRow.h"
#include "panel/NotificationsSection.h"
#include "panel/PanelWidgets.h"
#include "panel/PhotoThumbnail.h"
#include "support/ItemMenuUnderRebuild.h"

namespace daverost::panel {
namespace {

// The key also goes into the title, and the id is left to the item's own default.
PhoneNotificationItem notification(const std::string& app, const std::string& key,
                                   const std::string& package) {
    PhoneNotificationItem item;
    item.app = app;
    item.title = "Tytuł " + key;
    item.text = "Treść";
    item.notifKey = key;
    item.packageName = package;
    return item;
}

RecentPhonePhoto photo(const std::string& name) {
    RecentPhonePhoto p;
    p.name = name;
    p.webPath = "/DCIM/" + name;
    return p;
}

// The notifications card and the files section of one panel.
struct Panel {
    // Both sections are children of the window, so destroying the panel destroys them and
    // everything inside them. The two raw pointers own nothing.
    explicit Panel(PanelActions actions) {
        auto* column = new QVBoxLayout(&window);
        notifications = new NotificationsSection(actions, &window);
        column->addWidget(notifications);
        files = new FilesToolsSection(actions, &window);
        column->addWidget(files);
    }
    // Both sections get the same state, so a case about one of them also refreshes the other.
    void refresh(const PanelState& state) {
        notifications->refresh(state);
        files->refresh(state);
    }
    QWidget window;
    NotificationsSection* notifications;
    FilesToolsSection* files;
};

// Each case opens the menu of one item, rebuilds the lists while it is open and compares the
// recorded calls. The rule under test is that an entry acts on the item the menu was opened for or
// does nothing, and never acts on whatever took that item's place.
TEST(PanelMenus, ListsRebuiltWhileAMenuIsOpenLeaveNoEntryActingOnAGoneItem) {
    testing::panelTestApp();
    PanelState four;
    for (const char* key : {"k1", "k2", "k3", "k4"})
        four.recentNotifications.push_back(notification(key, key, key));
    // The states below are copies, so the notifications they share with the first one keep their
    // ids and count as the same items.
    PanelState newer = four;
    // k0 on top moves k4 from the fourth place to the fifth, which is one more than the section
    // shows.
    newer.recentNotifications.insert(newer.recentNotifications.begin(), notification("k0", "k0", "k0"));
    PanelState dismissed = four;
    // Takes out k2, the item at index 1, whose menu is open in that case.
    dismissed.recentNotifications.erase(dismissed.recentNotifications.begin() + 1);

    PanelState photos;
    photos.recentPhotos = {photo("IMG_1.jpg"), photo("IMG_2.jpg")};
    PanelState otherPhotos;
    otherPhotos.recentPhotos = {photo("IMG_3.jpg"), photo("IMG_4.jpg")};

    PanelState counts;
    counts.notificationCounts = {{"WhatsApp", 2}, {"Zegar", 1}};
    counts.recentNotifications = {notification("WhatsApp", "k-wa", "com.whatsapp"),
                                  notification("Zegar", "k-clock", "com.clock")};
    PanelState clockGone = counts;
    // Zegar loses its cell while its notification stays in the list. The second cell now belongs
    // to WhatsApp, and the open menu must not start acting for it.
    clockGone.notificationCounts = {{"Poczta", 3}, {"WhatsApp", 2}};
    PanelState clockFirst = counts;
    // Zegar moves from the second cell to the first. A menu that remembered only the cell's index
    // would open WhatsApp.
    clockFirst.notificationCounts = {{"Zegar", 4}, {"WhatsApp", 2}};

    struct Case {
        const char* name;
        PanelState before;
        std::optional<PanelState> after;  // nothing: the panel is built again, its sections gone
        // A function, because the widget exists only after the case's own panel has been built and
        // refreshed.
        std::function<QWidget*(Panel&)> item;
        bool menuGone;
        std::vector<std::string> calls;  // of every entry still there, chosen after the rebuild
    };
    // Menus of rows, photos and tiles are expected to disappear with their item. Menus of count
    // cells stay open when the counts change: with the app gone their entries do nothing, and with
    // the app moved both still act for Zegar, in menu order.
    const std::vector<Case> cases = {
        {"the phone dismissed the notification",
         four,
         dismissed,
         [](Panel& panel) -> QWidget* { return panel.notifications->rows()[1]->contentButton(); },
         true,
         {}},
        {"a newer notification pushed it off the list",
         four,
         newer,
         [](Panel& panel) -> QWidget* { return panel.notifications->rows()[3]->contentButton(); },
         true,
         {}},
        {"the photo strip was refreshed",
         photos,
         otherPhotos,
         [](Panel& panel) -> QWidget* { return panel.files->thumbnails()[1]; },
         true,
         {}},
        {"the counts changed and the app has no cell",
         counts,
         clockGone,
         [](Panel& panel) -> QWidget* { return panel.notifications->cells()[1]; },
         false,
         {}},
        {"the counts changed and the app moved to another cell",
         counts,
         clockFirst,
         [](Panel& panel) -> QWidget* { return panel.notifications->cells()[1]; },
         false,
         {"openSingleAppWindow id=com.clock package=com.clock name=Zegar",
          "openPhoneNotification key='k-clock' app='Zegar' package=- desktop"}},
        {"the panel was built again",
         four,
         std::nullopt,
         [](Panel& panel) -> QWidget* { return panel.files->screenshotTile(); },
         true,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case so that its log starts empty, and declared before the panel so
        // that it outlives the actions handed over.
        testing::RecordingActions calls;
        // Held by pointer so that the last case can destroy the whole panel while the menu is
        // open.
        auto panel = std::make_unique<Panel>(calls.actions());
        panel->refresh(c.before);
        panel->window.show();
        // The rebuild may delete this widget, so the pointer is not used after the call below.
        QWidget* item = c.item(*panel);
        ASSERT_NE(item, nullptr);
        const auto menu = testing::rebuildWhileTheMenuIsOpen(item, [&] {
            if (c.after)
                panel->refresh(*c.after);
            else
                panel.reset();
        });
        // Most cases expect an empty log, which a menu that never opened would also give, so the
        // opening is checked separately.
        EXPECT_TRUE(menu.opened);
        EXPECT_EQ(menu.gone, c.menuGone);
        EXPECT_EQ(calls.log, c.calls);
    }
}

}  // namespace
}  // namespace daverost::panel
