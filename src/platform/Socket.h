#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Bytes.h"

namespace daverost::platform {

// An owned file descriptor, closed when the owner goes.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

// Reads exactly `size` bytes, retrying on EINTR. False on end of stream, error or time-out.
bool readExactly(int fd, void* buffer, std::size_t size);
// Writes all bytes, retrying on EINTR; sockets are written with MSG_NOSIGNAL so a closed peer
// gives EPIPE instead of a signal. False on any other error.
bool writeAll(int fd, const void* data, std::size_t size);
inline bool writeAll(int fd, const std::string& data) {
    return writeAll(fd, data.data(), data.size());
}
inline bool writeAll(int fd, const Bytes& data) {
    return writeAll(fd, data.data(), data.size());
}
// One recv of at most `size` bytes, retried on EINTR: the count, 0 at the end of the stream, -1 on
// error or time-out.
ssize_t receiveSome(int fd, void* buffer, std::size_t size);

// Send and receive time-outs; zero leaves that direction without one.
void setSocketTimeouts(int fd, std::chrono::milliseconds receive, std::chrono::milliseconds send);
// The receive time-out set on `fd`; zero for none.
std::chrono::microseconds receiveTimeout(int fd);

// Connects to a numeric IPv4/IPv6 address (or "localhost") within `timeout`. On failure gives
// an invalid descriptor and sets `error` (errno value) when given.
UniqueFd connectTcp(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
                    int* error = nullptr);

// Ends a connection without losing a reply already written: shut down writing, read for a
// short while what the peer still sends, then close. Closing with unread input sends a reset.
void closeGracefully(UniqueFd fd, std::chrono::milliseconds drain = std::chrono::milliseconds(200));

// A numeric address and port of a socket address ("" when not IPv4/IPv6).
std::string numericHost(const sockaddr_storage& address);
bool isLoopback(const sockaddr_storage& address);

// A wake-up signal that a blocked poll can watch beside a socket (an eventfd).
class StopSignal {
  public:
    StopSignal();
    void raise();
    void clear();
    bool raised() const;
    int fd() const { return fd_.get(); }

  private:
    UniqueFd fd_;
};

enum class WaitResult { ready, stopped, timedOut, failed };
// Waits until `fd` is readable, `stop` is raised or the time runs out (negative: no limit).
WaitResult waitReadable(int fd, const StopSignal& stop,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));

// A listening TCP socket whose accept can be woken by stop() from another thread.
class TcpListener {
  public:
    struct Accepted {
        UniqueFd fd;  // valid for a connection
        sockaddr_storage peer{};
        int error = 0;  // errno of a failed accept; 0 with no fd means stopped
    };

    TcpListener() = default;
    // Binds a numeric address ("127.0.0.1", "::1", "0.0.0.0") with SO_REUSEADDR and listens.
    // Port 0 picks a free one. False with `error` set on failure.
    bool listen(const std::string& address, std::uint16_t port, int backlog, int* error = nullptr);
    std::uint16_t port() const { return port_; }
    int fd() const { return socket_.get(); }

    Accepted accept();
    void stop();
    bool stopped() const { return stop_.raised(); }

  private:
    UniqueFd socket_;
    StopSignal stop_;
    std::uint16_t port_ = 0;
};

}  // namespace daverost::platform
