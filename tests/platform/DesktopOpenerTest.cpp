// The desktop's opener is judged by how xdg-open ends, not by whether it started: an opener that
// finds no handler (3) or whose handler fails (4) has shown nothing.
#include "platform/DesktopOpener.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <optional>

#include "platform/MainQueue.h"
#include "support/OpenerStandIn.h"
#include "support/TemporaryHome.h"

namespace daverost::platform {
namespace {

using namespace std::chrono_literals;

class DesktopOpener : public ::testing::Test {
  protected:
    void SetUp() override { MainQueue::install(main_); }
    void TearDown() override { MainQueue::install(nullptr); }

    // What `done` learned, once the main queue got it; nothing when it never came.
    std::optional<bool> open(const std::string& target, std::chrono::milliseconds answerTime = 5s) {
        std::optional<bool> shown;
        openWithDesktop(
            target, [&](bool answer) { shown = answer; }, answerTime);
        main_->pumpUntil([&] { return shown.has_value(); }, 20s);
        return shown;
    }

    std::shared_ptr<ManualMainQueue> main_ = std::make_shared<ManualMainQueue>();
    testing::TemporaryHome home_;
};

TEST_F(DesktopOpener, AnswersFromHowTheOpenerEnded) {
    struct Case {
        const char* opener;
        bool shown;
    } cases[] = {
        {"exit 0", true},
        {"exit 3", false},  // no handler for it
        {"exit 4", false},  // the handler failed
        {"exit 2", false},  // no such file
        // Still running when asked: it waits on a handler that shows it.
        {"/bin/sleep 2", true},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opener);
        testing::OpenerStandIn standIn(home_ / ("run" + std::to_string(run++)), c.opener);
        EXPECT_EQ(open("file:///tmp/zdj%C4%99cie.png", 500ms), c.shown);
        EXPECT_EQ(standIn.requests(), std::vector<std::string>{"file:///tmp/zdj%C4%99cie.png"});
    }
}

TEST_F(DesktopOpener, NothingOnPathOrAnOptionShowsNothing) {
    testing::ScopedVariable path("PATH", (home_ / "empty").c_str());
    EXPECT_EQ(open("https://example.com/"), false);

    testing::OpenerStandIn standIn(home_.path());
    EXPECT_EQ(open("--help"), false);
    EXPECT_TRUE(standIn.requests().empty()) << "an option reached the opener";
}

TEST(FindOnPath, TakesTheFirstExecutableOfThatName) {
    testing::TemporaryHome home;
    for (const char* folder : {"a", "b", "c"}) std::filesystem::create_directories(home / folder);
    std::ofstream(home / "a" / "tool") << "not executable";
    std::ofstream(home / "b" / "tool") << "#!/bin/sh\n";
    ::chmod((home / "b" / "tool").c_str(), 0755);
    std::ofstream(home / "c" / "tool") << "#!/bin/sh\n";
    ::chmod((home / "c" / "tool").c_str(), 0755);
    testing::ScopedVariable path(
        "PATH", ((home / "a").string() + "::" + (home / "b").string() + ":" + (home / "c").string()).c_str());
    EXPECT_EQ(findOnPath("tool"), home / "b" / "tool");
    EXPECT_EQ(findOnPath("missing"), std::nullopt);
    EXPECT_EQ(findOnPath("b/tool"), std::nullopt);
}

}  // namespace
}  // namespace daverost::platform
