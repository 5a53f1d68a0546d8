#include "usb/AdbRunner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/Folders.h"
#include "platform/Subprocess.h"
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

std::optional<std::string> AdbRunner::findAdbPath() const {
    std::vector<std::filesystem::path> candidates;
    if (!settings_.executableDirectory.empty()) {
        const auto bundle = settings_.executableDirectory / ".." / "libexec" / "daverost";
        candidates.push_back(bundle / "scrcpy" / "adb");
        candidates.push_back(bundle / "adb");
    }
    // Only absolute folders: a relative one would be looked up in the current working folder.
    if (const char* sdk = std::getenv("ANDROID_HOME"); sdk && *sdk == '/')
        candidates.push_back(std::filesystem::path(sdk) / "platform-tools" / "adb");
    if (const auto home = platform::homeDirectory(); home.is_absolute())
        candidates.push_back(home / "Android" / "Sdk" / "platform-tools" / "adb");
    candidates.insert(candidates.end(), settings_.systemAdbPaths.begin(), settings_.systemAdbPaths.end());
    for (const auto& candidate : candidates) {
        if (candidate.is_absolute() && isExecutableFile(candidate))
            return candidate.lexically_normal().string();
    }
    return std::nullopt;
}

std::optional<AdbRunner::ScrcpyPaths> AdbRunner::findScrcpyPaths() const {
    if (settings_.executableDirectory.empty()) return std::nullopt;
    const auto folder =
        (settings_.executableDirectory / ".." / "libexec" / "daverost" / "scrcpy").lexically_normal();
    if (!folder.is_absolute()) return std::nullopt;
    const auto scrcpy = folder / "scrcpy";
    const auto server = folder / "scrcpy-server";
    if (isExecutableFile(scrcpy) && pathExists(server)) return ScrcpyPaths{scrcpy.string(), server.string()};
    return std::nullopt;
}

AdbRunner::Result AdbRunner::run(const std::string& adbPath, const std::vector<std::string>& args) const {
    platform::ProcessOptions options;
    options.input = platform::ProcessOptions::Input::inherit;
    options.error = platform::ProcessOptions::Error::toOutput;
    const auto result = platform::runProcess(adbPath, args, settings_.adbTimeout, options);
    if (!result.launched) return {-1, result.launchError.empty() ? "adb: launch failed" : result.launchError};
    if (result.timedOut) {
        const auto seconds =
            std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(settings_.adbTimeout).count());
        return {timedOutExitCode, "adb nie odpowiedział w ciągu " + std::to_string(seconds) + " s"};
    }
    return {result.exitCode, adb::decodeOutput(result.output)};
}

void AdbRunner::shell(const std::string& adbPath, const std::string& serial, const std::string& line) const {
    run(adbPath, {"-s", serial, "shell", line});
}

}  // namespace daverost
