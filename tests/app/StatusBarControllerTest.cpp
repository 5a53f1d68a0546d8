/*
 * Drives the status bar controller and its panel through state changes, mouse clicks, tray
 * activations and Escape keystrokes, and checks tooltip, icon model and whether the panel is open.
 * Most checks follow a few rounds of event processing, because the controller's reaction to a
 * state change is not expected at once. The last test needs a virtual X display, a window manager
 * and a tray program as child processes. It sets the environment before asking for the
 * application, since Qt chooses its platform when the application is constructed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "ShellTestApp.h"

#include "app/AppState.h"
#include "app/PanelWindow.h"
#include "app/StatusBarController.h"
#include "support/ChildProcess.h"
#include "support/KeyEvents.h"
#include "support/TemporaryHome.h"
#include "support/VirtualDisplay.h"

namespace daverost {
namespace {

QApplication& app() {
    return testing::shellTestApp();
}

// Several rounds, because handling one event can post another that a single round might leave
// waiting.
void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

TEST(StatusBarController, FollowsTheStateWithTheStandInButtonWithoutATray) {
    app();
    testing::TemporaryHome home;
    AppState state;
    auto* content = new QWidget;
    content->resize(368, 300);
    // The factory hands out the same widget on each call, so it suits a single controller;
    // fixedPanel makes a new one each time.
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
    // Notifications are still enabled here, so the count is appended to the connection text.
    EXPECT_EQ(controller.toolTip(), "Daverost: Połączono przez Wi-Fi • 3 powiad.");
    EXPECT_EQ(controller.iconModel().secondary, QString("wifi"));

    // The notification setting alone does not redraw until one of the four values changes.
    state.notificationsEnabled = false;
    settle();
    EXPECT_EQ(controller.iconModel().badgeCount, 3);
    // USB is one of the watched values, so this redraw also picks up the setting changed above:
    // the "3 powiad." part disappears. USB also wins over the Wi-Fi device, which is still active.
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

PanelFactory fixedPanel() {
    return [](AppState&) { return PanelContent{new QWidget, [] { return QSize(368, 300); }}; };
}

// Sends the event straight to the widget, aimed at its centre. A release names the left button as
// its cause but lists no button as still held, as Qt does for real releases.
void sendMouse(QWidget* widget, QEvent::Type type) {
    const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

TEST(StatusBarController, ADoubleClickTogglesThePanelOnce) {
    app();
    testing::TemporaryHome home;
    AppState state;
    StatusBarController controller(state, fixedPanel());
    PanelWindow* panel = controller.panelWindow();

    // The stand-in gets what a real pointer sends: press, release, double-click, release.
    QWidget* button = controller.statusButton();
    ASSERT_NE(button, nullptr);
    for (const bool startOpen : {false, true}) {
        if (panel->isOpen() != startOpen) controller.togglePopover();
        ASSERT_EQ(panel->isOpen(), startOpen);
        for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease,
                                QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease})
            sendMouse(button, type);
        settle();
        // Toggling on both releases would flip the panel twice and leave it as it started; from
        // closed, the whole sequence must end open.
        EXPECT_EQ(panel->isOpen(), !startOpen) << "stand-in, starting " << (startOpen ? "open" : "closed");
    }

    // What trays report for a double-click, also when the second click took the focus and
    // closed the panel in between.
    using R = QSystemTrayIcon::ActivationReason;
    struct Case {
        const char* name;
        bool startOpen;
        // Takes effect only if the first click left the panel open.
        bool closedByFocusBetween;
        R second;
    };
    const Case cases[] = {
        {"click then double-click", false, false, R::DoubleClick},
        {"click then double-click, focus lost", false, true, R::DoubleClick},
        {"two quick clicks", false, false, R::Trigger},
        {"two quick clicks, focus lost", false, true, R::Trigger},
        {"click then double-click on an open panel", true, false, R::DoubleClick},
    };
    for (const auto& c : cases) {
        controller.panelWindow()->close();
        settle();
        if (c.startOpen) controller.panelWindow()->open(std::nullopt);
        // Far enough apart from the previous case to be a click of its own.
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() <= QApplication::doubleClickInterval()) QApplication::processEvents();
        // The first activation always counts as a click and flips the panel.
        controller.itemActivated(R::Trigger);
        EXPECT_EQ(panel->isOpen(), !c.startOpen) << c.name;
        if (c.closedByFocusBetween && panel->isOpen()) panel->close();
        controller.itemActivated(c.second);
        settle();
        // The second activation must not change the outcome of the first. With the focus lost, the
        // panel goes closed, open, closed by hand, and the second activation has to bring it back
        // open; without that, it must leave the open panel alone.
        EXPECT_EQ(panel->isOpen(), !c.startOpen) << c.name;
    }
}

// Escape closes the panel when the key comes up after going down in it: closed on the press, the
// panel would lose the focus before the release, which a tool sending keys to the window then
// sends astray, the key left down and repeating into the panel each time it opens.
TEST(PanelWindow, EscapeClosesItAsAKeystrokeOfItsOwn) {
    app();
    PanelWindow panel(new QWidget, [] { return QSize(368, 300); });
    // 'P'/'R' press and release, 'p'/'r' repeats of a held key, '|' the panel closed and opened.
    struct Case {
        const char* name;
        const char* keys;
        // Whether the panel should still be open after the last step.
        bool open;
    };
    // Only a release that follows a fresh press within the same opening closes the panel. In
    // "rprpr" there are just repeats, so it stays open; in "P|R" the press belongs to the earlier
    // opening and must be forgotten.
    const Case cases[] = {
        {"pressed, not yet let go", "P", true},
        {"pressed and let go", "PR", false},
        {"held down in it", "PrprR", false},
        {"held down since before it opened", "rprpr", true},
        {"let go, pressed before it opened", "R", true},
        {"pressed, then the panel closed and opened again", "P|R", true},
    };
    for (const auto& c : cases) {
        // Closing and reopening starts each case with no press carried over from the one before.
        panel.close();
        panel.open(std::nullopt);
        for (const char* step = c.keys; *step != '\0'; ++step) {
            if (*step == '|') {
                panel.close();
                panel.open(std::nullopt);
                continue;
            }
            // Steps go out one character at a time so that '|' can act between them, and the
            // receiver is looked up again for each key because reopening may change it.
            testing::sendKeys(testing::keyReceiver(&panel), Qt::Key_Escape, std::string_view(step, 1));
        }
        EXPECT_EQ(panel.isOpen(), c.open) << c.name;
    }
    panel.close();
}

// Polls the condition while keeping Qt's event loop running, so conditions that depend on window
// events can come true. The timeout is a limit, not a fixed delay, unless the condition never
// holds.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::seconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look, so a condition that came true during the final pause still counts.
    return condition();
}

// Looks for the text in the command's standard output; its error output is dropped and its exit
// status ignored. A command that can't run gives empty output and so false, which lets waitUntil
// simply try again.
bool commandSays(const std::string& command, const std::string& text) {
    std::string output;
    if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
        ::pclose(pipe);
    }
    return output.find(text) != std::string::npos;
}

// On a real X server with a window manager: the stand-in keeps clear of maximised windows' title
// bars, gives way to a tray that starts later and comes back when the tray goes.
TEST(StatusBarController, TheStandInFollowsTheTrayAndKeepsClearOfTitleBars) {
    testing::VirtualDisplay display(1024, 700);
    ASSERT_FALSE(display.display().empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", display.display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    testing::TemporaryHome home;
    testing::ChildProcess windowManager({"/usr/bin/openbox"}, {{"DISPLAY", display.display()}});
    // A window manager sets this property on the root window once it has taken over; before that,
    // xprop reports no window id.
    ASSERT_TRUE(waitUntil([] { return commandSays("xprop -root _NET_SUPPORTING_WM_CHECK", "window id"); }));
    app();
    // An application created earlier in the same process keeps its platform, whatever the
    // environment says now.
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "the program's application is not on X11";

    AppState state;
    StatusBarController controller(state, fixedPanel());
    ASSERT_FALSE(controller.usesSystemTray());
    QWidget* button = controller.statusButton();
    ASSERT_NE(button, nullptr);
    // The order matters: windowHandle() can be null until the widget has a native window, which a
    // visible one has.
    ASSERT_TRUE(waitUntil([&] { return button->isVisible() && button->windowHandle()->isExposed(); }));

    QWidget other;
    other.setWindowTitle("other window");
    other.showMaximized();
    ASSERT_TRUE(waitUntil([&] { return other.isMaximized() && other.windowHandle()->isExposed(); }));
    // The condition never holds, so this is a plain one-second wait that still handles events,
    // giving the screen time to be painted before the picture is taken.
    waitUntil([] { return false; }, std::chrono::seconds(1));
    // Window 0 stands for the whole screen. The picture is kept for looking at and no check
    // depends on it.
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    const auto folder = std::filesystem::path(DAVEROST_BINARY_DIR_PATH) / "artifacts" / "app";
    std::filesystem::create_directories(folder);
    shot.save(QString::fromStdString((folder / "stand-in-beside-maximised-window.png").string()));
    // frameGeometry includes the window manager's decoration, so its top is the upper edge of the
    // title bar, not of the widget's content.
    EXPECT_GT(other.frameGeometry().top(), button->frameGeometry().bottom())
        << "the maximised window's title bar starts below the stand-in";

    {
        // The tray lives only as long as this block; leaving it takes the tray away for the wait
        // that follows.
        testing::ChildProcess tray(
            {"/usr/bin/trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
             "24", "--SetDockType", "true", "--transparent", "false"},
            {{"DISPLAY", display.display()}});
        // Each round asks the controller to look for a tray itself, so the result doesn't hang on
        // when it would next check by its own means.
        EXPECT_TRUE(waitUntil([&] {
            controller.checkTrayNow();
            return controller.usesSystemTray();
        })) << "the tray that started later takes the icon";
        EXPECT_EQ(controller.statusButton(), nullptr);
        controller.togglePopover();
        EXPECT_TRUE(controller.panelWindow()->isOpen());
        controller.togglePopover();
    }
    EXPECT_TRUE(waitUntil([&] {
        controller.checkTrayNow();
        return !controller.usesSystemTray();
    })) << "the stand-in comes back when the tray goes";
    ASSERT_NE(controller.statusButton(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return controller.statusButton()->isVisible(); }));
}

}  // namespace
}  // namespace daverost
