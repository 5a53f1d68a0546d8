#include "drive/TunnelStream.h"

#include <sys/socket.h>

#include <algorithm>

namespace daverost {

bool TunnelStream::readSome(Bytes& out, std::size_t max) {
    // An empty record is not the end of the stream.
    while (used_ == record_.size()) {
        used_ = 0;
        if (!tunnel_.readChunkInto(record_)) {
            record_.clear();
            return false;
        }
    }
    const std::size_t take = std::min(max, record_.size() - used_);
    out.insert(out.end(), record_.begin() + static_cast<std::ptrdiff_t>(used_),
               record_.begin() + static_cast<std::ptrdiff_t>(used_ + take));
    used_ += take;
    return true;
}

std::size_t TunnelStream::readInto(std::uint8_t* out, std::size_t capacity) {
    if (used_ < record_.size()) {  // what a smaller read left of a record
        const std::size_t take = std::min(capacity, record_.size() - used_);
        std::copy_n(record_.begin() + static_cast<std::ptrdiff_t>(used_), take, out);
        used_ += take;
        return take;
    }
    return tunnel_.readBytes(out, capacity);  // opened straight into `out`
}

void TunnelStream::shutdownWrite() {
    tunnel_.flushWrites();
    ::shutdown(tunnel_.fd(), SHUT_WR);
}

}  // namespace daverost
