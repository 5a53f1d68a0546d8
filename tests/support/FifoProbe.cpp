#include "support/FifoProbe.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace daverost::testing {

FifoProbe::FifoProbe(std::filesystem::path path) : path_(std::move(path)) {
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path_.string());
    watcher_ = std::thread([this] {
        while (!stop_) {
            // A writer's non-blocking open succeeds only while a reader has the pipe open or
            // waits in its open; closing at once gives that reader the end of the file.
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                opened_ = true;
                ::close(fd);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}

FifoProbe::~FifoProbe() {
    stop_ = true;
    watcher_.join();
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

}  // namespace daverost::testing
