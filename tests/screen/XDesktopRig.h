#pragma once

#include <QRect>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../usb/FakeAdb.h"
#include "FakeDockParts.h"
#include "screen/DesktopNavBarController.h"
#include "screen/UsbDockBridge.h"
#include "support/ChildProcess.h"
#include "support/XDesktop.h"

namespace daverost::testing {

// The fake adb with the fake scrcpy bundled, the real bridge over them and the real dock on top:
// what the application puts together, with a test host in place of the application state.
class XDesktopRig {
  public:
    XDesktopRig();
    ~XDesktopRig();

    // Launches the virtual desktop (the fake scrcpy opens its window); its pid.
    std::optional<pid_t> launchDesktop();
    // The followed scrcpy window's client rectangle, as the X server has it.
    std::optional<std::uint32_t> desktopWindow();
    std::vector<nlohmann::json> scrcpyLog() const;
    bool scrcpyEnded() const;

    FakeAdb adb;
    FakeHost host;
    std::shared_ptr<UsbBridgeManager> bridge;
    std::shared_ptr<UsbDockBridge> dockBridge;
    std::unique_ptr<DesktopNavBarController> dock;
    std::filesystem::path toolFolder() const;
};

// A window's rectangle in root coordinates and whether it is viewable, through xwininfo.
struct XWindowInfo {
    QRect rect;
    bool viewable = false;
};
std::optional<XWindowInfo> xWindowInfo(std::uint32_t window);
// The visible child widget of `root` with this tooltip.
QWidget* childWithToolTip(QWidget* root, const QString& toolTip);
// Moves the pointer there and clicks the left button.
void clickAt(const QPoint& global);
// The root window saved under <build>/artifacts/screen/.
std::filesystem::path screenshot(const std::string& name);

}  // namespace daverost::testing
