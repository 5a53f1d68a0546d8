// The context menus of the dock's apps and of the desktop-style home's icons, open while the
// list under them is rebuilt (the 2 s listing, a window refresh, the dock hiding).
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>

#include "FakeDockParts.h"
#include "screen/ClockModel.h"
#include "screen/DesktopDockBarView.h"
#include "screen/DesktopNavBarController.h"
#include "screen/DockAppButton.h"
#include "screen/LiveTaskbarModel.h"
#include "screen/MacPhoneDesktopModel.h"
#include "screen/MacPhoneDesktopView.h"
#include "support/ItemMenuUnderRebuild.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

using testing::app;
using testing::FakeDockBridge;
using testing::FakeHost;
using testing::rebuildWhileTheMenuIsOpen;

template <typename Widget>
Widget* childNamed(QWidget* root, const QString& name, const std::function<bool(Widget*)>& also = {}) {
    for (QWidget* child : root->findChildren<QWidget*>()) {
        auto* widget = dynamic_cast<Widget*>(child);
        if (widget && child->accessibleName() == name && (!also || also(widget))) return widget;
    }
    return nullptr;
}

TEST(ItemMenus, DockAppsRebuiltWhileTheMenuIsOpenLeaveNoEntryActing) {
    FakeDockBridge bridge;
    FakeHost host;
    LiveTaskbarModel taskbar(bridge);
    ClockModel clock;
    int popoverCalls = 0;
    DockActions actions{[&] { ++popoverCalls; }, [&](PopoverMode) { ++popoverCalls; }, [] {}, [] {}};
    DesktopDockBarView view(host, bridge, taskbar, clock, actions);
    view.resize(900, 52);
    view.show();
    taskbar.start();
    auto answer = [&](std::vector<VirtualAppTask> apps) {
        ASSERT_FALSE(bridge.recentLoads.empty());
        auto done = std::move(bridge.recentLoads.front());
        bridge.recentLoads.pop_front();
        done(std::move(apps));
    };
    answer({app("a", "A"), app("b", "B")});
    auto* button = childNamed<DockAppButton>(&view, QStringLiteral("B"));
    ASSERT_NE(button, nullptr);

    // The next listing finds other apps: the buttons are replaced under the open menu, which
    // goes with its button.
    const auto menu = rebuildWhileTheMenuIsOpen(button, [&] {
        taskbar.refresh();
        answer({app("c", "C")});
    });
    EXPECT_TRUE(menu.opened);
    EXPECT_TRUE(menu.gone);
    EXPECT_EQ(childNamed<DockAppButton>(&view, QStringLiteral("B")), nullptr);
    EXPECT_TRUE(bridge.calls.empty()) << bridge.calls.front();
    EXPECT_EQ(popoverCalls, 0);
    taskbar.stop();
}

TEST(ItemMenus, DockHiddenWhileAnAppsMenuIsOpenLeavesNoEntryActing) {
    FakeDockBridge bridge;
    FakeHost host;
    DesktopNavBarController dock(host, bridge);
    dock.show(std::nullopt);
    ASSERT_FALSE(bridge.recentLoads.empty());
    bridge.recentLoads.front()({app("a", "A")});
    bridge.recentLoads.pop_front();
    ASSERT_NE(dock.panel(), nullptr);
    auto* button = childNamed<DockAppButton>(dock.panel(), QStringLiteral("A"));
    ASSERT_NE(button, nullptr);

    // scrcpy ends: the whole panel goes, the button and its open menu with it.
    QPointer<QWidget> panel = dock.panel();
    const auto menu = rebuildWhileTheMenuIsOpen(button, [&] { dock.hide(); });
    EXPECT_TRUE(menu.opened);
    EXPECT_TRUE(menu.gone);
    EXPECT_TRUE(panel.isNull());
    EXPECT_TRUE(bridge.calls.empty()) << bridge.calls.front();
}

TEST(ItemMenus, HomeIconsRebuiltWhileTheMenuIsOpenLeaveNoEntryActing) {
    testing::TemporaryHome home;
    FakeDockBridge bridge;
    FakeHost host;
    MacPhoneDesktopController controller(host, bridge);
    controller.show(false);
    ASSERT_FALSE(bridge.launcherLoads.empty());
    bridge.launcherLoads.front()({app("com.android.chrome", "Chrome"), app("org.example.notes", "Notatki")});
    QApplication::processEvents();
    // The grid's icon, not the dock's.
    auto* icon = childNamed<QPushButton>(controller.window(), QStringLiteral("Notatki"),
                                         [](QPushButton* button) { return button->width() > 100; });
    ASSERT_NE(icon, nullptr);

    // A window of the app opens meanwhile: the refresh of the running marks rebuilds the grid.
    const auto menu = rebuildWhileTheMenuIsOpen(icon, [&] {
        bridge.running = {"org.example.notes"};
        controller.model().refreshRunningPackages();
    });
    EXPECT_TRUE(menu.opened);
    EXPECT_TRUE(menu.gone);
    EXPECT_TRUE(host.opened.empty()) << host.opened.front();
    EXPECT_TRUE(bridge.calls.empty()) << bridge.calls.front();
    controller.close();
}

}  // namespace
}  // namespace daverost
