/*
 * Mounts, unmounts and switches the phone's drive by running the blocking calls on the work pool
 * and posting each outcome back to the main thread. The flags and the pending activation are
 * touched only there, so they need no lock. A mount and a switch exclude each other: a switch
 * asked for during a mount waits in pendingActivation_ until the mount's last posted step starts
 * it. Jobs share the dependencies but hold the controller weakly, so one may outlive it.
 */
#include "app/DriveController.h"

#include <thread>
#include <utility>

#include "app/AppState.h"
#include "drive/FinderMountManager.h"
#include "link/ServiceError.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/MainThreadRead.h"
#include "platform/WorkQueue.h"

namespace daverost {

// retryDelay is not listed here and so keeps its default of 1500 ms.
DriveController::Dependencies DriveController::standardDependencies() {
    return Dependencies{
        [](const DiscoveredDevice& device) { FinderMountManager::shared().mount(device); },
        [](const std::string& name) { return FinderMountManager::shared().checkMounted(name); },
        [] { FinderMountManager::shared().unmount(); }, [] { FinderMountManager::shared().openInFinder(); }};
}

// The controller must be owned by a shared_ptr: without one weak_from_this gives an empty pointer,
// and onMain would drop every outcome. make_shared can't reach the private constructor, hence the
// plain new.
std::shared_ptr<DriveController> DriveController::create(AppState& state, Dependencies dependencies) {
    return std::shared_ptr<DriveController>(new DriveController(state, std::move(dependencies)));
}

DriveController::DriveController(AppState& state, Dependencies dependencies)
    : state_(state), drive_(std::make_shared<const Dependencies>(std::move(dependencies))) {}

// The weak pointer is locked only when the posted step runs, and the resulting shared_ptr keeps
// the controller alive until `apply` returns.
void DriveController::onMain(std::weak_ptr<DriveController> weak,
                             std::function<void(DriveController&)> apply) {
    platform::postToMain([weak = std::move(weak), apply = std::move(apply)] {
        if (auto self = weak.lock()) apply(*self);
    });
}

void DriveController::mountDevice(bool isAutomatic) {
    // A request made during a mount or a switch is dropped, not queued; finishSwitch asks for its
    // own mount.
    if (!state_.activeDevice.get() || isMounting_ || isSwitching_) return;
    isMounting_ = true;
    const DiscoveredDevice device = *state_.activeDevice.get();  // every later step uses this copy
    const std::string name = device.name;
    state_.connectionStatus = ConnectionStatus::connecting(name);
    state_.statusMessage = "Montowanie " + name + " w menedżerze plików...";

    auto mounted = [name](DriveController& self) {
        self.state_.isMounted = true;
        self.state_.connectionStatus = ConnectionStatus::mounted(name);
        self.state_.statusMessage = name + " zamontowany w menedżerze plików";
    };
    auto show = [](AppState& state, const std::string& text) {
        state.connectionStatus = ConnectionStatus::error(text);
        state.statusMessage = text;
        if (state.activeDevice.get()) state.lastTransferStatus = "Błąd montowania: " + text;
    };
    auto drive = drive_;
    auto weak = weak_from_this();
    // The copies captured here don't include `this`: onMain is static and the rest are locals, so
    // the job stays valid after the controller is gone.
    platform::WorkPool::global().async([=] {
        try {
            drive->mount(device);
            onMain(weak, [mounted](DriveController& self) {
                mounted(self);
                self.state_.showingPairing = false;
                const auto& message = self.state_.latestSystemMessage.get();
                if (message && message->starts_with("Błąd montowania")) self.state_.clearSystemMessage();
            });
        } catch (const std::exception& error) {
            if (!isAutomatic) {
                onMain(weak, [show, text = ServiceError::describe(error)](DriveController& self) {
                    show(self.state_, text);
                });
            } else {
                // The first failure of an automatic mount is never shown: one more try shortly.
                std::this_thread::sleep_for(drive->retryDelay);
                // The state belongs to the main thread, so the worker asks there and waits for the
                // answer. A controller that is gone counts as no active phone and ends the retry.
                const bool stillActive = platform::readOnMain([weak] {
                    const auto self = weak.lock();
                    return self && self->state_.activeDevice.get().has_value();
                });
                if (stillActive) {
                    // The drive may be mounted by now despite the first failure; then a second
                    // mount is skipped.
                    if (drive->checkMounted(name)) {
                        onMain(weak, mounted);
                    } else {
                        try {
                            drive->mount(device);
                            onMain(weak, [mounted](DriveController& self) {
                                mounted(self);
                                self.state_.showingPairing = false;
                            });
                        } catch (const std::exception& again) {
                            // A phone dropped meanwhile keeps the status its drop set.
                            onMain(weak, [show, text = ServiceError::describe(again)](DriveController& self) {
                                if (self.state_.activeDevice.get()) show(self.state_, text);
                            });
                        }
                    }
                }
            }
        }
        // Last, after the final status: a new mount may start, and a switch of phones waiting for
        // this mount goes on.
        onMain(weak, [](DriveController& self) {
            self.isMounting_ = false;
            if (self.pendingActivation_) self.startSwitch();
        });
    });
}

// No exception leaves this function, so the callers' next step is posted even after a failed
// unmount. Otherwise a switch would never reach finishSwitch, and isSwitching_ would stay set.
void DriveController::unmountLogged(const Dependencies& drive) {
    try {
        drive.unmount();
    } catch (const std::exception& error) {
        platform::log("AppState",
                      std::string("Odmontowanie nie powiodło się: ") + ServiceError::describe(error));
    } catch (...) {
        platform::log("AppState", "Odmontowanie nie powiodło się");
    }
}

void DriveController::showUnmounted() {
    state_.isMounted = false;
    const auto& device = state_.activeDevice.get();
    state_.connectionStatus =
        device ? ConnectionStatus::connected(device->name) : ConnectionStatus::searching();
}

void DriveController::unmountDevice() {
    auto drive = drive_;
    platform::WorkPool::global().async([drive, weak = weak_from_this()] {
        unmountLogged(*drive);
        onMain(weak, [](DriveController& self) { self.showUnmounted(); });
    });
}

void DriveController::switchPhone(std::function<void()> activate) {
    // A later request overwrites an earlier one: with B and then C asked for during a mount, only
    // C's function is left to run. If a switch's unmount is already running, its finishSwitch
    // picks up the newest.
    pendingActivation_ = std::move(activate);
    if (!isMounting_ && !isSwitching_) startSwitch();
}

void DriveController::startSwitch() {
    // Set before the job is queued, so that mountDevice refuses to start while the old drive is
    // being unmounted.
    isSwitching_ = true;
    auto drive = drive_;
    platform::WorkPool::global().async([drive, weak = weak_from_this()] {
        unmountLogged(*drive);
        onMain(weak, [](DriveController& self) { self.finishSwitch(); });
    });
}

// The order matters. The flag is cleared first, or mountDevice below would return at once. The
// pending function is taken out before it is called, so a switch requested from inside it is
// stored afresh and not lost. showUnmounted comes after the activation, so the status names the
// new phone.
void DriveController::finishSwitch() {
    isSwitching_ = false;
    if (auto activate = std::exchange(pendingActivation_, nullptr)) activate();
    showUnmounted();
    if (state_.activeDevice.get() && state_.autoMount.get()) mountDevice(true);
}

void DriveController::openFinder() {
    auto drive = drive_;
    platform::WorkPool::global().async([drive] { drive->openInFinder(); });
}

}  // namespace daverost
