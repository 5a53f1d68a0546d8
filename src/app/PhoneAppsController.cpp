// Phone apps in windows of their own on the computer (the take-over of the phone's foreground
// app, a notification followed to its app, the single-app window) and the calls and replies sent
// to the active phone. The bridge's adb work and the phone requests block, so they run on the
// work pool; results are applied on the main thread.
#include "app/PhoneAppsController.h"

#include <QLabel>
#include <QMessageBox>
#include <QString>

#include <chrono>
#include <future>
#include <thread>

#include "app/ActivePhoneEndpoint.h"
#include "app/AppState.h"
#include "app/DesktopStartWait.h"
#include "app/HandoffChoice.h"
#include "app/NotificationOpenRules.h"
#include "app/PhoneActionRules.h"
#include "app/PhoneApiRequest.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/MainThreadRead.h"
#include "platform/Pasteboard.h"
#include "platform/ProcessWindows.h"
#include "platform/WorkQueue.h"
#include "platform/qt/LiteralText.h"
#include "sync/PhoneEndpoint.h"
#include "usb/AndroidNameRules.h"
#include "usb/DesktopNavBarServices.h"
#include "usb/UsbBridgeManager.h"

namespace daverost {

namespace {

constexpr const char* noForegroundApp = "Brak aktywnej aplikacji do przejęcia z telefonu";
constexpr const char* desktopTitle = "Pulpit telefonu";

bool present(const std::optional<std::string>& text) {
    return text && !text->empty();
}

}  // namespace

// Creation goes through a shared_ptr because the background jobs find their way back with
// weak_from_this.
std::shared_ptr<PhoneAppsController> PhoneAppsController::create(AppState& state, Dependencies dependencies) {
    return std::shared_ptr<PhoneAppsController>(new PhoneAppsController(state, std::move(dependencies)));
}

PhoneAppsController::PhoneAppsController(AppState& state, Dependencies dependencies)
    : state_(state), dependencies_(std::move(dependencies)) {}

std::shared_ptr<UsbBridgeManager> PhoneAppsController::phoneBridge() const {
    return dependencies_.bridge ? dependencies_.bridge : UsbBridgeManager::shared().shared_from_this();
}

// exec runs a nested event loop and returns once the user closes the box, so other main-thread
// work, including results of background jobs, can run while the alert is up.
void PhoneAppsController::showModalAlert(const std::string& title, const std::string& message) {
    QMessageBox box;
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(platform::literalWindowTitle(QString::fromStdString(title)));
    // Titles and messages can carry app names from the phone; as plain text, any markup in them is
    // shown literally.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(title));
    box.setInformativeText(QString::fromStdString(message));
    // The informative text's label does not follow the box's format.
    for (auto* label : box.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.raise();
    box.activateWindow();
    box.exec();
}

void PhoneAppsController::presentAlert(const std::string& title, const std::string& message) {
    if (dependencies_.presentAlert) {
        dependencies_.presentAlert(title, message);
    } else {
        showModalAlert(title, message);
    }
}

namespace {

// The three questions of the hand-off, asked of the bridge at once. Blocks.
PhoneAppsSnapshot askPhoneApps(const std::shared_ptr<UsbBridgeManager>& bridge) {
    // Each question gets a thread of its own, so the wait is about as long as the slowest answer
    // rather than the sum of the three.
    auto foreground = std::async(std::launch::async, [bridge] { return bridge->getForegroundAppPackage(); });
    auto recent = std::async(std::launch::async, [bridge] { return bridge->listRecentVirtualApps(); });
    auto launcher = std::async(std::launch::async, [bridge] { return bridge->listAllLauncherApps(); });
    // get blocks until its answer is there and rethrows an exception raised on that thread.
    PhoneAppsSnapshot snapshot{foreground.get(), recent.get(), launcher.get()};
    // Read from the phone's shell: only a well-formed name goes on to the bridge.
    if (snapshot.foregroundPackage && !isValidAndroidPackageName(*snapshot.foregroundPackage))
        snapshot.foregroundPackage.reset();
    return snapshot;
}

}  // namespace

// The clipboard comes first: a copied link or number is sent to the phone even when an app is on
// offer. Next comes the app already stored in handoffApp, which needs no new query, and last a
// fresh look at the phone.
void PhoneAppsController::performSmartHandoff() {
    if (!state_.activeDevice.get()) return;
    const auto text = state_.pasteboard().readText();
    if (text && isHandoffClipboardText(*text)) {
        state_.openClipboardUrlOnPhone();
        return;
    }
    if (state_.handoffApp.get()) {
        openSingleAppWindow(*state_.handoffApp.get());
        return;
    }
    takeoverPhoneAppOnMac(true);
}

void PhoneAppsController::refreshPhoneHandoff() {
    // Without an active phone both lists are cleared, so apps of the previous one are no longer
    // offered.
    if (!state_.activeDevice.get()) {
        state_.handoffApp = std::nullopt;
        state_.recentPhoneApps = {};
        return;
    }
    platform::runInBackground<PhoneAppsSnapshot>([bridge = phoneBridge()] { return askPhoneApps(bridge); },
                                                 [weak = weak_from_this()](PhoneAppsSnapshot snapshot) {
                                                     const auto self = weak.lock();
                                                     if (!self) return;
                                                     // Has to come before recentApps is moved out below,
                                                     // because the choice is made from the complete
                                                     // snapshot.
                                                     self->state_.handoffApp = offeredHandoffApp(snapshot);
                                                     self->state_.recentPhoneApps =
                                                         std::move(snapshot.recentApps);
                                                 });
}

// Opens the phone's current app in a window here. With forceRefresh false, a stored handoffApp is
// opened at once; otherwise the phone is asked first and the window follows when the answer is
// back on the main thread.
void PhoneAppsController::takeoverPhoneAppOnMac(bool forceRefresh) {
    if (!forceRefresh && state_.handoffApp.get()) {
        openSingleAppWindow(*state_.handoffApp.get());
        return;
    }
    platform::runInBackground<PhoneAppsSnapshot>([bridge = phoneBridge()] { return askPhoneApps(bridge); },
                                                 [weak = weak_from_this()](PhoneAppsSnapshot snapshot) {
                                                     const auto self = weak.lock();
                                                     if (!self) return;
                                                     const auto app = takeoverApp(snapshot);
                                                     // Nothing to take over: the user is told, and the
                                                     // stored offer and recent list stay as they were.
                                                     if (!app) {
                                                         self->state_.lastTransferStatus = noForegroundApp;
                                                         return;
                                                     }
                                                     // The offer is updated before the window opens, so
                                                     // the state names the app being opened.
                                                     self->state_.handoffApp = app;
                                                     self->state_.recentPhoneApps =
                                                         std::move(snapshot.recentApps);
                                                     self->openSingleAppWindow(*app);
                                                 });
}

void PhoneAppsController::openVirtualDesktop(bool fullscreen) {
    state_.desktopStatusMessage = "Uruchamianie pulpitu telefonu...";
    const auto& device = state_.activeDevice.get();
    // Only the address is copied for the worker, as the device record belongs to the main thread's
    // state. Without an active device the launch still goes ahead, with no address.
    const auto ip = device ? std::optional(device->ipAddress) : std::nullopt;
    platform::runInBackground<VirtualDesktopResult>(
        [bridge = phoneBridge(), ip, fullscreen] {
            // An exception becomes an ordinary failure, so its text reaches the status line and
            // the alert through the same path as a launch that returns one.
            try {
                return bridge->launchVirtualDesktop(ip, fullscreen);
            } catch (const std::exception& error) {
                return VirtualDesktopResult::failure(error.what());
            }
        },
        [weak = weak_from_this()](VirtualDesktopResult result) {
            const auto self = weak.lock();
            if (!self) return;
            // The status line shows the result either way; the alert interrupts the user only on
            // failure.
            self->state_.desktopStatusMessage = result.text;
            if (!result.isSuccess()) self->presentAlert(desktopTitle, result.text);
        });
}

// Removes the notification and its expanded mark together, so no id stays expanded for an item
// that has left the list. Each collection is edited as a copy and assigned back whole; an unknown
// id changes neither.
void PhoneAppsController::dismissNotification(const Uuid& id) {
    auto notifications = state_.recentNotifications.get();
    std::erase_if(notifications, [&](const PhoneNotificationItem& item) { return item.id == id; });
    state_.recentNotifications = std::move(notifications);
    auto expanded = state_.expandedNotificationIds.get();
    expanded.erase(id);
    state_.expandedNotificationIds = std::move(expanded);
}

void PhoneAppsController::toggleNotificationExpanded(const Uuid& id) {
    auto expanded = state_.expandedNotificationIds.get();
    // erase returns the number of ids removed: 0 means it was collapsed, so it is inserted; 1
    // means it was expanded and is now collapsed.
    if (!expanded.erase(id)) expanded.insert(id);
    state_.expandedNotificationIds = std::move(expanded);
}

// Picks the way to open a notification. A known package opens in its own window; with just an app
// name the launcher list is searched first; with neither, or with forceDesktop, the phone's
// desktop is used.
void PhoneAppsController::openPhoneNotification(const std::optional<std::string>& notifKey,
                                                const std::optional<std::string>& appName,
                                                const std::optional<std::string>& packageName,
                                                bool forceDesktop) {
    // Read before anything is launched, because the desktop path must know later whether it has to
    // wait for a window it started itself.
    const bool desktopWasRunning = phoneBridge()->currentScrcpyPid().has_value();
    // A package given by the caller outranks the lookup in the recent list, which serves only when
    // it is absent or empty.
    auto package = present(packageName)
                       ? packageName
                       : notificationPackage(state_.recentNotifications.get(), notifKey, appName);
    // The name comes from the phone and ends up in an adb shell line: only a well-formed one goes on.
    if (package && !isValidAndroidPackageName(*package)) {
        platform::log("AppState", "Pominięto nieprawidłową nazwę pakietu z powiadomienia");
        package.reset();
    }
    // This branch also ends the retry made after a failed name search, which passes true and so
    // does not search again.
    if (forceDesktop) {
        openNotificationOnDesktop(package, appName, notifKey, desktopWasRunning);
        return;
    }
    if (package) {
        // Without an app name the package name serves as the window's title.
        openSingleAppWindow(packageRecord(*package, appName.value_or(*package)));
        return;
    }
    if (present(appName)) {
        state_.desktopStatusMessage = "Szukanie " + *appName + "...";
        // Listing the launcher apps goes through the bridge and can block, so the search runs on a
        // worker and the choice is made back on the main thread.
        platform::runInBackground<std::optional<VirtualAppTask>>(
            [bridge = phoneBridge(), name = *appName] {
                return matchAppByName(bridge->listAllLauncherApps(), name);
            },
            [weak = weak_from_this(), notifKey, appName](std::optional<VirtualAppTask> app) {
                const auto self = weak.lock();
                if (!self) return;
                if (app) {
                    self->openSingleAppWindow(*app);
                } else {
                    // No app bears that name, so the request starts over on the desktop path,
                    // still carrying the key and name for the phone.
                    self->openPhoneNotification(notifKey, appName, std::nullopt, true);
                }
            });
        return;
    }
    // Reached with neither a package nor a name; a key, if there is one, can still be sent to the
    // phone.
    openNotificationOnDesktop(package, appName, notifKey, desktopWasRunning);
}

// The phone's desktop window (started, or brought to the front), then, once it shows, the
// notification's app opened on it; without an app the phone is asked to open the notification.
// The open outlives this call and ends quietly when the application state is gone.
void PhoneAppsController::openNotificationOnDesktop(const std::optional<std::string>& package,
                                                    const std::optional<std::string>& appName,
                                                    const std::optional<std::string>& notifKey,
                                                    bool desktopWasRunning) {
    const auto bridge = phoneBridge();
    // Starting the desktop only queues the launch, which is why the worker below waits for it. For
    // one already running, the process id is read again, as it may have ended since the first
    // check.
    if (!desktopWasRunning) {
        openVirtualDesktop(false);
    } else if (const auto pid = bridge->currentScrcpyPid()) {
        platform::activateProcessWindow(*pid);
    }
    // The dock can be absent. When it is there, its home focus is cleared because an app is about
    // to come forward.
    if (auto* dock = bridge->dock()) dock->setDesktopHomeFocused(false);
    DesktopStartWait::Pause pause = dependencies_.pause;
    // The default pause sleeps on the worker thread, not the main one; an injected pause can
    // replace the real delay.
    if (!pause) pause = [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); };
    platform::WorkPool::global().async(
        [weak = weak_from_this(), bridge, pause, package, appName, notifKey, desktopWasRunning] {
            if (!desktopWasRunning) {
                DesktopStartWait::run(pause, [&bridge] {
                    // The process id is read on the main thread, while the waiting itself stays on
                    // the worker.
                    return platform::readOnMain([&bridge] { return bridge->currentScrcpyPid().has_value(); });
                });
            }
            // From here the most direct way wins: the package, then an app matched by name, then a
            // request to the phone. Each of the first two returns, so the notification is not
            // opened twice.
            if (package) {
                bridge->launchPackageOnVirtualDisplay(*package);
                return;
            }
            if (present(appName)) {
                if (const auto app = matchAppByName(bridge->listAllLauncherApps(), *appName)) {
                    bridge->switchToVirtualApp(app->id, false, false);
                    return;
                }
            }
            // With neither key nor name there is nothing to identify the notification, so no
            // request is made.
            const auto body = openNotificationBody(notifKey, appName);
            if (!body) return;
            // state_ may be used only on the main thread, so the endpoint is fetched there. If the
            // controller is gone by then, the result is empty and the job stops.
            const auto endpoint = platform::readOnMain([weak]() -> std::optional<sync::PhoneEndpoint> {
                const auto self = weak.lock();
                return self ? activePhoneEndpoint(self->state_) : std::nullopt;
            });
            if (!endpoint) return;
            // The returned status is not used: a failed request leaves no message.
            sendPhoneApiRequest(*endpoint, "/mirel-api/open-notification", sync::jsonContentType,
                                toBytes(*body), 4);
        });
}

// Launches one app in its own window and reports through show, which both the refusal and the real
// launch use. The status line names the app while the bridge works and is then replaced by the
// result.
void PhoneAppsController::openSingleAppWindow(const VirtualAppTask& app) {
    state_.desktopStatusMessage = "Otwieranie " + app.displayName + "...";
    std::weak_ptr<PhoneAppsController> weak = weak_from_this();
    const std::string title = app.displayName;
    auto show = [weak, title](const VirtualDesktopResult& result) {
        const auto self = weak.lock();
        if (!self) return;
        self->state_.desktopStatusMessage = result.text;
        if (!result.isSuccess()) self->presentAlert(title, result.text);
    };
    // Checked here for every caller, whether the record comes from a notification, the launcher
    // list or the hand-off offer, so a malformed name does not reach the launch.
    if (!isValidAndroidPackageName(app.packageName)) {
        const auto refused =
            VirtualDesktopResult::failure("Nieprawidłowa nazwa pakietu aplikacji: „" + app.displayName + "”");
        // Posted rather than called directly, so the caller returns before a modal alert can open,
        // just as it does when a launch fails.
        platform::postToMain([show, refused] { show(refused); });
        return;
    }
    const auto ip =
        state_.activeDevice.get() ? std::optional(state_.activeDevice.get()->ipAddress) : std::nullopt;
    auto bridge = phoneBridge();
    platform::runInBackground<VirtualDesktopResult>(
        [bridge, app, ip] {
            try {
                return bridge->launchSingleAppWindow(app.packageName, app.displayName, ip);
            } catch (const std::exception& error) {
                return VirtualDesktopResult::failure(error.what());
            }
        },
        show);
}

}  // namespace daverost
