#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <sstream>
#include <thread>

#include "DesktopSession.h"
#include "app/AppState.h"
#include "app/QtTranslations.h"
#include "panel/DropZoneWindowController.h"

namespace daverost::testing {
namespace {

using namespace std::chrono_literals;

// The drop-to-phone panel in this process, on a desktop of its own with a window manager.
class DropPanelDesktopTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const auto& [name, value] : session.environment()) ::setenv(name.c_str(), value.c_str(), 1);
        static int argc = 1;
        static char name[] = "drop_panel_desktop_tests";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override {
        controller.reset();
        state.reset();
        app.reset();
    }
    // Runs the event loop until `condition` holds or the time is up.
    bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            QApplication::processEvents();
            if (condition()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return condition();
    }
    // Above the others, and on every desktop: sticky in the state, or the desktop "all"
    // (0xFFFFFFFF), which is how window managers without the sticky state show it.
    static bool aboveAndSticky(const std::string& properties) {
        return properties.find("_NET_WM_STATE_ABOVE") != std::string::npos &&
               (properties.find("_NET_WM_STATE_STICKY") != std::string::npos ||
                properties.find("_NET_WM_DESKTOP(CARDINAL) = 4294967295") != std::string::npos);
    }
    std::string activeWindow() const {
        std::string id = session.run("xdotool getactivewindow");
        while (!id.empty() && id.back() == '\n') id.pop_back();
        return id;
    }

    DesktopSession session;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<AppState> state;
    std::unique_ptr<panel::DropZoneWindowController> controller;
};

TEST_F(DropPanelDesktopTest, AppearsAboveOnEveryDesktopWithoutTakingTheFocus) {
    ChildProcess other({"/usr/bin/xmessage", "-name", "file-manager", "a file manager"},
                       session.environment());
    std::string otherId;
    ASSERT_TRUE(session.waitFor(
        [&] { return !(otherId = session.run("xdotool search --onlyvisible --name file-manager")).empty(); },
        10s));
    otherId = otherId.substr(0, otherId.find('\n'));
    session.run("xdotool windowactivate --sync " + otherId);
    ASSERT_TRUE(session.waitFor([&] { return activeWindow() == otherId; }, 5s));

    state = std::make_unique<AppState>();
    std::vector<std::string> sent;
    panel::DropZoneView::Actions actions;
    actions.sendFile = [&](const std::filesystem::path& file) { sent.push_back(file.string()); };
    actions.pickAndSend = [] {};
    controller = std::make_unique<panel::DropZoneWindowController>(actions);
    controller->show(*state);
    std::string panelId = std::to_string(controller->panel()->winId());
    ASSERT_TRUE(pumpUntil(
        [&] { return session.run("xwininfo -id " + panelId).find("IsViewable") != std::string::npos; }, 10s));
    // Give the window manager time to change the focus, if it were to.
    pumpUntil([] { return false; }, 1500ms);
    EXPECT_EQ(activeWindow(), otherId) << "the panel took the focus";

    std::string wmState;
    const auto waitAboveAndSticky = [&] {
        return pumpUntil(
            [&] {
                wmState = session.run("xprop -id " + panelId + " _NET_WM_STATE _NET_WM_DESKTOP");
                return aboveAndSticky(wmState);
            },
            10s);
    };
    EXPECT_TRUE(waitAboveAndSticky()) << wmState;
    EXPECT_NE(session.run("xprop -id " + panelId + " WM_NAME").find("Wyślij na telefon"), std::string::npos);
    session.screenshot("drop-panel.png");

    // Hidden by its close button and shown again: still above and on every desktop.
    controller->panel()->close();
    pumpUntil([] { return false; }, 500ms);
    controller->show(*state);
    panelId = std::to_string(controller->panel()->winId());
    EXPECT_TRUE(waitAboveAndSticky()) << wmState;
}

// The top-level windows from the bottom of the window manager's stacking order up.
std::vector<unsigned long> stackingOrder(const DesktopSession& session) {
    const std::string line = session.run("xprop -root _NET_CLIENT_LIST_STACKING");
    std::vector<unsigned long> windows;
    for (auto at = line.find("0x"); at != std::string::npos; at = line.find("0x", at + 2))
        windows.push_back(std::stoul(line.substr(at), nullptr, 16));
    return windows;
}

// The drop panel's chooser is the app's one chooser, in Polish (Qt's own texts too), and the
// always-on-top panel never covers it.
TEST_F(DropPanelDesktopTest, ItsFileChooserSpeaksPolishAboveThePanel) {
    ASSERT_TRUE(useQtTranslationsFor(AppLanguage::pl)) << "Qt's Polish translations are not installed";
    state = std::make_unique<AppState>();
    panel::DropZoneView::Actions actions;
    actions.sendFile = [](const std::filesystem::path&) {};
    controller = std::make_unique<panel::DropZoneWindowController>(actions);
    controller->show(*state);
    const unsigned long panelId = controller->panel()->winId();
    ASSERT_TRUE(pumpUntil(
        [&] {
            return session.run("xwininfo -id " + std::to_string(panelId)).find("IsViewable") !=
                   std::string::npos;
        },
        10s));

    // The chooser is modal: it is read from inside its own event loop, then dismissed.
    QStringList texts;
    std::vector<unsigned long> stacking;
    unsigned long chooserId = 0;
    bool read = false;
    QElapsedTimer shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (read || !chooser) return;
        chooserId = chooser->winId();
        if (session.run("xwininfo -id " + std::to_string(chooserId)).find("IsViewable") == std::string::npos)
            return;
        if (!shown.isValid()) shown.start();
        if (shown.elapsed() < 1000) return;  // the window manager stacks and draws it
        for (const auto* label : chooser->findChildren<QLabel*>())
            if (label->isVisible()) texts << label->text();
        for (const auto* button : chooser->findChildren<QPushButton*>())
            if (button->isVisible()) texts << button->text();
        stacking = stackingOrder(session);
        session.screenshot("file-chooser-pl.png");
        read = true;
        chooser->reject();
    });
    poll.start(100);
    QMetaObject::invokeMethod(controller->view()->chooseButton(), "click", Qt::QueuedConnection);
    ASSERT_TRUE(pumpUntil([&] { return read && QApplication::activeModalWidget() == nullptr; }, 30s))
        << "no file chooser came up";

    const QString all = texts.join(QStringLiteral(" | "));
    EXPECT_TRUE(texts.contains(QStringLiteral("Wyślij na telefon"))) << all.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Anuluj"))) << all.toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Szukaj w:"))) << all.toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Cancel")) || texts.contains(QStringLiteral("Look in:")))
        << all.toStdString();
    const auto panelAt = std::find(stacking.begin(), stacking.end(), panelId);
    const auto chooserAt = std::find(stacking.begin(), stacking.end(), chooserId);
    ASSERT_NE(panelAt, stacking.end());
    ASSERT_NE(chooserAt, stacking.end());
    EXPECT_GT(chooserAt, panelAt) << "the drop panel covers its chooser";
}

}  // namespace
}  // namespace daverost::testing
