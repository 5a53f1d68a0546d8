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
#include <vector>

namespace daverost {

// The write side's pipeline for bulk traffic: worker threads seal batches of records into a
// small ring of buffers and a sending thread sends them in order, so that sealing the next
// batches (of this write or the next) overlaps sending the current one. Everyone sleeps while
// there is nothing to do; nothing spins.
class TunnelSealer {
  public:
    static constexpr std::size_t workerCount = 2;
    static constexpr std::size_t ringSize = 4;

    // Seals `size` bytes from `in` as records numbered from `seq` with worker `worker`'s own
    // cipher into `out`; the bytes sealed, or nothing on failure.
    using Seal = std::function<std::optional<std::size_t>(
        std::size_t worker, const std::uint8_t* in, std::size_t size, std::uint64_t seq, std::uint8_t* out)>;
    using Send = std::function<bool(const std::uint8_t* data, std::size_t size)>;

    // `batchBytes` of plaintext (whole records) make one batch, sealed into at most `bufferSize`.
    // Throws std::system_error when the threads can't be started.
    TunnelSealer(std::size_t batchBytes, std::size_t recordBytes, std::size_t bufferSize, Seal seal,
                 Send send);
    ~TunnelSealer();  // sends what is queued, then stops
    TunnelSealer(const TunnelSealer&) = delete;
    TunnelSealer& operator=(const TunnelSealer&) = delete;

    // Seals the bytes (records numbered from `seq`) and queues them for sending; returns once
    // `in` is no longer needed. False once sealing or a send has failed.
    bool queue(const std::uint8_t* in, std::size_t size, std::uint64_t seq);
    // Waits until everything queued is sent; false once sealing or a send has failed.
    bool flush();

  private:
    struct Batch {
        std::unique_ptr<std::uint8_t[]> bytes;
        bool ready = false;  // sealed, not yet sent
        std::optional<std::size_t> sealed;
    };
    void work(std::size_t worker);
    void sendLoop();
    void stop();

    const std::size_t batchBytes_;
    const std::size_t recordBytes_;
    Seal seal_;
    Send send_;

    std::mutex mutex_;
    std::condition_variable toSeal_;  // workers wait for a batch and a free buffer
    std::condition_variable toSend_;  // the sending thread waits for the next batch in order
    std::condition_variable done_;    // the writer waits for its batches to be sealed or sent
    std::array<Batch, ringSize> ring_;
    // The write being sealed: its batches are numbered [jobFirst_, jobEnd_) in the stream of all
    // batches, and `next_` is the next one to hand to a worker.
    const std::uint8_t* jobIn_ = nullptr;
    std::size_t jobSize_ = 0;
    std::uint64_t jobSeq_ = 0;
    std::size_t jobFirst_ = 0;
    std::size_t jobEnd_ = 0;
    std::size_t next_ = 0;
    std::size_t sealing_ = 0;  // batches in the workers' hands
    std::size_t sent_ = 0;     // batches sent or dropped after a failure
    bool failed_ = false;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace daverost
