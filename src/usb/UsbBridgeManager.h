#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "link/VirtualAppTask.h"
#include "platform/Bytes.h"
#include "platform/Subprocess.h"
#include "usb/UsbTunnelStatus.h"

namespace daverost {

// The one service through which the phone is driven over adb and scrcpy. Every operation that
// runs adb blocks its calling thread until adb is done, so callers run them on the work pool
// (platform::runInBackground), never on the main thread; concurrent calls run concurrent adb
// processes.
class UsbBridgeManager : public std::enable_shared_from_this<UsbBridgeManager> {
public:
    // Where the tools are looked for and how long adb may take; tests point these elsewhere.
    struct Configuration {
        // The folder of the executable: its ../libexec/daverost holds the bundled tools.
        std::filesystem::path executableDirectory = platform::executableDirectory();
        // Tried after the bundle, $ANDROID_HOME/platform-tools and ~/Android/Sdk/platform-tools.
        std::vector<std::filesystem::path> systemAdbPaths = {"/usr/bin/adb",
                                                             "/usr/lib/android-sdk/platform-tools/adb"};
        // Long enough for wait-for-device while adbd restarts, and for connect or pair over Wi-Fi.
        std::chrono::milliseconds adbTimeout = std::chrono::seconds(30);
        std::chrono::milliseconds connectRetryDelay = std::chrono::milliseconds(500);
    };

    struct AdbResult {
        int exitCode = -1;
        std::string output;
        bool operator==(const AdbResult&) const = default;
    };
    struct ScrcpyPaths {
        std::string scrcpy;
        std::string server;
    };
    struct TargetSerial {
        std::optional<std::string> serial;
        std::optional<std::string> error;
    };
    struct Screenshot {
        std::optional<Bytes> data;
        std::string transport;
        std::optional<std::string> error;
    };
    struct PairingResult {
        bool ok = false;
        std::string message;
        bool operator==(const PairingResult&) const = default;
    };

    static constexpr std::int64_t tunnelLocalPort = 48153;
    static constexpr std::int64_t screenTunnelLocalPort = 48156;
    static constexpr std::int64_t phoneScreenPort = 49155;
    static constexpr std::int64_t receiverPort = 48154;
    static constexpr std::int64_t wirelessAdbPort = 5555;
    static constexpr std::int64_t defaultPhoneApiPort = 49152;
    // adb's exit code for a run cut off by the time-out (never a real exit status).
    static constexpr int timedOutExitCode = -2;

    static UsbBridgeManager& shared();
    UsbBridgeManager();
    explicit UsbBridgeManager(Configuration configuration);
    UsbBridgeManager(const UsbBridgeManager&) = delete;
    UsbBridgeManager& operator=(const UsbBridgeManager&) = delete;

    const Configuration& configuration() const { return configuration_; }

    // Tool lookup, repeated by every operation (never the current working folder).
    std::optional<std::string> findAdbPath() const;
    std::optional<ScrcpyPaths> findScrcpyPaths() const;

    // One adb run: exit status and its output and error output together, trimmed. -1 with the
    // system's description when adb can't be started; timedOutExitCode when it didn't answer.
    AdbResult runAdb(const std::string& adbPath, const std::vector<std::string>& args) const;

    // Target device: a phone on the cable first, else a wireless one, else adb connect to the
    // phone's address on port 5555. Starts the one-time preparation of a newly seen serial.
    TargetSerial resolveTargetSerial(const std::string& adbPath, const std::optional<std::string>& deviceIp);

    // Port tunnel over the cable, its removal, and wireless adb's return to USB mode at exit.
    UsbTunnelStatus setupForward(std::int64_t remotePort);
    void removeForward();
    void shutdownWirelessAdb();

    // Wireless pairing by address and six-digit code.
    PairingResult pairWirelessAdb(const std::string& hostPort, const std::string& pairingCode);

    // Phone actions.
    Screenshot capturePhoneScreenshot(const std::optional<std::string>& deviceIp);
    bool openUrlOnPhone(const std::string& url);
    bool launchPhoneCamera();
    bool dialPhoneNumber(const std::string& number);
    static std::optional<std::string> sanitizeDialNumber(const std::string& text);
    // The link test of openUrlOnPhone: lower-case http or https and a well-formed URL.
    static bool isOpenableWebUrl(const std::string& trimmedUrl);

    // Guards every field below. Held only to read, copy or update them, never across an adb
    // run, a process wait or a sleep.
    std::mutex scrcpyLock;
    std::shared_ptr<platform::Subprocess> scrcpyProcess;         // the virtual desktop's scrcpy
    std::optional<std::int64_t> virtualDisplayId;
    std::optional<std::string> virtualDisplaySerial;
    std::int64_t virtualDisplayPixelWidth = 2560;
    std::int64_t lastAppliedVirtualDpi = 320;
    std::map<std::string, std::shared_ptr<platform::Subprocess>> singleAppProcesses;  // by package
    // The long-lived window shell; its standard input pipe is the window commands' input.
    std::shared_ptr<platform::Subprocess> resizeShellProcess;
    std::vector<VirtualAppTask> cachedInstalledApps;
    std::set<std::string> configuredPermissionsSerials;  // only added to
    std::set<std::string> configuredCompatPackages;      // only added to

private:
    void startPhonePreparation(const std::string& adbPath, const std::string& serial);
    // The wireless target of the link, camera and call actions: the saved phone address.
    std::optional<std::string> resolveSavedTarget(std::string* adbPath);

    Configuration configuration_;
};

}  // namespace daverost
