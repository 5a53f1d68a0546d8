#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace daverost {

// Bounds the phone's packets between the socket and the decoder. The receiver takes a share
// before it reads a packet and waits while the shares out are full, so a phone that sends faster
// than this computer decodes is slowed down by its own TCP instead of filling memory. A share is
// given back when its last holder drops it: the decoder once the packet is decoded, or whatever
// drops the packet on the way. Thread-safe.
class PacketBudget : public std::enable_shared_from_this<PacketBudget> {
  public:
    using Share = std::shared_ptr<const void>;

    static std::shared_ptr<PacketBudget> create(std::size_t maxBytes, std::size_t maxPackets);

    // A share for one packet of `bytes`, once it fits (when nothing is out, any packet fits);
    // nothing once stopped.
    Share take(std::size_t bytes);
    // Wakes a waiting take and refuses every later one.
    void stop();

  private:
    PacketBudget(std::size_t maxBytes, std::size_t maxPackets);
    void giveBack(std::size_t bytes);

    const std::size_t maxBytes_;
    const std::size_t maxPackets_;
    std::mutex lock_;
    std::condition_variable freed_;
    std::size_t bytesOut_ = 0;
    std::size_t packetsOut_ = 0;
    bool stopped_ = false;
};

}  // namespace daverost
