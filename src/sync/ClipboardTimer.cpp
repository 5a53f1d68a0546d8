#include "sync/ClipboardTimer.h"

#include "platform/MainQueue.h"

namespace daverost::sync {

ClipboardTimer::ClipboardTimer(std::chrono::milliseconds first, std::chrono::milliseconds interval,
                               std::function<void()> tick)
    : interval_(interval), tick_(std::move(tick)) {
    schedule(first);
}

ClipboardTimer::~ClipboardTimer() {
    cancel();
}

void ClipboardTimer::cancel() {
    cancelled_->store(true);
}

void ClipboardTimer::schedule(std::chrono::milliseconds delay) {
    auto cancelled = cancelled_;
    clock_.asyncAfter(delay, [this, cancelled] {
        if (cancelled->load()) return;
        // The tick is posted to the main thread and never awaited here, so a busy main thread
        // does not hold up the clock; the tick itself checks the flag on the main thread.
        platform::postToMain([cancelled, tick = tick_] {
            if (!cancelled->load()) tick();
        });
        schedule(interval_);
    });
}

}  // namespace daverost::sync
