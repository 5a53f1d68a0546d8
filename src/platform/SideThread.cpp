#include "platform/SideThread.h"

namespace daverost::platform {

SideThread::SideThread() : thread_([this] { loop(); }) {}

SideThread::~SideThread() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    started_.notify_one();
    thread_.join();
}

void SideThread::start(void* job, void (*run)(void*)) {
    {
        std::lock_guard lock(mutex_);
        job_ = job;
        run_ = run;
        busy_ = true;
    }
    started_.notify_one();
}

void SideThread::join() {
    std::unique_lock lock(mutex_);
    if (!busy_) return;
    joining_ = true;
    finished_.wait(lock, [this] { return !busy_; });
    joining_ = false;
}

void SideThread::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        started_.wait(lock, [this] { return job_ != nullptr || stopping_; });
        if (!job_) return;  // stopping, and nothing left to run
        void* const job = job_;
        job_ = nullptr;
        lock.unlock();
        run_(job);
        lock.lock();
        busy_ = false;
        // Only a waiting owner needs the wake-up; one that comes later sees `busy_` at once.
        if (joining_) finished_.notify_one();
    }
}

}  // namespace daverost::platform
