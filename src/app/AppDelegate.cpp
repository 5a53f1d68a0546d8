/*
 * Brings the program up in a fixed order and takes it down again at quit. Launch reads whether a
 * key is stored, starts the services of the shared state, then builds the status item and the hot
 * keys. A key press arrives as an id, which is turned into one of the window calls handed in at
 * construction. At quit the clean-up steps run on a thread of their own while the caller waits,
 * without a bound for the drive and with one for the rest.
 */
#include "app/AppDelegate.h"

#include <QCoreApplication>
#include <QTimer>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/AppState.h"
#include "app/DesktopEntryInstaller.h"
#include "drive/FinderMountManager.h"
#include "drive/LocalhostBridge.h"
#include "link/CryptoManager.h"
#include "platform/Defaults.h"
#include "platform/GlobalHotKeys.h"
#include "platform/Log.h"
#include "platform/qt/InstanceChannel.h"
#include "sync/MacSyncManager.h"
#include "usb/UsbBridgeManager.h"

namespace daverost {

void runShellWindow(const std::function<void()>& action, const char* what) {
    // Calling an empty std::function throws std::bad_function_call, so the test comes first.
    if (action) {
        action();
    } else {
        platform::logf("Daverost", "%s: jeszcze niedostępne", what);
    }
}

AppDelegate::AppDelegate(PanelFactory makePanel, ShellWindows windows)
    : makePanel_(std::move(makePanel)), windows_(std::move(windows)) {}

// Defined here because the header only forward-declares GlobalHotKeys and InstanceChannel, and
// unique_ptr needs the complete types to delete them.
AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching(std::unique_ptr<platform::InstanceChannel> channel) {
    // The send-files entry: files handed over by a second start of the program.
    channel_ = std::move(channel);
    installDesktopEntry(QCoreApplication::applicationFilePath().toStdString());
    // Taken before the state's start-up, which stores a key whenever none is stored.
    noKeyBeforeStartup_ = !CryptoManager::shared().getStoredPSK().has_value();
    AppState& state = AppState::shared();
    state.startServices();
    statusBarController_ = std::make_unique<StatusBarController>(state, makePanel_);
    // The hand-off offer is made fresh each time the panel opens.
    if (windows_.refreshPhoneHandoff) statusBarController_->onPanelOpened = windows_.refreshPhoneHandoff;
    registerGlobalHotkeys();
}

// Also decides on the onboarding window, so noKeyBeforeStartup_ must be set by now: its default,
// false, counts as a stored key and would keep the wizard shut.
void AppDelegate::registerGlobalHotkeys() {
    hotKeys_ = std::make_unique<platform::GlobalHotKeys>();
    // command+shift+A, H and S; Super stands for command.
    hotKeys_->start({{1, 'a', true, true}, {2, 'h', true, true}, {3, 's', true, true}},
                    [this](int id) { handleHotKey(id); });
    const bool done = platform::Defaults::standard().boolean("daverost_onboarding_done").value_or(false);
    if (shouldOpenOnboarding(done, !noKeyBeforeStartup_)) {
        // With `this` as the context object, Qt drops the pending call if the delegate is
        // destroyed within the 600 ms.
        QTimer::singleShot(600, this,
                           [this] { runShellWindow(windows_.showOnboarding, "Kreator konfiguracji"); });
    }
}

bool AppDelegate::shouldOpenOnboarding(bool onboardingDone, bool keyStoredBeforeStartup) {
    return !onboardingDone && !keyStoredBeforeStartup;
}

void AppDelegate::handleHotKey(int id) {
    switch (id) {
        case 1:
            platform::log("HotKeys", "Skrót 1: okno aplikacji telefonu");
            runShellWindow(windows_.toggleAppLauncher, "Okno aplikacji telefonu");
            break;
        case 2:
            platform::log("HotKeys", "Skrót 2: przejęcie aplikacji z telefonu");
            runShellWindow(windows_.performSmartHandoff, "Przejęcie aplikacji");
            break;
        case 3:
            platform::log("HotKeys", "Skrót 3: zrzut ekranu telefonu");
            runShellWindow(windows_.captureScreenshot, "Zrzut ekranu telefonu");
            break;
        default:
            break;
    }
}

std::vector<std::filesystem::path> AppDelegate::filesToSend(const std::vector<std::string>& paths) {
    std::vector<std::filesystem::path> files;
    for (const auto& path : paths) {
        std::error_code error;
        // The error_code overload returns false for a missing path where the other would throw.
        // Given a file, a folder and a missing name, only the file is kept; a path given twice
        // stays twice.
        if (std::filesystem::is_regular_file(path, error)) files.emplace_back(path);
    }
    return files;
}

void AppDelegate::sendFilesViaDaverost(const std::vector<std::string>& paths) {
    for (const auto& file : filesToSend(paths)) MacSyncManager::shared().sendFileToPhone(file);
}

AppDelegate::ShutdownTargets AppDelegate::ShutdownTargets::shared() {
    // Each lambda looks its service up only when it runs, so building the targets touches none of
    // them.
    return {
        [] { FinderMountManager::shared().unmount(); },
        [] { LocalhostBridge::shared().stop(); },
        [] { UsbBridgeManager::shared().cleanupVirtualDesktopOnExit(); },
        [] { UsbBridgeManager::shared().shutdownWirelessAdb(); },
    };
}

AppDelegate::ShutdownSteps AppDelegate::standardShutdown(const ShutdownTargets& targets) {
    ShutdownSteps steps;
    steps.drive = {
        targets.unmountDrive,
        // Also when nothing was mounted (a mount still being made keeps it running).
        targets.stopBridge,
    };
    steps.cleanUp = {
        targets.cleanUpVirtualDesktop,
        targets.shutDownWirelessAdb,
    };
    return steps;
}

namespace {

// An exception leaving a thread's function ends the process, so each step's failure is logged here
// and the next step still runs.
void runLogged(const std::function<void()>& step) {
    try {
        if (step) step();
    } catch (const std::exception& error) {
        platform::logf("Daverost", "Sprzątanie przy zamykaniu: %s", error.what());
    } catch (...) {
        platform::log("Daverost", "Sprzątanie przy zamykaniu: nieznany błąd");
    }
}

}  // namespace

bool AppDelegate::runShutdown(const ShutdownSteps& steps, std::chrono::milliseconds limit) {
    struct Progress {
        std::mutex lock;
        std::condition_variable changed;
        bool driveDone = false;
        bool done = false;
    };
    // Shared with the thread, which can outlive this call once the limit has passed; for the same
    // reason `steps` is captured by copy.
    auto progress = std::make_shared<Progress>();
    // Not bound to the main thread, which waits below; abandoned (left running) past the limit.
    std::thread([progress, steps] {
        for (const auto& step : steps.drive) runLogged(step);
        {
            // The inner scope frees the lock before the clean-up steps. Held through them, it
            // would keep the waiter from waking and starting to count the limit.
            std::lock_guard guard(progress->lock);
            progress->driveDone = true;
        }
        progress->changed.notify_all();
        for (const auto& step : steps.cleanUp) runLogged(step);
        std::lock_guard guard(progress->lock);
        progress->done = true;
        progress->changed.notify_all();
    }).detach();
    std::unique_lock guard(progress->lock);
    // The predicate also covers a drive part that finished before this wait began, when the
    // notification has already gone by.
    progress->changed.wait(guard, [&] { return progress->driveDone; });
    // With a limit of 4 s, a drive part of 10 s and a clean-up of 3 s give true after 13 s; a
    // clean-up of 5 s gives false after 14 s.
    return progress->changed.wait_for(guard, limit, [&] { return progress->done; });
}

void AppDelegate::applicationWillTerminate(std::chrono::milliseconds limit) {
    hotKeys_.reset();
    if (!runShutdown(standardShutdown(), limit)) {
        platform::log("Daverost", "Sprzątanie przy zamykaniu trwało zbyt długo — kończę");
    }
}

}  // namespace daverost
