/*
 * Builds a USB bridge and its dock controller on a fake adb and a fake scrcpy, and lets tests work
 * with the resulting window on a real X display. Blocking bridge calls run on a second thread
 * while the calling thread pumps the event loop until they finish. Windows are found, measured,
 * clicked and captured with command-line X tools, whose text output is parsed here. The scenario
 * files must be in place before the bridge is created and the desktop launched.
 */
#include "XDesktopRig.h"

#include <QApplication>
#include <QThread>

#include <cstdio>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "../usb/AppsTestSupport.h"
#include "usb/DesktopNavBarServices.h"

namespace daverost::testing {

XDesktopRig::XDesktopRig() {
    // "devices" lists a single device, SER1; any other adb command succeeds with empty output.
    adb.setScenario(
        {{"rules", {{{"args", {"devices"}}, {"output", "List of devices attached\nSER1\tdevice\n"}}}},
         {"default", {{"output", ""}, {"exit", 0}}}});
    installFakeScrcpy(adb);
    std::ofstream(toolFolder() / "scrcpy-scenario.json") << R"({"display_ids": [12]})";
    bridge = std::make_shared<UsbBridgeManager>(adb.configuration());
    dockBridge = std::make_shared<UsbDockBridge>(bridge);
    dock = std::make_unique<DesktopNavBarController>(host, *dockBridge);
    bridge->setDock(dock.get());
}

XDesktopRig::~XDesktopRig() {
    dock->hide();
    // The cleanup blocks, so it gets its own thread while this one keeps the event loop running.
    // The zero-second wait_for only asks whether it is done.
    auto cleanup = std::async(std::launch::async, [this] { bridge->cleanupVirtualDesktopOnExit(); });
    pumpUntil([&] { return cleanup.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
              std::chrono::seconds(30));
    // The bridge was given a raw pointer to the dock, so it has to let go before the dock is
    // destroyed.
    bridge->setDock(nullptr);
    // Work under way (a listing, a detached adb run) holds the bridge; let it finish first.
    std::weak_ptr<UsbBridgeManager> gone = bridge;
    dockBridge.reset();
    bridge.reset();
    pumpUntil([&] { return gone.expired(); }, std::chrono::seconds(30));
    dock.reset();
}

std::filesystem::path XDesktopRig::toolFolder() const {
    return adb.root() / "libexec" / "daverost" / "scrcpy";
}

std::optional<pid_t> XDesktopRig::launchDesktop() {
    auto launch =
        std::async(std::launch::async, [this] { return bridge->launchVirtualDesktop(std::nullopt, false); });
    pumpUntil([&] { return launch.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
              std::chrono::seconds(60));
    // Passes on an exception from the launch, and waits for it if the pump above ran out of time.
    launch.get();
    std::optional<pid_t> pid;
    // The process id may appear only after the launch has returned. The condition stores each
    // answer in `pid`, so after a time-out the result is empty.
    pumpUntil([&] { return (pid = bridge->currentScrcpyPid()).has_value(); }, std::chrono::seconds(15));
    return pid;
}

std::optional<std::uint32_t> XDesktopRig::desktopWindow() {
    const auto pid = bridge->currentScrcpyPid();
    if (!pid) return std::nullopt;
    std::optional<std::uint32_t> window;
    // The window appears some time after its process, so the search is repeated until it prints
    // something.
    pumpUntil(
        [&] {
            const std::string found = run("xdotool search --pid " + std::to_string(*pid) + " 2>/dev/null");
            if (found.empty()) return false;
            // xdotool prints one id per line and stoul stops at the first line break, so the first
            // window found is used.
            window = static_cast<std::uint32_t>(std::stoul(found));
            return true;
        },
        std::chrono::seconds(15));
    return window;
}

// Reads the whole log afresh on each call, so it can be polled. A log that does not exist yet
// gives an empty list.
std::vector<nlohmann::json> XDesktopRig::scrcpyLog() const {
    std::vector<nlohmann::json> entries;
    std::ifstream log(toolFolder() / "scrcpy-log.jsonl");
    for (std::string line; std::getline(log, line);) {
        if (!line.empty()) entries.push_back(nlohmann::json::parse(line));
    }
    return entries;
}

bool XDesktopRig::scrcpyEnded() const {
    for (const auto& entry : scrcpyLog()) {
        if (entry["event"] == "exit") return true;
    }
    return false;
}

std::optional<XWindowInfo> xWindowInfo(std::uint32_t window) {
    const std::string text = run("xwininfo -id " + std::to_string(window) + " 2>/dev/null");
    if (text.empty()) return std::nullopt;
    // atoi skips the blanks after the label, so "Width: 216" gives 216. A label that is not found
    // counts as 0.
    auto number = [&](const std::string& label) {
        const auto at = text.find(label);
        return at == std::string::npos ? 0 : std::atoi(text.c_str() + at + label.size());
    };
    XWindowInfo info;
    info.rect = QRect(number("Absolute upper-left X:"), number("Absolute upper-left Y:"), number("Width:"),
                      number("Height:"));
    info.viewable = text.find("IsViewable") != std::string::npos;
    return info;
}

QWidget* childWithToolTip(QWidget* root, const QString& toolTip) {
    if (!root) return nullptr;
    // findChildren searches all levels below the root. Hidden widgets are passed over, so a match
    // is one that can be clicked.
    for (QWidget* child : root->findChildren<QWidget*>()) {
        if (child->toolTip() == toolTip && child->isVisible()) return child;
    }
    return nullptr;
}

void clickAt(const QPoint& global) {
    // --sync waits until the pointer has arrived; without it the click could land at the old
    // position.
    run("xdotool mousemove --sync " + std::to_string(global.x()) + " " + std::to_string(global.y()) +
        " click 1");
}

std::filesystem::path screenshot(const std::string& name) {
    const auto folder = std::filesystem::path(DAVEROST_BINARY_DIR_PATH) / "artifacts" / "screen";
    std::filesystem::create_directories(folder);
    const auto file = folder / name;
    // Captures the whole root window, so overlapping windows appear as they are on the screen.
    run("import -window root '" + file.string() + "'");
    return file;
}

}  // namespace daverost::testing
