#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "platform/WorkQueue.h"

namespace daverost::sync {

// A repeating timer whose ticks run on the main thread: the first after `first`, then every
// `interval`. Cancelled by cancel() or by going away; a tick already posted then does nothing.
class ClipboardTimer {
  public:
    ClipboardTimer(std::chrono::milliseconds first, std::chrono::milliseconds interval,
                   std::function<void()> tick);
    ~ClipboardTimer();
    ClipboardTimer(const ClipboardTimer&) = delete;
    ClipboardTimer& operator=(const ClipboardTimer&) = delete;

    void cancel();

  private:
    void schedule(std::chrono::milliseconds delay);

    std::chrono::milliseconds interval_;
    std::function<void()> tick_;
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
    platform::WorkQueue clock_{"daverost.sync.clipboard-timer"};
};

}  // namespace daverost::sync
