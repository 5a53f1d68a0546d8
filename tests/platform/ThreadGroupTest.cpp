#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ThreadGroup.h"

namespace daverost::platform {
namespace {

TEST(ThreadGroupTest, JoinAllWaitsForEveryThreadIncludingOnesStartedMeanwhile) {
    std::atomic<int> done{0};
    ThreadGroup group;
    for (int i = 0; i < 4; ++i) {
        group.start([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ++done;
        });
    }
    // A thread of the group that starts another before it ends: the late one is joined too.
    group.start([&] {
        group.start([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ++done;
        });
        ++done;
    });
    group.joinAll();
    EXPECT_EQ(done.load(), 6);
    EXPECT_EQ(group.size(), 0u);
}

// A long-lived owner (the work pool, a server) must not pile up ended threads.
TEST(ThreadGroupTest, EndedThreadsAreJoinedAsNewOnesStart) {
    ThreadGroup group;
    for (int i = 0; i < 50; ++i) group.start([] {});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (group.size() > 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        group.start([] {});
    }
    EXPECT_LE(group.size(), 2u);
}

TEST(ThreadGroupTest, DestructionJoins) {
    std::atomic<bool> ran{false};
    {
        ThreadGroup group;
        group.start([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ran = true;
        });
    }
    EXPECT_TRUE(ran.load());
}

}  // namespace
}  // namespace daverost::platform
