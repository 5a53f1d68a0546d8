/*
 * Looks for adb and scrcpy in an ordered list of places and runs adb as a child process with a
 * time limit. The search and the list shown to the user come from the same adbPlaces, so they
 * can't drift apart. Launch failures and time-outs come back as negative exit codes with a message
 * in place of adb's output.
 */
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

// The file type is checked because a folder can pass the execute test as well; stat follows links,
// so a link to an executable counts.
bool isExecutableFile(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// With the error code a failed lookup, such as a folder that can't be read, counts as absent
// instead of throwing.
bool pathExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

}  // namespace

std::vector<AdbRunner::AdbPlace> AdbRunner::adbPlaces() const {
    std::vector<AdbPlace> places;
    const auto at = [&](const std::filesystem::path& file) { places.push_back({file, file.string()}); };
    if (!settings_.executableDirectory.empty()) {
        // The ".." is resolved in the text alone: /opt/x/bin leads to /opt/x/libexec/daverost.
        const auto bundle =
            (settings_.executableDirectory / ".." / "libexec" / "daverost").lexically_normal();
        at(bundle / "scrcpy" / "adb");
        at(bundle / "adb");
    }
    // Only absolute folders: a relative one would be looked up in the current working folder.
    if (const char* sdk = std::getenv("ANDROID_HOME"); sdk && *sdk == '/')
        at(std::filesystem::path(sdk) / "platform-tools" / "adb");
    else
        places.push_back({{}, "$ANDROID_HOME/platform-tools/adb"});
    if (const auto home = platform::homeDirectory(); home.is_absolute())
        places.push_back(
            {home / "Android" / "Sdk" / "platform-tools" / "adb", "~/Android/Sdk/platform-tools/adb"});
    for (const auto& path : settings_.systemAdbPaths) at(path);
    return places;
}

std::vector<std::string> AdbRunner::adbSearchOrder() const {
    std::vector<std::string> shown;
    for (const auto& place : adbPlaces()) shown.push_back(place.shown);
    return shown;
}

std::optional<std::string> AdbRunner::findAdbPath() const {
    for (const auto& place : adbPlaces()) {
        // The test for an absolute path also skips the empty place left when ANDROID_HOME is unset
        // or relative.
        if (place.file.is_absolute() && isExecutableFile(place.file))
            return place.file.lexically_normal().string();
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
    // Both files are needed, as a pair from the same folder; the server only has to exist, not be
    // executable here.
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
        // Rounded up and at least 1, so 1500 ms is reported as 2 s and a very short limit never as
        // 0 s.
        const auto seconds =
            std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(settings_.adbTimeout).count());
        return {timedOutExitCode, "adb nie odpowiedział w ciągu " + std::to_string(seconds) + " s"};
    }
    return {result.exitCode, adb::decodeOutput(result.output)};
}

void AdbRunner::shell(const std::string& adbPath, const std::string& serial, const std::string& line) const {
    // The line is a single argument that the phone's shell interprets, so other text put into it
    // must be quoted or checked first. The result is dropped: callers don't learn of a failure.
    run(adbPath, {"-s", serial, "shell", line});
}

}  // namespace daverost
