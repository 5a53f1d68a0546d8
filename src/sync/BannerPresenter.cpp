#include "sync/BannerPresenter.h"

#include <mutex>

namespace daverost::sync {

namespace {
std::mutex installLock;
std::shared_ptr<BannerPresenter>& installed() {
    static std::shared_ptr<BannerPresenter> banner = std::make_shared<RecordingBannerPresenter>();
    return banner;
}
}  // namespace

void BannerPresenter::install(std::shared_ptr<BannerPresenter> banner) {
    std::lock_guard guard(installLock);
    installed() = banner ? std::move(banner) : std::make_shared<RecordingBannerPresenter>();
}

BannerPresenter& BannerPresenter::current() {
    std::lock_guard guard(installLock);
    return *installed();
}

}  // namespace daverost::sync
