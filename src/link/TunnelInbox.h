#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Socket.h"

namespace daverost {

// Takes the tunnel's records off its socket on a thread of its own, so that receiving the next
// records overlaps opening the current ones. Records land in a few large slots and are handed
// out in place, length prefix first; the thread sleeps while the socket is quiet or every slot
// is full. It never takes a byte past a length prefix out of [minLength, maxLength], so the body
// of a refused record stays in the socket.
class TunnelInbox {
  public:
    TunnelInbox(int fd, std::uint32_t minLength, std::uint32_t maxLength);
    ~TunnelInbox();  // stops the thread; the socket stays open
    TunnelInbox(const TunnelInbox&) = delete;
    TunnelInbox& operator=(const TunnelInbox&) = delete;

    // The next whole record (4-byte length, then its body), valid until `consume()`. Waiting:
    // for at most the socket's receive time-out. Nothing at the end of the stream, on an error, a
    // refused length or a time-out, or (not waiting) when no record is there yet.
    const std::uint8_t* next(bool wait);
    // The record behind `record` (one `next()` gave, or one this gave) when it has arrived in the
    // same piece, so that several can be worked on at once; nothing otherwise. Consumer only.
    const std::uint8_t* after(const std::uint8_t* record) const;
    // Done with the record `next()` gave; the one behind it becomes the next.
    void consume();

    static std::uint32_t length(const std::uint8_t* at) {
        return (std::uint32_t{at[0]} << 24) | (std::uint32_t{at[1]} << 16) | (std::uint32_t{at[2]} << 8) |
               std::uint32_t{at[3]};
    }

  private:
    static constexpr std::size_t slotCount = 3;
    struct Slot {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t wholeEnd = 0;  // whole records end here
        std::size_t readAt = 0;    // the consumer's next record
    };

    void run();
    // Hands the filled slot's whole records to the consumer, then moves the bytes of the record
    // in progress to the next free slot. False when stopped meanwhile.
    bool publish();
    void finish();  // nothing more will come
    bool refused(std::uint32_t length) const { return length < minLength_ || length > maxLength_; }

    const int fd_;
    const std::uint32_t minLength_;
    const std::uint32_t maxLength_;
    const std::size_t slotSize_;
    platform::StopSignal wake_;

    std::mutex mutex_;
    std::condition_variable published_;  // the consumer waits on it
    std::condition_variable released_;   // the receiving thread waits on it
    std::array<Slot, slotCount> slots_;
    std::size_t head_ = 0;   // the consumer's slot
    std::size_t ready_ = 0;  // slots published and not yet released, from head_
    bool ended_ = false;
    bool stopping_ = false;

    // The receiving thread's own: the slot being filled, its bytes, and where its whole records end.
    std::size_t fill_ = 0;
    std::size_t end_ = 0;
    std::size_t checked_ = 0;

    std::thread thread_;  // last: it starts running at once
};

}  // namespace daverost
