/*
 * Keeps the process-wide screen source under a mutex; callers share ownership, so replacing it
 * doesn't destroy one still in use.
 */
#include "platform/ScreenInfo.h"

#include <mutex>

namespace daverost::platform {

namespace {
std::mutex lock;
std::shared_ptr<ScreenInfo> installed;
}  // namespace

void ScreenInfo::install(std::shared_ptr<ScreenInfo> source) {
    std::lock_guard guard(lock);
    installed = std::move(source);
}

std::shared_ptr<ScreenInfo> ScreenInfo::current() {
    std::lock_guard guard(lock);
    return installed;
}

}  // namespace daverost::platform
