#include "drive/SocketSplice.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace daverost {

namespace {

constexpr std::size_t pipeSize = 1u << 20;

// The socket's receive time-out for poll, -1 for none.
int receiveTimeoutMs(int fd) {
    const long long ms = std::chrono::ceil<std::chrono::milliseconds>(platform::receiveTimeout(fd)).count();
    return ms > 0 ? static_cast<int>(std::min<long long>(ms, INT32_MAX)) : -1;
}

}  // namespace

SocketSplice::SocketSplice() {
    for (Pipe& pipe : pipes_) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        pipe.out.reset(fds[0]);
        pipe.in.reset(fds[1]);
        // A smaller pipe (the user's pipe allowance used up) only means more calls.
        ::fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(pipeSize));
        const int capacity = ::fcntl(fds[1], F_GETPIPE_SZ);
        pipe.capacity = capacity > 0 ? static_cast<std::size_t>(capacity) : 65'536;
    }
}

bool SocketSplice::valid() const {
    return stop_.fd() >= 0 &&
           std::all_of(pipes_.begin(), pipes_.end(), [](const Pipe& pipe) { return pipe.in && pipe.out; });
}

ssize_t SocketSplice::fill(int from, std::size_t index, std::size_t most, int timeoutMs) {
    // Waiting here rather than in splice, which can't be woken when the sending side fails (and
    // making the socket non-blocking would touch the other direction's sends too). Once the
    // socket is readable, splice takes what has arrived without waiting for more.
    switch (platform::waitReadable(from, stop_, std::chrono::milliseconds(timeoutMs))) {
        case platform::WaitResult::ready:
            break;
        case platform::WaitResult::stopped:
        case platform::WaitResult::timedOut:
        case platform::WaitResult::failed:
            return -1;
    }
    const Pipe& pipe = pipes_[index];
    for (;;) {
        const ssize_t in = ::splice(from, nullptr, pipe.in.get(), nullptr, std::min(most, pipe.capacity),
                                    SPLICE_F_MOVE | SPLICE_F_MORE);
        if (in < 0 && errno == EINTR) continue;
        return in;
    }
}

bool SocketSplice::drain(std::size_t index, int to, std::size_t size) {
    const Pipe& pipe = pipes_[index];
    while (size > 0) {
        const ssize_t out =
            ::splice(pipe.out.get(), nullptr, to, nullptr, size, SPLICE_F_MOVE | SPLICE_F_MORE);
        if (out < 0 && errno == EINTR) continue;
        if (out <= 0) return false;
        size -= static_cast<std::size_t>(out);
    }
    return true;
}

bool SocketSplice::move(int from, int to, std::optional<std::uint64_t> count) {
    stop_.clear();
    std::uint64_t left = count.value_or(UINT64_MAX);
    bool failed = false;
    const int timeoutMs = receiveTimeoutMs(from);
    const bool sent = platform::RelayPipe::runBuffers(
        [&](std::size_t index) -> std::size_t {
            if (left == 0) return 0;
            const ssize_t in = fill(
                from, index, static_cast<std::size_t>(std::min<std::uint64_t>(left, pipeSize)), timeoutMs);
            if (in <= 0) {
                failed = in < 0 || count.has_value();  // an end before `count` is one too
                return 0;
            }
            left -= static_cast<std::uint64_t>(in);
            return static_cast<std::size_t>(in);
        },
        [&](std::size_t index, std::size_t size) { return drain(index, to, size); }, [&] { stop_.raise(); });
    return sent && !failed;
}

}  // namespace daverost
