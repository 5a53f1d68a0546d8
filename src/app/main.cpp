#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/AppState.h"
#include "app/AppStatePhoneWindowsHost.h"
#include "app/HandOffNotice.h"
#include "app/QtTranslations.h"
#include "app/SendArguments.h"
#include "drive/FinderMountManager.h"
#include "link/LastAuthToken.h"
#include "panel/AppStatePanel.h"
#include "panel/HelpGuideWindowController.h"
#include "panel/OnboardingWindowController.h"
#include "platform/Keychain.h"
#include "platform/Log.h"
#include "platform/MainQueue.h"
#include "platform/ScreenInfo.h"
#include "platform/qt/InstanceChannel.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/QtScreenInfo.h"
#include "screen/AppLauncherWindow.h"
#include "screen/DesktopNavBarController.h"
#include "screen/MacPhoneDesktopView.h"
#include "screen/UsbDockBridge.h"
#include "sync/MacSyncManager.h"
#include "sync/qt/SyncDesktopServices.h"
#include "usb/UsbBridgeManager.h"

namespace {

int signalPipe[2] = {-1, -1};

void onTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] ssize_t n = ::write(signalPipe[1], &byte, 1);
}

// The address to register with the phone when DAVEROST_LOCAL_ADDRESS gives one (an IPv4 address)
// in place of the Wi-Fi or wired interface's: for machines, containers and test sessions whose
// only way to the phone is a virtual interface, which is never chosen on its own.
std::optional<std::string> givenLocalAddress() {
    const char* given = std::getenv("DAVEROST_LOCAL_ADDRESS");
    in_addr parsed{};
    if (given == nullptr || ::inet_pton(AF_INET, given, &parsed) != 1) return std::nullopt;
    return std::string(given);
}

