#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace daverost::platform {

// A second pair of hands for one owner: the owner hands it a share of some work, does its own
// share meanwhile, then joins. One job at a time; the thread sleeps between jobs.
class SideThread {
  public:
    // Throws std::system_error, as std::thread does, when no thread can be started.
    SideThread();
    ~SideThread();
    SideThread(const SideThread&) = delete;
    SideThread& operator=(const SideThread&) = delete;

    // Starts `job()` on the thread. `job` must stay alive until `join()` returns, and a started
    // job must be joined before the next one starts.
    template <class Job>
    void fork(Job& job) {
        start(&job, [](void* started) { (*static_cast<Job*>(started))(); });
    }
    // Waits until the job started last has finished.
    void join();

  private:
    void start(void* job, void (*run)(void*));
    void loop();

    std::mutex mutex_;
    std::condition_variable started_;
    std::condition_variable finished_;
    void* job_ = nullptr;
    void (*run_)(void*) = nullptr;
    bool busy_ = false;
    bool joining_ = false;
    bool stopping_ = false;
    std::thread thread_;  // last: it starts running at once
};

}  // namespace daverost::platform
