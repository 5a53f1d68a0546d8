/*
 * Checks the order, threads and timing of queued work with real threads and short real waits. The
 * serial queue runs immediate work in order ahead of delayed work, and the pool must find threads
 * for new tasks while others block, then let them end when idle. The last test brings a background
 * result back to an installed main queue that the test pumps by hand.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/MainQueue.h"
#include "platform/WorkQueue.h"

namespace daverost::platform {
namespace {

TEST(WorkQueueTest, RunsInOrderOnOneThreadAndDelayedAfterDue) {
    std::vector<int> order;
    std::mutex lock;
    {
        WorkQueue queue("test.serial");
        // Posted first but due after 60 ms, so its 3 must land behind the 0, 1 and 2 posted later.
        queue.asyncAfter(std::chrono::milliseconds(60), [&] {
            std::lock_guard g(lock);
            order.push_back(3);
        });
        auto cancelled = queue.asyncAfter(std::chrono::milliseconds(30), [&] {
            std::lock_guard g(lock);
            order.push_back(99);
        });
        // Cancelled well before its 30 ms are over; if it still ran, 99 would show up in order.
        cancelled.cancel();
        for (int i = 0; i < 3; ++i)
            queue.async([&, i] {
                std::lock_guard g(lock);
                order.push_back(i);
            });
        queue.sync([&] { EXPECT_TRUE(queue.isCurrent()); });
        // Gives the 60 ms task time to run before the block ends and destroys the queue.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST(WorkQueueTest, PoolDoesNotStarveWhenWorkBlocks) {
    WorkPool pool(16);
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> waiting{0};
    for (int i = 0; i < 8; ++i)
        pool.async([&, released] {
            ++waiting;
            released.wait();
        });
    std::promise<void> ran;
    pool.async([&] { ran.set_value(); });
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // The check above does not abort the test, so the eight blocked tasks are released even when
    // it fails.
    release.set_value();
}

// After a burst, a trickle of short work must not keep every thread of the burst alive.
TEST(WorkQueueTest, PoolThreadsBeyondATrickleEndWhenIdle) {
    constexpr int burst = 16;
    WorkPool pool(burst, std::chrono::milliseconds(300));
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> started{0};
    for (int i = 0; i < burst; ++i)
        pool.async([&, released] {
            ++started;
            released.wait();
        });
    while (started < burst) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Each of the 16 tasks is still blocked on its own thread, so the count is exact.
    EXPECT_EQ(pool.threadCount(), static_cast<std::size_t>(burst));
    release.set_value();
    // One task every 5 ms: each of 16 threads taking turns would get one every 80 ms.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until) {
        pool.async([] {});
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A turn every 80 ms is shorter than the 300 ms idle time, so a pool that rotated its threads
    // would still have 16 here.
    EXPECT_LE(pool.threadCount(), 3u);
    const auto idleUntil = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (pool.threadCount() > 0 && std::chrono::steady_clock::now() < idleUntil)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(pool.threadCount(), 0u);
}

TEST(WorkQueueTest, BackgroundResultArrivesOnMainThread) {
    auto main = std::make_shared<ManualMainQueue>();
    MainQueue::install(main);
    std::optional<int> result;
    bool onMain = false;
    runInBackground<int>([] { return 41 + 1; },
                         [&](int value) {
                             result = value;
                             onMain = main->isMainThread();
                         });
    EXPECT_TRUE(main->pumpUntil([&] { return result.has_value(); }));
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(onMain);
    // The installed queue is global, so it is taken out again before another test runs.
    MainQueue::install(nullptr);
}

}  // namespace
}  // namespace daverost::platform
