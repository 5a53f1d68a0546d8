/*
 * Keeps one process-wide pointer in an atomic without owning it; reading before any install gives
 * null.
 */
#include "link/AppStateServices.h"

#include <atomic>

namespace daverost {

namespace {
std::atomic<AppStateServices*> installed{nullptr};
}

void AppStateServices::install(AppStateServices* state) {
    installed.store(state);
}
AppStateServices* AppStateServices::current() {
    return installed.load();
}

}  // namespace daverost
