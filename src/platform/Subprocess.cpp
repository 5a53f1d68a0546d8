/*
 * Starts child processes with posix_spawn, then reads, signals and reaps them. spawn() wires the
 * pipes and makes the child lead its own process group; from then on pid_ and status_ hold the
 * state. hasExited() only looks and leaves a zombie, while reap() stores the status and gives the
 * pid back to the system, after which nothing may be signalled. terminateAndWait() therefore reaps
 * last. runProcess() builds on these: it polls the output pipe until its end, a short drain after
 * the exit or the deadline, then collects the status or ends the group.
 */
#include "platform/Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace daverost::platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

bool makePipe(UniqueFd& readEnd, UniqueFd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return true;
}

// Parent entries whose name is also in `extra` are dropped first, so the child sees one value per
// overridden name: with PATH in `extra`, the parent's "PATH=/bin" is left out.
std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text = *entry;
        const auto name = std::string(text.substr(0, text.find('=')));
        if (!extra.count(name)) result.emplace_back(text);
    }
    for (const auto& [name, value] : extra) result.push_back(name + "=" + value);
    return result;
}

// Follows the shell's convention: exit(3) gives 3, a child ended by SIGKILL (9) gives 137.
int statusFromWait(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

// Never negative, since poll would take that as no limit, and capped at 1 << 30 ms (about 12 days)
// to fit an int. Fractions are cut off, so 0.4 ms left already counts as 0.
int millisecondsUntil(Clock::time_point when) {
    const auto left = std::chrono::duration_cast<milliseconds>(when - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

}  // namespace

std::unique_ptr<Subprocess> Subprocess::spawn(const std::filesystem::path& executable,
                                              const std::vector<std::string>& arguments,
                                              const ProcessOptions& options, std::string* error) {
    std::unique_ptr<Subprocess> child(new Subprocess());
    UniqueFd inputRead, inputWrite, outputRead, outputWrite, errorRead, errorWrite;
    auto fail = [&](int code) -> std::unique_ptr<Subprocess> {
        if (error) *error = std::strerror(code);
        return nullptr;
    };
    // A failure here returns before the spawn attributes exist, and pipes already made are closed
    // by their UniqueFd.
    if (options.input == ProcessOptions::Input::pipe && !makePipe(inputRead, inputWrite)) return fail(errno);
    if (options.output == ProcessOptions::Output::pipe && !makePipe(outputRead, outputWrite))
        return fail(errno);
    if (options.error == ProcessOptions::Error::pipe && !makePipe(errorRead, errorWrite)) return fail(errno);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    switch (options.input) {
        case ProcessOptions::Input::inherit:
            break;
        case ProcessOptions::Input::null:
            posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
            break;
        case ProcessOptions::Input::pipe:
            // The pipe ends are close-on-exec, but the copy that dup2 makes on the standard
            // descriptor is not, so only that copy survives into the new program.
            posix_spawn_file_actions_adddup2(&actions, inputRead.get(), STDIN_FILENO);
            break;
    }
    switch (options.output) {
        case ProcessOptions::Output::inherit:
            break;
        case ProcessOptions::Output::null:
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            break;
        case ProcessOptions::Output::pipe:
            posix_spawn_file_actions_adddup2(&actions, outputWrite.get(), STDOUT_FILENO);
            break;
    }
    switch (options.error) {
        case ProcessOptions::Error::inherit:
            break;
        case ProcessOptions::Error::null:
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
            break;
        case ProcessOptions::Error::pipe:
            posix_spawn_file_actions_adddup2(&actions, errorWrite.get(), STDERR_FILENO);
            break;
        case ProcessOptions::Error::toOutput:
            // File actions run in the order added, so standard output already points to its final
            // target when it is copied here.
            posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
            break;
    }
    // Descriptors the application holds (sockets, other children's pipes) stay with it; a pipe
    // leaked into another child would keep that child's reader from ever seeing the end.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, empty;
    sigemptyset(&empty);
    sigemptyset(&defaults);
    // Ignored signals and the signal mask survive an exec. Without this reset a child of a parent
    // that ignores SIGPIPE or blocks SIGTERM would do the same.
    for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty);
    // Group 0 means a new group whose id is the child's pid, which is what lets terminate() and
    // kill() signal -pid_.
    posix_spawnattr_setpgroup(&attributes, 0);
    // Attributes take effect only when their flag is set here.
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argumentStrings;
    argumentStrings.push_back(executable.string());
    argumentStrings.insert(argumentStrings.end(), arguments.begin(), arguments.end());
    const auto environmentStrings = mergedEnvironment(options.environment);
    std::vector<char*> argv, envp;
    // The pointers refer into argumentStrings and environmentStrings, so both must be complete
    // before this and stay unchanged until posix_spawn returns.
    for (const auto& argument : argumentStrings) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (const auto& entry : environmentStrings) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    const int failed =
        ::posix_spawn(&child->pid_, executable.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself rather than setting errno. The pid is
    // unspecified after a failure, so it is reset before the destructor could signal it.
    if (failed != 0) {
        child->pid_ = -1;
        return fail(failed);
    }
    // Only the parent's ends are kept. The child's ends close when this function returns; a write
    // end left open here would keep the output from ever reaching its end.
    child->input_ = std::move(inputWrite);
    child->output_ = std::move(outputRead);
    child->error_ = std::move(errorRead);
    return child;
}

Subprocess::~Subprocess() {
    if (pid_ > 0 && !status_) terminateAndWait(milliseconds(500));
}

bool Subprocess::hasExited(bool block) {
    if (status_) return true;
    if (pid_ <= 0) return true;
    for (;;) {
        siginfo_t info{};
        // WNOWAIT leaves the child a zombie, so its process group id can't be reused while the
        // group is still being signalled.
        const int done =
            ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
        // With WNOHANG and a child still running, waitid also returns 0 but leaves si_pid at the
        // zero set above, so only a matching pid means an exit.
        if (done == 0) return info.si_pid == pid_;
        if (errno == EINTR) continue;
        return true;  // ECHILD: nothing left to wait for
    }
}

// Blocks until the child ends unless it already has. status_ is set on every path past the first
// check, to -1 when waitpid fails, so a second call does nothing.
void Subprocess::reap() {
    if (status_ || pid_ <= 0) return;
    for (;;) {
        int raw = 0;
        const pid_t done = ::waitpid(pid_, &raw, 0);
        if (done < 0 && errno == EINTR) continue;
        status_ = done == pid_ ? statusFromWait(raw) : -1;
        return;
    }
}

// Also reaps an ended child; once this has returned false, terminate() and kill() send nothing.
bool Subprocess::isRunning() {
    if (!hasExited(false)) return true;
    reap();
    return false;
}

// Does nothing after reaping, when the pid and group id may already belong to another process.
void Subprocess::terminate() {
    if (pid_ <= 0 || status_) return;
    ::kill(-pid_, SIGTERM);
    ::kill(pid_, SIGTERM);
}

void Subprocess::kill() {
    if (pid_ <= 0 || status_) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
}

// Polls without reaping, so the caller may still signal the group afterwards. The exit is checked
// before the deadline, so a zero time-out still notices a child that has ended.
bool Subprocess::waitForExit(milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    auto pause = milliseconds(1);
    while (!hasExited(false)) {
        if (Clock::now() >= deadline) return false;
        // Pauses grow 1, 2, 4, 8, 16, then 20 ms, cut to the time left. The extra millisecond
        // makes up for the truncation, which would otherwise cause a busy loop just before the
        // deadline.
        std::this_thread::sleep_for(std::min(pause, milliseconds(millisecondsUntil(deadline) + 1)));
        pause = std::min(pause * 2, milliseconds(20));
    }
    return true;
}

std::optional<int> Subprocess::wait(milliseconds timeout) {
    if (!waitForExit(timeout)) return std::nullopt;
    reap();
    return status_;
}

int Subprocess::waitForever() {
    reap();
    return status_.value_or(-1);
}

int Subprocess::terminateAndWait(milliseconds grace) {
    if (pid_ <= 0) return -1;
    if (status_) return *status_;
    terminate();
    // The result doesn't matter: the kill below follows either way, to reach group members that
    // outlast SIGTERM.
    waitForExit(grace);
    // The leader is at worst a zombie here, so the group id is still ours: whatever it started
    // goes with it.
    kill();
    reap();
    return status_.value_or(-1);
}

// False when input was not piped or is already closed. May block while the pipe is full and the
// child isn't reading.
bool Subprocess::writeInput(std::string_view text) {
    return input_ && writeAll(input_.get(), text.data(), text.size());
}

ProcessResult runProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                         milliseconds timeout, ProcessOptions options) {
    ProcessResult result;
    if (options.output != ProcessOptions::Output::pipe) options.output = ProcessOptions::Output::pipe;
    // Only the output pipe is read below; a separate error pipe would fill up and stall the child,
    // so its text is merged into the output.
    if (options.error == ProcessOptions::Error::pipe) options.error = ProcessOptions::Error::toOutput;
    auto child = Subprocess::spawn(executable, arguments, options, &result.launchError);
    if (!child) return result;
    result.launched = true;
    // A child with piped input sees its end at once instead of waiting for data that never comes.
    child->closeInput();

    const auto deadline = Clock::now() + timeout;
    // After the child has ended, a grandchild may still hold the pipe open; read on only briefly.
    const milliseconds drainAfterExit(250);
    std::optional<Clock::time_point> drainUntil;
    const int fd = child->outputFd();
    bool open = true;
    while (open) {
        // Set once, on the first pass that finds the child ended; from then on the shorter drain
        // limit applies beside the deadline.
        if (!drainUntil && !child->isRunning()) drainUntil = Clock::now() + drainAfterExit;
        int wait = millisecondsUntil(deadline);
        if (wait == 0) {
            result.timedOut = true;
            break;
        }
        if (drainUntil) {
            wait = std::min(wait, millisecondsUntil(*drainUntil));
            if (wait == 0) break;
        } else {
            wait = std::min(wait, 100);  // notices an exit without an end of output
        }
        pollfd readable{fd, POLLIN, 0};
        const int ready = ::poll(&readable, 1, wait);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        std::uint8_t chunk[65536];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            open = false;
            break;
        }
        result.output.insert(result.output.end(), chunk, chunk + n);
        // Each chunk renews the 250 ms, so what ends the drain is a silence of that length, or the
        // overall deadline.
        if (drainUntil) drainUntil = Clock::now() + drainAfterExit;
    }
    child->closeOutput();
    // The output can end before the child does, for instance when it closes its standard output
    // and works on, so the exit gets whatever time is left.
    if (!result.timedOut) {
        const auto left = milliseconds(millisecondsUntil(deadline));
        if (const auto status = child->wait(left)) {
            result.exitCode = *status;
            return result;
        }
        result.timedOut = true;
    }
    result.exitCode = child->terminateAndWait();
    return result;
}

// Gives an empty path when the link can't be read.
std::filesystem::path executableDirectory() {
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return self.parent_path();
}

}  // namespace daverost::platform