// The exit status when another instance runs: 0 once it took this start's files, 1 when it
// didn't (said on stderr and, for a send, in a notification). Nothing when this process is the
// one to run.
std::optional<int> handOffToRunning(int argc, char* argv[], const std::vector<std::string>& files) {
    using Outcome = daverost::platform::InstanceChannel::HandOff::Outcome;
    const auto handOff = daverost::platform::InstanceChannel::sendToRunning(files);
    const bool sending = daverost::sendRequested(argc, argv);
    switch (handOff.outcome) {
        case Outcome::noneRunning:
            return std::nullopt;
        case Outcome::delivered:
            if (!sending) daverost::platform::log("Daverost", "Program już działa");
            return 0;
        case Outcome::failed:
            break;
    }
    const std::string text =
        handOff.problem + (sending ? " — nie wysłano plików" : " — nie uruchomiono drugiej kopii programu");
    daverost::platform::log("Daverost", text);
    if (sending) {
        // Started from a file manager, the user has no terminal to read it in.
        int noticeArgc = daverost::qtArgumentCount(argc, argv);
        daverost::showHandOffNotice(noticeArgc, argv, text);
    }
    return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::signal(SIGPIPE, SIG_IGN);
    using namespace daverost;

    // A second start hands its files to the running instance and ends, also when that instance
    // can't take them: a second copy of the program is never started beside a running one.
    const std::vector<std::string> files = filesToSend(argc, argv);
    if (const auto handedOff = handOffToRunning(argc, argv, files)) return *handedOff;

    // The names after --send are files, never Qt's options.
    int qtArgc = qtArgumentCount(argc, argv);
    QApplication app(qtArgc, argv);
    QApplication::setApplicationName("Daverost");
    QApplication::setDesktopFileName("daverost");
    QApplication::setQuitOnLastWindowClosed(false);
    platform::MainQueue::install(std::make_shared<platform::QtMainQueue>());
    platform::ScreenInfo::install(std::make_shared<platform::QtScreenInfo>());
    // The services are built here with what they use, before anything asks for them. The state
    // outlives them all: it is kept until the process ends.
    const auto savedToken =
        std::make_shared<LastAuthToken>(std::make_shared<platform::SecretServiceKeychain>());
    // The clipboard and URL opener; the banner and desktop notifications are added once the
    // state they answer through exists.
    sync::SyncDesktopServices desktop = sync::makeSyncDesktopServices();
    AppState::Dependencies stateDependencies;
    stateDependencies.savedToken = savedToken;
    stateDependencies.urlOpener = desktop.urlOpener;
    stateDependencies.pasteboard = desktop.pasteboard;
    AppState::configureShared(std::move(stateDependencies));
    AppStateServices& services = AppState::shared().services();
    // Qt's own dialogs speak the app's language, also after it is switched.
    useQtTranslationsFor(AppState::shared().appLanguage.get());
    QObject::connect(&AppState::shared(), &AppState::changed, &app,
                     [] { useQtTranslationsFor(AppState::shared().appLanguage.get()); });
    UsbBridgeManager::Configuration bridgeConfiguration;
    bridgeConfiguration.savedToken = savedToken;
    bridgeConfiguration.appState = &services;
    UsbBridgeManager::configureShared(std::move(bridgeConfiguration));
    FinderMountManager::Options mountOptions;
    mountOptions.appState = &services;
    FinderMountManager::configureShared(std::move(mountOptions));
    // Before the sync service starts (the delegate's launch): the banner and desktop
    // notifications, under the desktop entry's id. The banner keeps clear of the tray icon,
    // which the delegate puts up at launch.
    const AppDelegate* launched = nullptr;
    sync::addNotificationServices(desktop, QStringLiteral("daverost"), services,
                                  [&launched]() -> std::optional<QRect> {
                                      if (launched == nullptr || launched->statusBarController() == nullptr)
                                          return std::nullopt;
                                      return launched->statusBarController()->itemGeometry();
                                  });
    MacSyncManager::Dependencies syncDependencies;
    if (const auto address = givenLocalAddress()) {
        syncDependencies.localWifiIP = [address] { return address; };
    }
    syncDependencies.appState = &services;
    syncDependencies.banner = desktop.banner;
    syncDependencies.notificationCenter = desktop.notificationCenter;
    syncDependencies.urlOpener = desktop.urlOpener;
    syncDependencies.pasteboard = desktop.pasteboard;
    MacSyncManager::configureShared(std::move(syncDependencies));
    // The phone windows reach the state and the bridge through these, kept like the windows
    // until the process ends.
    PhoneWindowsDependencies phoneWindows;
    phoneWindows.host = new AppStatePhoneWindowsHost(AppState::shared());
    phoneWindows.bridge = new UsbDockBridge(
        std::shared_ptr<UsbBridgeManager>(&UsbBridgeManager::shared(), [](UsbBridgeManager*) {}));
    DesktopNavBarController::configureShared(phoneWindows);
    AppLauncherWindowController::configureShared(phoneWindows);
    MacPhoneDesktopController::configureShared(phoneWindows);
    UsbBridgeManager::shared().setDock(&DesktopNavBarController::shared());

    // SIGTERM and SIGINT end the event loop through a socket pair, the one safe way out of a handler.
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe);
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&app] { app.quit(); });
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    // The windows that later parts build are plain calls here; until then they only log.
    ShellWindows windows;
    windows.showOnboarding = [] { panel::OnboardingWindowController::shared().show(AppState::shared()); };
    windows.showHelpGuide = [] { panel::HelpGuideWindowController::shared().show(AppState::shared()); };
    windows.toggleAppLauncher = [] { AppLauncherWindowController::shared().toggle(); };
    windows.performSmartHandoff = [] { AppState::shared().performSmartHandoff(); };
    windows.captureScreenshot = [] { AppState::shared().capturePhoneScreenshotToClipboard(false); };
    windows.refreshPhoneHandoff = [] { AppState::shared().refreshPhoneHandoff(); };
    const PanelFactory makePanel = [&windows](AppState& state) {
        panel::PanelHooks hooks;
        hooks.showGuide = [&windows] { runShellWindow(windows.showHelpGuide, "Krótki przewodnik"); };
        hooks.showWizard = [&state] { panel::OnboardingWindowController::shared().show(state); };
        hooks.quit = [] { QApplication::quit(); };
        panel::MenuBarView* view = panel::makeMenuBarView(state, hooks);
        return PanelContent{view, [view] { return view->panelSize(); }};
    };
    AppDelegate delegate(makePanel, windows);
    launched = &delegate;
    auto channel = std::make_unique<platform::InstanceChannel>();
    const bool listening = channel->listen(
        [&delegate](const std::vector<std::string>& paths) { delegate.sendFilesViaDaverost(paths); });
    if (!listening) {
        channel.reset();
        // Another start got there first while this one was being built: it is the program.
        if (const auto handedOff = handOffToRunning(argc, argv, files)) return *handedOff;
    }
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app,
                     [&delegate] { delegate.applicationWillTerminate(); });

    platform::log("Daverost", "Uruchomiono");
    delegate.applicationDidFinishLaunching(std::move(channel));
    if (!files.empty()) delegate.sendFilesViaDaverost(files);
    return app.exec();
}
