/*
 * Runs queued functions on background threads, in two ways. WorkQueue has one thread that takes
 * items from a list sorted by due time, so its work never overlaps. WorkPool hands items to
 * workers that start on demand, park themselves in a list of idlers and end after a quiet spell.
 * Both run work with their lock released, so work may queue more work.
 */
#include "platform/WorkQueue.h"

#include <pthread.h>

#include <algorithm>

namespace daverost::platform {

namespace {
thread_local const WorkQueue* currentQueue = nullptr;
}

WorkQueue::WorkQueue(std::string label) : label_(std::move(label)) {
    // thread_ is the last member, so everything run() touches is already constructed.
    thread_ = std::thread([this] { run(); });
}

WorkQueue::~WorkQueue() {
    {
        std::lock_guard lock(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The queue must not be destroyed from its own thread, which can't join itself.
    if (thread_.joinable()) thread_.join();
}

void WorkQueue::async(Work work) {
    // The earliest possible time sorts immediate work ahead of all delayed items, even those
    // already due.
    enqueue(std::chrono::steady_clock::time_point::min(), nullptr, std::move(work));
}

void WorkQueue::enqueue(std::chrono::steady_clock::time_point due,
                        std::shared_ptr<std::atomic<bool>> cancelled, Work work) {
    {
        std::lock_guard lock(lock_);
        // upper_bound lands after equal times, which keeps them first in, first out.
        auto at = std::upper_bound(items_.begin(), items_.end(), due,
                                   [](auto when, const Item& other) { return when < other.due; });
        items_.insert(at, Item{due, std::move(cancelled), std::move(work)});
    }
    wake_.notify_all();
}

DelayedWork WorkQueue::asyncAfter(std::chrono::milliseconds delay, Work work) {
    DelayedWork handle;
    // The handle and the item share one flag. It is read when the item comes due, so cancelling
    // later doesn't stop work that has begun.
    enqueue(std::chrono::steady_clock::now() + delay, handle.cancelled_, std::move(work));
    return handle;
}

void WorkQueue::sync(const Work& work) {
    std::mutex doneLock;
    std::condition_variable doneWake;
    bool done = false;
    async([&] {
        work();
        std::lock_guard lock(doneLock);
        done = true;
        // Notified under the lock: otherwise the caller could see `done`, return and destroy
        // doneWake while it is still in use here.
        doneWake.notify_all();
    });
    std::unique_lock lock(doneLock);
    doneWake.wait(lock, [&] { return done; });
}

bool WorkQueue::isCurrent() const {
    return currentQueue == this;
}

void WorkQueue::run() {
    currentQueue = this;
    // Linux thread names hold 15 bytes and a terminator; a longer one would be refused.
    pthread_setname_np(pthread_self(), label_.substr(0, 15).c_str());
    std::unique_lock lock(lock_);
    for (;;) {
        if (items_.empty()) {
            // Checked only once the list is empty, so work queued by the last items still runs.
            if (stopping_) return;
            wake_.wait(lock);
            continue;
        }
        auto& front = items_.front();
        const auto now = std::chrono::steady_clock::now();
        if (front.due > now) {
            if (stopping_) return;  // only delayed items remain
            wake_.wait_until(lock, front.due);
            continue;
        }
        Item item = std::move(front);
        items_.pop_front();
        if (item.cancelled && item.cancelled->load()) continue;
        lock.unlock();
        item.work();
        lock.lock();
    }
}

WorkPool& WorkPool::global() {
    // Never destroyed: work may still be running while static objects are torn down.
    static WorkPool* pool = new WorkPool(64);
    return *pool;
}

WorkPool::WorkPool(std::size_t maxThreads, std::chrono::milliseconds idleTime)
    : maxThreads_(std::max<std::size_t>(1, maxThreads)), idleTime_(idleTime) {}

WorkPool::~WorkPool() {
    std::unique_lock lock(lock_);
    stopping_ = true;
    for (Idler* idler : idlers_) {
        idler->woken = true;
        idler->wake.notify_one();
    }
    idlers_.clear();
    allGone_.wait(lock, [&] { return threads_ == 0; });
    lock.unlock();
    // The count reaches 0 while the last worker is still returning, so the threads themselves are
    // joined too.
    workers_.joinAll();
}

void WorkPool::async(Work work) {
    std::lock_guard lock(lock_);
    items_.push_back(std::move(work));
    if (!idlers_.empty()) {
        Idler* newest = idlers_.back();
        // Unlisted at once, so the next call wakes another idler rather than this one again.
        idlers_.pop_back();
        newest->woken = true;
        newest->wake.notify_one();
        return;
    }
    // At the limit the item waits until a busy worker comes back for it.
    if (threads_ >= maxThreads_) return;
    // Counted here under the lock, not by the new thread, so calls close together can't exceed the
    // limit.
    ++threads_;
    workers_.start([this] { worker(); });
}

std::size_t WorkPool::threadCount() {
    std::lock_guard lock(lock_);
    return threads_;
}

void WorkPool::worker() {
    std::unique_lock lock(lock_);
    for (;;) {
        if (!items_.empty()) {
            Work work = std::move(items_.front());
            items_.pop_front();
            lock.unlock();
            work();
            lock.lock();
            continue;
        }
        if (stopping_) break;
        Idler idler;
        idlers_.push_back(&idler);
        if (!idler.wake.wait_for(lock, idleTime_, [&] { return idler.woken; })) {
            // The idler lives on this stack, so its pointer must leave the list before the thread
            // does. A woken one was already removed by whoever woke it.
            std::erase(idlers_, &idler);
            break;
        }
    }
    --threads_;
    allGone_.notify_all();
}

}  // namespace daverost::platform
