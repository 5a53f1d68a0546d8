#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace daverost::platform {

// Moves a byte stream from a producer to a consumer through a few large reused buffers, the
// producer on a thread of its own, so that reading (and opening) the next piece overlaps sending
// the last one. Both sleep while they wait for each other.
class RelayPipe {
  public:
    // Fills the buffer with up to `capacity` bytes; 0 ends the stream.
    using Produce = std::function<std::size_t(std::uint8_t* buffer, std::size_t capacity)>;
    using Consume = std::function<bool(const std::uint8_t* data, std::size_t size)>;
    // Called once when the consumer fails, so a producer blocked in a read can be woken.
    using Abort = std::function<void()>;

    static constexpr std::size_t bufferCount = 3;

    // Runs until the producer ends or the consumer fails (the consumer runs on the caller's
    // thread); true when everything produced was consumed. Without a thread to be had, both
    // run on the caller's.
    static bool run(std::size_t bufferSize, const Produce& produce, const Consume& consume,
                    const Abort& abort);

    // The same over buffers the caller keeps (memory, or pipes in the kernel): `fill` fills
    // buffer `index` (below bufferCount) and gives how much it holds, 0 ending the stream;
    // `empty` takes that much out of it. A buffer is filled again only once it was emptied.
    using Fill = std::function<std::size_t(std::size_t index)>;
    using Empty = std::function<bool(std::size_t index, std::size_t size)>;
    static bool runBuffers(const Fill& fill, const Empty& empty, const Abort& abort);
};

}  // namespace daverost::platform
