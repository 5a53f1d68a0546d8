/*
 * Exercises AppDelegate's static helpers and panelPosition as plain functions, so no application
 * object is created here. The shutdown tests pass lambdas in place of the real work and judge
 * runShutdown by the order its steps ran in, the Boolean it returns and the real time it took. The
 * steps come in two groups: the first is waited for even past the given time, the second is
 * bounded by it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/AppDelegate.h"
#include "app/PanelWindow.h"
#include "support/TemporaryHome.h"

namespace daverost {
namespace {

using namespace std::chrono_literals;

TEST(AppDelegate, SendFilesSkipsFoldersAndMissingFilesKeepingOrder) {
    testing::TemporaryHome home;
    std::ofstream(home / "b.txt") << "b";
    std::ofstream(home / "a.pdf") << "a";
    std::filesystem::create_directories(home / "folder");
    const auto files = AppDelegate::filesToSend({(home / "b.txt").string(), (home / "folder").string(),
                                                 (home / "missing").string(), (home / "a.pdf").string()});
    // b.txt before a.pdf is the order passed in; a sorted result would put a.pdf first.
    EXPECT_EQ(files, (std::vector<std::filesystem::path>{home / "b.txt", home / "a.pdf"}));
}

TEST(AppDelegate, OnboardingOpensOnlyOnTheVeryFirstLaunch) {
    struct Case {
        bool done, keyBefore, opens;
    };
    // All four combinations: onboarding opens just when it was not done and no key existed before,
    // so either flag alone keeps it closed.
    for (const auto& c : {Case{false, false, true}, Case{false, true, false}, Case{true, false, false},
                          Case{true, true, false}}) {
        EXPECT_EQ(AppDelegate::shouldOpenOnboarding(c.done, c.keyBefore), c.opens) << c.done << c.keyBefore;
    }
}

// The drive goes first and whole: davfs2 writes back through the bridge while it unmounts, so
// the bridge stops only after it, and wireless adb (which may carry the drive) after both.
TEST(AppDelegate, ShutdownUnmountsBeforeTheBridgeStopsAndRunsOnPastErrors) {
    std::vector<std::string> order;
    std::mutex lock;
    const auto note = [&](const char* what) {
        return [&, what] {
            std::lock_guard guard(lock);
            order.push_back(what);
        };
    };
    // Notes its name before throwing, so the log shows both that the step ran and that "wireless"
    // still followed it.
    const auto failing = [note](const char* what) {
        return [step = note(what)] {
            step();
            throw std::runtime_error("failed");
        };
    };
    const AppDelegate::ShutdownTargets targets{note("unmount"), note("bridge"), failing("desktop"),
                                               note("wireless")};
    EXPECT_TRUE(AppDelegate::runShutdown(AppDelegate::standardShutdown(targets), 4000ms));
    EXPECT_EQ(order, (std::vector<std::string>{"unmount", "bridge", "desktop", "wireless"}));
}

TEST(AppDelegate, ShutdownWaitsForASlowUnmountPastTheCapAndStillBoundsTheRest) {
    struct Case {
        const char* what;
        bool cleanUpHangs;
        bool finished;
    };
    for (const auto& c : {Case{"the rest is quick", false, true}, Case{"the rest hangs", true, false}}) {
        // Shared ownership, because a hanging step is still looping when runShutdown returns and
        // goes on reading this flag.
        auto release = std::make_shared<std::atomic<bool>>(false);
        auto unmounted = std::make_shared<std::atomic<bool>>(false);
        AppDelegate::ShutdownSteps steps{{[unmounted] {
                                             std::this_thread::sleep_for(900ms);
                                             *unmounted = true;
                                         }},
                                         {[release, hangs = c.cleanUpHangs] {
                                             while (hangs && !*release) std::this_thread::sleep_for(5ms);
                                         }}};
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(AppDelegate::runShutdown(steps, 300ms), c.finished) << c.what;
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_TRUE(*unmounted) << c.what << ": the quit did not wait for the unmount";
        if (c.cleanUpHangs) {
            // The unmount takes 900 ms and the remaining steps get their own 300 ms after it, so
            // the hanging case lasts at least 1200 ms. A cap counted from the start would return
            // sooner.
            EXPECT_GE(waited, 1200ms) << c.what;
            EXPECT_LT(waited, 10s) << c.what;
        }
        *release = true;
    }
}

TEST(AppDelegate, ShutdownGivesUpOnAHangingCleanUp) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    // With no step in the first group, the 300 ms limit alone decides how long the call takes.
    AppDelegate::ShutdownSteps steps{{}, {[release] {
                                         while (!*release) std::this_thread::sleep_for(5ms);
                                     }}};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(AppDelegate::runShutdown(steps, 300ms));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 2s);
    *release = true;
}

TEST(PanelPlacement, Table) {
    const QRect screen(0, 0, 1280, 800);
    const QSize panel(368, 400);
    struct Case {
        const char* what;
        std::optional<QRect> item;
        QPoint cursor;
        QPoint expected;
    };
    // The panel keeps 4 pixels from the screen edge. The first item is centred at x 1267, so the
    // panel would start at 1267 - 184 = 1083 and is pulled back to 908. With the cursor at x 100,
    // 100 - 184 = -84 becomes 4. An item at y 776 leaves no room below, so the panel opens upwards
    // at 776 - 400 - 4 = 372.
    const Case cases[] = {
        {"under an item at the top right, kept on screen", QRect(1256, 0, 24, 24), {}, {1280 - 368 - 4, 28}},
        {"under an item in the middle of the top", QRect(600, 0, 24, 24), {}, {611 - 184, 28}},
        {"above an item at the bottom", QRect(600, 776, 24, 24), {}, {611 - 184, 776 - 400 - 4}},
        {"at the cursor without geometry", std::nullopt, QPoint(100, 10), {4, 15}},
        {"an empty geometry counts as none", QRect(), QPoint(640, 790), {640 - 184, 790 - 400 - 4}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(panelPosition(c.item, c.cursor, panel, screen), c.expected) << c.what;
}

}  // namespace
}  // namespace daverost
