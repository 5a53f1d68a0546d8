/*
 * Launches the app twice in one session and checks that its setup wizard shows at first, then
 * stays away once dismissed. Windows are found by title through xdotool, measured through xwininfo
 * and clicked at positions worked out from those measurements. What the first run saved in the
 * session's home must carry over to the second, so onboarding is forgotten only before the first
 * launch.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "TrayAppFixture.h"

namespace daverost::testing {
namespace {

using namespace std::chrono_literals;

// Empty or blank text gives an empty word, which the test reads as no window; of several ids, the
// first is kept.
std::string firstWord(const std::string& text) {
    std::istringstream in(text);
    std::string word;
    in >> word;
    return word;
}

// A window's inside: absolute left, top, width and height as xwininfo reports them.
std::array<int, 4> geometryOf(const DesktopSession& session, const std::string& id) {
    const std::string info = session.run("xwininfo -id " + id);
    std::array<int, 4> geometry{};
    const char* names[] = {"Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"};
    for (int i = 0; i < 4; ++i) {
        std::smatch match;
        // A label missing from the output leaves its entry at 0, so the size checks fail instead
        // of the number parsing throwing.
        if (std::regex_search(info, match, std::regex(std::string(names[i]) + R"(:\s+(-?\d+))")))
            geometry[i] = std::stoi(match[1]);
    }
    return geometry;
}

TEST_F(TrayApp, FirstLaunchShowsTheWizardAndSkipIsRemembered) {
    session.forgetOnboarding();
    session.startApp();
    waitForTrayIcon();
    const auto wizardWindow = [&] {
        return firstWord(session.run("xdotool search --onlyvisible --name 'Kreator konfiguracji'"));
    };
    std::string id;
    ASSERT_TRUE(session.waitFor([&] { return !(id = wizardWindow()).empty(); }, 20s))
        << "no wizard at the first launch; app said:\n"
        << joined();
    // With the window at 100, 80 and 600 by 540 in size, the click below lands at 155, 591.
    const auto window = geometryOf(session, id);
    EXPECT_EQ(window[2], 600);
    EXPECT_EQ(window[3], 540);
    session.screenshot("onboarding-first-launch.png");

    // "Pomiń", at the left end of the navigation row.
    session.click(window[0] + 55, window[1] + window[3] - 29);
    ASSERT_TRUE(session.waitFor([&] { return wizardWindow().empty(); }, 10s)) << "Pomiń closes the wizard";
    std::ifstream settings(session.home() / ".config/daverost/defaults.json");
    const auto json = nlohmann::json::parse(settings, nullptr, false);
    EXPECT_EQ(json.value("daverost_onboarding_done", false), true) << json.dump();

    session.app().stop();
    session.startApp();
    waitForTrayIcon();
    EXPECT_FALSE(session.waitFor([&] { return !wizardWindow().empty(); }, 4s))
        << "the second launch shows no wizard";
    session.screenshot("second-launch.png");
}

}  // namespace
}  // namespace daverost::testing
