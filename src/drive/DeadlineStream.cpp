/*
 * Puts a wait in front of each socket read, so that reads end once the shared deadline passes.
 */
#include "drive/DeadlineStream.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace daverost {

bool DeadlineStream::readableInTime() const {
    if (lifted_) return true;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline_ - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd entry{socket_.fd(), POLLIN, 0};
        // The cap keeps the cast to int in range; when it runs out first, poll gives 0 and the
        // loop measures the time left again, as it does after a signal.
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
        if (ready > 0) return true;  // data, the end of the stream or an error: the read tells
        if (ready < 0 && errno != EINTR) return false;
    }
}

bool DeadlineStream::readSome(Bytes& out, std::size_t max) {
    return readableInTime() && socket_.readSome(out, max);
}

// A passed deadline gives 0 bytes here and false from readSome, without touching the socket.
std::size_t DeadlineStream::readInto(std::uint8_t* out, std::size_t capacity) {
    return readableInTime() ? socket_.readInto(out, capacity) : 0;
}

}  // namespace daverost
