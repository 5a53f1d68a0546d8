#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/MainQueue.h"
#include "platform/ThreadGroup.h"

namespace daverost::platform {

// A cancellable handle for work scheduled to run later.
class DelayedWork {
  public:
    void cancel() { cancelled_->store(true); }
    bool isCancelled() const { return cancelled_->load(); }

  private:
    friend class WorkQueue;
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};

// A serial queue: one thread runs its items in order. Destruction finishes the items already
// queued (delayed ones that are not yet due are dropped) and joins the thread.
class WorkQueue {
  public:
    using Work = std::function<void()>;
    explicit WorkQueue(std::string label);
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    void async(Work work);
    DelayedWork asyncAfter(std::chrono::milliseconds delay, Work work);
    // Runs `work` on the queue and waits for it. Must not be called from the queue itself.
    void sync(const Work& work);
    bool isCurrent() const;
    const std::string& label() const { return label_; }

  private:
    struct Item {
        std::chrono::steady_clock::time_point due;
        std::shared_ptr<std::atomic<bool>> cancelled;
        Work work;
    };
    void run();
    void enqueue(std::chrono::steady_clock::time_point due, std::shared_ptr<std::atomic<bool>> cancelled,
                 Work work);

    std::string label_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Item> items_;  // kept ordered by due time, FIFO among equal times
    bool stopping_ = false;
    std::thread thread_;
};

// The one global pool for blocking work. Like the system's global queues it starts another
// thread when every thread is busy (up to a bound), so blocking socket or process waits don't
// starve each other; threads idle for `idleTime` end. New work goes to the thread idle the
// shortest time, so a trickle of work after a burst keeps one thread, not all of them, alive.
class WorkPool {
  public:
    using Work = std::function<void()>;
    static WorkPool& global();

    void async(Work work);
    // Threads running now, busy or idle.
    std::size_t threadCount();

    explicit WorkPool(std::size_t maxThreads, std::chrono::milliseconds idleTime = std::chrono::seconds(30));
    ~WorkPool();

  private:
    void worker();
    // One idle thread, woken on its own.
    struct Idler {
        std::condition_variable wake;
        bool woken = false;
    };

    std::size_t maxThreads_;
    std::chrono::milliseconds idleTime_;
    std::mutex lock_;
    std::deque<Work> items_;
    std::size_t threads_ = 0;
    std::vector<Idler*> idlers_;  // the longest idle first
    bool stopping_ = false;
    std::condition_variable allGone_;
    ThreadGroup workers_;  // idle workers end after a while and are joined by the next start
};

// The one pattern for asynchronous operations: `work` runs on the global pool, `apply` gets
// its result on the main thread.
template <typename Result>
void runInBackground(std::function<Result()> work, std::function<void(Result)> apply) {
    WorkPool::global().async([work = std::move(work), apply = std::move(apply)]() mutable {
        auto result = std::make_shared<Result>(work());
        postToMain([apply = std::move(apply), result]() mutable { apply(std::move(*result)); });
    });
}

}  // namespace daverost::platform
