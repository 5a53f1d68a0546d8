#pragma once

#include <cstdint>
#include <optional>

#include "platform/Socket.h"

namespace daverost {

// Moves bytes from one socket to another inside the kernel (splice(2) through a pipe of our
// own), so a plain relay never copies them through its memory.
class SocketSplice {
  public:
    SocketSplice();
    bool valid() const { return pipeIn_ && pipeOut_; }

    // Moves `count` bytes, or everything until the end of the stream when no count is given.
    // True when that many moved (or the stream ended); false on an error, a time-out or an end
    // before `count`.
    bool move(int from, int to, std::optional<std::uint64_t> count);

  private:
    platform::UniqueFd pipeOut_;  // the read end
    platform::UniqueFd pipeIn_;   // the write end
};

}  // namespace daverost
