/*
 * Feeds hand-built PanelState values to the notifications card, then checks what it shows and
 * which actions its cells and rows trigger. The count cells are built from notificationCounts and
 * the rows from recentNotifications, so each test fills just the list it needs. After every change
 * to the state a test calls refresh again before it reads the widgets. The fixture's recorder
 * turns a triggered action into one line of text, and calls.last() is compared with the line
 * expected for the click or menu choice just made.
 */
#include <gtest/gtest.h>

#include <QMenu>

#include "PanelTestApp.h"
#include "RecordingActions.h"
#include "panel/LineLimitedLabel.h"
#include "panel/MenuBarView.h"
#include "panel/NotificationCountCell.h"
#include "panel/NotificationRow.h"
#include "panel/NotificationsSection.h"
#include "panel/PanelWidgets.h"

namespace daverost::panel {
namespace {

using testing::choose;
using testing::entries;

// Key and package stay nullopt when left out, which is not the same as an empty string: the tests
// below expect different menus for the two. The id is not set here, so it is whatever a fresh item
// gets, and the tests that track rows rely on it differing between items.
PhoneNotificationItem notification(const std::string& app, const std::string& title, const std::string& text,
                                   std::optional<std::string> key = std::nullopt,
                                   std::optional<std::string> package = std::nullopt) {
    PhoneNotificationItem item;
    item.app = app;
    item.title = title;
    item.text = text;
    item.notifKey = std::move(key);
    item.packageName = std::move(package);
    return item;
}

// One item more than the four rows the section shows, so the last one, App5, is there to be cut
// off or to move up.
std::vector<PhoneNotificationItem> five() {
    std::vector<PhoneNotificationItem> items;
    for (int i = 1; i <= 5; ++i) {
        items.push_back(notification("App" + std::to_string(i), "Tytuł " + std::to_string(i), "Treść",
                                     "key" + std::to_string(i), "com.app" + std::to_string(i)));
    }
    return items;
}

class NotificationsSectionTest : public ::testing::Test {
  protected:
    // Qt needs its application object before the first widget is made, so this has to run before a
    // test body builds a view or a section.
    void SetUp() override { testing::panelTestApp(); }
    testing::RecordingActions calls;
};

TEST_F(NotificationsSectionTest, CardShowsOnlyWhenEnabledAndSomethingIsThere) {
    struct Case {
        bool enabled;
        bool counts;
        bool recent;
        bool shown;
    };
    // The first case has both lists filled and is hidden only by the switch; the second is
    // switched on and hidden because both lists are empty. Either list alone is enough to show the
    // card.
    const Case cases[] = {
        {false, true, true, false}, {true, false, false, false}, {true, true, false, true},
        {true, false, true, true},  {true, true, true, true},
    };
    // One view goes through all the cases in order, so the third also proves that a card hidden by
    // the two before it comes back.
    MenuBarView view(calls.actions());
    for (const Case& c : cases) {
        PanelState state;
        state.notificationsEnabled = c.enabled;
        if (c.counts) state.notificationCounts = {{"Poczta", 2}};
        if (c.recent) state.recentNotifications = {notification("Poczta", "Nowa", "")};
        view.refresh(state);
        EXPECT_EQ(view.notificationsCardShown(), c.shown)
            << c.enabled << " counts " << c.counts << " recent " << c.recent;
    }
}

TEST_F(NotificationsSectionTest, HeaderCountAndCaps) {
    NotificationsSection section(calls.actions());
    PanelState state;
    state.recentNotifications = five();
    // The counts run from 1 to 7 and add up to 28, a number that must not turn up in the header.
    for (int i = 1; i <= 7; ++i) state.notificationCounts.push_back({"App" + std::to_string(i), i});
    // The header takes the larger of the total and the number of listed items: a total of 3
    // against five items gives 5, and a total of 12 gives 12.
    state.totalNotificationCount = 3;
    section.refresh(state);
    EXPECT_EQ(section.headerText(), "Powiadomienia na telefonie (5)");
    state.totalNotificationCount = 12;
    section.refresh(state);
    EXPECT_EQ(section.headerText(), "Powiadomienia na telefonie (12)");

    ASSERT_EQ(section.cells().size(), 6u) << "seven apps give six cells";
    // Cells keep the order of the counts, so the sixth is App6 and it is App7 that gets dropped.
    EXPECT_EQ(section.cells()[5]->app(), "App6");
    EXPECT_EQ(section.cells()[5]->countText(), "6");
    ASSERT_EQ(section.rows().size(), 4u) << "five notifications give four rows";
    EXPECT_EQ(section.rows()[0]->item().app, "App1");
    EXPECT_EQ(section.rows()[3]->item().app, "App4");
}

// With no recent notification to match, the cell has neither key nor package to pass on. The
// recorder writes a missing value as a bare dash, and the menu leaves out the entry for the app
// window.
TEST_F(NotificationsSectionTest, CellWithoutAMatchOpensByNameOnly) {
    NotificationsSection section(calls.actions());
    PanelState state;
    state.notificationCounts = {{"Poczta", 4}};
    section.refresh(state);
    section.cells()[0]->click();
    EXPECT_EQ(calls.last(), "openPhoneNotification key=- app='Poczta' package=- mac");
    const auto menu = section.cellMenu(0);
    EXPECT_EQ(entries(*menu), std::vector<std::string>{"Otwórz w DeX"});
    choose(*menu, "Otwórz w DeX");
    EXPECT_EQ(calls.last(), "openPhoneNotification key=- app='Poczta' package=- desktop");
}

TEST_F(NotificationsSectionTest, CellMatchesTheFirstNotificationOfItsAppIgnoringCase) {
    NotificationsSection section(calls.actions());
    PanelState state;
    // The spelling here differs in case from that of the notifications added below, so a match
    // that minds case would find nothing.
    state.notificationCounts = {{"WhatsApp", 2}, {"Zegar", 1}};
    // The match may lie beyond the four rows shown.
    state.recentNotifications = five();
    state.recentNotifications.push_back(notification("whatsapp", "Ala", "hej", "k-wa", "com.whatsapp"));
    // Also matches the WhatsApp cell but comes later, so its key and package must not appear in
    // any call.
    state.recentNotifications.push_back(notification("WHATSAPP", "Ola", "", "k-later", "com.other"));
    // The package is present but empty, which sets this apart from a notification that has none.
    state.recentNotifications.push_back(notification("zegar", "Alarm", "", "k-clock", std::string()));
    section.refresh(state);

    section.cells()[0]->click();
    // Key and package come from the matched notification, while the app name keeps the cell's own
    // spelling, "WhatsApp" and not "whatsapp".
    EXPECT_EQ(calls.last(), "openPhoneNotification key='k-wa' app='WhatsApp' package='com.whatsapp' mac");
    auto menu = section.cellMenu(0);
    EXPECT_EQ(entries(*menu), (std::vector<std::string>{"Pokaż w aplikacji", "Otwórz w DeX"}));
    choose(*menu, "Pokaż w aplikacji");
    // The package serves as both the window's id and its package; the name is again the cell's.
    EXPECT_EQ(calls.last(), "openSingleAppWindow id=com.whatsapp package=com.whatsapp name=WhatsApp");
    choose(*menu, "Otwórz w DeX");
    // Opening on the desktop sends the key but no package, even though the match has one.
    EXPECT_EQ(calls.last(), "openPhoneNotification key='k-wa' app='WhatsApp' package=- desktop");

    // A package that is present but empty still offers the app window.
    menu = section.cellMenu(1);
    EXPECT_EQ(entries(*menu), (std::vector<std::string>{"Pokaż w aplikacji", "Otwórz w DeX"}));
}

TEST_F(NotificationsSectionTest, RowContentAndItsControls) {
    NotificationsSection section(calls.actions());
    PanelState state;
    // The title differs from the app's name only in case, and that is enough for it to count as a
    // repetition and be hidden.
    state.recentNotifications = {notification("Poczta", "POCZTA", "", "k1", std::string()),
                                 notification("Signal", "Ala", "Jutro o 10?", "k2", "org.signal")};
    section.refresh(state);
    ASSERT_EQ(section.rows().size(), 2u);
    NotificationRow* plain = section.rows()[0];
    // The section is never shown in this test, so isVisible() would be false for every label.
    // isHidden() tells whether the row itself hid the label.
    EXPECT_TRUE(plain->titleLabel()->isHidden()) << "a title that only repeats the app is not shown";
    EXPECT_TRUE(plain->textLabel()->isHidden());
    EXPECT_TRUE(plain->expandButton()->isHidden()) << "no text, no chevron";
    EXPECT_FALSE(plain->dismissButton()->isHidden());
    // Rows are stricter than count cells here: a cell whose match has an empty package still lists
    // the app window.
    EXPECT_EQ(entries(*plain->contextMenu()), std::vector<std::string>{"Otwórz w DeX"})
        << "an empty package offers no app window";

    NotificationRow* full = section.rows()[1];
    EXPECT_EQ(full->appText(), "Signal");
    // The helper sets no time, so the test can only ask that some text is there.
    EXPECT_FALSE(full->timeText().isEmpty());
    EXPECT_FALSE(full->titleLabel()->isHidden());
    EXPECT_FALSE(full->expandButton()->isHidden());
    full->contentButton()->click();
    EXPECT_EQ(calls.last(), "openPhoneNotification key='k2' app='Signal' package='org.signal' mac");
    auto menu = full->contextMenu();
    EXPECT_EQ(entries(*menu), (std::vector<std::string>{"Pokaż w aplikacji", "Otwórz w DeX"}));
    choose(*menu, "Pokaż w aplikacji");
    EXPECT_EQ(calls.last(), "openSingleAppWindow id=org.signal package=org.signal name=Signal");
    choose(*menu, "Otwórz w DeX");
    EXPECT_EQ(calls.last(), "openPhoneNotification key='k2' app='Signal' package=- desktop");
    // Dismissing and expanding name the item by its id, whereas opening it goes by the
    // notification key.
    const Uuid id = state.recentNotifications[1].id;
    full->dismissButton()->click();
    EXPECT_EQ(calls.last(), "dismissNotification " + id.toString());
    // The click is recorded as a request. What a row shows as expanded is decided by
    // expandedNotificationIds at a refresh, as the next test does it.
    full->expandButton()->click();
    EXPECT_EQ(calls.last(), "toggleNotificationExpanded " + id.toString());
}

TEST_F(NotificationsSectionTest, ExpandingShowsEverythingAndTurnsTheChevron) {
    NotificationsSection section(calls.actions());
    section.resize(320, 400);
    PanelState state;
    const std::string longText =
        "Pierwsze zdanie tej wiadomości jest długie. Drugie zdanie też jest długie i nie mieści się. "
        "Trzecie zdanie dopełnia całość, aby zajęła znacznie więcej niż dwa wiersze karty.";
    state.recentNotifications = {
        notification("Poczta", "Temat bardzo długi, który zająłby wiele wierszy tekstu", longText, "k1")};
    section.refresh(state);
    NotificationRow* row = section.rows()[0];
    // Where the text wraps depends on the label's width, so a narrow one is set by hand to make
    // sure the message needs more than two lines.
    row->textLabel()->resize(200, 100);
    EXPECT_EQ(row->expandButton()->symbol(), "chevron.down");
    EXPECT_EQ(row->expandButton()->toolTip(), "Rozwiń całą treść");
    EXPECT_EQ(row->textLabel()->shownLines().size(), 2);
    // The cut is marked by the single ellipsis character, so a check for three dots would fail.
    EXPECT_TRUE(row->textLabel()->shownLines().back().endsWith(QChar(0x2026)));
    EXPECT_EQ(row->titleLabel()->maxLines(), 1);

    state.expandedNotificationIds = {state.recentNotifications[0].id};
    section.refresh(state);
    EXPECT_EQ(section.rows()[0], row) << "the same row, expanded in place";
    EXPECT_EQ(row->expandButton()->symbol(), "chevron.up");
    EXPECT_EQ(row->expandButton()->toolTip(), "Zwiń treść");
    EXPECT_GT(row->textLabel()->shownLines().size(), 2);
    // Joining the lines with spaces and collapsing repeated ones removes the effect of the
    // wrapping. The result equals the message only if no word was lost and no ellipsis was added.
    EXPECT_EQ(row->textLabel()->shownLines().join(' ').simplified(), QString::fromStdString(longText));
    // The limit of one title line is lifted as well, so the long title opens together with the
    // text.
    EXPECT_EQ(row->titleLabel()->maxLines(), 0);

    state.expandedNotificationIds.clear();
    section.refresh(state);
    EXPECT_EQ(row->textLabel()->shownLines().size(), 2);
}

TEST_F(NotificationsSectionTest, RowsAreKeptByIdAcrossRefreshes) {
    NotificationsSection section(calls.actions());
    PanelState state;
    state.recentNotifications = five();
    section.refresh(state);
    // A copy of the row pointers, in the order App1 to App4. They are only compared later and
    // never followed, because before[0] belongs to the item about to be dismissed.
    const std::vector<NotificationRow*> before = section.rows();
    // The counter keeps growing over the section's life, so the checks below use the difference
    // from this value.
    const std::size_t built = section.rowsBuilt();

    // The first is dismissed: the others keep their rows, the fifth becomes the fourth.
    state.recentNotifications.erase(state.recentNotifications.begin());
    section.refresh(state);
    ASSERT_EQ(section.rows().size(), 4u);
    EXPECT_EQ(section.rows()[0], before[1]);
    EXPECT_EQ(section.rows()[1], before[2]);
    EXPECT_EQ(section.rows()[2], before[3]);
    EXPECT_EQ(section.rows()[3]->item().app, "App5");
    EXPECT_EQ(section.rowsBuilt(), built + 1) << "only the new row is built";

    // A new notification on top: the three that stay keep their rows.
    state.recentNotifications.insert(state.recentNotifications.begin(), notification("Nowa", "x", "y"));
    section.refresh(state);
    // The list is now Nowa, App2, App3, App4, App5. App2 moves down to index 1 with its old row,
    // and App5 falls off the end.
    EXPECT_EQ(section.rows()[1], before[1]);
    // The two rows built since the first refresh are App5's and Nowa's.
    EXPECT_EQ(section.rowsBuilt(), built + 2);
}

}  // namespace
}  // namespace daverost::panel
