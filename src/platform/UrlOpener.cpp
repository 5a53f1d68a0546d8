/*
 * Holds the process's current UrlOpener: install() hands one over, and current() names
 * RecordingUrlOpener as the fallback.
 */
#include "platform/UrlOpener.h"

#include "platform/Installed.h"

namespace daverost::platform {

namespace {
Installed<UrlOpener> installed;
}  // namespace

void UrlOpener::install(std::shared_ptr<UrlOpener> opener) {
    installed.install(std::move(opener));
}

UrlOpener& UrlOpener::current() {
    return installed.getOrInstall<RecordingUrlOpener>();
}

}  // namespace daverost::platform
