#include "usb/UsbBridgeManager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/Folders.h"
#include "usb/AdbOutput.h"

namespace daverost {

namespace {

bool isExecutableFile(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

bool pathExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

}  // namespace

UsbBridgeManager& UsbBridgeManager::shared() {
    // Kept for the life of the process: detached preparation work may still hold it at exit.
    static auto* instance = new std::shared_ptr<UsbBridgeManager>(std::make_shared<UsbBridgeManager>());
    return **instance;
}

UsbBridgeManager::UsbBridgeManager() : UsbBridgeManager(Configuration{}) {}

UsbBridgeManager::UsbBridgeManager(Configuration configuration) : configuration_(std::move(configuration)) {}

std::optional<std::string> UsbBridgeManager::findAdbPath() const {
    std::vector<std::filesystem::path> candidates;
    if (!configuration_.executableDirectory.empty()) {
        const auto bundle = configuration_.executableDirectory / ".." / "libexec" / "daverost";
        candidates.push_back(bundle / "scrcpy" / "adb");
        candidates.push_back(bundle / "adb");
    }
    // Only absolute folders: a relative one would be looked up in the current working folder.
    if (const char* sdk = std::getenv("ANDROID_HOME"); sdk && *sdk == '/')
        candidates.push_back(std::filesystem::path(sdk) / "platform-tools" / "adb");
    if (const auto home = platform::homeDirectory(); home.is_absolute())
        candidates.push_back(home / "Android" / "Sdk" / "platform-tools" / "adb");
    candidates.insert(candidates.end(), configuration_.systemAdbPaths.begin(),
                      configuration_.systemAdbPaths.end());
    for (const auto& candidate : candidates) {
        if (candidate.is_absolute() && isExecutableFile(candidate))
            return candidate.lexically_normal().string();
    }
    return std::nullopt;
}

std::optional<UsbBridgeManager::ScrcpyPaths> UsbBridgeManager::findScrcpyPaths() const {
    if (configuration_.executableDirectory.empty()) return std::nullopt;
    const auto folder =
        (configuration_.executableDirectory / ".." / "libexec" / "daverost" / "scrcpy").lexically_normal();
    if (!folder.is_absolute()) return std::nullopt;
    const auto scrcpy = folder / "scrcpy";
    const auto server = folder / "scrcpy-server";
    if (isExecutableFile(scrcpy) && pathExists(server)) return ScrcpyPaths{scrcpy.string(), server.string()};
    return std::nullopt;
}

UsbBridgeManager::AdbResult UsbBridgeManager::runAdb(const std::string& adbPath,
                                                     const std::vector<std::string>& args) const {
    platform::ProcessOptions options;
    options.input = platform::ProcessOptions::Input::inherit;
    options.error = platform::ProcessOptions::Error::toOutput;
    const auto result = platform::runProcess(adbPath, args, configuration_.adbTimeout, options);
    if (!result.launched) return {-1, result.launchError.empty() ? "adb: launch failed" : result.launchError};
    if (result.timedOut) {
        const auto seconds = std::max<long long>(
            1, std::chrono::ceil<std::chrono::seconds>(configuration_.adbTimeout).count());
        return {timedOutExitCode, "adb nie odpowiedział w ciągu " + std::to_string(seconds) + " s"};
    }
    return {result.exitCode, adb::decodeOutput(result.output)};
}

}  // namespace daverost
