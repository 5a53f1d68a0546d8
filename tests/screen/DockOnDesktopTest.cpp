// The dock, the launcher and the desktop-style home on a real X server with openbox, over the
// fake scrcpy's real window, driven with xdotool and read back with xwininfo and xprop.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <climits>
#include <future>

#include "XDesktopRig.h"
#include "platform/GlobalHotKeys.h"
#include "platform/MainQueue.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/QtScreenInfo.h"
#include "screen/AppLauncherModel.h"
#include "screen/AppLauncherWindow.h"
#include "screen/MacPhoneDesktopModel.h"
#include "screen/MacPhoneDesktopView.h"
#include "usb/InstalledAppList.h"

namespace daverost {
namespace {

using namespace std::chrono_literals;
using testing::clickAt;
using testing::pumpUntil;
using testing::run;
using testing::xWindowInfo;

class DockOnDesktop : public ::testing::Test {
  protected:
    void SetUp() override {
        // Away from every window's bottom edge, so only the dock's own rules expand it.
        run("xdotool mousemove --sync 2 2");
        pid_ = rig_.launchDesktop();
        ASSERT_TRUE(pid_.has_value()) << "the fake scrcpy did not start";
        const auto window = rig_.desktopWindow();
        ASSERT_TRUE(window.has_value()) << "the fake scrcpy shows no window";
        window_ = *window;
        ASSERT_TRUE(pumpUntil([&] { return dockInfo() && dockInfo()->viewable; }, 20s)) << "no dock";
    }

    std::optional<testing::XWindowInfo> dockInfo() {
        QWidget* panel = rig_.dock->panel();
        return panel ? xWindowInfo(static_cast<std::uint32_t>(panel->winId())) : std::nullopt;
    }
    // The dock sits centred on the window's bottom edge, 6 (collapsed) or 12 (expanded) above it,
    // with openbox's frame border of a pixel or two under the client.
    bool dockOnBottomEdge() {
        const auto dock = dockInfo();
        const auto window = xWindowInfo(window_);
        if (!dock || !window || !dock->viewable) return false;
        const int centreGap = std::abs(dock->rect.center().x() - window->rect.center().x());
        const int bottomGap = window->rect.bottom() - dock->rect.bottom();
        return centreGap <= 3 && bottomGap >= 3 && bottomGap <= 15;
    }
    bool fullScreen() {
        return run("xprop -id " + std::to_string(window_) + " _NET_WM_STATE")
                   .find("_NET_WM_STATE_FULLSCREEN") != std::string::npos;
    }
    // The window manager stacks the dock above the followed window (_NET_CLIENT_LIST_STACKING
    // runs bottom to top).
    bool dockOverWindow() {
        QWidget* panel = rig_.dock->panel();
        if (!panel) return false;
        const auto dock = static_cast<std::uint32_t>(panel->winId());
        const std::string list = run("xprop -root _NET_CLIENT_LIST_STACKING");
        std::vector<std::uint32_t> stacking;
        for (auto at = list.find("0x"); at != std::string::npos; at = list.find("0x", at + 2))
            stacking.push_back(static_cast<std::uint32_t>(std::stoul(list.substr(at), nullptr, 16)));
        const auto dockAt = std::find(stacking.begin(), stacking.end(), dock);
        const auto windowAt = std::find(stacking.begin(), stacking.end(), window_);
        return dockAt != stacking.end() && windowAt != stacking.end() && dockAt > windowAt;
    }
    // Something of the dock shows there on screen: the fake scrcpy's window is all black.
    static bool showsOnScreen(const QImage& shot, const QRect& area) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                if (shot.valid(x, y) && qGray(shot.pixel(x, y)) > 100) return true;
            }
        }
        return false;
    }
    // A button of the expanded dock, once the dock has settled where it will be clicked (it
    // expands when the first listing finds the phone's home in front).
    QWidget* dockButton(const QString& toolTipStart) {
        if (!pumpUntil([&] { return rig_.dock->taskbarModel().isDockExpanded() && dockOnBottomEdge(); }, 15s))
            return nullptr;
        pumpUntil([] { return false; }, 200ms);
        for (QWidget* child : rig_.dock->panel()->findChildren<QWidget*>()) {
            if (child->toolTip().startsWith(toolTipStart) && child->isVisible()) return child;
        }
        return nullptr;
    }

    testing::XDesktopRig rig_;
    std::optional<pid_t> pid_;
    std::uint32_t window_ = 0;
};

