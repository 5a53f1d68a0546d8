// The phone drive operations of the application state.
#include <QPointer>

#include <thread>

#include "app/AppState.h"
#include "drive/FinderMountManager.h"
#include "link/ServiceError.h"
#include "platform/MainThreadRead.h"
#include "platform/WorkQueue.h"

namespace daverost {

namespace {

// Prefers the text a ServiceError carries in description() over what(). The pointer form of
// dynamic_cast gives null for other exception types, which then fall through to what().
std::string describe(const std::exception& error) {
    if (const auto* service = dynamic_cast<const ServiceError*>(&error)) return service->description();
    return error.what();
}

// The fallback when no control was set with setDriveControl. The static local is built once, on
// first use, and its initialisation is thread-safe; the lambdas look up the shared manager each
// time they run.
std::shared_ptr<const AppState::DriveControl> sharedMountManager() {
    static const auto control = std::make_shared<const AppState::DriveControl>(AppState::DriveControl{
        [](const DiscoveredDevice& device) { FinderMountManager::shared().mount(device); },
        [](const std::string& name) { return FinderMountManager::shared().checkMounted(name); },
        [] { FinderMountManager::shared().unmount(); }, [] { FinderMountManager::shared().openInFinder(); }});
    return control;
}

}  // namespace

// Replaces the pointer, not the object behind it: a mount or unmount already running holds its own
// shared copy and finishes with the old control.
void AppState::setDriveControl(DriveControl control) {
    drive_ = std::make_shared<const DriveControl>(std::move(control));
}

void AppState::mountDevice(bool isAutomatic) {
    // A request without an active phone, or during a running mount, is dropped and not queued.
    // isMounting_ is set before the work leaves this thread, so a second call right after this one
    // is turned away.
    if (!activeDevice.get() || isMounting_) return;
    isMounting_ = true;
    const DiscoveredDevice device = *activeDevice.get();  // every later step uses this copy
    const std::string name = device.name;
    connectionStatus = ConnectionStatus::connecting(name);
    statusMessage = "Montowanie " + name + " w menedżerze plików...";

    QPointer<AppState> self(this);
    auto drive = drive_ ? drive_ : sharedMountManager();
    // Wraps a state change so that it runs on the main thread. The QPointer is tested there, just
    // before use, because the AppState may be destroyed between posting and running.
    auto onMain = [self](std::function<void(AppState&)> apply) {
        platform::postToMain([self, apply = std::move(apply)] {
            if (self) apply(*self);
        });
    };
    auto mounted = [name](AppState& state) {
        state.isMounted = true;
        state.connectionStatus = ConnectionStatus::mounted(name);
        state.statusMessage = name + " zamontowany w menedżerze plików";
    };
    // Returns the function that will apply the error, with the text already copied in, so the
    // exception need not live until the main thread runs it. The transfer line is written only if
    // a phone is still active by then.
    auto failed = [](const std::string& text) {
        return [text](AppState& state) {
            state.connectionStatus = ConnectionStatus::error(text);
            state.statusMessage = text;
            if (state.activeDevice.get()) state.lastTransferStatus = "Błąd montowania: " + text;
        };
    };

    // Captures by value, so the worker has its own device, name, control and guarded pointer and
    // does not depend on this call's locals.
    platform::WorkPool::global().async([=] {
        try {
            drive->mount(device);
            onMain([mounted](AppState& state) {
                mounted(state);
                state.showingPairing = false;
                // Takes away an error left by an earlier attempt: "Błąd montowania: timeout" is
                // cleared, a message with another beginning stays.
                const auto& message = state.latestSystemMessage.get();
                if (message && message->starts_with("Błąd montowania")) state.clearSystemMessage();
            });
        } catch (const std::exception& error) {
            if (!isAutomatic) {
                onMain(failed(describe(error)));
            } else {
                // The first failure of an automatic mount is never shown: one more try shortly.
                std::this_thread::sleep_for(drive->retryDelay);
                // Asked on the main thread, since the property belongs there. The phone may have
                // gone during the delay, and a second attempt would then be pointless.
                const bool stillActive =
                    platform::readOnMain([self] { return self && self->activeDevice.get().has_value(); });
                if (stillActive) {
                    // The drive may be mounted although the first attempt threw, or by another
                    // route during the delay. Then the state is updated without a second mount.
                    // Otherwise the second attempt decides, and its failure is shown.
                    if (drive->checkMounted(name)) {
                        onMain(mounted);
                    } else {
                        try {
                            drive->mount(device);
                            onMain([mounted](AppState& state) {
                                mounted(state);
                                state.showingPairing = false;
                            });
                        } catch (const std::exception& again) {
                            onMain(failed(describe(again)));
                        }
                    }
                }
            }
        }
        // Last, after the final status: a new mount may start.
        onMain([](AppState& state) { state.isMounting_ = false; });
    });
}

// Runs the unmount on a worker and updates the state afterwards on the main thread. An exception
// does not stop that update: isMounted becomes false either way.
void AppState::unmountDevice() {
    auto drive = drive_ ? drive_ : sharedMountManager();
    QPointer<AppState> self(this);
    platform::WorkPool::global().async([drive, self] {
        try {
            drive->unmount();
        } catch (...) {
        }
        platform::postToMain([self] {
            if (!self) return;
            self->isMounted = false;
            const auto& device = self->activeDevice.get();
            // The phone can stay active without its drive, so the status goes back to connected
            // with its name; with no active phone it goes to searching.
            self->connectionStatus =
                device ? ConnectionStatus::connected(device->name) : ConnectionStatus::searching();
        });
    });
}

void AppState::openFinder() {
    auto drive = drive_ ? drive_ : sharedMountManager();
    // The lambda owns a share of the control, so replacing the control meanwhile does not affect
    // this call.
    platform::WorkPool::global().async([drive] { drive->openInFinder(); });
}

}  // namespace daverost
