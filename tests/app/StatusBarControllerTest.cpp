#include <gtest/gtest.h>

#include <QApplication>

#include <QWidget>
#include "ShellTestApp.h"

#include "app/AppState.h"
#include "app/PanelWindow.h"
#include "app/StatusBarController.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

QApplication& app() {
    return testing::shellTestApp();
}

void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

TEST(StatusBarController, FollowsTheStateWithTheStandInButtonWithoutATray) {
    app();
    testing::TemporaryHome home;
    AppState state;
    auto* content = new QWidget;
    content->resize(368, 300);
    const PanelFactory factory = [content](AppState&) {
        return PanelContent{content, [] { return QSize(368, 300); }};
    };
    StatusBarController controller(state, factory);
    ASSERT_FALSE(controller.usesSystemTray()) << "the offscreen platform has no tray";
    ASSERT_NE(controller.statusButton(), nullptr);
    EXPECT_EQ(controller.toolTip(), "Daverost: Rozłączono");
    EXPECT_EQ(controller.statusButton()->toolTip(), "Daverost: Rozłączono");

    DiscoveredDevice phone;
    phone.id = "p1";
    phone.name = "Pixel";
    state.activeDevice = phone;
    state.totalNotificationCount = 3;
    settle();
    EXPECT_EQ(controller.toolTip(), "Daverost: Połączono przez Wi-Fi • 3 powiad.");
    EXPECT_EQ(controller.iconModel().secondary, QString("wifi"));

    // The notification setting alone does not redraw until one of the four values changes.
    state.notificationsEnabled = false;
    settle();
    EXPECT_EQ(controller.iconModel().badgeCount, 3);
    state.isUSBConnected = true;
    settle();
    EXPECT_EQ(controller.toolTip(), "Daverost: Połączono przez USB-C");

    EXPECT_FALSE(controller.panelWindow()->isOpen());
    controller.togglePopover();
    EXPECT_TRUE(controller.panelWindow()->isOpen());
    EXPECT_EQ(controller.panelWindow()->size(), QSize(368, 300));
    controller.togglePopover();
    EXPECT_FALSE(controller.panelWindow()->isOpen());
}

}  // namespace
}  // namespace daverost
