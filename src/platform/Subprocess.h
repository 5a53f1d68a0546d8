#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Bytes.h"
#include "platform/Socket.h"

namespace daverost::platform {

// How a child's standard streams are connected.
struct ProcessOptions {
    enum class Input { inherit, null, pipe };
    enum class Output { inherit, null, pipe };
    enum class Error { inherit, null, pipe, toOutput };
    Input input = Input::inherit;
    Output output = Output::pipe;
    Error error = Error::toOutput;
    // Entries added to (or replacing those of) the parent's environment.
    std::map<std::string, std::string> environment;
};

// A child process started from an executable path and an argument list, never through a shell.
// It leads a process group of its own, so ending it also ends whatever it started. Descriptors
// of the parent other than the three standard streams are not passed on.
class Subprocess {
  public:
    // Nothing, with the system's description of the failure in `error`, when it can't be started.
    static std::unique_ptr<Subprocess> spawn(const std::filesystem::path& executable,
                                             const std::vector<std::string>& arguments,
                                             const ProcessOptions& options, std::string* error = nullptr);
    // Ends a child that still runs (terminate, then kill) and reaps it.
    ~Subprocess();
    Subprocess(const Subprocess&) = delete;
    Subprocess& operator=(const Subprocess&) = delete;

    pid_t pid() const { return pid_; }
    bool isRunning();
    // Signals the whole process group.
    void terminate();
    void kill();
    // The exit status once it has ended (128 + signal number when a signal ended it), or nothing
    // when it is still running after `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    int waitForever();
    // Terminates the group, waits up to `grace`, then kills it; returns the exit status.
    int terminateAndWait(std::chrono::milliseconds grace = std::chrono::milliseconds(1000));

    // Pipe ends (invalid unless the stream was asked for as a pipe).
    int inputFd() const { return input_.get(); }
    int outputFd() const { return output_.get(); }
    int errorFd() const { return error_.get(); }
    bool writeInput(std::string_view text);
    void closeInput() { input_.reset(); }
    void closeOutput() { output_.reset(); }

  private:
    Subprocess() = default;
    bool hasExited(bool block);
    bool waitForExit(std::chrono::milliseconds timeout);
    void reap();

    pid_t pid_ = -1;
    std::optional<int> status_;
    UniqueFd input_, output_, error_;
};

// The outcome of a run to completion.
struct ProcessResult {
    bool launched = false;
    std::string launchError;  // the system's description when not launched
    bool timedOut = false;    // ended by the time-out
    int exitCode = -1;        // exit status; 128 + signal number when a signal ended it
    Bytes output;             // standard output (with standard error when merged)
};

// Runs a child to its end, reading its output while it runs so a large output never stalls it.
// When `timeout` passes first, the child's process group is terminated (then killed) and the
// result says so. Output left in the pipe by a grandchild that outlives the child is read only
// briefly after the child has ended.
ProcessResult runProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                         std::chrono::milliseconds timeout, ProcessOptions options = {});

// The folder of the running executable (from /proc/self/exe).
std::filesystem::path executableDirectory();

}  // namespace daverost::platform
