/*
 * Routes work to the main thread through one installed queue, falling back to a manual one that
 * runs work only when pumped. Posting appends under a lock and wakes a waiting pump; pumping takes
 * items out in order.
 */
#include "platform/MainQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/Installed.h"

namespace daverost::platform {

namespace {
Installed<MainQueue> installed;
}  // namespace

void MainQueue::install(std::shared_ptr<MainQueue> queue) {
    installed.install(std::move(queue));
}

MainQueue& MainQueue::current() {
    // Install the real queue before the first use: the fallback treats the thread that creates it
    // as the main one.
    return installed.getOrInstall<ManualMainQueue>();
}

void runOnMain(MainQueue::Work work) {
    auto& queue = MainQueue::current();
    // On the main thread the work runs before this returns; postToMain queues it even there.
    if (queue.isMainThread()) {
        work();
    } else {
        queue.post(std::move(work));
    }
}

void postToMain(MainQueue::Work work) {
    MainQueue::current().post(std::move(work));
}

struct ManualMainQueue::State {
    std::thread::id owner = std::this_thread::get_id();
    std::mutex lock;
    std::condition_variable wake;
    std::deque<Work> items;
};

ManualMainQueue::ManualMainQueue() : state_(std::make_unique<State>()) {}
ManualMainQueue::~ManualMainQueue() = default;

void ManualMainQueue::post(Work work) {
    {
        std::lock_guard lock(state_->lock);
        state_->items.push_back(std::move(work));
    }
    state_->wake.notify_all();
}

bool ManualMainQueue::isMainThread() const {
    return std::this_thread::get_id() == state_->owner;
}

std::size_t ManualMainQueue::pump() {
    std::size_t ran = 0;
    for (;;) {
        Work next;
        {
            std::lock_guard lock(state_->lock);
            if (state_->items.empty()) return ran;
            next = std::move(state_->items.front());
            state_->items.pop_front();
        }
        // Runs without the lock, so the work may post more, which this same loop then runs.
        next();
        ++ran;
    }
}

bool ManualMainQueue::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        pump();
        if (done()) return true;
        std::unique_lock lock(state_->lock);
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Waits at most 20 ms at a time, since done() may turn true without anything being posted.
        state_->wake.wait_until(
            lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(20)),
            [&] { return !state_->items.empty(); });
    }
}

}  // namespace daverost::platform
