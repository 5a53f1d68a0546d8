#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace daverost {

// One thread that runs one job at a time for the tunnel and sleeps between jobs. Its owner
// always waits for a job before it hands over the next one.
class TunnelWorker {
  public:
    TunnelWorker();
    ~TunnelWorker();
    TunnelWorker(const TunnelWorker&) = delete;
    TunnelWorker& operator=(const TunnelWorker&) = delete;

    // The previous job must have been waited for.
    void start(std::function<void()> job);
    void wait();

  private:
    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;  // last: it starts running at once
};

}  // namespace daverost
