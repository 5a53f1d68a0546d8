/*
 * Runs a program with its standard output on a pipe and hands that output back line by line. The
 * constructor forks and keeps the pid and the pipe's read end; readLine fills a buffer from the
 * pipe and cuts lines off its front; stop signals the child's process group and reaps the child,
 * which the destructor does before closing the pipe. The last two functions build the command and
 * environment that start the fakephone Python module.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include "support/TemporaryHome.h"

extern char** environ;

namespace daverost::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> environmentStrings;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto name = text.substr(0, text.find('='));
        // Inherited entries that the caller overrides are left out, so no name stands twice in the
        // child's environment.
        if (!environment.count(name)) environmentStrings.push_back(text);
    }
    for (const auto& [name, value] : environment) environmentStrings.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    // Both pointer arrays are built before the fork because allocating in the child is not
    // async-signal-safe. They borrow the strings' storage, so the strings must not change until
    // the fork.
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (const auto& entry : environmentStrings) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    // fork rather than posix_spawn: the child must die with the test process (PR_SET_PDEATHSIG),
    // or a crashed test leaves it holding CTest's output pipe and the run never ends. Only
    // async-signal-safe calls between fork and exec.
    pid_ = ::fork();
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::setpgid(0, 0);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // errno is taken before close can overwrite it. The parent must drop its write end, or
    // readLine would never see the end of output.
    const int failed = pid_ < 0 ? errno : 0;
    ::close(pipeFds[1]);
    output_ = pipeFds[0];
    // Only a failed fork throws. A program that cannot be executed shows up as exit status 127.
    if (failed != 0) {
        ::close(output_);
        throw std::runtime_error("could not start " + arguments.front());
    }
}

ChildProcess::~ChildProcess() {
    stop();
    if (output_ >= 0) ::close(output_);
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // One read can bring several lines, so the buffer is served before waiting: "a\nb\nc"
        // gives "a", then "b" without a poll, and "c" stays until its newline comes.
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Worked out anew each round, so partial lines and interrupted polls do not stretch the
        // time-out.
        if (left.count() <= 0) return std::nullopt;
        pollfd waiting{output_, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[4096];
        const ssize_t n = ::read(output_, chunk, sizeof chunk);
        if (n <= 0) return std::nullopt;
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

int ChildProcess::stop() {
    if (pid_ <= 0) return -1;
    // The child is reaped once; later calls return the kept status and signal nothing, as the pid
    // may by then belong to another process.
    if (!exited_) {
        ::kill(-pid_, SIGTERM);  // its own process group: whatever it started goes too
        // 100 checks 20 ms apart give SIGTERM about two seconds to work.
        for (int i = 0; i < 100 && !exited_; ++i) {
            if (::waitpid(pid_, &status_, WNOHANG) == pid_)
                exited_ = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!exited_) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, &status_, 0);
            exited_ = true;
        }
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

std::vector<std::string> fakePhoneCommand(const std::vector<std::string>& arguments) {
    // -u stops Python from holding back output written to a pipe, which would keep readLine
    // waiting.
    std::vector<std::string> command{"/usr/bin/python3", "-u", "-m", "fakephone"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

std::map<std::string, std::string> fakePhoneEnvironment() {
    return {{"PYTHONPATH", (sourceDirectory() / "tests" / "phone").string()},
            {"PYTHONDONTWRITEBYTECODE", "1"}};
}

}  // namespace daverost::testing