TEST_F(DockOnDesktop, SitsOnTheBottomEdgeAndFollowsMovesAndResizes) {
    EXPECT_TRUE(pumpUntil([&] { return dockOnBottomEdge(); }, 10s));
    testing::screenshot("dock.png");

    const std::string id = std::to_string(window_);
    run("xdotool windowmove --sync " + id + " 310 140");
    EXPECT_TRUE(pumpUntil([&] { return xWindowInfo(window_)->rect.x() >= 300 && dockOnBottomEdge(); }, 10s))
        << "the dock did not follow the move";
    run("xdotool windowsize --sync " + id + " 720 420");
    EXPECT_TRUE(
        pumpUntil([&] { return xWindowInfo(window_)->rect.width() == 720 && dockOnBottomEdge(); }, 10s))
        << "the dock did not follow the resize";
}

TEST_F(DockOnDesktop, HidesWhileAnotherWindowIsActiveAndComesBack) {
    const auto logFolder = rig_.toolFolder().parent_path();
    testing::ChildProcess other(
        {FAKE_SCRCPY_PATH, "--window-title=Inny", "--window-width=300", "--window-height=200"},
        {{"FAKE_SCRCPY_LOG", (logFolder / "other-log.jsonl").string()},
         {"FAKE_SCRCPY_SCENARIO", (logFolder / "none.json").string()}});
    std::string otherWindow;
    ASSERT_TRUE(pumpUntil(
        [&] { return !(otherWindow = run("xdotool search --pid " + std::to_string(other.pid()))).empty(); },
        15s));
    run("xdotool windowactivate --sync " + otherWindow);
    EXPECT_TRUE(pumpUntil([&] { return dockInfo() && !dockInfo()->viewable; }, 10s))
        << "the dock stayed over another active window";

    run("xdotool windowactivate --sync " + std::to_string(window_));
    EXPECT_TRUE(pumpUntil([&] { return dockOnBottomEdge(); }, 10s)) << "the dock did not come back";
}

TEST_F(DockOnDesktop, FullScreenButtonTogglesTheWindowWithTheDockOnTopOfIt) {
    const auto original = xWindowInfo(window_);
    ASSERT_TRUE(original.has_value());
    // The tooltip names a key only where that key works here: found by its start.
    QWidget* button = dockButton(QStringLiteral("Pełny ekran"));
    ASSERT_NE(button, nullptr) << "no full-screen button";
    clickAt(button->mapToGlobal(button->rect().center()));
    ASSERT_TRUE(pumpUntil([&] { return fullScreen(); }, 10s));
    EXPECT_EQ(xWindowInfo(window_)->rect.size(), QSize(1280, 800));
    EXPECT_TRUE(pumpUntil([&] { return dockOnBottomEdge(); }, 10s)) << "the dock lost the full-screen window";
    // Away and back to the bottom edge, as a user looks for the dock.
    run("xdotool mousemove --sync 640 300");
    run("xdotool mousemove --sync 640 799");
    EXPECT_TRUE(pumpUntil([&] { return dockOverWindow(); }, 10s))
        << "the dock is under the full-screen window";
    const auto shot = testing::screenshot("dock-fullscreen.png");
    EXPECT_TRUE(showsOnScreen(QImage(QString::fromStdString(shot.string())), dockInfo()->rect))
        << "nothing of the dock shows at the bottom edge";

    // The same button, clicked where it shows, leaves full screen.
    button = dockButton(QStringLiteral("Pełny ekran"));
    ASSERT_NE(button, nullptr) << "no full-screen button in full screen";
    clickAt(button->mapToGlobal(button->rect().center()));
    EXPECT_TRUE(pumpUntil([&] { return !fullScreen() && xWindowInfo(window_)->rect == original->rect; }, 10s))
        << "the window stayed in full screen";
    EXPECT_TRUE(pumpUntil([&] { return dockOnBottomEdge() && dockOverWindow(); }, 10s));
}

