#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace daverost::testing {

// A helper program a test starts (the fake phone, a WebDAV server…): its standard output is
// readable line by line, and it is stopped by its process id when the test ends. It is killed
// when the thread that started it ends, so start it from the test's own thread.
class ChildProcess {
  public:
    ChildProcess(const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The next line of standard output, or nothing on end of output or time-out.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Sends SIGTERM, waits a while, then SIGKILL; returns the exit status (-1 when signalled).
    int stop();

  private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string buffer_;
    bool exited_ = false;
    int status_ = -1;
};

// The fake phone's command line: /usr/bin/python3 -m fakephone with the source path set.
std::vector<std::string> fakePhoneCommand(const std::vector<std::string>& arguments);
std::map<std::string, std::string> fakePhoneEnvironment();

}  // namespace daverost::testing
