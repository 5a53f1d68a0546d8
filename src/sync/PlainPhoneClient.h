#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/Bytes.h"

namespace daverost::sync {

// Requests to the phone in plain HTTP, used only while no key is stored. The bearer token and
// the data would travel in clear, so they go only to the cable's forwarded port on this
// computer: every other host is refused before a socket is opened.
bool isPlainHttpAllowed(const std::string& host);

// One POST; the reply's status, or nothing (refused host, connect, write or read failure).
std::optional<int> plainPost(const std::string& host, std::int64_t port, const std::string& path,
                             const std::string& token, const std::string& contentType, const Bytes& body,
                             int timeoutSeconds);

// One PUT of a file streamed from disk, cancellable from any thread: cancel() breaks off a
// blocked write or read at once.
class PlainUpload {
  public:
    static constexpr int requestTimeoutSeconds = 300;
    static constexpr int resourceTimeoutSeconds = 600;

    struct Outcome {
        std::optional<int> status;  // the reply's status; nothing when none came
        bool cancelled = false;
        std::string error;  // why no status came; empty otherwise
    };
    using Progress = std::function<void(std::int64_t sent, std::int64_t total)>;
    // Each read or write, and the whole upload up to the reply's status.
    struct Limits {
        std::chrono::milliseconds request{std::chrono::seconds(requestTimeoutSeconds)};
        std::chrono::milliseconds resource{std::chrono::seconds(resourceTimeoutSeconds)};
    };

    PlainUpload(std::string host, std::int64_t port, std::string path, std::string token,
                std::filesystem::path file);
    PlainUpload(std::string host, std::int64_t port, std::string path, std::string token,
                std::filesystem::path file, Limits limits);

    // Blocks until the reply's status, a failure or a cancel. Progress after every block sent.
    Outcome run(const Progress& onProgress);
    void cancel();

  private:
    std::string host_;
    std::int64_t port_;
    std::string path_;
    std::string token_;
    std::filesystem::path file_;
    Limits limits_;
    std::mutex lock_;  // guards fd_ against cancel()
    int fd_ = -1;
    std::atomic<bool> cancelled_{false};
};

}  // namespace daverost::sync
