// The phone-app launcher through the whole application: the hot key opens it, typing filters and
// Enter opens the chosen app in its own scrcpy window, over the fake adb and scrcpy bundled beside
// a copy of the executable.
#include <filesystem>
#include <fstream>

#include "TrayAppFixture.h"
#include "usb/InstalledAppList.h"

namespace daverost::testing {
namespace {

namespace fs = std::filesystem;

// An install of its own: bin/daverost and libexec/daverost/ with the fake adb (a phone on the
// cable with four apps) and the fake scrcpy. The app looks for its tools beside the path it was
// started by, so the executable is linked in rather than pointed at.
class InstalledWithFakeTools {
  public:
    explicit InstalledWithFakeTools(const fs::path& root) : root_(root) {
        fs::create_directories(root_ / "bin");
        fs::create_directories(scrcpyFolder());
        std::error_code error;
        fs::create_hard_link(DAVEROST_EXECUTABLE, executable(), error);
        if (error) fs::copy_file(DAVEROST_EXECUTABLE, executable());
        fs::create_symlink(sourceDirectory() / "tests/fakes/fake_adb.py", bundle() / "adb");
        fs::create_symlink(FAKE_SCRCPY_PATH, scrcpyFolder() / "scrcpy");
        std::ofstream(scrcpyFolder() / "scrcpy-server") << "server";
        std::ofstream(scrcpyFolder() / "scrcpy-scenario.json") << R"({"display_ids": [12]})";
        const nlohmann::json scenario = {
            {"rules",
             {{{"args", {"devices"}}, {"output", "List of devices attached\nSER1\tdevice\n"}},
              {{"args", {"-s", "SER1", "shell", installedapps::launcherQueryLine}},
               {"output",
                "com.android.chrome/com.google.android.apps.chrome.Main\ncom.whatsapp/com.whatsapp.Main\n"
                "com.google.android.gm/.ConversationListActivity\ncom.android.settings/.Settings\n"}}}},
            {"default", {{"output", ""}, {"exit", 0}}}};
        std::ofstream(bundle() / "adb-scenario.json") << scenario.dump();
    }

    fs::path executable() const { return root_ / "bin" / "daverost"; }
    std::string adbLog() const { return text(bundle() / "adb-log.jsonl"); }
    std::string scrcpyLog() const { return text(scrcpyFolder() / "scrcpy-log.jsonl"); }

  private:
    fs::path bundle() const { return root_ / "libexec" / "daverost"; }
    fs::path scrcpyFolder() const { return bundle() / "scrcpy"; }
    static std::string text(const fs::path& file) {
        std::ifstream in(file);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path root_;
};

class LauncherApp : public TrayApp {
  protected:
    std::string window(const std::string& name) {
        std::string id = session.run("xdotool search --name '" + name + "' 2>/dev/null");
        if (const auto end = id.find('\n'); end != std::string::npos) id.resize(end);
        return id;
    }
    std::string activeWindow() {
        std::string id = session.run("xdotool getactivewindow 2>/dev/null");
        if (const auto end = id.find('\n'); end != std::string::npos) id.resize(end);
        return id;
    }
};

TEST_F(LauncherApp, HotKeyOpensItTypingFiltersAndEnterOpensTheAppInItsWindow) {
    InstalledWithFakeTools install(session.home() / "install");
    session.startAppAt(install.executable());
    waitForTrayIcon();
    const std::string title = "Aplikacje z telefonu";
    // The keys are grabbed at the end of the launch: press until the first one arrives.
    ASSERT_TRUE(session.waitFor(
        [&] {
            session.run("xdotool key --clearmodifiers super+shift+a");
            return session.app().waitForLine("Skrót 1", 1s);
        },
        20s))
        << joined();
    std::string launcher;
    ASSERT_TRUE(session.waitFor([&] { return !(launcher = window(title)).empty(); }, 15s))
        << "the hot key did not open the launcher\n"
        << joined();
    EXPECT_TRUE(
        session.waitFor([&] { return install.adbLog().find("query-activities") != std::string::npos; }, 20s))
        << "the phone's apps were not asked for";
    ASSERT_TRUE(session.waitFor([&] { return activeWindow() == launcher; }, 10s))
        << "the launcher did not take the keyboard";
    session.screenshot("launcher-app.png");

    // Only one app matches, so Enter opening it shows the filter at work.
    session.run("xdotool type --delay 80 what");
    std::this_thread::sleep_for(500ms);
    session.screenshot("launcher-app-filtered.png");
    // An Enter before the apps have loaded opens nothing and leaves the launcher: then again.
    EXPECT_TRUE(session.waitFor(
        [&] {
            if (window(title).empty()) return true;
            session.run("xdotool key Return");
            return session.waitFor([&] { return window(title).empty(); }, 2s);
        },
        20s))
        << "the launcher stayed";
    EXPECT_TRUE(session.waitFor(
        [&] { return install.scrcpyLog().find("--start-app=+com.whatsapp") != std::string::npos; }, 30s))
        << "no scrcpy window for the chosen app; scrcpy ran with:\n"
        << install.scrcpyLog() << "\n"
        << joined();
    EXPECT_EQ(install.scrcpyLog().find("com.android.chrome"), std::string::npos);
    EXPECT_TRUE(session.waitFor([&] { return !window("WhatsApp").empty(); }, 15s))
        << "the app's window did not appear";
    session.screenshot("launcher-app-opened.png");
}

}  // namespace
}  // namespace daverost::testing
