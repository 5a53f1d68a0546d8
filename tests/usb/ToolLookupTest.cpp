/*
 * Checks which adb and scrcpy files UsbBridgeManager picks, using placeholder files in a temporary
 * home. The fixture points the configured folders into that home and clears ANDROID_HOME, so the
 * outcome depends on what a test creates. Tests then add, remove or re-permission files and ask
 * the same manager again, which works because the lookup looks at the disk anew.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "support/TemporaryHome.h"
#include "usb/UsbBridgeManager.h"

namespace daverost {
namespace {

namespace fs = std::filesystem;

// Parent folders are created first because the stream would otherwise fail silently. The
// permissions replace whatever the umask gave: 0700 when executable, else 0600.
void makeFile(const fs::path& path, bool executable) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

class ToolLookupTest : public ::testing::Test {
  protected:
    // A value inherited from the shell would add a real SDK to the candidates.
    void SetUp() override {
        ::unsetenv("ANDROID_HOME");
        configuration.executableDirectory = home / "app" / "bin";
        configuration.systemAdbPaths = {home / "usr" / "bin" / "adb",
                                        home / "usr" / "lib" / "platform-tools" / "adb"};
        fs::create_directories(configuration.executableDirectory);
    }
    void TearDown() override { ::unsetenv("ANDROID_HOME"); }

    testing::TemporaryHome home;
    UsbBridgeManager::Configuration configuration;
    // Sibling of the executable's folder: home/app/bin leads to home/app/libexec/daverost.
    fs::path bundle() const { return home / "app" / "libexec" / "daverost"; }
};

TEST_F(ToolLookupTest, AdbCandidatesInOrder) {
    ::setenv("ANDROID_HOME", (home / "sdk").c_str(), 1);
    // Each step removes the best candidate so far; the next one must take over.
    const std::vector<fs::path> candidates = {
        bundle() / "scrcpy" / "adb",
        bundle() / "adb",
        home / "sdk" / "platform-tools" / "adb",
        home / "Android" / "Sdk" / "platform-tools" / "adb",
        home / "usr" / "bin" / "adb",
        home / "usr" / "lib" / "platform-tools" / "adb",
    };
    for (const auto& candidate : candidates) makeFile(candidate, true);
    // One manager serves the whole loop, so an answer remembered from the first call would fail at
    // the second candidate.
    UsbBridgeManager manager(configuration);
    for (const auto& candidate : candidates) {
        EXPECT_EQ(manager.findAdbPath(), candidate.lexically_normal().string());
        fs::remove(candidate);
    }
    EXPECT_EQ(manager.findAdbPath(), std::nullopt);
}

TEST_F(ToolLookupTest, CandidateThatIsNotExecutableIsSkipped) {
    makeFile(bundle() / "adb", false);
    makeFile(home / "usr" / "bin" / "adb", true);
    // Folders usually carry execute bits too, so a permission check alone would accept this one.
    fs::create_directories(bundle() / "scrcpy" / "adb");  // a folder is no tool
    UsbBridgeManager manager(configuration);
    EXPECT_EQ(manager.findAdbPath(), (home / "usr" / "bin" / "adb").string());
}

TEST_F(ToolLookupTest, NeverTheCurrentWorkingFolder) {
    const auto work = home / "work";
    makeFile(work / "adb", true);
    makeFile(work / "sdk" / "platform-tools" / "adb", true);
    makeFile(work / "libexec" / "daverost" / "adb", true);
    makeFile(work / "libexec" / "daverost" / "scrcpy" / "scrcpy", true);
    makeFile(work / "libexec" / "daverost" / "scrcpy" / "scrcpy-server", false);
    const auto previous = fs::current_path();
    fs::current_path(work / "sdk");
    ::setenv("ANDROID_HOME", "..", 1);  // relative: would be the working folder's parent
    configuration.executableDirectory = "bin";
    UsbBridgeManager manager(configuration);
    const auto adb = manager.findAdbPath();
    const auto scrcpy = manager.findScrcpyPaths();
    // The working folder belongs to the whole process, so it is put back before the expectations;
    // both lookups have run while it was changed.
    fs::current_path(previous);
    EXPECT_EQ(adb, std::nullopt);
    EXPECT_FALSE(scrcpy.has_value());
}

TEST_F(ToolLookupTest, ScrcpyNeedsAnExecutableAndTheServerFile) {
    UsbBridgeManager manager(configuration);
    const auto folder = bundle() / "scrcpy";
    makeFile(folder / "scrcpy", true);
    EXPECT_FALSE(manager.findScrcpyPaths()) << "no server file";
    makeFile(folder / "scrcpy-server", false);  // the server need only exist
    const auto found = manager.findScrcpyPaths();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->scrcpy, (folder / "scrcpy").lexically_normal().string());
    EXPECT_EQ(found->server, (folder / "scrcpy-server").lexically_normal().string());
    // Replaces all bits, leaving 0400. The server file is still in place, so the lost execute bit
    // alone decides.
    fs::permissions(folder / "scrcpy", fs::perms::owner_read);
    EXPECT_FALSE(manager.findScrcpyPaths()) << "scrcpy not executable";
}

}  // namespace
}  // namespace daverost
