#include "platform/UrlOpener.h"

#include <mutex>

namespace daverost::platform {

namespace {
std::mutex installLock;
std::shared_ptr<UrlOpener> installed;
}  // namespace

void UrlOpener::install(std::shared_ptr<UrlOpener> opener) {
    std::lock_guard lock(installLock);
    installed = std::move(opener);
}

UrlOpener& UrlOpener::current() {
    std::lock_guard lock(installLock);
    if (!installed) installed = std::make_shared<RecordingUrlOpener>();
    return *installed;
}

}  // namespace daverost::platform