TEST_F(DockOnDesktop, CalendarPopoverOpensAboveTheDock) {
    QWidget* clock = dockButton(QStringLiteral("Kalendarz"));
    ASSERT_NE(clock, nullptr);
    clickAt(clock->mapToGlobal(clock->rect().center()));
    ASSERT_TRUE(
        pumpUntil([&] { return rig_.dock->popoverPanel() && rig_.dock->popoverPanel()->isVisible(); }, 10s));
    const auto popover = xWindowInfo(static_cast<std::uint32_t>(rig_.dock->popoverPanel()->winId()));
    ASSERT_TRUE(popover.has_value());
    EXPECT_LE(popover->rect.bottom(), dockInfo()->rect.top());
    // It stays open while nothing else is clicked.
    pumpUntil([] { return false; }, 600ms);
    ASSERT_TRUE(rig_.dock->popoverPanel());
    EXPECT_TRUE(xWindowInfo(static_cast<std::uint32_t>(rig_.dock->popoverPanel()->winId()))->viewable);
    testing::screenshot("dock-calendar.png");

    // The footer's link shows its calendar symbol before the text: its blue spans more than the text.
    const QImage shot = rig_.dock->popoverPanel()->grab().toImage();
    int left = shot.width(), right = -1;
    for (int y = shot.height() - 60; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            const QColor pixel = shot.pixelColor(x, y);
            if (pixel.blue() > 180 && pixel.red() < 90 && pixel.green() > 90 && pixel.green() < 180) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    QFont font;
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    const int textWidth =
        QFontMetrics(font).horizontalAdvance(QStringLiteral("Otwórz Kalendarz na telefonie"));
    EXPECT_GT(right - left, textWidth + 8) << "the footer shows no calendar symbol";
}

TEST_F(DockOnDesktop, PopoverClosesOnAClickIntoTheFollowedWindow) {
    QWidget* clock = dockButton(QStringLiteral("Kalendarz"));
    ASSERT_NE(clock, nullptr);
    clickAt(clock->mapToGlobal(clock->rect().center()));
    ASSERT_TRUE(pumpUntil(
        [&] { return rig_.dock->popoverPanel() && rig_.dock->popoverPanel()->isActiveWindow(); }, 10s))
        << "the popover did not take the focus";
    // A few follow ticks see the popover in front.
    pumpUntil([] { return false; }, 300ms);
    ASSERT_TRUE(rig_.dock->popoverPanel());
    // While it hands the focus from one window to the next, the window manager names no active
    // window for a moment (openbox between the old window's focus-out and the new one's focus-in);
    // the keyboard focus is the popover's all along, so it stays, and the dock with it.
    run("xprop -root -remove _NET_ACTIVE_WINDOW");
    pumpUntil([] { return false; }, 300ms);
    ASSERT_TRUE(rig_.dock->popoverPanel()) << "the popover closed while no window was named active";
    EXPECT_TRUE(rig_.dock->popoverPanel()->isActiveWindow());
    // Escape, with the keyboard focus on the popover's window, closes it; the clock opens it again.
    run("xdotool key Escape");
    ASSERT_TRUE(pumpUntil([&] { return rig_.dock->popoverPanel() == nullptr; }, 10s))
        << "Escape left the popover open";
    // The focus falls back to the followed window, with the dock back over it.
    const std::string followed = std::to_string(window_);
    ASSERT_TRUE(pumpUntil([&] { return run("xdotool getactivewindow").find(followed) == 0; }, 10s));
    clock = dockButton(QStringLiteral("Kalendarz"));
    ASSERT_NE(clock, nullptr);
    clickAt(clock->mapToGlobal(clock->rect().center()));
    // Clicked away as soon as it has the focus: however few follow ticks ran in between.
    ASSERT_TRUE(pumpUntil(
        [&] { return rig_.dock->popoverPanel() && rig_.dock->popoverPanel()->isActiveWindow(); }, 10s))
        << "the popover did not take the focus again";

    // Back into the desktop's window, well above the dock and the popover.
    const auto window = xWindowInfo(window_);
    ASSERT_TRUE(window.has_value());
    clickAt(QPoint(window->rect.center().x(), window->rect.top() + 40));
    EXPECT_TRUE(pumpUntil([&] { return rig_.dock->popoverPanel() == nullptr; }, 10s))
        << "the popover stayed over the followed window";
    EXPECT_TRUE(pumpUntil([&] { return dockOnBottomEdge(); }, 10s)) << "the dock went with it";
}

TEST_F(DockOnDesktop, PowerButtonEndsTheDesktopAndHidesTheDock) {
    QWidget* power = dockButton(QStringLiteral("Wyłącz Pulpit telefonu"));
    ASSERT_NE(power, nullptr) << "no power button";
    clickAt(power->mapToGlobal(power->rect().center()));
    EXPECT_TRUE(pumpUntil([&] { return rig_.scrcpyEnded(); }, 15s)) << "the fake scrcpy still runs";
    EXPECT_TRUE(pumpUntil([&] { return !rig_.dock->isShown(); }, 10s));
    EXPECT_TRUE(run("xdotool search --pid " + std::to_string(*pid_)).empty());
}

// Either of the dock's popovers, as its button opens it, closes on Escape; Escape held down
// since before it opened repeats into it and comes up without closing it.
TEST_F(DockOnDesktop, EscapeClosesEitherPopoverAndAKeyHeldFromBeforeDoesNot) {
    for (const char* button : {"Kalendarz", "Powiadomienia z telefonu"}) {
        SCOPED_TRACE(button);
        const auto open = [&] {
            QWidget* opener = dockButton(QString::fromUtf8(button));
            ASSERT_NE(opener, nullptr);
            clickAt(opener->mapToGlobal(opener->rect().center()));
        };
        const auto shown = [&] { return rig_.dock->popoverPanel() != nullptr; };
        const auto focused = [&] { return shown() && rig_.dock->popoverPanel()->isActiveWindow(); };
        EXPECT_TRUE(testing::closesOnEscapesOfItsOwnOnly(open, focused, shown));
    }
}

// A host that opens the chosen app the way the application state does: through the bridge.
class LaunchingHost : public testing::FakeHost {
  public:
    explicit LaunchingHost(UsbBridgeManager& bridge) : bridge_(bridge) {}
    void openSingleAppWindow(const VirtualAppTask& app) override {
        FakeHost::openSingleAppWindow(app);
        launches_.push_back(std::async(std::launch::async, [this, app] {
            bridge_.launchSingleAppWindow(app.packageName, app.displayName, std::nullopt);
        }));
    }
    void waitForLaunches() {
        for (auto& launch : launches_) {
            pumpUntil([&] { return launch.wait_for(0s) == std::future_status::ready; }, 60s);
        }
    }

  private:
    UsbBridgeManager& bridge_;
    std::vector<std::future<void>> launches_;
};

class LauncherOnDesktop : public ::testing::Test {
  protected:
    void SetUp() override {
        rig_.adb.setScenario(
            {{"rules",
              {{{"args", {"devices"}}, {"output", "List of devices attached\nSER1\tdevice\n"}},
               {{"args", {"-s", "SER1", "shell", installedapps::launcherQueryLine}},
                {"output",
                 "com.android.chrome/com.google.android.apps.chrome.Main\n"
                 "com.whatsapp/com.whatsapp.Main\ncom.google.android.gm/.ConversationListActivity\n"
                 "com.android.settings/.Settings\n"}}}},
             {"default", {{"output", ""}, {"exit", 0}}}});
    }
    void TearDown() override {
        host_.waitForLaunches();
        launcher_.close();
    }

    testing::XDesktopRig rig_;
    LaunchingHost host_{*rig_.bridge};
    AppLauncherWindowController launcher_{host_, *rig_.dockBridge};
};

TEST_F(LauncherOnDesktop, HotKeyOpensItTypingFiltersAndEnterOpensTheApp) {
    // The application's binding: Super stands for command.
    platform::GlobalHotKeys hotKeys;
    ASSERT_TRUE(hotKeys.start({{1, 'a', true, true}}, [this](int id) {
        if (id == 1) launcher_.toggle();
    }));
    QApplication::processEvents();
    run("xdotool key --clearmodifiers super+shift+a");
    ASSERT_TRUE(pumpUntil([&] { return launcher_.window() && launcher_.window()->isVisible(); }, 15s))
        << "the hot key did not open the launcher";
    AppLauncherWindow* window = launcher_.window();
    ASSERT_TRUE(
        pumpUntil([&] { return !window->model().isLoading() && window->model().apps().size() == 4; }, 20s))
        << "the phone's apps did not load";
    ASSERT_TRUE(
        pumpUntil([&] { return window->isActiveWindow() && window->searchField()->hasFocus(); }, 10s));
    testing::screenshot("launcher.png");

    // Narrowed to its least, the grid has fewer columns than at its first size.
    const auto wide = window->gridLayout();
    window->resize(480, 460);
    EXPECT_TRUE(pumpUntil(
        [&] { return window->gridLayout() && wide && window->gridLayout()->columns < wide->columns; }, 10s));
    // Its footer's hint still shows whole, on as many lines as it takes.
    auto* footer = window->findChild<QLabel*>(QStringLiteral("footer"));
    ASSERT_NE(footer, nullptr);
    pumpUntil([] { return false; }, 300ms);
    testing::screenshot("launcher-narrow.png");
    const QRect text = footer->contentsRect();
    const QRect needed = footer->fontMetrics().boundingRect(QRect(text.topLeft(), QSize(text.width(), 10000)),
                                                            Qt::TextWordWrap, footer->text());
    EXPECT_LE(needed.width(), text.width()) << "the footer's hint is cut";
    EXPECT_LE(needed.height(), text.height()) << "the footer's hint is cut";

    run("xdotool type --delay 60 what");
    EXPECT_TRUE(pumpUntil([&] { return window->model().filteredApps().size() == 1; }, 10s))
        << "typing did not filter: " << window->searchField()->text().toStdString();
    testing::screenshot("launcher-filtered.png");
    run("xdotool key Return");
    EXPECT_TRUE(pumpUntil([&] { return launcher_.window() == nullptr; }, 10s)) << "the launcher stayed";
    ASSERT_EQ(host_.opened, (std::vector<std::string>{"com.whatsapp"}));
    host_.waitForLaunches();
    bool started = false;
    pumpUntil(
        [&] {
            for (const auto& entry : rig_.scrcpyLog()) {
                if (entry["event"] == "start" &&
                    entry["args"].dump().find("com.whatsapp") != std::string::npos)
                    started = true;
            }
            return started;
        },
        15s);
    EXPECT_TRUE(started) << "the fake scrcpy was not started for the chosen app";

    // The hot key again builds a fresh launcher; once more on the key window hides it.
    run("xdotool key --clearmodifiers super+shift+a");
    ASSERT_TRUE(pumpUntil([&] { return launcher_.window() && launcher_.window()->isActiveWindow(); }, 15s));
    EXPECT_TRUE(launcher_.window()->searchField()->text().isEmpty());
    run("xdotool key --clearmodifiers super+shift+a");
    EXPECT_TRUE(pumpUntil([&] { return launcher_.window() == nullptr; }, 10s));
}

// Escape closes the launcher with the focus in its search field, as it opens: the field leaves
// the press to the window and takes the release. Escape held down since before it opened
// repeats into it and comes up without closing it.
TEST_F(LauncherOnDesktop, EscapeClosesItFromTheSearchFieldAndAKeyHeldFromBeforeDoesNot) {
    const auto shown = [&] { return launcher_.window() != nullptr; };
    const auto focused = [&] {
        return launcher_.window() && launcher_.window()->isActiveWindow() &&
               launcher_.window()->searchField()->hasFocus();
    };
    EXPECT_TRUE(testing::closesOnEscapesOfItsOwnOnly([&] { launcher_.show(); }, focused, shown));
}

TEST(DesktopHomeOnDesktop, ShowsThePhonesAppsInItsWindow) {
    testing::XDesktopRig rig;
    rig.adb.setScenario({{"rules",
                          {{{"args", {"devices"}}, {"output", "List of devices attached\nSER1\tdevice\n"}},
                           {{"args", {"-s", "SER1", "shell", installedapps::launcherQueryLine}},
                            {"output",
                             "com.android.chrome/.Main\ncom.whatsapp/.Main\ncom.google.android.gm/.Mail\n"
                             "com.android.settings/.Settings\ncom.spotify.music/.Main\n"}}}},
                         {"default", {{"output", ""}, {"exit", 0}}}});
    MacPhoneDesktopController home(rig.host, *rig.dockBridge);
    home.show(false);
    ASSERT_TRUE(pumpUntil([&] { return home.window() && home.window()->isVisible(); }, 15s));
    EXPECT_TRUE(pumpUntil([&] { return home.model().apps().size() == 5; }, 20s));
    const auto info = xWindowInfo(static_cast<std::uint32_t>(home.window()->winId()));
    ASSERT_TRUE(info.has_value());
    EXPECT_TRUE(info->viewable);
    pumpUntil([] { return false; }, 500ms);
    testing::screenshot("desktop-home.png");

    // Its own buttons act on the controller that built it, not on the application's.
    auto* fullscreen = qobject_cast<QAbstractButton*>(
        testing::childWithToolTip(home.window(), QStringLiteral("Pełny ekran")));
    ASSERT_NE(fullscreen, nullptr);
    fullscreen->click();
    EXPECT_TRUE(pumpUntil([&] { return home.window()->isFullScreen(); }, 10s));
    auto* power = qobject_cast<QAbstractButton*>(
        testing::childWithToolTip(home.window(), QStringLiteral("Zamknij Biurko i wszystkie okna")));
    ASSERT_NE(power, nullptr);
    power->click();
    EXPECT_TRUE(pumpUntil([&] { return !home.window()->isVisible(); }, 10s))
        << "the power button left it open";
    home.close();
}

// The grid's icons fill its viewport's width as rows of as many icons as fit, none past it.
struct HomeGridShape {
    int firstRow = 0;
    int icons = 0;
    bool allInside = true;
    bool rowsFull = true;
    bool sideScrolls = false;
};

HomeGridShape homeGridShape(QWidget* window) {
    HomeGridShape shape;
    auto* scroll = window->findChild<QScrollArea*>();
    if (!scroll) return shape;
    QWidget* viewport = scroll->viewport();
    std::vector<QRect> icons;
    for (auto* button : window->findChildren<QPushButton*>()) {
        if (button->isVisible() && button->width() == MacPhoneDesktopView::gridIconWidth)
            icons.emplace_back(button->mapTo(viewport, QPoint(0, 0)), button->size());
    }
    shape.icons = int(icons.size());
    int top = INT_MAX;
    for (const QRect& icon : icons) top = std::min(top, icon.top());
    for (const QRect& icon : icons) {
        shape.firstRow += icon.top() == top;
        shape.allInside = shape.allInside && icon.left() >= 0 && icon.right() < viewport->width();
    }
    // One more icon would not fit beside the first row, within the grid's side margins of 34.
    const int width = MacPhoneDesktopView::gridIconWidth, spacing = MacPhoneDesktopView::gridSpacing;
    if (shape.firstRow < shape.icons)
        shape.rowsFull = (shape.firstRow + 1) * width + shape.firstRow * spacing > viewport->width() - 68;
    shape.sideScrolls = scroll->horizontalScrollBar()->isVisible();
    return shape;
}

TEST(DesktopHomeOnDesktop, GridColumnsFollowTheWindowsWidth) {
    testing::XDesktopRig rig;
    std::string apps;
    for (int i = 0; i < 14; ++i) apps += "org.example.app" + std::to_string(i) + "/.Main\n";
    rig.adb.setScenario(
        {{"rules",
          {{{"args", {"devices"}}, {"output", "List of devices attached\nSER1\tdevice\n"}},
           {{"args", {"-s", "SER1", "shell", installedapps::launcherQueryLine}}, {"output", apps}}}},
         {"default", {{"output", ""}, {"exit", 0}}}});
    MacPhoneDesktopController home(rig.host, *rig.dockBridge);
    home.show(false);
    ASSERT_TRUE(pumpUntil([&] { return home.window() && home.window()->isVisible(); }, 15s));
    ASSERT_TRUE(pumpUntil([&] { return homeGridShape(home.window()).icons == 14; }, 20s));
    const int firstRow = homeGridShape(home.window()).firstRow;

    struct Step {
        const char* name;
        std::function<void()> change;
        std::function<bool(const HomeGridShape&)> columns;
    } steps[] = {
        {"narrow", [&] { home.window()->resize(780, 540); },
         [&](const HomeGridShape& shape) { return shape.firstRow < firstRow; }},
        {"fullscreen", [&] { home.toggleFullscreen(); },
         [&](const HomeGridShape& shape) { return shape.firstRow > firstRow; }},
    };
    for (const auto& step : steps) {
        step.change();
        pumpUntil([&] { return step.columns(homeGridShape(home.window())); }, 10s);
        pumpUntil([] { return false; }, 300ms);
        testing::screenshot(std::string("desktop-home-") + step.name + ".png");
        const HomeGridShape shape = homeGridShape(home.window());
        EXPECT_TRUE(step.columns(shape)) << step.name << ": " << shape.firstRow << " columns";
        EXPECT_TRUE(shape.allInside) << step.name << ": icons run past the window";
        EXPECT_TRUE(shape.rowsFull) << step.name << ": room for another column";
        EXPECT_FALSE(shape.sideScrolls) << step.name;
    }
    home.close();
}

}  // namespace
}  // namespace daverost

int main(int argc, char** argv) {
    return daverost::testing::runTestsOnXDesktop(argc, argv, [&] {
        QApplication app(argc, argv);
        daverost::platform::MainQueue::install(std::make_shared<daverost::platform::QtMainQueue>());
        daverost::platform::ScreenInfo::install(std::make_shared<daverost::platform::QtScreenInfo>());
        const int result = RUN_ALL_TESTS();
        daverost::platform::ScreenInfo::install(nullptr);
        daverost::platform::MainQueue::install(nullptr);
        return result;
    });
}
