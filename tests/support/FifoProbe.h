#pragma once

#include <atomic>
#include <filesystem>
#include <thread>

namespace daverost::testing {

// A named pipe no one writes to: a program that opens it to read waits for ever. The probe
// notices any reader, lets it go on at once with an empty pipe, so that a test never hangs,
// and remembers that it came.
class FifoProbe {
  public:
    explicit FifoProbe(std::filesystem::path path);
    ~FifoProbe();
    FifoProbe(const FifoProbe&) = delete;
    FifoProbe& operator=(const FifoProbe&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Whether anything has opened the pipe to read since the probe began.
    bool opened() const { return opened_; }

  private:
    std::filesystem::path path_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> opened_{false};
    std::thread watcher_;
};

}  // namespace daverost::testing
