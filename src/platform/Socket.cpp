/*
 * Blocking socket helpers and a TCP listener that another thread can interrupt. Connecting and
 * listening share one parser for numeric addresses, and sockets they open are closed on exec.
 * Waiting for input goes through a poll on two descriptors, the socket and an eventfd that serves
 * as stop signal; the listener's accept loop relies on it, so stopping never has to close a
 * descriptor in use.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace daverost::platform {

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

namespace {

// Repeats `step` (one read or write of the bytes after `done`, giving its result) until `size`
// bytes are through; false at the end of the stream or on an error other than an interruption.
template <typename Step>
bool transferAll(std::size_t size, Step step) {
    // Short transfers are normal on sockets and pipes, so each step continues at `done`. A size of
    // 0 succeeds without any call.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = step(done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

bool readExactly(int fd, void* buffer, std::size_t size) {
    auto* out = static_cast<std::uint8_t*>(buffer);
    return transferAll(size, [&](std::size_t done) { return ::read(fd, out + done, size - done); });
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* in = static_cast<const std::uint8_t*>(data);
    // Kept across steps, so a descriptor that isn't a socket costs one failed send, not one per
    // chunk.
    bool socket = true;
    return transferAll(size, [&](std::size_t done) {
        if (socket) {
            // MSG_NOSIGNAL turns a closed peer into an EPIPE error; otherwise SIGPIPE would by
            // default end the process.
            const ssize_t n = ::send(fd, in + done, size - done, MSG_NOSIGNAL);
            if (n >= 0 || errno != ENOTSOCK) return n;
            socket = false;  // a pipe or a file: plain writes from here on
        }
        return ::write(fd, in + done, size - done);
    });
}

// Gives what one receive delivers: 0 when the peer has closed its side, negative with errno set on
// failure, which includes an expired receive timeout.
ssize_t receiveSome(int fd, void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, size, 0);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

std::chrono::microseconds receiveTimeout(int fd) {
    timeval value{};
    socklen_t size = sizeof value;
    // Zero stands both for a failed query and for a socket without a timeout.
    if (::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, &size) != 0) return {};
    return std::chrono::seconds(value.tv_sec) + std::chrono::microseconds(value.tv_usec);
}

void setSocketTimeouts(int fd, std::chrono::milliseconds receive, std::chrono::milliseconds send) {
    auto toTimeval = [](std::chrono::milliseconds value) {
        timeval tv{};
        tv.tv_sec = static_cast<time_t>(value.count() / 1000);
        // The remainder becomes microseconds: 1500 ms is 1 s and 500000 us. Zero in both fields
        // means no timeout.
        tv.tv_usec = static_cast<suseconds_t>((value.count() % 1000) * 1000);
        return tv;
    };
    const timeval receiveTime = toTimeval(receive);
    const timeval sendTime = toTimeval(send);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receiveTime, sizeof receiveTime);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTime, sizeof sendTime);
}

namespace {

// Accepts numeric IPv4 or IPv6 text and the word localhost, which becomes the IPv4 loopback; other
// names fail, as nothing is looked up. The family is set only once the text has parsed, and
// `length` must match it for connect and bind.
bool parseAddress(const std::string& host, std::uint16_t port, sockaddr_storage& address, socklen_t& length) {
    std::memset(&address, 0, sizeof address);
    const std::string numeric = host == "localhost" ? "127.0.0.1" : host;
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    if (::inet_pton(AF_INET, numeric.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof(sockaddr_in);
        return true;
    }
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (::inet_pton(AF_INET6, numeric.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

}  // namespace

UniqueFd connectTcp(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout,
                    int* error) {
    auto fail = [&](int code) {
        if (error) *error = code;
        return UniqueFd();
    };
    sockaddr_storage address;
    socklen_t length = 0;
    if (!parseAddress(host, port, address, length)) return fail(EINVAL);
    // Non-blocking only while connecting, so that the poll below can limit the wait; the kernel's
    // own connect timeout may be far longer.
    UniqueFd fd(::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return fail(errno);
    const int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0) {
        if (errno != EINPROGRESS) return fail(errno);
        pollfd waiting{fd.get(), POLLOUT, 0};
        int ready;
        do {
            ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
        } while (ready < 0 && errno == EINTR);
        if (ready == 0) return fail(ETIMEDOUT);
        if (ready < 0) return fail(errno);
        // Writable only means the attempt is over. SO_ERROR tells whether it succeeded or, for
        // example, was refused.
        int socketError = 0;
        socklen_t size = sizeof socketError;
        ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &socketError, &size);
        if (socketError != 0) return fail(socketError);
    }
    // Callers get a blocking socket, on which the receive and send timeouts take effect.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    if (error) *error = 0;
    return fd;
}

// Ends the sending side, then discards input until the peer closes, an error occurs or `drain`
// runs out. Closing with unread input would make TCP send a reset, which can cost the peer data it
// hasn't read yet. The descriptor is closed on return, as `fd` is owned here.
void closeGracefully(UniqueFd fd, std::chrono::milliseconds drain) {
    if (!fd) return;
    ::shutdown(fd.get(), SHUT_WR);
    const auto deadline = std::chrono::steady_clock::now() + drain;
    char sink[4096];
    for (;;) {
        // Worked out anew each round, so a peer that keeps sending can't extend the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd waiting{fd.get(), POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = ::recv(fd.get(), sink, sizeof sink, MSG_DONTWAIT);
        // An interruption or a false wake-up goes back to the poll; end of stream and other errors
        // finish the drain.
        if (n <= 0 && !(n < 0 && (errno == EINTR || errno == EAGAIN))) break;
    }
}

std::string numericHost(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        // An IPv4 peer on an IPv6 socket appears as ::ffff:a.b.c.d; the last four bytes give its
        // plain IPv4 form. Other families leave the text empty.
        if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
            ::inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text);
        } else {
            ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        }
    }
    return text;
}

bool isLoopback(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return true;
        return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

// Non-blocking, so that clearing can read until the counter is empty without hanging.
StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// The eventfd stays readable until cleared, so a signal raised before anyone waits isn't lost, and
// every waiter sees it.
void StopSignal::raise() {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(fd_.get(), &one, sizeof one);
}

void StopSignal::clear() {
    std::uint64_t value;
    while (::read(fd_.get(), &value, sizeof value) > 0) {
    }
}

bool StopSignal::raised() const {
    pollfd waiting{fd_.get(), POLLIN, 0};
    return ::poll(&waiting, 1, 0) > 0;
}

WaitResult waitReadable(int fd, const StopSignal& stop, std::chrono::milliseconds timeout) {
    // Waiting doesn't read the eventfd, so the signal remains raised afterwards. A negative
    // timeout waits without limit.
    pollfd waiting[2] = {{fd, POLLIN, 0}, {stop.fd(), POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(waiting, 2, timeout.count() < 0 ? -1 : static_cast<int>(timeout.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return WaitResult::failed;
        if (ready == 0) return WaitResult::timedOut;
        // Checked first, so a stop wins over input that is ready at the same time. A hang-up or
        // error on `fd` counts as ready; the next read reports it.
        if (waiting[1].revents) return WaitResult::stopped;
        return WaitResult::ready;
    }
}

bool TcpListener::listen(const std::string& address, std::uint16_t port, int backlog, int* error) {
    auto fail = [&] {
        // Saved before the reset, because closing the socket may change errno.
        if (error) *error = errno;
        socket_.reset();
        return false;
    };
    sockaddr_storage bindAddress;
    socklen_t length = 0;
    if (!parseAddress(address, port, bindAddress, length)) {
        errno = EINVAL;
        return fail();
    }
    socket_.reset(::socket(bindAddress.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket_) return fail();
    const int one = 1;
    ::setsockopt(socket_.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Keeps an IPv6 socket off the IPv4 side, so a separate IPv4 listener can use the same port.
    if (bindAddress.ss_family == AF_INET6)
        ::setsockopt(socket_.get(), IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    if (::bind(socket_.get(), reinterpret_cast<sockaddr*>(&bindAddress), length) != 0) return fail();
    if (::listen(socket_.get(), backlog) != 0) return fail();
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    ::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&bound), &boundLength);
    port_ = ntohs(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&bound)->sin_port
                                             : reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
    // A stop left over from earlier use would otherwise end the first accept at once.
    stop_.clear();
    return true;
}

TcpListener::Accepted TcpListener::accept() {
    Accepted result;
    if (!socket_) {
        result.error = EBADF;
        return result;
    }
    for (;;) {
        const WaitResult waited = waitReadable(socket_.get(), stop_);
        // A stop returns without a descriptor and without setting an error, unlike the failures
        // below.
        if (waited == WaitResult::stopped) return result;
        if (waited == WaitResult::failed) {
            result.error = errno;
            return result;
        }
        socklen_t length = sizeof result.peer;
        const int fd =
            ::accept4(socket_.get(), reinterpret_cast<sockaddr*>(&result.peer), &length, SOCK_CLOEXEC);
        if (fd >= 0) {
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            result.fd.reset(fd);
            return result;
        }
        // The connection may vanish between the poll and the accept, or a signal may interrupt;
        // both go back to waiting.
        if (errno == EINTR || errno == EAGAIN) continue;
        result.error = errno;
        return result;
    }
}

// Only raises the signal: the socket stays open and later accepts return at once, until a
// successful listen clears it.
void TcpListener::stop() {
    stop_.raise();
}

}  // namespace daverost::platform
