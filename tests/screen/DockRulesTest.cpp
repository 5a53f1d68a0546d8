/*
 * Checks the rules behind the dock, its taskbar, calendar, launcher grid and desktop home, largely
 * through tables of inputs and expected results. The models get a FakeDockBridge and a FakeHost
 * instead of a phone: a listing they ask for waits in the bridge as a callback until the test
 * calls it, so late, stale and overlapping answers can be staged in a chosen order. Time is
 * injected as a function where a rule depends on it. The polling test needs a running event loop
 * and the popover tests real widgets, so main builds a QApplication before the tests run.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDate>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>

#include <functional>

#include "FakeDockParts.h"
#include "platform/MainQueue.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/SystemSymbols.h"
#include "screen/AppLauncherModel.h"
#include "screen/CalendarMonth.h"
#include "screen/ClockModel.h"
#include "screen/DesktopNavBarController.h"
#include "screen/DockAppIconTable.h"
#include "screen/DockPlacement.h"
#include "screen/DockPopoverViews.h"
#include "screen/LauncherGridLayout.h"
#include "screen/LiveTaskbarModel.h"
#include "screen/MacPhoneDesktopModel.h"
#include "support/KeyEvents.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

using testing::app;
using testing::FakeDockBridge;
using testing::FakeHost;
namespace placement = dock_placement;

struct IconCase {
    const char* package;
    const char* symbol;
    DockColor color;
};

// Several packages hold more than one keyword, so these rows pin the order of the table:
// "com.x.camera.video" goes to the camera and "com.chrome.settings" to the globe. The upper-case
// row shows that letter case doesn't matter.
TEST(DockIconTable, FirstKeywordOfTheTableDecides) {
    const IconCase cases[] = {
        {"com.google.android.gm", "envelope.fill", DockColor::red},
        {"org.example.pigment", "envelope.fill", DockColor::red},  // "gm" anywhere
        {"com.x.camera.video", "camera.fill", DockColor::orange},
        {"com.chrome.settings", "globe", DockColor::blue},
        {"COM.ANDROID.SETTINGS", "gearshape.fill", DockColor::gray},
        {"com.android.vending", "bag.fill", DockColor::green},
        {"com.sec.android.gallery3d", "photo.fill", DockColor::pink},
        {"com.sec.android.app.myfiles", "folder.fill", DockColor::orange},
        {"com.android.chrome", "globe", DockColor::blue},
        {"com.quorvane.app", "iphone.gen3", DockColor::blue},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(iconAndColor(c.package), (DockIconChoice{c.symbol, c.color})) << c.package;
    }
}

// The palette index comes from the size of the hash, not its sign: -8 and 8 both give 8 % 7 = 1.
// The smallest 64-bit value has no positive counterpart in the signed type, so its size must be
// taken as unsigned.
TEST(DockIconTable, FallbackColourIsStableAndTakesTheMostNegativeHash) {
    EXPECT_EQ(iconAndColor("").symbol, "app.fill");
    EXPECT_EQ(iconAndColor("org.example.zzz"), iconAndColor("org.example.zzz"));
    // Magnitude 2^63 as unsigned: 9223372036854775808 % 7 == 1.
    EXPECT_EQ(fallbackPaletteIndex(std::numeric_limits<std::int64_t>::min()), 1u);
    EXPECT_EQ(fallbackPaletteIndex(-8), 1u);
    EXPECT_EQ(fallbackPaletteIndex(8), 1u);
}

// Fields are id, process, x, y, width and height. Window 2 is the largest at 810000 but belongs to
// process 7. Windows 3 and 4 both cover 60000, and the one earlier in the list wins, so the list
// has to come front to back. A process without windows gives nullopt.
TEST(DockPlacement, FollowsTheLargestWindowOfTheProcessFrontmostOnATie) {
    const std::vector<platform::ScreenWindow> windows{
        {1, 42, 0, 0, 99, 500},      // too narrow
        {2, 7, 0, 0, 900, 900},      // another process
        {3, 42, 10, 20, 300, 200},   // front of the tie
        {4, 42, 500, 20, 200, 300},  // same area, behind
    };
    EXPECT_EQ(placement::followedWindow(windows, 42), QRectF(10, 20, 300, 200));
    EXPECT_EQ(placement::followedWindow(windows, 5), std::nullopt);
}

// With the bottom edge at 700 the band reaches up 84 while expanded and 46 while collapsed, and 8
// below the edge. The taller band keeps the pointer inside while it is over the expanded dock. An
// x of 99 is left of the window and fails whatever the height.
TEST(DockPlacement, HoverBandIsTallerWhileExpanded) {
    const QRectF window(100, 100, 400, 600);  // bottom edge at 700
    struct Case {
        QPointF pointer;
        bool expanded;
        bool inside;
    } cases[] = {
        {{300, 700 - 84}, true, true},   {{300, 700 - 85}, true, false}, {{300, 700 - 46}, false, true},
        {{300, 700 - 47}, false, false}, {{300, 708}, false, true},      {{300, 709}, true, false},
        {{99, 690}, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(placement::pointerInHoverBand(window, c.pointer, c.expanded), c.inside)
            << c.pointer.x() << "," << c.pointer.y() << " expanded " << c.expanded;
    }
}

// The expanded width stays between 440 and 980. A 430 wide window still gets 440, so the dock
// starts at x = -5 and sticks out on both sides. Its top is 64 above the bottom edge and its
// height 52, which leaves a gap of 12; collapsed, 22 less 16 leaves 6.
TEST(DockPlacement, ExpandedAndCollapsedFramesSitOnTheBottomEdge) {
    const QRectF narrow(0, 0, 430, 820), between(0, 0, 600, 800), wide(0, 0, 2000, 1000);
    EXPECT_EQ(placement::dockFrame(narrow, true), QRectF(215 - 220, 820 - 64, 440, 52));
    EXPECT_EQ(placement::dockFrame(between, true), QRectF(300 - 276, 800 - 64, 552, 52));
    EXPECT_EQ(placement::dockFrame(wide, true), QRectF(1000 - 490, 1000 - 64, 980, 52));
    EXPECT_EQ(placement::dockFrame(narrow, false), QRectF(215 - 80, 820 - 22, 160, 16));
    // A shift of half a unit is tolerated and a growth of 0.6 is not, which keeps rounding noise
    // from moving the window again and again.
    EXPECT_FALSE(placement::needsMove(QRectF(0, 0, 10, 10), QRectF(0.5, 0, 10, 10)));
    EXPECT_TRUE(placement::needsMove(QRectF(0, 0, 10, 10), QRectF(0, 0, 10.6, 10)));
    EXPECT_TRUE(placement::shouldExpand(false, true, false, false));
    EXPECT_FALSE(placement::shouldExpand(false, false, false, false));
}

// The first argument is the active window's process. A match with the second shows the dock, a
// match with the third does so only if the first flag is set, and another process or none hides it
// even with both flags set.
TEST(DockPlacement, VisibilityFollowsTheActiveWindow) {
    EXPECT_TRUE(placement::followsActiveWindow(42, 42, 1, false, false));
    EXPECT_FALSE(placement::followsActiveWindow(7, 42, 1, true, true));
    EXPECT_FALSE(placement::followsActiveWindow(1, 42, 1, false, false));
    EXPECT_TRUE(placement::followsActiveWindow(1, 42, 1, true, false));
    EXPECT_FALSE(placement::followsActiveWindow(std::nullopt, 42, 1, true, true));
}

// The gate compares with the last width it reported, not the last one it saw: 470 is exactly 40
// from 430 and is held back, 470.5 passes and becomes the new base, and 440 is then 30.5 away.
TEST(DockPlacement, DensityIsReportedAfterChangesOfMoreThanForty) {
    placement::DensityReportGate gate;
    EXPECT_TRUE(gate.shouldReport(430));  // the first width always counts
    EXPECT_FALSE(gate.shouldReport(470));
    EXPECT_TRUE(gate.shouldReport(470.5));
    EXPECT_FALSE(gate.shouldReport(440));
    // After a reset there is no base, so the very width reported before counts as a first one
    // again.
    gate.reset();
    EXPECT_TRUE(gate.shouldReport(470.5));
}

TEST(CalendarGrid, MondayFirstBlanksAndTodayMark) {
    struct Case {
        QDate month;
        int blanks;
        int days;
    } cases[] = {
        {QDate(2024, 4, 1), 0, 30},   // starts on a Monday
        {QDate(2023, 10, 1), 6, 31},  // starts on a Sunday
        {QDate(2024, 2, 1), 3, 29},   // leap February
        {QDate(2023, 2, 1), 2, 28},
    };
    for (const auto& c : cases) {
        const auto cells = dayCells(c.month, QDate(2024, 2, 14));
        ASSERT_EQ(cells.size(), std::size_t(c.blanks + c.days)) << c.month.toString().toStdString();
        // The cell just before day 1 must be blank. With no blanks the index stays at 0 instead of
        // going below it, and the trailing condition turns the check off.
        EXPECT_FALSE(cells[c.blanks - (c.blanks ? 1 : 0)].day.has_value() && c.blanks);
        EXPECT_EQ(cells[c.blanks].day, 1);
        EXPECT_EQ(cells.back().day, c.days);
    }
    const auto february = dayCells(QDate(2024, 2, 1), QDate(2024, 2, 14));
    int marked = 0;
    for (const auto& cell : february) marked += cell.isToday;
    EXPECT_EQ(marked, 1);
    // Three blanks come first and day 14 is 13 cells after day 1, so the mark sits at index 16.
    EXPECT_TRUE(february[3 + 13].isToday);
    // March has a 14th too, so the mark must depend on the whole date and not on the day number.
    for (const auto& cell : dayCells(QDate(2024, 3, 1), QDate(2024, 2, 14))) EXPECT_FALSE(cell.isToday);
}

// A title without a day needs the nominative "Marzec", not the genitive used inside dates. Offsets
// count months across years: ten after March 2024 is January 2025.
TEST(CalendarGrid, PolishStandAloneTitleAndMonthNavigation) {
    const QDate today(2024, 3, 5);
    EXPECT_EQ(monthTitle(today).toStdString(), "Marzec 2024");
    EXPECT_EQ(monthTitle(displayedMonthDate(today, -12)).toStdString(), "Marzec 2023");
    EXPECT_EQ(monthTitle(displayedMonthDate(today, 10)).toStdString(), "Styczeń 2025");
}

TEST(ClockTexts, TwoDigitTwentyFourHourAndDayMonth) {
    ClockModel clock([] { return QDateTime(QDate(2024, 3, 5), QTime(9, 5)); });
    EXPECT_EQ(clock.timeString().toStdString(), "09:05");
    EXPECT_EQ(clock.dateString().toStdString(), "05.03");
}

// Gives the taskbar tests a model on a fake bridge and a clock they set by hand. The bridge and
// the time are declared before the model, so they exist when it is built and outlive it.
class TaskbarTest : public ::testing::Test {
  protected:
    FakeDockBridge bridge;
    LiveTaskbarModel::Clock::time_point now{};
    LiveTaskbarModel model{bridge, [this] { return now; }};

    // Answers the oldest waiting listing. The callback is taken out of the queue before it runs,
    // so a new listing requested from inside it can't disturb the queue or the callback itself.
    void answer(std::vector<VirtualAppTask> apps) {
        ASSERT_FALSE(bridge.recentLoads.empty());
        auto done = std::move(bridge.recentLoads.front());
        bridge.recentLoads.pop_front();
        done(std::move(apps));
    }
};

// The package is closed at second 0. At 29 seconds a listing that still names it shows one app; at
// 30 the hiding has run out and both are back.
TEST_F(TaskbarTest, ClosedPackageStaysHiddenForThirtySeconds) {
    model.start();
    answer({app("a", "A"), app("b", "B")});
    model.closeApp(model.apps()[0]);
    EXPECT_EQ(bridge.calls, (std::vector<std::string>{"close a"}));
    struct Step {
        int seconds;
        std::size_t shown;
    } steps[] = {{29, 1}, {30, 2}};
    for (const auto& step : steps) {
        // Each step sets the time from the clock's zero point, so the seconds don't add up from
        // step to step. The refresh then needs its answer before the next one, since a waiting
        // listing blocks further ones.
        now = LiveTaskbarModel::Clock::time_point{} + std::chrono::seconds(step.seconds);
        model.refresh();
        answer({app("a", "A"), app("b", "B")});
        EXPECT_EQ(model.apps().size(), step.shown) << step.seconds << " s";
    }
}

TEST_F(TaskbarTest, ClosingTheLastAppFocusesAndOpensTheHome) {
    // Clearing the focus first makes sure that the true value checked below comes from closing the
    // app.
    model.setDesktopHomeFocused(false);
    model.start();
    answer({app("a", "A"), app("a", "A twin")});
    model.closeApp(model.apps()[0]);
    EXPECT_TRUE(model.apps().empty());  // both entries of the package
    EXPECT_TRUE(model.isDesktopHomeFocused());
    EXPECT_EQ(bridge.calls, (std::vector<std::string>{"close a", "home"}));
}

// Closing "b" removes both of its entries and leaves "a". Opening it again puts one "b" in front,
// giving two entries, and must lift the hiding, or the next listing within the thirty seconds
// would take it away again.
TEST_F(TaskbarTest, MarkOpenedMovesToFrontWithoutDuplicateAndClearsHiding) {
    model.start();
    answer({app("a", "A"), app("b", "B"), app("b", "B2")});
    model.closeApp(model.apps()[1]);
    model.markOpened(app("b", "B"));
    EXPECT_FALSE(model.isDesktopHomeFocused());
    ASSERT_EQ(model.apps().size(), 2u);
    EXPECT_EQ(model.apps()[0].packageName, "b");
    EXPECT_FALSE(model.closedPackages().contains("b"));
}

// The bridge can't cancel a listing, so its callback still arrives after the stop, and the model
// has to recognise it as outdated. A later start asks again and accepts the new answer.
TEST_F(TaskbarTest, OneListingAtATimeAndStopDropsTheOneUnderWay) {
    model.start();
    model.refresh();  // still waiting for the first
    EXPECT_EQ(bridge.recentLoads.size(), 1u);
    model.stop();
    answer({app("a", "A")});  // from before the stop: dropped
    EXPECT_TRUE(model.apps().empty());
    model.start();
    answer({app("b", "B")});
    ASSERT_EQ(model.apps().size(), 1u);
    EXPECT_EQ(model.apps()[0].packageName, "b");
}

TEST_F(TaskbarTest, PollsEveryTwoSecondsOnTheEventLoop) {
    model.start();
    // The first listing must be answered, because a poll that finds one still waiting would not
    // send another.
    answer({});
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer poll;
    // Looks every 20 ms for the listing that the model's own timer requests. If none comes, the
    // deadline ends the loop after 20 seconds and the size check fails instead of the test
    // hanging.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!bridge.recentLoads.empty()) loop.quit();
    });
    poll.start(20);
    deadline.start(20000);
    loop.exec();
    EXPECT_EQ(bridge.recentLoads.size(), 1u);
    EXPECT_TRUE(model.isPolling());
}

// The fixture's members outlive the models, which are locals of the test bodies and keep using the
// host and the bridge until they are destroyed.
class LauncherModelTest : public ::testing::Test {
  protected:
    testing::TemporaryHome home;
    FakeDockBridge bridge;
    FakeHost host;
};

// A blank query keeps the whole list. "CHROM" finds Chrome by its name and WebView through its
// package, ignoring case, and matches stay in the order of the listing.
TEST_F(LauncherModelTest, FilterTrimsAndSearchesNameThenPackage) {
    AppLauncherModel model(host, bridge);
    model.load();
    bridge.launcherLoads.front()({app("com.android.chrome", "Chrome"), app("com.example.notes", "Notatki"),
                                  app("org.chromium.webview", "WebView")});
    struct Case {
        const char* query;
        std::vector<std::string> packages;
    } cases[] = {
        {"   ", {"com.android.chrome", "com.example.notes", "org.chromium.webview"}},
        {"CHROM", {"com.android.chrome", "org.chromium.webview"}},
        {" example ", {"com.example.notes"}},
        {"zzz", {}},
    };
    for (const auto& c : cases) {
        model.setQuery(c.query);
        std::vector<std::string> found;
        for (const auto& a : model.filteredApps()) found.push_back(a.packageName);
        EXPECT_EQ(found, c.packages) << "'" << c.query << "'";
    }
}

// A newly built model has seen none of the earlier calls, so the value it reports must come from
// storage. The launcher and the desktop home share this setting, and two toggles bring it back to
// true.
TEST_F(LauncherModelTest, PillSettingIsStoredOnEveryChoice) {
    AppLauncherModel model(host, bridge);
    EXPECT_FALSE(model.wideWindowMode());
    model.setWideWindowMode(true);
    EXPECT_TRUE(AppLauncherModel(host, bridge).wideWindowMode());
    MacPhoneDesktopModel desktop(host, bridge);
    EXPECT_TRUE(desktop.wideWindows());
    desktop.toggleWindowSizeMode();
    desktop.toggleWindowSizeMode();
    EXPECT_TRUE(AppLauncherModel(host, bridge).wideWindowMode());
}

// The second load starts although the first is still waiting, because the phone has changed. The
// answers then come in reverse order: the late one must neither replace the newer list nor leave
// the model loading.
TEST_F(LauncherModelTest, LoadForAnEarlierPhoneOrAnEarlierLoadIsDropped) {
    host.device = DiscoveredDevice{};
    host.device->id = "first";
    AppLauncherModel model(host, bridge);
    model.load();
    host.device->id = "second";
    model.reloadIfWithoutIcons();
    ASSERT_EQ(bridge.launcherLoads.size(), 2u);
    bridge.launcherLoads[1]({app("second.app", "Second")});
    // Callbacks called by index stay in the queue, so positions 0 and 1 keep standing for the
    // first and second request.
    bridge.launcherLoads[0]({app("first.app", "First")});  // late, and for the other phone
    ASSERT_EQ(model.apps().size(), 1u);
    EXPECT_EQ(model.apps()[0].packageName, "second.app");
    EXPECT_FALSE(model.isLoading());
}

// One app with an icon is enough to keep the list. The answered request is still in the queue, so
// a size of 1 means that no second one was made.
TEST_F(LauncherModelTest, ListWithIconsIsNotReloaded) {
    AppLauncherModel model(host, bridge);
    model.load();
    bridge.launcherLoads.front()({app("a", "A"), app("b", "B", true)});
    model.reloadIfWithoutIcons();
    EXPECT_EQ(bridge.launcherLoads.size(), 1u);
}

// Pinned apps come in the order of their own list, so Chrome precedes WhatsApp although the phone
// lists it later. WhatsApp is also running but appears once, and x2 follows as running. With
// nothing pinned or running, seven apps are cut to six.
TEST(DesktopHomeDock, PinnedFirstThenRunningElseTheFirstSix) {
    std::vector<VirtualAppTask> apps{
        app("x1", "1"), app("com.whatsapp", "W"), app("x2", "2"), app("com.android.chrome", "C"),
        app("x3", "3"), app("x4", "4"),           app("x5", "5"), app("x6", "6")};
    auto packages = [](const std::vector<VirtualAppTask>& list) {
        std::vector<std::string> result;
        for (const auto& a : list) result.push_back(a.packageName);
        return result;
    };
    EXPECT_EQ(packages(MacPhoneDesktopModel::dockApps(apps, {"x2", "com.whatsapp"})),
              (std::vector<std::string>{"com.android.chrome", "com.whatsapp", "x2"}));
    const std::vector<VirtualAppTask> plain{app("x1", "1"), app("x2", "2"), app("x3", "3"), app("x4", "4"),
                                            app("x5", "5"), app("x6", "6"), app("x7", "7")};
    EXPECT_EQ(MacPhoneDesktopModel::dockApps(plain, {}).size(), 6u);
    EXPECT_TRUE(MacPhoneDesktopModel::dockApps({}, {}).empty());
}

TEST(DesktopHomeClock, PolishShortDateCapitalised) {
    testing::TemporaryHome home;
    FakeDockBridge bridge;
    FakeHost host;
    MacPhoneDesktopModel model(host, bridge, [] { return QDateTime(QDate(2024, 3, 5), QTime(9, 5)); });
    model.updateClock();
    EXPECT_EQ(model.timeString().toStdString(), "09:05");
    // A first letter equal to its own upper case is a capital. The next check is case-sensitive,
    // so the month, written small in Polish, must be raised as well.
    EXPECT_EQ(model.dateString().left(1), model.dateString().left(1).toUpper());
    EXPECT_TRUE(model.dateString().contains(QStringLiteral("5 Mar")));
}

// The expected values fit columns = (width + 12) / (94 + 12), rounded down but at least 1, with
// the space left after the gaps shared out and held within 94 to 112. For 448 that is 460 / 106 =
// 4 columns of (448 - 36) / 4 = 103; for 1000, 9 columns of 904 / 9 = 100.
TEST(LauncherGrid, ColumnsFitTheWidthBetweenTheirBounds) {
    struct Case {
        int width, columns, columnWidth;
    };
    const Case cases[] = {
        {0, 1, 94},      // nothing fits: one column at its least
        {105, 1, 105},   // one column takes what is there
        {150, 1, 112},   // but no more than its most
        {200, 2, 94},    // two columns exactly at their least, 12 apart
        {448, 4, 103},   // the smallest window
        {528, 5, 96},    // the window's first size
        {1000, 9, 100},  // widened
    };
    for (const auto& c : cases) {
        const auto layout = LauncherGridLayout::forWidth(c.width);
        EXPECT_EQ(layout.columns, c.columns) << c.width;
        EXPECT_EQ(layout.columnWidth, c.columnWidth) << c.width;
    }
}

// Every symbol the launcher, the dock, its popovers and the desktop-style home draw, and the
// icon table's fallbacks: a missing one leaves an empty button.
TEST(DockSymbols, EveryDrawnSymbolHasAPicture) {
    const char* symbols[] = {"apps.iphone",
                             "iphone",
                             "ipad.landscape",
                             "magnifyingglass",
                             "xmark.circle.fill",
                             "iphone.slash",
                             "arrow.up.left.and.arrow.down.right",
                             "square.grid.2x2.fill",
                             "chevron.left",
                             "chevron.right",
                             "sparkles",
                             "bell.fill",
                             "cable.connector",
                             "wifi",
                             "battery.100.bolt",
                             "battery.75",
                             "pin",
                             "pin.fill",
                             "power",
                             "xmark",
                             "xmark.square.fill",
                             "calendar",
                             "app.fill"};
    for (const char* symbol : symbols) EXPECT_TRUE(platform::symbolExists(symbol)) << symbol;
    // These go through the icon table instead of naming symbols, so a symbol changed there is
    // checked without touching the list above.
    for (const char* package : {"chrome", "settings", "vending", "whatsapp", "dialer", "gm", "camera",
                                "gallery", "myfiles", "youtube", "music", "maps", "calendar", "quorvane"}) {
        EXPECT_TRUE(platform::symbolExists(iconAndColor(package).symbol)) << package;
    }
}

// Escape closes either popover when it comes up, wherever the focus is inside it; other keys
// leave it open.
TEST(DockPopovers, EscapeClosesThem) {
    FakeHost host;
    // The callback refers to this counter, so it is declared before the popovers and outlives
    // them.
    int closes = 0;
    const auto onClose = [&closes] { ++closes; };
    NotificationsPopoverView notifications(host, onClose);
    CalendarPopoverView calendar(host, onClose);
    // The two popovers have different types, so the list names the common base that a braced list
    // couldn't deduce.
    for (QWidget* popover : std::initializer_list<QWidget*>{&notifications, &calendar}) {
        popover->show();
        const auto buttons = popover->findChildren<QAbstractButton*>();
        ASSERT_FALSE(buttons.empty());
        for (QWidget* target : {popover, static_cast<QWidget*>(buttons.front())}) {
            // Closing is only counted and the callback hides nothing, so the same popover serves
            // for the next target once the count is back at zero.
            closes = 0;
            QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QApplication::sendEvent(target, &other);
            EXPECT_EQ(closes, 0);
            // The repeats of an Escape held down since before, and its press alone, leave it open.
            testing::sendKeys(target, Qt::Key_Escape, "rprpP");
            EXPECT_EQ(closes, 0) << popover->metaObject()->className();
            // The count must be exactly 1: the repeats sent before have added nothing, and this
            // last event closes once.
            testing::sendKeys(target, Qt::Key_Escape, "R");
            EXPECT_EQ(closes, 1) << popover->metaObject()->className();
        }
    }
}

// The dock's popover windows close on Escape whichever of their widgets has the focus: the window
// itself (nothing inside takes the focus when it is activated), the view, a button.
TEST(DockPopovers, EscapeClosesTheDocksOpenPopover) {
    FakeDockBridge bridge;
    FakeHost host;
    DesktopNavBarController dock(host, bridge);
    dock.show(std::nullopt);
    struct Target {
        const char* name;
        // Picked afresh after every opening, since the widgets of a closed popover may be gone. A
        // missing button yields null through value(0), which the assertion below reports.
        std::function<QWidget*(QWidget* window)> pick;
    } targets[] = {
        {"window", [](QWidget* window) { return window; }},
        {"view", [](QWidget* window) { return window->findChild<QWidget*>(); }},
        {"button", [](QWidget* window) { return window->findChildren<QAbstractButton*>().value(0); }},
    };
    for (const PopoverMode mode : {PopoverMode::notifications, PopoverMode::calendar}) {
        for (const auto& target : targets) {
            const std::string what = std::string(target.name) + " of mode " + std::to_string(int(mode));
            // The toggle opens here because every pass starts with no popover open.
            dock.togglePopover(mode);
            ASSERT_NE(dock.popoverPanel(), nullptr) << what;
            QWidget* receiver = target.pick(dock.popoverPanel());
            ASSERT_NE(receiver, nullptr) << what;
            QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
            QApplication::sendEvent(receiver, &other);
            EXPECT_NE(dock.popoverPanel(), nullptr) << what;
            testing::sendKeys(receiver, Qt::Key_Escape, "rprpP");
            EXPECT_NE(dock.popoverPanel(), nullptr) << what;
            testing::sendKeys(receiver, Qt::Key_Escape, "R");
            EXPECT_EQ(dock.popoverPanel(), nullptr) << what;
            EXPECT_EQ(dock.activePopoverMode(), std::nullopt) << what;
            // Closes the popover even if Escape failed to, as the checks above let the test go on;
            // otherwise the next toggle would close instead of open.
            dock.hidePopover();
        }
    }
    dock.hide();
}

}  // namespace
}  // namespace daverost

int main(int argc, char** argv) {
    // Must precede the QApplication, which picks its platform plugin while it is constructed.
    // Offscreen lets the widgets run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Icons are decoded on the work pool and handed back on Qt's event loop.
    daverost::platform::MainQueue::install(std::make_shared<daverost::platform::QtMainQueue>());
    ::testing::InitGoogleTest(&argc, argv);
    // The result is kept so that the main queue can be taken down while the QApplication it posts
    // to still exists.
    const int result = RUN_ALL_TESTS();
    daverost::platform::MainQueue::install(nullptr);
    return result;
}
