#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace daverost {

// Finds the bundled or installed adb and scrcpy and runs adb, bounded by a time-out. Holds no
// state between runs, so concurrent runs are concurrent adb processes.
class AdbRunner {
  public:
    struct Settings {
        std::filesystem::path executableDirectory;  // its ../libexec/daverost holds the bundled tools
        std::vector<std::filesystem::path> systemAdbPaths;
        std::chrono::milliseconds adbTimeout = std::chrono::seconds(30);
    };
    struct Result {
        int exitCode = -1;
        std::string output;
        bool operator==(const Result&) const = default;
    };
    struct ScrcpyPaths {
        std::string scrcpy;
        std::string server;
    };
    // adb's exit code for a run cut off by the time-out (never a real exit status).
    static constexpr int timedOutExitCode = -2;

    explicit AdbRunner(Settings settings) : settings_(std::move(settings)) {}

    // Looked up again on every call (never in the current working folder).
    std::optional<std::string> findAdbPath() const;
    // The places findAdbPath tries, in its order, as a user would write them.
    std::vector<std::string> adbSearchOrder() const;
    std::optional<ScrcpyPaths> findScrcpyPaths() const;

    // Exit status and output with error output, trimmed; -1 with the system's description when
    // adb can't be started; timedOutExitCode when it didn't answer in time.
    Result run(const std::string& adbPath, const std::vector<std::string>& args) const;
    void shell(const std::string& adbPath, const std::string& serial, const std::string& line) const;

    std::chrono::milliseconds timeout() const { return settings_.adbTimeout; }

  private:
    struct AdbPlace {
        std::filesystem::path file;  // empty where the place is not set here
        std::string shown;
    };
    std::vector<AdbPlace> adbPlaces() const;

    Settings settings_;
};

}  // namespace daverost
