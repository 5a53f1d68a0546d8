#pragma once

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/StatusBarController.h"

namespace daverost {

namespace platform {
class GlobalHotKeys;
class InstanceChannel;
}  // namespace platform

// The windows the shell opens that are built elsewhere; each is a plain call, filled in by the
// parts that build those windows. Left empty, the call only writes a log line.
struct ShellWindows {
    std::function<void()> toggleAppLauncher;    // hot key 1
    std::function<void()> performSmartHandoff;  // hot key 2
    std::function<void()> captureScreenshot;    // hot key 3
    std::function<void()> showOnboarding;       // first launch, 0.6 s after it
    std::function<void()> showHelpGuide;        // the panel's guide button
    std::function<void()> refreshPhoneHandoff;  // each time the panel opens
};

// Runs a shell window's call, or says in the log that the window is not there yet.
void runShellWindow(const std::function<void()>& action, const char* what);

// The program's start and end: the application state and its services, the status item, the
// send-files entry, the global hot keys, and the bounded clean-up at quit.
class AppDelegate : public QObject {
  public:
    AppDelegate(PanelFactory makePanel, ShellWindows windows);

    const ShellWindows& windows() const { return windows_; }
    ~AppDelegate() override;

    // The launch sequence. `channel` is this instance's end of the send-files socket (may be null).
    void applicationDidFinishLaunching(std::unique_ptr<platform::InstanceChannel> channel);
    // Returns when the clean-up has finished or `limit` has passed.
    void applicationWillTerminate(std::chrono::milliseconds limit = std::chrono::milliseconds(4000));

    // The send-files entry: each existing file (not a folder), in order, goes to the phone.
    void sendFilesViaDaverost(const std::vector<std::string>& paths);
    static std::vector<std::filesystem::path> filesToSend(const std::vector<std::string>& paths);

    // A hot key's action, run on the main thread after the key event was read.
    void handleHotKey(int id);

    // Whether the onboarding wizard opens after this launch.
    static bool shouldOpenOnboarding(bool onboardingDone, bool keyStoredBeforeStartup);

    StatusBarController* statusBarController() const { return statusBarController_.get(); }

    // The clean-up steps at quit, in order, run off the main thread; tests put their own in.
    struct ShutdownSteps {
        // First, waited for to the end however long it takes: the drive is unmounted while the
        // bridge still carries davfs2's write-back, then the bridge stops. The unmount bounds
        // itself (it waits only while the write-back makes progress).
        std::vector<std::function<void()>> drive;
        // Then, one after the other; `limit` bounds these, counted from the drive's end.
        std::vector<std::function<void()>> cleanUp;
    };
    // What the clean-up at quit acts on: by default the process-wide services.
    struct ShutdownTargets {
        std::function<void()> unmountDrive;
        std::function<void()> stopBridge;
        std::function<void()> cleanUpVirtualDesktop;
        std::function<void()> shutDownWirelessAdb;
        static ShutdownTargets shared();
    };
    static ShutdownSteps standardShutdown(const ShutdownTargets& targets = ShutdownTargets::shared());
    // Runs the steps; true when all of them finished (the clean-up within `limit`).
    static bool runShutdown(const ShutdownSteps& steps, std::chrono::milliseconds limit);

  private:
    void registerGlobalHotkeys();

    PanelFactory makePanel_;
    ShellWindows windows_;
    bool noKeyBeforeStartup_ = false;
    std::unique_ptr<StatusBarController> statusBarController_;
    std::unique_ptr<platform::GlobalHotKeys> hotKeys_;
    std::unique_ptr<platform::InstanceChannel> channel_;
};

}  // namespace daverost
