/*
 * Runs jobs on one thread: start() stores the job and sets busy_, run() executes it without the
 * mutex, and clearing busy_ releases wait(). Both sides share changed_.
 */
#include "link/TunnelWorker.h"

#include <utility>

namespace daverost {

TunnelWorker::TunnelWorker() : thread_([this] { run(); }) {}

TunnelWorker::~TunnelWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void TunnelWorker::start(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        job_ = std::move(job);
        busy_ = true;
    }
    changed_.notify_all();
}

void TunnelWorker::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
}

void TunnelWorker::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return busy_ || stopping_; });
        // A job handed over before stopping still runs, as busy_ is checked first.
        if (!busy_) return;
        std::function<void()> job = std::move(job_);
        lock.unlock();
        job();
        // Destroys the job's captures before busy_ falls, so none outlive wait().
        job = nullptr;
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

}  // namespace daverost
