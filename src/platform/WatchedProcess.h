#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"
#include "platform/Subprocess.h"

namespace daverost::platform {

// A long-lived child (a window tool) watched by a thread of its own: each chunk it writes to
// its output or error output goes to the output handler, and once it has ended, for whatever
// reason, the termination handler runs once on that thread. Safe to use from several threads.
class WatchedProcess {
  public:
    using OutputHandler = std::function<void(std::string_view chunk)>;
    using TerminationHandler = std::function<void(int exitStatus)>;

    // Standard output and error output are pipes read by the watcher; standard input is the
    // null device. The system's description of the failure when it can't be started.
    static Result<std::shared_ptr<WatchedProcess>> start(
        const std::filesystem::path& executable, const std::vector<std::string>& arguments,
        const std::map<std::string, std::string>& environment, OutputHandler onOutput,
        TerminationHandler onTermination);
    // A child that still runs when the last reference goes is terminated.
    ~WatchedProcess();
    WatchedProcess(const WatchedProcess&) = delete;
    WatchedProcess& operator=(const WatchedProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool isRunning() const;
    // Asks the child (and its process group) to end.
    void terminate();
    // Drops the handlers: nothing more is delivered. The watcher still reaps the child.
    void removeHandlers();
    // Waits until the termination handler has run (or there was none to run).
    bool waitUntilFinished(std::chrono::milliseconds timeout) const;

    struct State;

  private:
    explicit WatchedProcess(std::shared_ptr<State> state, pid_t pid) : state_(std::move(state)), pid_(pid) {}
    std::shared_ptr<State> state_;
    pid_t pid_;
};

}  // namespace daverost::platform
