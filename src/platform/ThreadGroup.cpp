/*
 * Runs each piece of work on its own thread and keeps the handle in threads_ until it is joined. A
 * thread ends by putting its id in finished_; the next start() collects those handles, and
 * joinAll() takes whatever is left. lock_ guards both containers.
 */
#include "platform/ThreadGroup.h"

namespace daverost::platform {

std::vector<std::thread> ThreadGroup::takeFinished() {
    std::vector<std::thread> done;
    for (const auto id : finished_) {
        // An id may be missing when joinAll() took the handle before the thread reported itself.
        if (const auto found = threads_.find(id); found != threads_.end()) {
            done.push_back(std::move(found->second));
            threads_.erase(found);
        }
    }
    finished_.clear();
    return done;
}

void ThreadGroup::start(std::function<void()> work) {
    std::vector<std::thread> done;
    {
        std::lock_guard guard(lock_);
        done = takeFinished();
        const auto id = nextId_++;
        // Started under the lock: the thread can't report itself finished before it is listed.
        threads_.emplace(id, std::thread([this, id, work = std::move(work)] {
                             work();
                             std::lock_guard finished(lock_);
                             finished_.push_back(id);
                         }));
    }
    for (auto& thread : done) thread.join();
}

void ThreadGroup::joinAll() {
    for (;;) {
        std::vector<std::thread> all;
        {
            std::lock_guard guard(lock_);
            if (threads_.empty()) return;
            for (auto& [id, thread] : threads_) all.push_back(std::move(thread));
            threads_.clear();
            finished_.clear();
        }
        // Joined without the lock, which a thread needs to report its end. The loop then looks
        // again for threads started meanwhile.
        for (auto& thread : all) thread.join();
    }
}

std::size_t ThreadGroup::size() {
    std::lock_guard guard(lock_);
    return threads_.size();
}

}  // namespace daverost::platform
