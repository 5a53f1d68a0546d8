#include "drive/SocketSplice.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace daverost {

namespace {

constexpr std::size_t pipeSize = 1u << 20;

}  // namespace

SocketSplice::SocketSplice() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pipeOut_.reset(fds[0]);
    pipeIn_.reset(fds[1]);
    ::fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(pipeSize));  // a smaller pipe only means more calls
}

bool SocketSplice::move(int from, int to, std::optional<std::uint64_t> count) {
    std::uint64_t left = count.value_or(UINT64_MAX);
    while (left > 0) {
        const ssize_t in = ::splice(from, nullptr, pipeIn_.get(), nullptr,
                                    static_cast<std::size_t>(std::min<std::uint64_t>(left, pipeSize)),
                                    SPLICE_F_MOVE | SPLICE_F_MORE);
        if (in < 0 && errno == EINTR) continue;
        if (in < 0) return false;
        if (in == 0) return !count;  // the end of the stream
        left -= static_cast<std::uint64_t>(in);
        for (std::size_t inPipe = static_cast<std::size_t>(in); inPipe > 0;) {
            const ssize_t out =
                ::splice(pipeOut_.get(), nullptr, to, nullptr, inPipe, SPLICE_F_MOVE | SPLICE_F_MORE);
            if (out < 0 && errno == EINTR) continue;
            if (out <= 0) return false;
            inPipe -= static_cast<std::size_t>(out);
        }
    }
    return true;
}

}  // namespace daverost
