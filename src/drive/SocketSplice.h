#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/RelayPipe.h"
#include "platform/Socket.h"

namespace daverost {

// Moves bytes from one socket to another inside the kernel (splice(2) through pipes of our
// own), so a plain relay never copies them through its memory. One thread takes bytes off the
// source into a pipe while another sends the pipe filled before: sending costs the most here
// (the far end's receiving work runs in it on loopback), and receiving no longer waits for it.
class SocketSplice {
  public:
    SocketSplice();
    bool valid() const;

    // Moves `count` bytes, or everything until the end of the stream when no count is given.
    // True when that many moved (or the stream ended); false on an error, a time-out (the
    // source's receive time-out) or an end before `count`.
    bool move(int from, int to, std::optional<std::uint64_t> count);

  private:
    struct Pipe {
        platform::UniqueFd out;  // the read end
        platform::UniqueFd in;   // the write end
        std::size_t capacity = 0;
    };
    // Into pipe `index`, at most `most` bytes: the count, 0 at the end, -1 on an error.
    ssize_t fill(int from, std::size_t index, std::size_t most, int timeoutMs);
    bool drain(std::size_t index, int to, std::size_t size);

    std::array<Pipe, platform::RelayPipe::bufferCount> pipes_;
    platform::StopSignal stop_;  // the sending side failed: the receiving side stops waiting
};

}  // namespace daverost
