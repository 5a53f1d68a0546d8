// The windows that close on Escape, on a real X server with openbox, driven through the server's
// keyboard (XTEST) with whichever of their widgets takes the focus as they open.
#include <gtest/gtest.h>

#include <QApplication>

#include <functional>
#include <memory>

#include "PanelTestApp.h"
#include "app/AppState.h"
#include "app/PanelWindow.h"
#include "panel/AppStatePanel.h"
#include "panel/DropZoneWindowController.h"
#include "panel/HelpGuideWindowController.h"
#include "panel/MenuBarView.h"
#include "panel/OnboardingWindowController.h"
#include "platform/qt/HeldKeys.h"
#include "support/XDesktop.h"

namespace daverost::panel {
namespace {

using namespace std::chrono_literals;
using testing::pumpUntil;

class EscapeOnDesktop : public ::testing::Test {
  protected:
    // Each window: made and shown as the application does it; brought into the focus as a user
    // does where it doesn't take it itself.
    struct Window {
        const char* name;
        std::function<QWidget*()> open;
    };
    std::vector<Window> windows() {
        return {
            {"the tray panel",
             [this] {
                 if (!tray) {
                     MenuBarView* view = makeMenuBarView(state, PanelHooks{});
                     tray = std::make_unique<PanelWindow>(view, [view] { return view->panelSize(); });
                 }
                 tray->open(std::nullopt);
                 return tray.get();
             }},
            {"the wizard",
             [this] {
                 wizard.show(state);
                 return wizard.window();
             }},
            {"the guide",
             [this] {
                 guide.show(state);
                 return guide.window();
             }},
            {"the drop panel",
             [this] {
                 const bool first = dropZone.panel() == nullptr;
                 dropZone.show(state);
                 // Shown the first time without taking the focus from the file manager.
                 if (first)
                     testing::run("xdotool windowactivate " + std::to_string(dropZone.panel()->winId()));
                 return dropZone.panel();
             }},
        };
    }

    QApplication& app = testing::panelTestApp();
    testing::TemporaryHome home;
    AppState state;
    std::unique_ptr<PanelWindow> tray;
    OnboardingWindowController wizard;
    HelpGuideWindowController guide;
    DropZoneWindowController dropZone;
};

// Escape closes each window, whichever of its widgets has the focus; Escape held down since
// before the window opened repeats into it and comes up without closing it, and the next
// keystroke does.
TEST_F(EscapeOnDesktop, EscapeClosesEachWindowAndAKeyHeldFromBeforeDoesNot) {
    for (const auto& window : windows()) {
        SCOPED_TRACE(window.name);
        QWidget* shown = nullptr;
        const auto open = [&] { shown = window.open(); };
        const auto isShown = [&] { return shown && shown->isVisible(); };
        const auto focused = [&] { return isShown() && shown->isActiveWindow(); };
        EXPECT_TRUE(testing::closesOnEscapesOfItsOwnOnly(open, focused, isShown));
    }
}

// What the windows ask the server as they show: whether Escape is down there now.
TEST_F(EscapeOnDesktop, TheServerTellsWhetherEscapeIsDown) {
    {
        testing::HeldKey escape("Escape");
        EXPECT_EQ(platform::escapeHeldInServer(), true);
        testing::HeldKey other("a");
        EXPECT_EQ(platform::escapeHeldInServer(), true);
    }
    EXPECT_EQ(platform::escapeHeldInServer(), false);
    testing::HeldKey other("a");
    EXPECT_EQ(platform::escapeHeldInServer(), false);
}

}  // namespace
}  // namespace daverost::panel

int main(int argc, char** argv) {
    return daverost::testing::runTestsOnXDesktop(argc, argv, [] { return RUN_ALL_TESTS(); });
}
