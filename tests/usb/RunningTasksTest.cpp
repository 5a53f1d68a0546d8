/*
 * Checks the shell lines that ask a phone about its tasks and focus, together with the parsers
 * that read the answers. PhoneShell runs a generated line through a real shell and awk over
 * recorded dumpsys text, and the output then goes to the matching parser, so both halves are
 * tested as a pair. Edge cases that the recordings lack are fed to the parsers as strings.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/Subprocess.h"
#include "support/TemporaryHome.h"
#include "usb/RunningTasks.h"

namespace daverost {
namespace {

namespace fs = std::filesystem;

fs::path fixture(const std::string& name) {
    return testing::sourceDirectory() / "tests" / "usb" / "fixtures" / name;
}

// Runs a device-side command line the way the phone's shell does, with `dumpsys` answering
// from recorded outputs and `awk` being a small POSIX awk like the phone's.
class PhoneShell {
  public:
    // Fills a private bin directory with a link named awk and a dumpsys script that prints the
    // chosen recording. Busybox picks its tool by the name it is started under, so the link's name
    // is enough to make it an awk.
    PhoneShell(const std::string& awk, const std::string& activities) {
        bin_ = home_ / "bin";
        fs::create_directories(bin_);
        fs::create_symlink(awk, bin_ / "awk");
        std::ofstream script(bin_ / "dumpsys");
        script << "#!/bin/sh\n"
               << "case \"$1\" in\n"
               << "  activity) cat '" << fixture(activities).string() << "' ;;\n"
               << "  window) cat '" << fixture("dumpsys-window-foreground.txt").string() << "' ;;\n"
               << "esac\n";
        // Closed before anything runs it, so the whole script is on disk.
        script.close();
        fs::permissions(bin_ / "dumpsys", fs::perms::owner_all);
    }

    std::string run(const std::string& line) {
        platform::ProcessOptions options;
        // The private directory comes first and so hides any installed awk or dumpsys; the system
        // directories still supply cat.
        options.environment["PATH"] = bin_.string() + ":/usr/bin:/bin";
        const auto result = platform::runProcess("/bin/sh", {"-c", line}, std::chrono::seconds(20), options);
        // A zero exit is required even when the line prints nothing, so a generated line must not
        // end in a command that fails for lack of a match.
        EXPECT_TRUE(result.launched && !result.timedOut && result.exitCode == 0) << line;
        return std::string(result.output.begin(), result.output.end());
    }

  private:
    testing::TemporaryHome home_;
    fs::path bin_;
};

// Two separate implementations; the tests loop over both, so a generated line may use only what
// both understand.
const std::vector<std::string> awks = {"/usr/bin/original-awk", "/usr/bin/busybox"};

// An app as remembered from earlier: it has a name and an icon but no task or bounds, and its
// flags are false. The icon's bytes are arbitrary, as the tests only ask whether an icon is there.
VirtualAppTask cachedApp(const std::string& id, const std::string& package, const std::string& name) {
    return VirtualAppTask{id, package, name,  std::make_shared<const Bytes>(Bytes{1, 2, 3}),
                          {}, {},      false, false};
}

TEST(RunningTasksTest, ListsTheVirtualDisplaysTasksThroughThePhonesAwk) {
    // Both entries share one package, so a task known only by its package has to settle on one:
    // the first, "Portfel", and not "Inny".
    const std::vector<VirtualAppTask> cache = {
        cachedApp("org.example.wallet/.Wallet", "org.example.wallet", "Portfel"),
        cachedApp("org.example.wallet/.Other", "org.example.wallet", "Inny")};
    for (const auto& awk : awks) {
        PhoneShell phone(awk, "dumpsys-activities-desktop.txt");
        const auto output = phone.run(runningtasks::taskListingLine(2));
        // Only display 2's task lines cross the cable: not display 0's, not display 23's.
        EXPECT_EQ(output.find("com.sec.android.app.launcher"), std::string::npos) << awk;
        EXPECT_EQ(output.find("com.spotify.music"), std::string::npos) << awk;
        EXPECT_EQ(output.find("mLastNonFullscreenBounds"), std::string::npos) << awk;

        // Apps come back in the order of the output. The cache fills in what a task line does not
        // say.
        const auto listing = runningtasks::parseTaskListing(output, cache);
        EXPECT_TRUE(listing.homeFocused) << awk;
        ASSERT_EQ(listing.apps.size(), 3u) << awk << "\n" << output;

        const auto& notes = listing.apps[0];
        EXPECT_EQ(notes.id, "com.example.notes/.MainActivity");
        EXPECT_EQ(notes.packageName, "com.example.notes");
        // Not in the cache, so the name is made from the last part of the package and there is no
        // icon.
        EXPECT_EQ(notes.displayName, "Notes");
        EXPECT_FALSE(notes.iconImage);
        EXPECT_EQ(notes.taskId, 140);
        EXPECT_EQ(notes.bounds, (TaskBounds{24, 68, 1148, 1272}));  // the second bounds line is ignored
        EXPECT_TRUE(notes.isVisible);
        EXPECT_TRUE(notes.isFreeform);

        const auto& wallet = listing.apps[1];
        EXPECT_EQ(wallet.id, "org.example.wallet/.Wallet");  // no component: the first cached app's
        EXPECT_EQ(wallet.packageName, "org.example.wallet");
        EXPECT_EQ(wallet.displayName, "Portfel");
        EXPECT_TRUE(wallet.iconImage);
        EXPECT_EQ(wallet.taskId, 141);
        // The last two values are width and height, not edges: with a right edge of 1148 this
        // rectangle would end left of its start at 1188 and be dropped, as the third app's is.
        EXPECT_EQ(wallet.bounds, (TaskBounds{1188, 68, 1148, 1272}));
        EXPECT_FALSE(wallet.isVisible);

        const auto& other = listing.apps[2];  // the component line replaced the affinity's package
        EXPECT_EQ(other.id, "com.other.app/.X");
        EXPECT_EQ(other.packageName, "com.other.app");
        EXPECT_EQ(other.displayName, "Other");
        EXPECT_FALSE(other.bounds);  // right edge left of the left edge
        EXPECT_FALSE(other.isFreeform);
    }
}

TEST(RunningTasksTest, DisplayWithoutTasksLendsNothingFromTheNext) {
    for (const auto& awk : awks) {
        PhoneShell phone(awk, "dumpsys-activities-empty-display.txt");
        // Display 2 is empty here while display 23 has tasks. The line must stop at the end of its
        // own section instead of reading on into the next one.
        EXPECT_EQ(phone.run(runningtasks::taskListingLine(2)), "") << awk;
        EXPECT_EQ(phone.run(runningtasks::topTaskQueryLine(2)), "") << awk;
        const auto top = phone.run(runningtasks::topTaskQueryLine(23));
        EXPECT_EQ(runningtasks::taskIdInText(top), 150) << awk;
        const auto listing = runningtasks::parseTaskListing("", {});
        EXPECT_TRUE(listing.apps.empty());
        // No tasks at all counts as the home screen being in front.
        EXPECT_TRUE(listing.homeFocused);
    }
}

TEST(RunningTasksTest, TopTaskOfTheDisplay) {
    for (const auto& awk : awks) {
        PhoneShell phone(awk, "dumpsys-activities-desktop.txt");
        // The top task need not be a listed app: in this same recording the first listed app is
        // task 140.
        EXPECT_EQ(runningtasks::taskIdInText(phone.run(runningtasks::topTaskQueryLine(2))), 131) << awk;
        EXPECT_EQ(runningtasks::taskIdInText(phone.run(runningtasks::topTaskQueryLine(0))), 88) << awk;
    }
}

TEST(RunningTasksTest, ForegroundAppSkipsHomeScreensAndThisSystemsApp) {
    for (const auto& awk : awks) {
        PhoneShell phone(awk, "dumpsys-activities-foreground.txt");
        const auto output = phone.run(runningtasks::foregroundQueryLine());
        EXPECT_NE(output.find("mCurrentFocus"), std::string::npos);
        EXPECT_EQ(runningtasks::foregroundPackageInOutput(output), "com.example.app") << awk;
    }
    // The first usable package wins. This system's own app, the keyboard and the launcher are
    // passed over, so the last row falls through to "pl.app". A name needs a dot before the slash,
    // which rules out "no/slash.here", and the double dot in "x..y.z/" breaks the name, leaving
    // "y.z".
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"ResumedActivity: ActivityRecord{1 u0 com.quorvane.app/.ui.DesktopHomeActivity t1}\n"
         "mFocusedApp=ActivityRecord{2 u0 com.samsung.android.honeyboard/.X t2}",
         std::nullopt},
        {"mCurrentFocus=Window{5e6f u0 NotificationShade}\nno/slash.here", std::nullopt},
        {"x..y.z/ a.b/", "y.z"},
        {"mCurrentFocus=Window{1 u0 com.android.launcher3/.Launcher}\nmFocusedApp=ActivityRecord{ u0 "
         "pl.app/.A}",
         "pl.app"},
    };
    for (const auto& [output, package] : cases)
        EXPECT_EQ(runningtasks::foregroundPackageInOutput(output), package);
}

// Builds one task header as dumpsys prints it, with rest in the place of the component or
// affinity: header(5, "A=...") gives "* Task{abc #5 type=standard A=... U=0 visible=true
// mode=fullscreen}".
std::string header(int id, const std::string& rest) {
    return "* Task{abc #" + std::to_string(id) + " type=standard " + rest +
           " U=0 visible=true mode=fullscreen}\n";
}

TEST(RunningTasksTest, ParsesHeadersAndStopsAfterNineApps) {
    std::string many;
    // Ten apps, each with a bounds line after its header. Reading stops at the ninth header, so
    // the eighth still gets its bounds while the ninth's are never reached.
    for (int i = 0; i < 10; ++i) {
        many += header(200 + i, "I=com.example.app" + std::to_string(i) + "/.Main");
        many += "mBounds=Rect(0, 60 - 100, 200)\n";
    }
    const auto listing = runningtasks::parseTaskListing(many, {});
    ASSERT_EQ(listing.apps.size(), 9u);
    EXPECT_FALSE(listing.homeFocused);
    EXPECT_TRUE(listing.apps[7].bounds);
    EXPECT_FALSE(listing.apps[8].bounds);  // the ninth has only what its header gave
    EXPECT_EQ(listing.apps[8].id, "com.example.app8/.Main");

    // An affinity is reduced to a package: the number before the colon and the ".root" ending are
    // cut off, leaving com.example. Without a component the id gets /.MainActivity.
    const auto affinity = runningtasks::parseTaskListing(header(5, "A=10123:com.example.root"), {});
    ASSERT_EQ(affinity.apps.size(), 1u);
    EXPECT_EQ(affinity.apps[0].id, "com.example/.MainActivity");
    EXPECT_EQ(affinity.apps[0].displayName, "Example");

    // A launcher in front marks the home screen as focused and is itself left out of the apps.
    const auto launcherFirst = runningtasks::parseTaskListing(
        header(1, "A=10045:com.sec.android.app.launcher") + header(2, "I=com.example/.Main"), {});
    EXPECT_TRUE(launcherFirst.homeFocused);
    ASSERT_EQ(launcherFirst.apps.size(), 1u);

    // A first task with neither component nor affinity is also taken as the home screen.
    const auto unknownFirst = runningtasks::parseTaskListing(header(1, "") + header(2, "I=com.x/.M"), {});
    EXPECT_TRUE(unknownFirst.homeFocused);

    // A number too large for a task id gives no result instead of a wrapped value or an exception.
    EXPECT_EQ(runningtasks::taskIdInText("* Task{x #99999999999999999999 I=a/.b}"), std::nullopt);
    // A hash without digits is passed over and the search goes on to the next one.
    EXPECT_EQ(runningtasks::taskIdInText("#x #12"), 12);
}

}  // namespace
}  // namespace daverost
