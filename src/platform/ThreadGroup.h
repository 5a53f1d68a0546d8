#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace daverost::platform {

// Threads one owner starts and joins: each finished thread is joined when the next one starts,
// the rest by joinAll() or the destructor. Never call joinAll() from one of the group's threads.
class ThreadGroup {
  public:
    ThreadGroup() = default;
    ~ThreadGroup() { joinAll(); }
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    // Throws std::system_error, as std::thread does, when no thread can be started.
    void start(std::function<void()> work);
    // Waits for every thread of the group, including any started meanwhile.
    void joinAll();
    // Threads started and not yet joined.
    std::size_t size();

  private:
    std::vector<std::thread> takeFinished();  // caller holds lock_

    std::mutex lock_;
    std::uint64_t nextId_ = 0;
    std::map<std::uint64_t, std::thread> threads_;
    std::vector<std::uint64_t> finished_;
};

}  // namespace daverost::platform
