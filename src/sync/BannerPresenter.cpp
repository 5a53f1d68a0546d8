#include "sync/BannerPresenter.h"

#include "platform/Installed.h"

namespace daverost::sync {

namespace {
platform::Installed<BannerPresenter> installed;
}  // namespace

// Without one installed (or after installing none), a RecordingBannerPresenter stands in.
void BannerPresenter::install(std::shared_ptr<BannerPresenter> banner) {
    installed.install(std::move(banner));
}

BannerPresenter& BannerPresenter::current() {
    return installed.getOrInstall<RecordingBannerPresenter>();
}

}  // namespace daverost::sync
