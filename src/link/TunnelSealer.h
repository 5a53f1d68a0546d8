#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace daverost {

// The write side's pipeline for bulk traffic: the writer seals records into a small ring of
// buffers on its own thread while a sending thread sends the buffers already sealed, so sealing
// the next records overlaps sending the last ones. Consecutive writes fill one buffer while the
// sender is busy, and the sender takes every buffer that is ready in one go (an idle sender takes
// a part-filled one at once), so hand-overs stay few whatever the writes' sizes. Both sleep when
// there is nothing to do. Splitting the sealing of a long run between two cores is the caller's
// business (in `Seal`).
class TunnelSealer {
  public:
    static constexpr std::size_t ringSize = 4;

    // Seals `size` bytes from `in` as records numbered from `seq` into `out`; the bytes sealed,
    // or nothing on failure. Called on the writer's thread only.
    using Seal = std::function<std::optional<std::size_t>(const std::uint8_t* in, std::size_t size,
                                                          std::uint64_t seq, std::uint8_t* out)>;
    // Sends the buffers in order, each whole.
    using Send = std::function<bool(
        const std::array<std::pair<const std::uint8_t*, std::size_t>, ringSize>& parts, std::size_t count)>;

    // Records of at most `recordBytes` of plaintext, each at most `sealedRecordBytes` sealed;
    // each buffer holds `bufferSize` bytes. Throws std::system_error when the thread can't be
    // started.
    TunnelSealer(std::size_t recordBytes, std::size_t sealedRecordBytes, std::size_t bufferSize, Seal seal,
                 Send send);
    ~TunnelSealer();  // sends what is queued, then stops
    TunnelSealer(const TunnelSealer&) = delete;
    TunnelSealer& operator=(const TunnelSealer&) = delete;

    // Seals the bytes (records numbered from `seq`) and queues them for sending; returns once
    // `in` is no longer needed. With `more` (more writes follow at once) an idle sender is not
    // woken for a part-filled buffer. False once sealing or a send has failed.
    bool queue(const std::uint8_t* in, std::size_t size, std::uint64_t seq, bool more = false);
    // Waits until everything queued is sent; false once sealing or a send has failed.
    bool flush();

  private:
    struct Batch {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size = 0;
    };
    void sendLoop();
    void closeOpenBatch();  // needs mutex_

    const std::size_t recordBytes_;
    const std::size_t sealedRecordBytes_;
    const std::size_t bufferSize_;
    Seal seal_;
    Send send_;

    std::mutex mutex_;
    std::condition_variable toSend_;  // the sending thread waits for a sealed batch
    std::condition_variable sent_;    // the writer waits for a free buffer, or for all to be sent
    std::array<Batch, ringSize> ring_;
    std::uint64_t sealed_ = 0;     // batches sealed so far; batch i lives in ring_[i % ringSize]
    std::uint64_t sentCount_ = 0;  // batches sent or dropped after a failure
    // The batch after the last sealed one, being filled: it holds openSize_ bytes so far, and
    // the writer may be sealing into it right now.
    std::size_t openSize_ = 0;
    bool writerSealing_ = false;
    bool senderWaiting_ = false;
    bool writerWaiting_ = false;
    bool failed_ = false;
    bool stopping_ = false;
    std::thread thread_;  // last: it starts running at once
};

}  // namespace daverost
