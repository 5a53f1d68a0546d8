/*
 * Runs real child processes and checks what comes back from them, at two levels:
 * UsbBridgeManager::runAdb against a scripted adb, and platform::runProcess against /bin/sh. An
 * adb test writes a scenario where it needs one, builds a manager from the fake's configuration
 * and compares the exit code and text of a run. The shell tests need no fixture, since the command
 * line itself decides the output, exit status and signal.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "FakeAdb.h"
#include "platform/Subprocess.h"
#include "support/TemporaryHome.h"
#include "usb/UsbBridgeManager.h"

namespace daverost {
namespace {

using testing::Args;
using testing::FakeAdb;

// Gone, or only a zombie waiting for a parent that no longer cares.
bool processIsGone(pid_t pid) {
    // Signal 0 delivers nothing and only tests whether the pid can be signalled. A killed process
    // keeps its pid until it is reaped, so the call still succeeds for a zombie and the state in
    // /proc has to settle it.
    if (::kill(pid, 0) != 0) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidText, name, state;
    // The line begins with pid, name and state, so the third word is the state for a name without
    // spaces. If the process vanished after the check above, the words stay empty and this returns
    // false; the next poll then sees it gone.
    stat >> pidText >> name >> state;
    return state == "Z";
}

bool waitUntilGone(pid_t pid) {
    // Killing takes effect a little later than the call that asks for it, so the pid is polled:
    // 200 tries 10 ms apart allow about two seconds.
    for (int i = 0; i < 200; ++i) {
        if (processIsGone(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class AdbRunnerTest : public ::testing::Test {
  protected:
    testing::TemporaryHome home;
    FakeAdb adb;
};

struct RunCase {
    const char* name;
    nlohmann::json answer;
    int exitCode;
    std::string output;
};

TEST_F(AdbRunnerTest, ExitStatusAndOutputAsCallersSeeThem) {
    // The expected text is the merged output trimmed at its ends only: "out\n" and "err\n" give
    // "out\nerr", keeping the inner line break. Text that isn't UTF-8 is lost, but its exit code 4
    // still comes through.
    const std::vector<RunCase> cases = {
        {"output and error merged", {{"output", "out\n"}, {"stderr", "err\n"}, {"exit", 3}}, 3, "out\nerr"},
        {"trailing newline removed", {{"output", "  5555\r\n"}}, 0, "5555"},
        {"empty output", {{"output", ""}}, 0, ""},
        {"error output only",
         {{"stderr", "error: device offline\n"}, {"exit", 1}},
         1,
         "error: device offline"},
        {"not UTF-8 reads as empty", {{"output_base64", "/w=="}, {"exit", 4}}, 4, ""},
        {"UTF-8 kept", {{"output", "Zażółć\n"}}, 0, "Zażółć"},
    };
    UsbBridgeManager manager(adb.configuration());
    for (const auto& c : cases) {
        adb.setScenario({{"rules", {{{"args", {"shell", "x"}}, {"responses", {c.answer}}}}}});
        std::filesystem::remove(adb.logPath());
        const auto result = manager.runAdb(adb.adbPath(), {"shell", "x"});
        EXPECT_EQ(result.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(result.output, c.output) << c.name;
    }
}

TEST_F(AdbRunnerTest, OutputLargerThanThePipeBufferArrivesWhole) {
    // 1023 characters and a newline make 1024 bytes, and 2048 of them make 2 MiB, far more than a
    // pipe holds. A runner that waited for the exit before reading would leave adb blocked on a
    // full pipe.
    const std::string line(1023, 'x');
    adb.setScenario({{"default", {{"output", line + "\n"}, {"repeat", 2048}}}});
    UsbBridgeManager manager(adb.configuration());
    const auto result = manager.runAdb(adb.adbPath(), {"shell", "dumpsys"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output.size(), 2048u * 1024 - 1);  // the last newline trimmed
}

TEST_F(AdbRunnerTest, TimeOutEndsAdbAndWhatItStarted) {
    const auto childPidFile = adb.root() / "child.pid";
    adb.setScenario({{"default", {{"hang", true}, {"child_pid_file", childPidFile.string()}}}});
    auto configuration = adb.configuration();
    // The hanging adb ends only by time-out, so this replaces the fake's 10 s to keep the test
    // short, yet leaves time for the child to start and its pid to be written.
    configuration.adbTimeout = std::chrono::milliseconds(1500);
    UsbBridgeManager manager(configuration);
    const auto result = manager.runAdb(adb.adbPath(), {"wait-for-device"});
    EXPECT_EQ(result.exitCode, UsbBridgeManager::timedOutExitCode);
    EXPECT_NE(result.output.find("adb nie odpowiedział"), std::string::npos) << result.output;

    std::ifstream pidFile(childPidFile);
    pid_t child = 0;
    pidFile >> child;
    // A missing or unreadable file leaves 0 here, and kill with pid 0 addresses the test's own
    // process group, so the test stops first.
    ASSERT_GT(child, 0);
    EXPECT_TRUE(waitUntilGone(child));
    // The log is parsed as a single JSON value, which works because exactly one run was logged.
    const auto adbPid = nlohmann::json::parse(std::ifstream(adb.logPath()))["pid"].get<pid_t>();
    EXPECT_TRUE(waitUntilGone(adbPid));
}

TEST_F(AdbRunnerTest, MissingToolReadsAsMinusOneWithTheSystemsDescription) {
    UsbBridgeManager manager(adb.configuration());
    const auto result = manager.runAdb((adb.root() / "nothing-here" / "adb").string(), {"devices"});
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_FALSE(result.output.empty());
    EXPECT_EQ(result.output, std::strerror(ENOENT));
}

// Each run answers only while the other one runs too: runs made one after the other would leave
// the first alone until its time-out.
TEST_F(AdbRunnerTest, ConcurrentRunsOverlapAndBothComplete) {
    adb.setScenario({{"default",
                      {{"output", "ok"},
                       {"meet", {{"folder", (home / "meet").string()}, {"parties", 2}, {"timeout", 20}}}}}});
    UsbBridgeManager manager(adb.configuration());
    UsbBridgeManager::AdbResult first, second;
    std::thread other([&] { first = manager.runAdb(adb.adbPath(), {"a"}); });
    second = manager.runAdb(adb.adbPath(), {"b"});
    // The other thread writes first, so it may be read only after the join.
    other.join();
    EXPECT_EQ(first, (UsbBridgeManager::AdbResult{0, "ok"}));
    EXPECT_EQ(second, (UsbBridgeManager::AdbResult{0, "ok"}));
}

// A process that leaves a background child holding its output open is not waited for past its
// own end.
TEST(ProcessRunnerTest, GrandchildHoldingThePipeDoesNotHoldTheRun) {
    const auto started = std::chrono::steady_clock::now();
    // The shell exits with 7 at once, but its sleep inherits the output pipe and keeps it open for
    // 20 s. Waiting for end of file would last until the 15 s limit, which the 10 s bound below
    // would catch.
    const auto result =
        platform::runProcess("/bin/sh", {"-c", "sleep 20 & echo $!; exit 7"}, std::chrono::seconds(15));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(result.launched);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 7);
    // The shell printed nothing but the sleeper's pid, which is used to end it so that it doesn't
    // outlive the test.
    const pid_t sleeper = std::stoi(toString(result.output));
    ::kill(sleeper, SIGKILL);
    EXPECT_LT(took, std::chrono::seconds(10));
}

TEST(ProcessRunnerTest, SignalledChildReportsSignalStatus) {
    const auto result = platform::runProcess("/bin/sh", {"-c", "kill -9 $$"}, std::chrono::seconds(10));
    // A death by signal is reported as shells do, 128 plus the signal number: 128 + 9 = 137 here.
    EXPECT_EQ(result.exitCode, 128 + SIGKILL);
}

TEST(ProcessRunnerTest, ErrorToNullKeepsOnlyStandardOutput) {
    platform::ProcessOptions options;
    options.error = platform::ProcessOptions::Error::null;
    const auto result =
        platform::runProcess("/bin/sh", {"-c", "echo out; echo err >&2"}, std::chrono::seconds(10), options);
    EXPECT_EQ(toString(result.output), "out\n");
}

TEST(ProcessRunnerTest, ArgumentsReachTheChildUnchanged) {
    // After the script, "sh" becomes $0 and the rest become "$@". printf repeats its format for
    // each argument, so each one ends in a bar and the empty last one shows as the second bar of
    // "||". A second round of shell parsing would have expanded "$(id)".
    const Args arguments = {"-c", "printf '%s|' \"$@\"", "sh", "a b", "$(id)", "'q'", ";", ""};
    const auto result = platform::runProcess("/bin/sh", arguments, std::chrono::seconds(10));
    EXPECT_EQ(toString(result.output), "a b|$(id)|'q'|;||");
}

}  // namespace
}  // namespace daverost
