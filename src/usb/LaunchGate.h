#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace daverost {

// Holds a window process's handlers back until its launcher has recorded the process, so an
// early exit or an early line of output never overtakes the record.
class LaunchGate {
  public:
    void open() {
        std::lock_guard guard(lock_);
        open_ = true;
        changed_.notify_all();
    }
    void waitOpen() {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, std::chrono::seconds(10), [&] { return open_; });
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
};

}  // namespace daverost
